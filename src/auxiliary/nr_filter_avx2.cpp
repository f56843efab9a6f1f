// AVX2 form of the noise-reduction row kernel, byte for byte equal to
// nr_filter_span_fast (and so to nr_filter_plane_ref). Two paths:
//
// Byte pairs, 16 output samples per 256-bit step, when the weights end in
// zeros and the weighted differences fit (nr_byte_path_fits: strengths
// 0..79). The window rows are interleaved as byte pairs of two positions of
// one output (rows 0/1, rows 2/3, row 4 at columns k/k+1), each sample
// stored minus 128 as a signed byte, so 13 pair vectors cover the 25
// positions (the last one's second weight masked to 0). Per pair vector:
//  - e = v - c, saturated to a signed byte (exact wherever |v - c| < 128);
//    |e| indexes 16-entry byte slices of the weight row with pshufb; an
//    index past the last slice reads 0, which is the weight there;
//  - pmaddubsw adds w_a + w_b (the weight total) and w_a * e_a + w_b * e_b
//    per output in 16 bits; the weighted differences of rows 0/1 and of
//    rows 2..4 go to two sums, exact by nr_byte_path_fits;
//  - sum = c * total + both difference sums, the plain form's sum.
//
// 16-bit pairs, 8 outputs per step, for every other weight row. Rows 0/1
// and 2/3 of the window are interleaved as 16-bit pairs (one 32-bit lane
// per sample holds the two window samples above each other) and row 4 as
// horizontal pairs, so one pmaddwd forms w_a * v_a + w_b * v_b for eight
// output samples; 13 pair vectors cover the 25 taps (the last pair's second
// weight is masked to 0). The weight of each 16-bit lane is a pshufb lookup
// in 16-entry slices of the weight table, indexed by the difference clamped
// to the first difference K from which all weights equal the weight at 39.
// The quotient is estimated in float (approximate reciprocal) and corrected
// to the exact truncated integer quotient.
//
// Leftover samples go to the plain kernel.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

// ---- byte pairs ---------------------------------------------------------

// Weights of the bytes d = |e| (0 .. 128), for rows whose weights are 0 from
// difference 16 * Slices - 1 on: d is capped there, pshufb looks it up in
// each slice (by its low 4 bits) and bits 4 and 5 of d pick the slice.
template <int Slices>
TESSIVAR_TARGET_AVX2 inline __m256i byte_weights(__m256i d, __m256i t0, __m256i t1, __m256i t2) {
    const __m256i i = _mm256_min_epu8(d, _mm256_set1_epi8(16 * Slices - 1));
    __m256i w = _mm256_shuffle_epi8(t0, i);
    if (Slices >= 2) w = _mm256_blendv_epi8(w, _mm256_shuffle_epi8(t1, i), _mm256_slli_epi16(i, 3));
    if (Slices >= 3) w = _mm256_blendv_epi8(w, _mm256_shuffle_epi8(t2, i), _mm256_slli_epi16(i, 2));
    return w;
}

// One byte-pair vector: two window positions of 16 outputs.
template <int Slices>
TESSIVAR_TARGET_AVX2 inline void byte_tap(const uint8_t* at, __m256i c2, __m256i t0,
                                          __m256i t1, __m256i t2, __m256i& diff,
                                          __m256i& tot) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i e = _mm256_subs_epi8(v, c2);
    const __m256i w = byte_weights<Slices>(_mm256_abs_epi8(e), t0, t1, t2);
    tot = _mm256_add_epi16(tot, _mm256_maddubs_epi16(w, _mm256_set1_epi8(1)));
    diff = _mm256_add_epi16(diff, _mm256_maddubs_epi16(w, e));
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
    const __m256i div = _mm256_max_epi16(tot, one16);  // all weights 0: 0 / 1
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

template <int Slices>
TESSIVAR_TARGET_AVX2 void filter_bytes_avx2(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, const uint8_t* wdiff,
                                            NrBytePlanes& pl, uint8_t* out) {
    if (n < 16) return nr_filter_span_fast(rows, 0, n, wdiff, out);
    const uint32_t count = n + 4;  // window columns of all n outputs
    interleave_bytes(rows[0], rows[1], count, pl.b01);
    interleave_bytes(rows[3], rows[4], count, pl.b34);
    interleave_bytes(rows[2], rows[2] + 1, count, pl.b22);

    alignas(32) uint8_t slice[3][32];
    nr_weight_slices<32>(w40, slice);
    const __m256i t0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[0]));
    const __m256i t1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[1]));
    const __m256i t2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[2]));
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
        __m256i diff_a = _mm256_setzero_si256();
        __m256i diff_b = _mm256_setzero_si256();
        for (uint32_t dx = 0; dx < 5; ++dx) {
            byte_tap<Slices>(p01 + 2 * dx, c2, t0, t1, t2, diff_a, tot);
            byte_tap<Slices>(p34 + 2 * dx, c2, t0, t1, t2, diff_b, tot);
        }
        byte_tap<Slices>(p22, c2, t0, t1, t2, diff_a, tot);      // columns 0, 1
        byte_tap<Slices>(p22 + 6, c2, t0, t1, t2, diff_b, tot);  // columns 3, 4

        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         byte_quotients(tot, diff_a, diff_b, x));
        if (k + 16 == n) break;
    }
}

// ---- 16-bit pairs -------------------------------------------------------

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
    if (nr_byte_path_fits(w40)) {
        NrBytePlanes planes;
        if (flat_k < 16) filter_bytes_avx2<1>(rows, n, w40, wdiff, planes, out);
        else if (flat_k < 32) filter_bytes_avx2<2>(rows, n, w40, wdiff, planes, out);
        else filter_bytes_avx2<3>(rows, n, w40, wdiff, planes, out);
        return;
    }
    NrPairPlanes planes;
    nr_pair_instance(w40, flat_k, [&](auto slices, auto clamp) {
        filter_block_avx2<slices(), clamp()>(rows, n, w40, flat_k, wdiff, planes, out);
    });
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
