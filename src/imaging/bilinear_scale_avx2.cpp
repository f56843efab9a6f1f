// AVX2 row kernels of the tabled bilinear scaler. For the factors 2 and 4
// the column pattern repeats: the first products are formed in registers
// from eight source bytes, which give 16 or 32 output columns without lane
// permutes. Other factors: A and B rows, then the second products and the
// three additions eight lanes at a time, each group's source columns
// gathered by one lane permute; leftover columns go to the plain row
// kernels.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace bilinear {
namespace {

// Eight columns of one group: for factor >= 1 the eight x0 (and x1) of a
// group span at most eight source columns, so one unaligned load and one
// lane permute gather them. With fy == 0 the B terms are +0 and adding +0
// to the non-negative partial sum leaves it unchanged, so they are skipped.
template <bool WithB>
TESSIVAR_TARGET_AVX2 inline __m256i blend_group(const ColumnTables& t, uint32_t k, const float* a,
                                                const float* b) {
    const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.r0 + k));
    const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.r1 + k));
    const int32_t b0 = t.x0[k];
    const int32_t b1 = t.x1[k];
    const __m256 fx = _mm256_loadu_ps(t.fx + k);
    const __m256 gx = _mm256_loadu_ps(t.gx + k);
    const __m256 a0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + b0), r0);
    const __m256 a1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + b1), r1);
    __m256 v = _mm256_mul_ps(a0, gx);
    v = _mm256_add_ps(v, _mm256_mul_ps(a1, fx));
    if (WithB) {
        const __m256 c0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(b + b0), r0);
        const __m256 c1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(b + b1), r1);
        v = _mm256_add_ps(v, _mm256_mul_ps(c0, gx));
        v = _mm256_add_ps(v, _mm256_mul_ps(c1, fx));
    }
    return _mm256_cvttps_epi32(v);  // 0..255, truncated
}

template <bool WithB>
TESSIVAR_TARGET_AVX2 void blend_row_avx2_t(const ColumnTables& t, uint32_t k, uint32_t n,
                                           const float* a, const float* b, uint8_t* out) {
    // k: first column (a multiple of 8) still to do.
    if (t.all_ok) {
        // 32 columns per step: four groups packed into one 32-byte store.
        for (; k + 32 <= n; k += 32) {
            const __m256i q0 = blend_group<WithB>(t, k, a, b);
            const __m256i q1 = blend_group<WithB>(t, k + 8, a, b);
            const __m256i q2 = blend_group<WithB>(t, k + 16, a, b);
            const __m256i q3 = blend_group<WithB>(t, k + 24, a, b);
            const __m256i w01 = _mm256_packus_epi32(q0, q1);  // lanes: 0-3 8-11 | 4-7 12-15
            const __m256i w23 = _mm256_packus_epi32(q2, q3);
            const __m256i b8 = _mm256_packus_epi16(w01, w23);
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                                _mm256_permutevar8x32_epi32(b8, order));
        }
    }
    for (; k + 8 <= n; k += 8) {
        if (!t.group_ok[k / 8]) {
            blend_row_fast(t, k, k + 8, a, b, out);
            continue;
        }
        const __m256i q = blend_group<WithB>(t, k, a, b);
        const __m128i w16 =
            _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(w16, w16));
    }
    blend_row_fast(t, k, n, a, b, out);
}

TESSIVAR_TARGET_AVX2 inline __m256 load8(const uint8_t* p) {
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Factors 2 and 4 without A/B rows: output columns K * (c + i) + m,
// i = 0..7, from source bytes c .. c + 8 of both rows (p0, p1), the first
// products formed in registers. Phase 0 (fx == 0, gx == 1): A*1 = A,
// A'*0 = +0 and adding +0 to a non-negative sum leaves it, so only A + B
// remains. Writes 8K bytes.
template <int K, bool WithB>
TESSIVAR_TARGET_AVX2 inline void fused_step(const uint8_t* p0, const uint8_t* p1, __m256 gy,
                                            __m256 fy, const __m256* gx, const __m256* fx,
                                            uint8_t* out) {
    const __m256 a0 = _mm256_mul_ps(load8(p0), gy), a1 = _mm256_mul_ps(load8(p0 + 1), gy);
    __m256 b0 = a0, b1 = a1;
    if (WithB) {
        b0 = _mm256_mul_ps(load8(p1), fy);
        b1 = _mm256_mul_ps(load8(p1 + 1), fy);
    }
    __m256i q[K];
    q[0] = _mm256_cvttps_epi32(WithB ? _mm256_add_ps(a0, b0) : a0);
    for (int m = 1; m < K; ++m) {
        __m256 v = _mm256_mul_ps(a0, gx[m]);
        v = _mm256_add_ps(v, _mm256_mul_ps(a1, fx[m]));
        if (WithB) {
            v = _mm256_add_ps(v, _mm256_mul_ps(b0, gx[m]));
            v = _mm256_add_ps(v, _mm256_mul_ps(b1, fx[m]));
        }
        q[m] = _mm256_cvttps_epi32(v);
    }
    if (K == 4) {
        const __m256i p01 = _mm256_packus_epi32(q[0], q[1 % K]);
        const __m256i p23 = _mm256_packus_epi32(q[2 % K], q[3 % K]);
        const __m256i bytes = _mm256_packus_epi16(p01, p23);
        const __m256i tr = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                            0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(bytes, tr));
    } else {
        const __m256i p01 = _mm256_packus_epi32(q[0], q[1 % K]);
        const __m256i bytes = _mm256_packus_epi16(p01, p01);
        const __m256i tr = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1,
                                            0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i sh = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(bytes, tr), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(sh));
    }
}

// Output columns 0 .. n - 1 of a periodic block. The last step of a row
// runs on a padded copy of its source bytes in which the column after the
// last repeats it: that gives the clamped last columns (x0 == x1, fx =
// m / K) from the same expression, and no other output reads that byte.
template <int K, bool WithB>
TESSIVAR_TARGET_AVX2 void fused_row(const ColumnTables& t, uint32_t n, const RowJob& r,
                                    uint8_t* out) {
    const __m256 gy = _mm256_set1_ps(r.gy), fy = _mm256_set1_ps(r.fy);
    __m256 gx[K], fx[K];
    for (int m = 0; m < K; ++m) {
        gx[m] = _mm256_set1_ps(t.gx[m]);
        fx[m] = _mm256_set1_ps(t.fx[m]);
    }
    const uint32_t span = r.span;
    for (uint32_t k = 0; k < n; k += 8 * K) {
        const uint32_t c = k / K;
        if (k + 8 * K <= n && c + 9 <= span) {
            fused_step<K, WithB>(r.s0 + c, r.s1 + c, gy, fy, gx, fx, out + k);
            continue;
        }
        uint8_t p0[16], p1[16], o[8 * K];
        pad_last_step(r, c, p0, p1);
        fused_step<K, WithB>(p0, p1, gy, fy, gx, fx, o);
        std::memcpy(out + k, o, n - k < 8 * K ? n - k : 8 * K);
    }
}

}  // namespace

TESSIVAR_TARGET_AVX2
void scale_row_avx2(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    const bool with_b = r.fy != 0.0f;
    if (t.period == 4) {
        with_b ? fused_row<4, true>(t, n, r, out) : fused_row<4, false>(t, n, r, out);
        return;
    }
    if (t.period == 2) {
        with_b ? fused_row<2, true>(t, n, r, out) : fused_row<2, false>(t, n, r, out);
        return;
    }
    weigh_row_avx2(r.s0, r.span, r.gy, a);
    // The scalar tails still read B: give them the same zeros.
    if (with_b) {
        weigh_row_avx2(r.s1, r.span, r.fy, b);
    } else {
        std::memset(b, 0, sizeof(float) * r.span);
    }
    blend_row_avx2(t, n, a, b, with_b, out);
}

TESSIVAR_TARGET_AVX2
void blend_row_avx2(const ColumnTables& t, uint32_t n, const float* a, const float* b,
                    bool with_b, uint8_t* out) {
    if (with_b) {
        blend_row_avx2_t<true>(t, 0, n, a, b, out);
    } else {
        blend_row_avx2_t<false>(t, 0, n, a, b, out);
    }
}

// First products of one source row segment: dst[c] = float(src[c]) * w.
TESSIVAR_TARGET_AVX2
void weigh_row_avx2(const uint8_t* src, uint32_t n, float w, float* dst) {
    const __m256 wv = _mm256_set1_ps(w);
    uint32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + c));
        const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(p));
        _mm256_storeu_ps(dst + c, _mm256_mul_ps(f, wv));
    }
    weigh_row_fast(src + c, n - c, w, dst + c);
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
