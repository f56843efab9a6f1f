// AVX-512 row kernel of the tabled bilinear scaler (the factors without an
// integer form), 16 lanes: A and B rows as in the portable form, then 16
// output columns per group, their source columns gathered from one
// unaligned load with vpermps; four groups are packed into one 64-byte
// store, only the last partial group is stored under a mask.
// Columns the vector steps leave (the clamped last columns) are done one
// by one from the source rows.
#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // gcc 12's own AVX-512 headers
#endif

namespace tessivar {
namespace bilinear {
namespace {

TESSIVAR_TARGET_AVX512 inline __m512 load16(const uint8_t* p) {
    return _mm512_cvtepi32_ps(
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// The first `count` (0 .. 16) bytes; the rest of the lanes read 0.
TESSIVAR_TARGET_AVX512 inline __m512 load16_n(const uint8_t* p, int32_t count) {
    const __mmask16 m = count >= 16 ? __mmask16(0xFFFF)
                        : count <= 0 ? __mmask16(0)
                                     : __mmask16((1u << count) - 1);
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, p)));
}

// First products of one source row segment: dst[c] = float(src[c]) * w.
TESSIVAR_TARGET_AVX512 void weigh_row(const uint8_t* src, uint32_t n, float w, float* dst) {
    const __m512 wv = _mm512_set1_ps(w);
    uint32_t c = 0;
    for (; c + 16 <= n; c += 16) _mm512_storeu_ps(dst + c, _mm512_mul_ps(load16(src + c), wv));
    if (c < n) {
        const __mmask16 m = __mmask16((1u << (n - c)) - 1);
        _mm512_mask_storeu_ps(dst + c, m,
                              _mm512_mul_ps(load16_n(src + c, static_cast<int32_t>(n - c)), wv));
    }
}

// Any factor >= 1: 16 output columns per group. Their x0 (and x1) lie
// within 16 source columns unless rounding stretches a group by one; such a
// group is done one column at a time.
inline bool group_fits(const ColumnTables& t, uint32_t k, uint32_t cnt) {
    return t.x0[k + cnt - 1] - t.x0[k] <= 15 && t.x1[k + cnt - 1] - t.x1[k] <= 15;
}

// Outputs k .. k + 15 as truncated int32 (0..255). Table lanes outside
// mask m read 0; their results are not stored.
template <bool WithB>
TESSIVAR_TARGET_AVX512 inline __m512i group16(const ColumnTables& t, uint32_t k, __mmask16 m,
                                              const float* a, const float* b) {
    const int32_t b0 = t.x0[k];
    const int32_t b1 = t.x1[k];
    const __m512i r0 = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(m, t.x0 + k),
                                        _mm512_set1_epi32(b0));
    const __m512i r1 = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(m, t.x1 + k),
                                        _mm512_set1_epi32(b1));
    const __m512 fx = _mm512_maskz_loadu_ps(m, t.fx + k);
    const __m512 gx = _mm512_maskz_loadu_ps(m, t.gx + k);
    // Loads reach b0 + 15 <= span + 14, inside the rows' slack.
    const __m512 a0 = _mm512_permutexvar_ps(r0, _mm512_loadu_ps(a + b0));
    const __m512 a1 = _mm512_permutexvar_ps(r1, _mm512_loadu_ps(a + b1));
    __m512 v = _mm512_mul_ps(a0, gx);
    v = _mm512_add_ps(v, _mm512_mul_ps(a1, fx));
    if (WithB) {
        const __m512 c0 = _mm512_permutexvar_ps(r0, _mm512_loadu_ps(b + b0));
        const __m512 c1 = _mm512_permutexvar_ps(r1, _mm512_loadu_ps(b + b1));
        v = _mm512_add_ps(v, _mm512_mul_ps(c0, gx));
        v = _mm512_add_ps(v, _mm512_mul_ps(c1, fx));
    }
    return _mm512_cvttps_epi32(v);
}

template <bool WithB>
TESSIVAR_TARGET_AVX512 void group_row(const ColumnTables& t, uint32_t n, const RowJob& r,
                                      float* a, float* b, uint8_t* out) {
    weigh_row(r.s0, r.span, r.gy, a);
    if (WithB) weigh_row(r.s1, r.span, r.fy, b);
    const __mmask16 all = 0xFFFF;
    // dword d of the packed bytes holds group d % 4, columns 4 * (d / 4)..;
    // output dword g * 4 + i comes from packed dword i * 4 + g.
    const __m512i order =
        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    uint32_t k = 0;
    // 64 outputs (four groups) per step, packed into one 64-byte store.
    for (; k + 64 <= n; k += 64) {
        if (!(group_fits(t, k, 16) && group_fits(t, k + 16, 16) && group_fits(t, k + 32, 16) &&
              group_fits(t, k + 48, 16))) {
            for (uint32_t g = k; g < k + 64; g += 16) {
                if (group_fits(t, g, 16)) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g),
                                     _mm512_cvtusepi32_epi8(group16<WithB>(t, g, all, a, b)));
                } else {
                    for (uint32_t j = g; j < g + 16; ++j) out[j] = blend_direct(t, j, r);
                }
            }
            continue;
        }
        const __m512i q0 = group16<WithB>(t, k, all, a, b);
        const __m512i q1 = group16<WithB>(t, k + 16, all, a, b);
        const __m512i q2 = group16<WithB>(t, k + 32, all, a, b);
        const __m512i q3 = group16<WithB>(t, k + 48, all, a, b);
        const __m512i w01 = _mm512_packus_epi32(q0, q1);
        const __m512i w23 = _mm512_packus_epi32(q2, q3);
        const __m512i b8 = _mm512_packus_epi16(w01, w23);
        _mm512_storeu_si512(out + k, _mm512_permutexvar_epi32(order, b8));
    }
    // Up to 63 left: whole groups of 16, then one masked group.
    for (; k < n; k += 16) {
        const uint32_t cnt = n - k < 16 ? n - k : 16;
        if (!group_fits(t, k, cnt)) {
            for (uint32_t j = k; j < k + cnt; ++j) out[j] = blend_direct(t, j, r);
            continue;
        }
        if (cnt == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm512_cvtusepi32_epi8(group16<WithB>(t, k, all, a, b)));
        } else {
            const __mmask16 m = __mmask16((1u << cnt) - 1);
            _mm_mask_storeu_epi8(out + k, m,
                                 _mm512_cvtusepi32_epi8(group16<WithB>(t, k, m, a, b)));
        }
    }
}

}  // namespace

// x = j / factor, fx = x - floor(x), x0 = floor(min(x, x_last)), x1 = its
// ceiling. For x >= 0 truncation is the floor, and x - floor(x) is exact in
// float, so it equals the scalar form's difference taken in double.
TESSIVAR_TARGET_AVX512
void scale_columns_avx512(float factor, float x_last, uint32_t j0, uint32_t n, uint32_t lo,
                          ColumnTables* t) {
    const __m512 f = _mm512_set1_ps(factor);
    const __m512 last = _mm512_set1_ps(x_last);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512i lov = _mm512_set1_epi32(static_cast<int32_t>(lo));
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (uint32_t k = 0; k < n; k += 16) {
        const __mmask16 m = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - k)) - 1);
        const __m512i j = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(j0 + k)), iota);
        const __m512 x = _mm512_div_ps(_mm512_cvtepi32_ps(j), f);
        const __m512 fx = _mm512_sub_ps(x, _mm512_cvtepi32_ps(_mm512_cvttps_epi32(x)));
        const __m512 xc = _mm512_min_ps(x, last);
        const __m512i x0 = _mm512_cvttps_epi32(xc);
        const __mmask16 up = _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(x0), xc, _CMP_LT_OQ);
        const __m512i x1 = _mm512_mask_add_epi32(x0, up, x0, _mm512_set1_epi32(1));
        _mm512_mask_storeu_epi32(t->x0 + k, m, _mm512_sub_epi32(x0, lov));
        _mm512_mask_storeu_epi32(t->x1 + k, m, _mm512_sub_epi32(x1, lov));
        _mm512_mask_storeu_ps(t->fx + k, m, fx);
        _mm512_mask_storeu_ps(t->gx + k, m, _mm512_sub_ps(one, fx));
    }
}

// The same for rows: y = i / factor, fy, y0, y1, and the row start
// float(i * cols) * factor (whole and below 2^24, checked by the caller).
TESSIVAR_TARGET_AVX512
void scale_rows_avx512(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                       RowSetup* rs) {
    const __m512 f = _mm512_set1_ps(factor);
    const __m512 last = _mm512_set1_ps(y_last);
    const __m512i colsv = _mm512_set1_epi32(static_cast<int32_t>(cols));
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (uint32_t u = 0; u < m; u += 16) {
        const __mmask16 mk = m - u >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (m - u)) - 1);
        const __m512i i = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(i0 + u)), iota);
        const __m512 rb = _mm512_mul_ps(_mm512_cvtepu32_ps(_mm512_mullo_epi32(i, colsv)), f);
        const __m512 y = _mm512_div_ps(_mm512_cvtepi32_ps(i), f);
        const __m512 fy = _mm512_sub_ps(y, _mm512_cvtepi32_ps(_mm512_cvttps_epi32(y)));
        const __m512 yc = _mm512_min_ps(y, last);
        const __m512i y0 = _mm512_cvttps_epi32(yc);
        const __mmask16 up = _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(y0), yc, _CMP_LT_OQ);
        const __m512i y1 = _mm512_mask_add_epi32(y0, up, y0, _mm512_set1_epi32(1));
        _mm512_mask_storeu_epi32(rs->start + u, mk, _mm512_cvttps_epu32(rb));
        _mm512_mask_storeu_ps(rs->fy + u, mk, fy);
        _mm512_mask_storeu_epi32(rs->y0 + u, mk, y0);
        _mm512_mask_storeu_epi32(rs->y1 + u, mk, y1);
    }
}

TESSIVAR_TARGET_AVX512
void scale_row_avx512(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                      uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    const bool with_b = r.fy != 0.0f;
    with_b ? group_row<true>(t, n, r, a, b, out) : group_row<false>(t, n, r, a, b, out);
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
