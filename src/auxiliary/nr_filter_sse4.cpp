// SSE4 form of the noise-reduction row kernel, byte for byte equal to
// nr_filter_row_ref (and so to nr_filter_plane_ref): the AVX2 form
// (nr_filter_avx2.cpp: byte pairs, pshufb weights, pmaddubsw totals, narrow
// 16-bit difference sums or wide pmaddwd sums) at 128 bits, 8 output
// samples a step. Every instruction it needs is in SSSE3 (pshufb, pabsb,
// pmaddubsw) and SSE4.1 (pblendvb, packusdw); the Highway body compiled for
// SSE4 spent twice the instructions per tap on widening and ran slower.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

// ---- byte pairs ---------------------------------------------------------

// Weights of the bytes d = |e| (0 .. 128): d is capped at K (every weight
// from K on equals the weight at 39, and K < 16 * Slices), pshufb looks it
// up in each slice (by its low 4 bits) and bits 4 and 5 pick the slice.
template <int Slices>
TESSIVAR_TARGET_SSE4 inline __m128i byte_weights(__m128i d, __m128i cap, __m128i t0, __m128i t1,
                                                 __m128i t2) {
    const __m128i i = _mm_min_epu8(d, cap);
    __m128i w = _mm_shuffle_epi8(t0, i);
    if (Slices >= 2) w = _mm_blendv_epi8(w, _mm_shuffle_epi8(t1, i), _mm_slli_epi16(i, 3));
    if (Slices >= 3) w = _mm_blendv_epi8(w, _mm_shuffle_epi8(t2, i), _mm_slli_epi16(i, 2));
    return w;
}

// One byte-pair vector: two window positions of 8 outputs.
template <int Slices>
TESSIVAR_TARGET_SSE4 inline void byte_tap(const uint8_t* at, __m128i c2, __m128i cap,
                                          __m128i t0, __m128i t1, __m128i t2, __m128i& diff,
                                          __m128i& tot) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i e = _mm_subs_epi8(v, c2);
    const __m128i w = byte_weights<Slices>(_mm_abs_epi8(e), cap, t0, t1, t2);
    tot = _mm_add_epi16(tot, _mm_maddubs_epi16(w, _mm_set1_epi8(1)));
    diff = _mm_add_epi16(diff, _mm_maddubs_epi16(w, e));
}

// The same for any weight row: the products w * v widened to 16 bits and
// added in pairs (pmaddwd) to the 32-bit sums of outputs 0..3 (sum_lo) and
// 4..7 (sum_hi).
template <int Slices>
TESSIVAR_TARGET_SSE4 inline void wide_tap(const uint8_t* at, __m128i c2, __m128i cap,
                                          __m128i t0, __m128i t1, __m128i t2, __m128i& tot,
                                          __m128i& sum_lo, __m128i& sum_hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i e = _mm_subs_epi8(v, c2);
    const __m128i w = byte_weights<Slices>(_mm_abs_epi8(e), cap, t0, t1, t2);
    tot = _mm_add_epi16(tot, _mm_maddubs_epi16(w, _mm_set1_epi8(1)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i u = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
    sum_lo = _mm_add_epi32(
        sum_lo, _mm_madd_epi16(_mm_unpacklo_epi8(w, zero), _mm_unpacklo_epi8(u, zero)));
    sum_hi = _mm_add_epi32(
        sum_hi, _mm_madd_epi16(_mm_unpackhi_epi8(w, zero), _mm_unpackhi_epi8(u, zero)));
}

// out[2k] = a[k] ^ 0x80, out[2k + 1] = b[k] ^ 0x80 for k < count.
TESSIVAR_TARGET_SSE4
void interleave_bytes(const uint8_t* a, const uint8_t* b, uint32_t count, uint8_t* out) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i va =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)), flip);
        const __m128i vb =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi8(va, vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), _mm_unpackhi_epi8(va, vb));
    }
    for (; k < count; ++k) {
        out[2 * k] = static_cast<uint8_t>(a[k] ^ 0x80);
        out[2 * k + 1] = static_cast<uint8_t>(b[k] ^ 0x80);
    }
}

// 8 outputs sum / max(total, 1) (the low 8 bytes) from the 32-bit sums of
// outputs 0..3 (lo) and 4..7 (hi) and the 16-bit totals.
TESSIVAR_TARGET_SSE4 inline __m128i quotients(__m128i sum_lo, __m128i sum_hi, __m128i tot) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i div = _mm_max_epi16(tot, _mm_set1_epi16(1));  // all weights 0: 0 / 1
    const __m128i tot_lo = _mm_unpacklo_epi16(div, zero);
    const __m128i tot_hi = _mm_unpackhi_epi16(div, zero);
    // Truncated IEEE quotient, equal to the integer quotient (sum < 2^24,
    // total < 2^13; proof in nr_filter_pairs.h).
    const __m128i q_lo =
        _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum_lo), _mm_cvtepi32_ps(tot_lo)));
    const __m128i q_hi =
        _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum_hi), _mm_cvtepi32_ps(tot_hi)));
    const __m128i q16 = _mm_packus_epi32(q_lo, q_hi);
    return _mm_packus_epi16(q16, q16);
}

// 8 outputs (the low 8 bytes) from the sum of weights and the two
// weighted-difference sums (16-bit lanes) and the centre samples x (the low
// byte of each lane, minus 128).
TESSIVAR_TARGET_SSE4 inline __m128i byte_quotients(__m128i tot, __m128i diff_a, __m128i diff_b,
                                                   __m128i x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one16 = _mm_set1_epi16(1);
    const __m128i one32 = _mm_set1_epi32(1);
    const __m128i c =
        _mm_xor_si128(_mm_and_si128(x, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(0x0080));
    // sum = total * c + diff_a + diff_b in 32 bits.
    const __m128i sum_lo = _mm_add_epi32(
        _mm_madd_epi16(_mm_unpacklo_epi16(tot, diff_a), _mm_unpacklo_epi16(c, one16)),
        _mm_madd_epi16(_mm_unpacklo_epi16(diff_b, zero), one32));
    const __m128i sum_hi = _mm_add_epi32(
        _mm_madd_epi16(_mm_unpackhi_epi16(tot, diff_a), _mm_unpackhi_epi16(c, one16)),
        _mm_madd_epi16(_mm_unpackhi_epi16(diff_b, zero), one32));
    return quotients(sum_lo, sum_hi, tot);
}

// Wide: the 32-bit sums of wide_tap (any weight row); else the 16-bit
// weighted differences of byte_tap (rows that pass nr_byte_path_fits).
template <int Slices, bool Wide>
TESSIVAR_TARGET_SSE4 void filter_bytes_sse4(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, uint32_t flat_k,
                                            const uint8_t* wdiff, NrBytePlanes& pl,
                                            uint8_t* out) {
    if (n < 8) return nr_filter_row_ref(rows, n, w40, wdiff, out);
    const uint32_t count = n + 4;  // window columns of all n outputs
    interleave_bytes(rows[0], rows[1], count, pl.b01);
    interleave_bytes(rows[3], rows[4], count, pl.b34);
    interleave_bytes(rows[2], rows[2] + 1, count, pl.b22);

    alignas(16) uint8_t slice[3][16];
    nr_weight_slices<16>(w40, slice);
    const __m128i t0 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[0]));
    const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[1]));
    const __m128i t2 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[2]));
    const __m128i cap = _mm_set1_epi8(static_cast<char>(flat_k));
    // Low byte of each pair into both bytes.
    const __m128i dup_low = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);

    // Groups of 8; the last one ends at n and may repeat outputs already
    // written (with the same values).
    for (uint32_t k = 0;; k += 8) {
        if (k + 8 > n) k = n - 8;
        const uint8_t* p01 = pl.b01 + 2 * k;
        const uint8_t* p34 = pl.b34 + 2 * k;
        const uint8_t* p22 = pl.b22 + 2 * k;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p22 + 4));
        const __m128i c2 = _mm_shuffle_epi8(x, dup_low);

        // The centre: difference 0, weight w[0].
        __m128i tot = _mm_set1_epi16(w40[0]);
        __m128i q;
        if (Wide) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i c =
                _mm_xor_si128(_mm_and_si128(x, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(0x0080));
            const __m128i w0 = _mm_set1_epi32(w40[0]);
            __m128i sum_lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), w0);
            __m128i sum_hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), w0);
            for (uint32_t dx = 0; dx < 5; ++dx) {
                wide_tap<Slices>(p01 + 2 * dx, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);
                wide_tap<Slices>(p34 + 2 * dx, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);
            }
            wide_tap<Slices>(p22, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);      // columns 0, 1
            wide_tap<Slices>(p22 + 6, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);  // columns 3, 4
            q = quotients(sum_lo, sum_hi, tot);
        } else {
            __m128i diff_a = _mm_setzero_si128();
            __m128i diff_b = _mm_setzero_si128();
            for (uint32_t dx = 0; dx < 5; ++dx) {
                byte_tap<Slices>(p01 + 2 * dx, c2, cap, t0, t1, t2, diff_a, tot);
                byte_tap<Slices>(p34 + 2 * dx, c2, cap, t0, t1, t2, diff_b, tot);
            }
            byte_tap<Slices>(p22, c2, cap, t0, t1, t2, diff_a, tot);      // columns 0, 1
            byte_tap<Slices>(p22 + 6, c2, cap, t0, t1, t2, diff_b, tot);  // columns 3, 4
            q = byte_quotients(tot, diff_a, diff_b, x);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), q);
        if (k + 8 == n) break;
    }
}

}  // namespace

TESSIVAR_TARGET_SSE4 void nr_filter_row_sse4(const uint8_t* const rows[5], uint32_t n,
                                             const uint8_t* w40, const uint8_t* wdiff,
                                             uint8_t* out) {
    const uint32_t flat_k = nr_flat_tail_start(w40);
    NrBytePlanes planes;
    const bool narrow = nr_byte_path_fits(w40);
    nr_slice_instance(flat_k, narrow, [&](auto slices, auto wide) {
        filter_bytes_sse4<slices(), wide()>(rows, n, w40, flat_k, wdiff, planes, out);
    });
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
