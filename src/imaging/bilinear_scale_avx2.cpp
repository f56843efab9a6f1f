// AVX2 row kernels of the tabled bilinear scaler (the factors without an
// integer form): A and B rows, then the second products and the three
// additions eight lanes at a time, each group's source columns gathered by
// one lane permute; leftover columns go to the plain row kernels.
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

}  // namespace

TESSIVAR_TARGET_AVX2
void scale_row_avx2(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    const bool with_b = r.fy != 0.0f;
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
