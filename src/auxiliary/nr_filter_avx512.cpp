// AVX-512 (F/BW/DQ/VL/VNNI) form of the noise-reduction row kernel, byte for
// byte equal to nr_filter_row_ref (and so to nr_filter_plane_ref).
//
// 32 output samples per vector, one per 16-bit lane. Per window tap:
//  - v widened from bytes, d = min(|v - c|, K) where K is the first
//    difference from which every weight equals the weight at 39 (so the
//    clamp changes no weight, and K <= 39 < 64);
//  - the weight in one operation: vpermw from a 32-entry table of 16-bit
//    weights (K < 32), or vpermi2w from two (K < 64);
//  - the total of weights in 16 bits (at most 25 * 255);
//  - vpdpwssd (VNNI) of the weights with v adds w0 * v0 + w1 * v1 for each
//    pair of samples to one sum, and with v masked to the even samples
//    w0 * v0 to another, so two multiply-accumulates carry every sample's
//    sum (odd = pair - even at the end; products and sums below 2^24, all
//    exact in 32 bits).
// The centre tap has weight w[0] and starts the sums. The quotient is the
// truncated IEEE float quotient, equal to the integer quotient for these
// ranges (proof in nr_filter_pairs.h; NrFilterFast tests the edges).
// Leftover samples go to the portable kernel.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

// gcc 12 reports the undefined-value idiom inside its own AVX-512 headers
// as possibly uninitialised; nothing here reads an unset value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tessivar {
namespace {

template <bool TwoTables>
TESSIVAR_TARGET_AVX512 inline __m512i weights_of(__m512i d, __m512i lo, __m512i hi) {
    return TwoTables ? _mm512_permutex2var_epi16(lo, d, hi) : _mm512_permutexvar_epi16(d, lo);
}

template <bool TwoTables>
TESSIVAR_TARGET_AVX512 uint32_t nr_row_body(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, uint32_t kmax, uint8_t* out) {
    alignas(64) uint16_t table[64];
    for (uint32_t i = 0; i < 64; ++i) table[i] = w40[i <= 39 ? i : 39];
    const __m512i lo = _mm512_load_si512(table);
    const __m512i hi = _mm512_load_si512(table + 32);
    const __m512i vmax = _mm512_set1_epi16(static_cast<short>(kmax));
    const __m512i w0 = _mm512_set1_epi16(w40[0]);
    const __m512i even = _mm512_set1_epi32(0x0000FFFF);
    const __m512i one = _mm512_set1_epi32(1);

    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m512i c = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2] + k + 2)));
        __m512i tot = w0;
        __m512i pair = _mm512_madd_epi16(w0, c);
        __m512i sum_even = _mm512_madd_epi16(w0, _mm512_and_si512(c, even));
        for (int r = 0; r < 5; ++r) {
            const uint8_t* p = rows[r] + k;
            for (int dx = 0; dx < 5; ++dx) {
                if (r == 2 && dx == 2) continue;
                const __m512i v = _mm512_cvtepu8_epi16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + dx)));
                const __m512i d =
                    _mm512_min_epu16(_mm512_abs_epi16(_mm512_sub_epi16(v, c)), vmax);
                const __m512i w = weights_of<TwoTables>(d, lo, hi);
                tot = _mm512_add_epi16(tot, w);
                pair = _mm512_dpwssd_epi32(pair, w, v);
                sum_even = _mm512_dpwssd_epi32(sum_even, w, _mm512_and_si512(v, even));
            }
        }
        const __m512i sum_odd = _mm512_sub_epi32(pair, sum_even);
        const __m512i tot_even = _mm512_max_epi32(_mm512_and_si512(tot, even), one);
        const __m512i tot_odd = _mm512_max_epi32(_mm512_srli_epi32(tot, 16), one);
        const __m512i q_even = _mm512_cvttps_epi32(
            _mm512_div_ps(_mm512_cvtepi32_ps(sum_even), _mm512_cvtepi32_ps(tot_even)));
        const __m512i q_odd = _mm512_cvttps_epi32(
            _mm512_div_ps(_mm512_cvtepi32_ps(sum_odd), _mm512_cvtepi32_ps(tot_odd)));
        const __m512i q = _mm512_or_si512(q_even, _mm512_slli_epi32(q_odd, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_cvtepi16_epi8(q));
    }
    return k;
}

}  // namespace

void nr_filter_row_avx512(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                          const uint8_t* wdiff, uint8_t* out) {
    const uint32_t kmax = nr_flat_tail_start(w40);
    const uint32_t done = kmax < 32 ? nr_row_body<false>(rows, n, w40, kmax, out)
                                    : nr_row_body<true>(rows, n, w40, kmax, out);
    if (done == n) return;
    const uint8_t* const tail[5] = {rows[0] + done, rows[1] + done, rows[2] + done,
                                    rows[3] + done, rows[4] + done};
    nr_filter_row_ref(tail, n - done, w40, wdiff, out + done);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
