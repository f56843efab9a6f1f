// SSE4 row kernel of the tabled bilinear scaler (the factors without an
// integer form): A and B rows four floats at a time, then 16 output columns
// per step as four groups of 4 whose source columns are gathered from one
// 4-float load by PSHUFB with the block's tabled byte indices; groups that
// stretch over more than 4 source columns, and the leftover columns, are
// done one by one from the source rows.
#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {
namespace bilinear {
namespace {

// First products of one source row segment: dst[c] = float(src[c]) * w.
TESSIVAR_TARGET_SSE4 void weigh_row(const uint8_t* src, uint32_t n, float w, float* dst) {
    const __m128 wv = _mm_set1_ps(w);
    uint32_t c = 0;
    for (; c + 4 <= n; c += 4) {
        int32_t four;
        __builtin_memcpy(&four, src + c, 4);
        const __m128 f = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
        _mm_storeu_ps(dst + c, _mm_mul_ps(f, wv));
    }
    weigh_row_fast(src + c, n - c, w, dst + c);
}

TESSIVAR_TARGET_SSE4 inline __m128 gather4(const float* p, const uint8_t* idx) {
    return _mm_castsi128_ps(_mm_shuffle_epi8(_mm_castps_si128(_mm_loadu_ps(p)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx))));
}

// Outputs k .. k + 3 as truncated int32 (0..255), in the scalar form's
// order: ((A[x0] * gx + A[x1] * fx) + B[x0] * gx) + B[x1] * fx. With fy == 0
// the B terms are +0, which leave the non-negative sum unchanged.
template <bool WithB>
TESSIVAR_TARGET_SSE4 inline __m128i group4(const ColumnTables& t, uint32_t k, const float* a,
                                           const float* b) {
    const int32_t b0 = t.x0[k], b1 = t.x1[k];
    const uint8_t* i0 = t.q0 + 4 * k;
    const uint8_t* i1 = t.q1 + 4 * k;
    const __m128 fx = _mm_loadu_ps(t.fx + k), gx = _mm_loadu_ps(t.gx + k);
    __m128 v = _mm_mul_ps(gather4(a + b0, i0), gx);
    v = _mm_add_ps(v, _mm_mul_ps(gather4(a + b1, i1), fx));
    if (WithB) {
        v = _mm_add_ps(v, _mm_mul_ps(gather4(b + b0, i0), gx));
        v = _mm_add_ps(v, _mm_mul_ps(gather4(b + b1, i1), fx));
    }
    return _mm_cvttps_epi32(v);
}

template <bool WithB>
TESSIVAR_TARGET_SSE4 void group_row(const ColumnTables& t, uint32_t n, const RowJob& r, float* a,
                                    float* b, uint8_t* out) {
    weigh_row(r.s0, r.span, r.gy, a);
    if (WithB) weigh_row(r.s1, r.span, r.fy, b);
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const uint8_t* ok = t.quad_ok + k / 4;
        if (!(ok[0] && ok[1] && ok[2] && ok[3])) {
            for (uint32_t j = k; j < k + 16; ++j) out[j] = blend_direct(t, j, r);
            continue;
        }
        const __m128i w01 = _mm_packs_epi32(group4<WithB>(t, k, a, b), group4<WithB>(t, k + 4, a, b));
        const __m128i w23 =
            _mm_packs_epi32(group4<WithB>(t, k + 8, a, b), group4<WithB>(t, k + 12, a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(w01, w23));
    }
    for (; k < n; ++k) out[k] = blend_direct(t, k, r);
}

}  // namespace

void scale_groups_sse4(ColumnTables* t, uint32_t n, uint32_t) {
    for (uint32_t g = 0; g < n / 4; ++g) {
        const uint32_t k0 = g * 4;
        bool ok = true;
        for (uint32_t m = k0; m < k0 + 4; ++m) {
            const int32_t d0 = t->x0[m] - t->x0[k0], d1 = t->x1[m] - t->x1[k0];
            if (d0 > 3 || d1 > 3) ok = false;
            for (uint32_t b = 0; b < 4; ++b) {
                t->q0[4 * m + b] = static_cast<uint8_t>(4 * (d0 & 3) + b);
                t->q1[4 * m + b] = static_cast<uint8_t>(4 * (d1 & 3) + b);
            }
        }
        t->quad_ok[g] = ok ? 1 : 0;
    }
}

TESSIVAR_TARGET_SSE4
void scale_row_sse4(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    r.fy != 0.0f ? group_row<true>(t, n, r, a, b, out) : group_row<false>(t, n, r, a, b, out);
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
