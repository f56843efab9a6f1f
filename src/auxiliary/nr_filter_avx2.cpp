// AVX2 form of the noise-reduction row kernel, byte for byte equal to
// nr_filter_span_fast (and so to nr_filter_plane_ref).
//
// Rows 0/1 and 2/3 of the window are interleaved as 16-bit pairs (one
// 32-bit lane per sample holds the two window samples above each other) and
// row 4 as horizontal pairs, so one pmaddwd forms w_a * v_a + w_b * v_b for
// eight output samples; 13 pair vectors cover the 25 taps (the last pair's
// second weight is masked to 0). The weight of each 16-bit lane is a pshufb
// lookup in 16-entry slices of the weight table, indexed by the difference
// clamped to the first difference K from which all weights equal the weight
// at 39 (so the default strengths need a single slice). The weighted sum and
// the weight total are the same integers as in the scalar form; the quotient
// is estimated in float (approximate reciprocal) and corrected to the exact
// truncated integer quotient. Leftover samples go to the plain kernel.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

// Weights of the 16-bit lanes of d, zero-extended. d is either clamped to
// K <= 39 or, when the weights from K on are all 0, any 0 .. 255: every
// index at or past the last slice then reads 0 (bit 7 set) or a 0 entry.
template <int Slices>
TESSIVAR_TARGET_AVX2 inline __m256i lookup_weights(__m256i d, __m256i t0, __m256i t1,
                                                   __m256i t2) {
    // Index bytes: bit 7 set gives 0. The high byte of every lane gets it.
    const __m256i base = _mm256_set1_epi16(static_cast<short>(0x8070));
    __m256i w = _mm256_shuffle_epi8(t0, _mm256_adds_epu8(d, base));
    if (Slices >= 2) {
        const __m256i i1 = _mm256_adds_epu8(_mm256_sub_epi8(d, _mm256_set1_epi16(0x0010)), base);
        w = _mm256_or_si256(w, _mm256_shuffle_epi8(t1, i1));
    }
    if (Slices >= 3) {
        const __m256i i2 = _mm256_adds_epu8(_mm256_sub_epi8(d, _mm256_set1_epi16(0x0020)), base);
        w = _mm256_or_si256(w, _mm256_shuffle_epi8(t2, i2));
    }
    return w;
}

// One pair vector: eight samples' two window positions, weighted and added.
template <int Slices, bool Clamp>
TESSIVAR_TARGET_AVX2 inline void nr_tap(const uint32_t* at, __m256i c2, __m256i kmax, __m256i t0,
                                        __m256i t1, __m256i t2, bool second_unused,
                                        __m256i& sum, __m256i& tot) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(v, c2));
    if (Clamp) d = _mm256_min_epu16(d, kmax);
    __m256i w = lookup_weights<Slices>(d, t0, t1, t2);
    if (second_unused) w = _mm256_and_si256(w, _mm256_set1_epi32(0x0000FFFF));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(w, v));
    tot = _mm256_add_epi16(tot, w);
}

// Interleaves two padded rows into 16-bit pairs: out[k] = a[k] | b[k] << 16.
TESSIVAR_TARGET_AVX2
void interleave_rows(const uint8_t* a, const uint8_t* b, uint32_t count, uint32_t* out) {
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m256i lo = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(va, vb));
        const __m256i hi = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(va, vb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 8), hi);
    }
    for (; k < count; ++k) out[k] = uint32_t(a[k]) | uint32_t(b[k]) << 16;
}

template <int Slices, bool Clamp>
TESSIVAR_TARGET_AVX2 void filter_block_avx2(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, uint32_t flat_k,
                                            const uint8_t* wdiff, NrPairPlanes& pl,
                                            uint8_t* out) {
    const uint32_t groups = n / 8;
    if (groups > 0) {
        const uint32_t count = groups * 8 + 4;  // window columns the groups read
        interleave_rows(rows[0], rows[1], count, pl.p01);
        interleave_rows(rows[2], rows[3], count, pl.p23);
        interleave_rows(rows[4], rows[4] + 1, count, pl.p44);

        alignas(32) uint8_t slice[3][32];
        nr_weight_slices<32>(w40, slice);
        const __m256i t0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[0]));
        const __m256i t1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[1]));
        const __m256i t2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[2]));
        const __m256i kmax = _mm256_set1_epi16(static_cast<short>(flat_k));
        const __m256i low_half = _mm256_set1_epi32(0x0000FFFF);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i one = _mm256_set1_epi32(1);

        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t k = g * 8;
            // Centre sample in both halves of every lane.
            const __m256i c = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pl.p23 + k + 2)), low_half);
            const __m256i c2 = _mm256_or_si256(c, _mm256_slli_epi32(c, 16));

            __m256i sum = zero;
            __m256i tot = zero;
            for (uint32_t dx = 0; dx < 5; ++dx) {
                nr_tap<Slices, Clamp>(pl.p01 + k + dx, c2, kmax, t0, t1, t2, false, sum, tot);
            }
            for (uint32_t dx = 0; dx < 5; ++dx) {
                nr_tap<Slices, Clamp>(pl.p23 + k + dx, c2, kmax, t0, t1, t2, false, sum, tot);
            }
            nr_tap<Slices, Clamp>(pl.p44 + k, c2, kmax, t0, t1, t2, false, sum, tot);
            nr_tap<Slices, Clamp>(pl.p44 + k + 2, c2, kmax, t0, t1, t2, false, sum, tot);
            nr_tap<Slices, Clamp>(pl.p44 + k + 4, c2, kmax, t0, t1, t2, true, sum, tot);

            __m256i total = _mm256_add_epi32(_mm256_and_si256(tot, low_half),
                                             _mm256_srli_epi32(tot, 16));
            total = _mm256_max_epi32(total, one);
            // Quotient estimate from the approximate reciprocal (relative
            // error below 2^-11, so below 0.13 on a quotient of at most 255):
            // off by at most one, then made exact with the remainder.
            __m256i q = _mm256_cvttps_epi32(
                _mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_rcp_ps(_mm256_cvtepi32_ps(total))));
            const __m256i r = _mm256_sub_epi32(sum, _mm256_mullo_epi32(q, total));
            q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));  // r < 0: q - 1
            q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(total, one)));
            const __m128i q16 =
                _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(q16, q16));
        }
    }
    nr_filter_span_fast(rows, groups * 8, n, wdiff, out);
}
}  // namespace

TESSIVAR_TARGET_AVX2 void nr_filter_row_avx2(const uint8_t* const rows[5], uint32_t n,
                                             const uint8_t* w40, const uint8_t* wdiff,
                                             uint8_t* out) {
    const uint32_t flat_k = nr_flat_tail_start(w40);
    NrPairPlanes planes;
    nr_pair_instance(w40, flat_k, [&](auto slices, auto clamp) {
        filter_block_avx2<slices(), clamp()>(rows, n, w40, flat_k, wdiff, planes, out);
    });
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
