// AVX2 form of the noise-reduction row kernel, byte for byte equal to
// nr_filter_row_ref (and so to nr_filter_plane_ref), 16 output samples a
// 256-bit step.
//
// The 24 window positions around the centre are interleaved as byte pairs
// of two positions of one output (rows 0/1, rows 3/4, row 2 at columns 0/1
// and 3/4), each sample stored minus 128 as a signed byte, so 12 pair
// vectors cover them; the centre has difference 0 and weight w[0]. Per pair
// vector:
//  - e = v - c, saturated to a signed byte (exact wherever |v - c| < 128);
//    |e| capped at K (every weight from K on equals the weight at 39)
//    indexes 16-entry byte slices of the weight row with pshufb, and its
//    bits 4 and 5 pick the slice (blend);
//  - pmaddubsw adds w_a + w_b into the 16-bit weight total (at most 25 * 255);
//  - narrow rows (the weights end in zeros and the weighted differences fit,
//    nr_byte_path_fits: strengths 0..79): pmaddubsw adds
//    w_a * e_a + w_b * e_b per output in 16 bits, rows 0/1 and row 2's first
//    pair into one sum, rows 3/4 and row 2's second pair into another (exact
//    by nr_byte_path_fits), and sum = c * total + both, the plain form's sum;
//  - every other row: w and v widened to 16 bits and pmaddwd adds
//    w_a * v_a + w_b * v_b to the 32-bit sums.
// The quotient is the truncated IEEE float quotient (exact: see
// nr_filter_pairs.h). Rows shorter than 16 samples go to the plain kernel;
// the last step of a longer row ends at its last sample.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

// ---- byte pairs ---------------------------------------------------------

// Weights of the bytes d = |e| (0 .. 128): d is capped at K (every weight
// from K on equals the weight at 39, and K < 16 * Slices), pshufb looks it
// up in each slice (by its low 4 bits) and bits 4 and 5 pick the slice.
template <int Slices>
TESSIVAR_TARGET_AVX2 inline __m256i byte_weights(__m256i d, __m256i cap, __m256i t0, __m256i t1,
                                                 __m256i t2) {
    const __m256i i = _mm256_min_epu8(d, cap);
    __m256i w = _mm256_shuffle_epi8(t0, i);
    if (Slices >= 2) w = _mm256_blendv_epi8(w, _mm256_shuffle_epi8(t1, i), _mm256_slli_epi16(i, 3));
    if (Slices >= 3) w = _mm256_blendv_epi8(w, _mm256_shuffle_epi8(t2, i), _mm256_slli_epi16(i, 2));
    return w;
}

// One byte-pair vector: two window positions of 16 outputs.
template <int Slices>
TESSIVAR_TARGET_AVX2 inline void byte_tap(const uint8_t* at, __m256i c2, __m256i cap,
                                          __m256i t0, __m256i t1, __m256i t2, __m256i& diff,
                                          __m256i& tot) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i e = _mm256_subs_epi8(v, c2);
    const __m256i w = byte_weights<Slices>(_mm256_abs_epi8(e), cap, t0, t1, t2);
    tot = _mm256_add_epi16(tot, _mm256_maddubs_epi16(w, _mm256_set1_epi8(1)));
    diff = _mm256_add_epi16(diff, _mm256_maddubs_epi16(w, e));
}

// The same for any weight row: the products w * v widened to 16 bits and
// added in pairs (pmaddwd) to the 32-bit sums of outputs 0..3 and 8..11
// (sum_lo) and 4..7 and 12..15 (sum_hi).
template <int Slices>
TESSIVAR_TARGET_AVX2 inline void wide_tap(const uint8_t* at, __m256i c2, __m256i cap,
                                          __m256i t0, __m256i t1, __m256i t2, __m256i& tot,
                                          __m256i& sum_lo, __m256i& sum_hi) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i e = _mm256_subs_epi8(v, c2);
    const __m256i w = byte_weights<Slices>(_mm256_abs_epi8(e), cap, t0, t1, t2);
    tot = _mm256_add_epi16(tot, _mm256_maddubs_epi16(w, _mm256_set1_epi8(1)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i u = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    sum_lo = _mm256_add_epi32(
        sum_lo, _mm256_madd_epi16(_mm256_unpacklo_epi8(w, zero), _mm256_unpacklo_epi8(u, zero)));
    sum_hi = _mm256_add_epi32(
        sum_hi, _mm256_madd_epi16(_mm256_unpackhi_epi8(w, zero), _mm256_unpackhi_epi8(u, zero)));
}

// out[2k] = a[k] ^ 0x80, out[2k + 1] = b[k] ^ 0x80 for k < count.
TESSIVAR_TARGET_AVX2
void interleave_bytes(const uint8_t* a, const uint8_t* b, uint32_t count, uint8_t* out) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    uint32_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i va = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)), flip);
        const __m256i vb = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)), flip);
        const __m256i lo = _mm256_unpacklo_epi8(va, vb);  // columns 0..7, 16..23
        const __m256i hi = _mm256_unpackhi_epi8(va, vb);  // columns 8..15, 24..31
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k + 32),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; k < count; ++k) {
        out[2 * k] = static_cast<uint8_t>(a[k] ^ 0x80);
        out[2 * k + 1] = static_cast<uint8_t>(b[k] ^ 0x80);
    }
}

// 16 outputs sum / max(total, 1) from the 32-bit sums of outputs 0..3 and
// 8..11 (lo) and 4..7 and 12..15 (hi) and the 16-bit totals (in order).
TESSIVAR_TARGET_AVX2 inline __m128i quotients(__m256i sum_lo, __m256i sum_hi, __m256i tot) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i div = _mm256_max_epi16(tot, _mm256_set1_epi16(1));  // all weights 0: 0 / 1
    const __m256i tot_lo = _mm256_unpacklo_epi16(div, zero);
    const __m256i tot_hi = _mm256_unpackhi_epi16(div, zero);
    // Truncated IEEE quotient, equal to the integer quotient (sum < 2^24,
    // total < 2^13; proof in nr_filter_pairs.h).
    const __m256i q_lo = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(sum_lo), _mm256_cvtepi32_ps(tot_lo)));
    const __m256i q_hi = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(sum_hi), _mm256_cvtepi32_ps(tot_hi)));
    const __m256i q16 = _mm256_packus_epi32(q_lo, q_hi);
    const __m256i q8 = _mm256_packus_epi16(q16, q16);  // outputs 0..7 | 8..15 per lane
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(q8, 0x08));
}

// 16 outputs from the sum of weights and the two weighted-difference sums
// (16-bit lanes, outputs in order) and the centre samples x (the low byte
// of each lane, minus 128).
TESSIVAR_TARGET_AVX2 inline __m128i byte_quotients(__m256i tot, __m256i diff_a, __m256i diff_b,
                                                   __m256i x) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one16 = _mm256_set1_epi16(1);
    const __m256i one32 = _mm256_set1_epi32(1);
    const __m256i c = _mm256_xor_si256(_mm256_and_si256(x, _mm256_set1_epi16(0x00FF)),
                                       _mm256_set1_epi16(0x0080));
    // sum = total * c + diff_a + diff_b in 32 bits; unpacklo takes outputs
    // 0..3 and 8..11, unpackhi 4..7 and 12..15, which packus puts back.
    const __m256i sum_lo = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi16(tot, diff_a), _mm256_unpacklo_epi16(c, one16)),
        _mm256_madd_epi16(_mm256_unpacklo_epi16(diff_b, zero), one32));
    const __m256i sum_hi = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi16(tot, diff_a), _mm256_unpackhi_epi16(c, one16)),
        _mm256_madd_epi16(_mm256_unpackhi_epi16(diff_b, zero), one32));
    return quotients(sum_lo, sum_hi, tot);
}

// Wide: the 32-bit sums of wide_tap (any weight row); else the 16-bit
// weighted differences of byte_tap (rows that pass nr_byte_path_fits).
template <int Slices, bool Wide>
TESSIVAR_TARGET_AVX2 void filter_bytes_avx2(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, uint32_t flat_k,
                                            const uint8_t* wdiff, NrBytePlanes& pl,
                                            uint8_t* out) {
    if (n < 16) return nr_filter_row_ref(rows, n, w40, wdiff, out);
    const uint32_t count = n + 4;  // window columns of all n outputs
    interleave_bytes(rows[0], rows[1], count, pl.b01);
    interleave_bytes(rows[3], rows[4], count, pl.b34);
    interleave_bytes(rows[2], rows[2] + 1, count, pl.b22);

    alignas(32) uint8_t slice[3][32];
    nr_weight_slices<32>(w40, slice);
    const __m256i t0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[0]));
    const __m256i t1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[1]));
    const __m256i t2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[2]));
    const __m256i cap = _mm256_set1_epi8(static_cast<char>(flat_k));
    // Low byte of each pair into both bytes.
    const __m256i dup_low = _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14,
                                             0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);

    // Groups of 16; the last one ends at n and may repeat outputs already
    // written (with the same values).
    for (uint32_t k = 0;; k += 16) {
        if (k + 16 > n) k = n - 16;
        const uint8_t* p01 = pl.b01 + 2 * k;
        const uint8_t* p34 = pl.b34 + 2 * k;
        const uint8_t* p22 = pl.b22 + 2 * k;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p22 + 4));
        const __m256i c2 = _mm256_shuffle_epi8(x, dup_low);

        // The centre: difference 0, weight w[0].
        __m256i tot = _mm256_set1_epi16(w40[0]);
        __m128i q;
        if (Wide) {
            const __m256i zero = _mm256_setzero_si256();
            const __m256i c = _mm256_xor_si256(_mm256_and_si256(x, _mm256_set1_epi16(0x00FF)),
                                               _mm256_set1_epi16(0x0080));
            const __m256i w0 = _mm256_set1_epi32(w40[0]);
            __m256i sum_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(c, zero), w0);
            __m256i sum_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(c, zero), w0);
            for (uint32_t dx = 0; dx < 5; ++dx) {
                wide_tap<Slices>(p01 + 2 * dx, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);
                wide_tap<Slices>(p34 + 2 * dx, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);
            }
            wide_tap<Slices>(p22, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);      // columns 0, 1
            wide_tap<Slices>(p22 + 6, c2, cap, t0, t1, t2, tot, sum_lo, sum_hi);  // columns 3, 4
            q = quotients(sum_lo, sum_hi, tot);
        } else {
            __m256i diff_a = _mm256_setzero_si256();
            __m256i diff_b = _mm256_setzero_si256();
            for (uint32_t dx = 0; dx < 5; ++dx) {
                byte_tap<Slices>(p01 + 2 * dx, c2, cap, t0, t1, t2, diff_a, tot);
                byte_tap<Slices>(p34 + 2 * dx, c2, cap, t0, t1, t2, diff_b, tot);
            }
            byte_tap<Slices>(p22, c2, cap, t0, t1, t2, diff_a, tot);      // columns 0, 1
            byte_tap<Slices>(p22 + 6, c2, cap, t0, t1, t2, diff_b, tot);  // columns 3, 4
            q = byte_quotients(tot, diff_a, diff_b, x);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), q);
        if (k + 16 == n) break;
    }
}

}  // namespace

TESSIVAR_TARGET_AVX2 void nr_filter_row_avx2(const uint8_t* const rows[5], uint32_t n,
                                             const uint8_t* w40, const uint8_t* wdiff,
                                             uint8_t* out) {
    const uint32_t flat_k = nr_flat_tail_start(w40);
    NrBytePlanes planes;
    const bool narrow = nr_byte_path_fits(w40);
    nr_slice_instance(flat_k, narrow, [&](auto slices, auto wide) {
        filter_bytes_avx2<slices(), wide()>(rows, n, w40, flat_k, wdiff, planes, out);
    });
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
