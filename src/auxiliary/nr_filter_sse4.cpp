// SSE4 form of the noise-reduction row kernel, byte for byte equal to
// nr_filter_span_fast (and so to nr_filter_plane_ref): the AVX2 form's two
// paths (nr_filter_avx2.cpp) at 128 bits, 8 output samples a step on byte
// pairs (the rows that end in zeros, nr_byte_path_fits) and 4 on 16-bit
// pairs (every other row). Every instruction it needs is in SSSE3 (pshufb,
// pabsb, pabsw, pmaddubsw) and SSE4.1 (pminuw, pmaxsd, pmulld, packusdw);
// the Highway body compiled for SSE4 spends twice the instructions per tap
// on widening and runs slower.
//
// Byte pairs: positions of one output as signed byte pairs (sample - 128),
// e = v - c saturated, |e| looked up in 16-entry byte slices with pshufb,
// pmaddubsw for the weight total and the weighted differences in 16 bits,
// sum = c * total + differences.
//
// 16-bit pairs: rows 0/1 and 2/3 of the window are interleaved as 16-bit
// pairs and row 4 as horizontal pairs, so one pmaddwd forms
// w_a * v_a + w_b * v_b for four output samples; 13 pair vectors cover the
// 25 taps (the last pair's second weight is masked to 0). Weights come from
// pshufb lookups in 16-entry slices indexed by the difference clamped to K;
// the quotient is estimated with the approximate reciprocal and corrected to
// the exact truncated integer quotient.
//
// Leftover samples go to the plain kernel.
#include <cstdint>
#include <cstring>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

// ---- byte pairs ---------------------------------------------------------

// Weights of the bytes d = |e| (0 .. 128), for rows whose weights are 0 from
// difference 16 * Slices - 1 on: d is capped there, pshufb looks it up in
// each slice (by its low 4 bits) and bits 4 and 5 of d pick the slice.
template <int Slices>
TESSIVAR_TARGET_SSE4 inline __m128i byte_weights(__m128i d, __m128i t0, __m128i t1, __m128i t2) {
    const __m128i i = _mm_min_epu8(d, _mm_set1_epi8(16 * Slices - 1));
    __m128i w = _mm_shuffle_epi8(t0, i);
    if (Slices >= 2) w = _mm_blendv_epi8(w, _mm_shuffle_epi8(t1, i), _mm_slli_epi16(i, 3));
    if (Slices >= 3) w = _mm_blendv_epi8(w, _mm_shuffle_epi8(t2, i), _mm_slli_epi16(i, 2));
    return w;
}

// One byte-pair vector: two window positions of 8 outputs.
template <int Slices>
TESSIVAR_TARGET_SSE4 inline void byte_tap(const uint8_t* at, __m128i c2, __m128i t0,
                                          __m128i t1, __m128i t2, __m128i& diff,
                                          __m128i& tot) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i e = _mm_subs_epi8(v, c2);
    const __m128i w = byte_weights<Slices>(_mm_abs_epi8(e), t0, t1, t2);
    tot = _mm_add_epi16(tot, _mm_maddubs_epi16(w, _mm_set1_epi8(1)));
    diff = _mm_add_epi16(diff, _mm_maddubs_epi16(w, e));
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
    const __m128i div = _mm_max_epi16(tot, one16);  // all weights 0: 0 / 1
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

template <int Slices>
TESSIVAR_TARGET_SSE4 void filter_bytes_sse4(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, const uint8_t* wdiff,
                                            NrBytePlanes& pl, uint8_t* out) {
    if (n < 8) return nr_filter_span_fast(rows, 0, n, wdiff, out);
    const uint32_t count = n + 4;  // window columns of all n outputs
    interleave_bytes(rows[0], rows[1], count, pl.b01);
    interleave_bytes(rows[3], rows[4], count, pl.b34);
    interleave_bytes(rows[2], rows[2] + 1, count, pl.b22);

    alignas(16) uint8_t slice[3][16];
    nr_weight_slices<16>(w40, slice);
    const __m128i t0 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[0]));
    const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[1]));
    const __m128i t2 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[2]));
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
        __m128i diff_a = _mm_setzero_si128();
        __m128i diff_b = _mm_setzero_si128();
        for (uint32_t dx = 0; dx < 5; ++dx) {
            byte_tap<Slices>(p01 + 2 * dx, c2, t0, t1, t2, diff_a, tot);
            byte_tap<Slices>(p34 + 2 * dx, c2, t0, t1, t2, diff_b, tot);
        }
        byte_tap<Slices>(p22, c2, t0, t1, t2, diff_a, tot);      // columns 0, 1
        byte_tap<Slices>(p22 + 6, c2, t0, t1, t2, diff_b, tot);  // columns 3, 4

        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k),
                         byte_quotients(tot, diff_a, diff_b, x));
        if (k + 8 == n) break;
    }
}

// ---- 16-bit pairs -------------------------------------------------------

// Weights of the 16-bit lanes of d, zero-extended (as in the AVX2 form:
// an index byte with bit 7 set reads 0, and the high byte of every lane
// gets it).
template <int Slices>
TESSIVAR_TARGET_SSE4 inline __m128i lookup_weights(__m128i d, __m128i t0, __m128i t1,
                                                   __m128i t2) {
    const __m128i base = _mm_set1_epi16(static_cast<short>(0x8070));
    __m128i w = _mm_shuffle_epi8(t0, _mm_adds_epu8(d, base));
    if (Slices >= 2) {
        const __m128i i1 = _mm_adds_epu8(_mm_sub_epi8(d, _mm_set1_epi16(0x0010)), base);
        w = _mm_or_si128(w, _mm_shuffle_epi8(t1, i1));
    }
    if (Slices >= 3) {
        const __m128i i2 = _mm_adds_epu8(_mm_sub_epi8(d, _mm_set1_epi16(0x0020)), base);
        w = _mm_or_si128(w, _mm_shuffle_epi8(t2, i2));
    }
    return w;
}

// One pair vector: four samples' two window positions, weighted and added.
template <int Slices, bool Clamp>
TESSIVAR_TARGET_SSE4 inline void nr_tap(const uint32_t* at, __m128i c2, __m128i kmax,
                                        __m128i t0, __m128i t1, __m128i t2,
                                        bool second_unused, __m128i& sum, __m128i& tot) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i d = _mm_abs_epi16(_mm_sub_epi16(v, c2));
    if (Clamp) d = _mm_min_epu16(d, kmax);
    __m128i w = lookup_weights<Slices>(d, t0, t1, t2);
    if (second_unused) w = _mm_and_si128(w, _mm_set1_epi32(0x0000FFFF));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(w, v));
    tot = _mm_add_epi16(tot, w);
}

// Interleaves two padded rows into 16-bit pairs: out[k] = a[k] | b[k] << 16.
TESSIVAR_TARGET_SSE4
void interleave_rows(const uint8_t* a, const uint8_t* b, uint32_t count, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m128i lo = _mm_unpacklo_epi8(va, vb);  // a0 b0 a1 b1 ...
        const __m128i hi = _mm_unpackhi_epi8(va, vb);
        __m128i* o = reinterpret_cast<__m128i*>(out + k);
        _mm_storeu_si128(o + 0, _mm_unpacklo_epi8(lo, zero));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(lo, zero));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(hi, zero));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(hi, zero));
    }
    for (; k < count; ++k) out[k] = uint32_t(a[k]) | uint32_t(b[k]) << 16;
}

template <int Slices, bool Clamp>
TESSIVAR_TARGET_SSE4 void filter_block_sse4(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, uint32_t flat_k,
                                            const uint8_t* wdiff, NrPairPlanes& pl,
                                            uint8_t* out) {
    const uint32_t groups = n / 4;
    if (groups > 0) {
        const uint32_t count = groups * 4 + 4;  // window columns the groups read
        interleave_rows(rows[0], rows[1], count, pl.p01);
        interleave_rows(rows[2], rows[3], count, pl.p23);
        interleave_rows(rows[4], rows[4] + 1, count, pl.p44);

        alignas(16) uint8_t slice[3][16];
        nr_weight_slices<16>(w40, slice);
        const __m128i t0 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[0]));
        const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[1]));
        const __m128i t2 = _mm_load_si128(reinterpret_cast<const __m128i*>(slice[2]));
        const __m128i kmax = _mm_set1_epi16(static_cast<short>(flat_k));
        const __m128i low_half = _mm_set1_epi32(0x0000FFFF);
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi32(1);

        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t k = g * 4;
            // Centre sample in both halves of every lane.
            const __m128i c = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pl.p23 + k + 2)), low_half);
            const __m128i c2 = _mm_or_si128(c, _mm_slli_epi32(c, 16));

            __m128i sum = zero;
            __m128i tot = zero;
            for (uint32_t dx = 0; dx < 5; ++dx) {
                nr_tap<Slices, Clamp>(pl.p01 + k + dx, c2, kmax, t0, t1, t2, false, sum, tot);
            }
            for (uint32_t dx = 0; dx < 5; ++dx) {
                nr_tap<Slices, Clamp>(pl.p23 + k + dx, c2, kmax, t0, t1, t2, false, sum, tot);
            }
            nr_tap<Slices, Clamp>(pl.p44 + k, c2, kmax, t0, t1, t2, false, sum, tot);
            nr_tap<Slices, Clamp>(pl.p44 + k + 2, c2, kmax, t0, t1, t2, false, sum, tot);
            nr_tap<Slices, Clamp>(pl.p44 + k + 4, c2, kmax, t0, t1, t2, true, sum, tot);

            __m128i total =
                _mm_add_epi32(_mm_and_si128(tot, low_half), _mm_srli_epi32(tot, 16));
            total = _mm_max_epi32(total, one);
            // Quotient estimate from the approximate reciprocal (relative
            // error below 2^-11, so below 0.13 on a quotient of at most 255):
            // off by at most one, then made exact with the remainder.
            __m128i q = _mm_cvttps_epi32(
                _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_rcp_ps(_mm_cvtepi32_ps(total))));
            const __m128i r = _mm_sub_epi32(sum, _mm_mullo_epi32(q, total));
            q = _mm_add_epi32(q, _mm_cmpgt_epi32(zero, r));  // r < 0: q - 1
            q = _mm_sub_epi32(q, _mm_cmpgt_epi32(r, _mm_sub_epi32(total, one)));
            const __m128i q16 = _mm_packus_epi32(q, q);
            const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(q16, q16)));
            std::memcpy(out + k, &bytes, 4);
        }
    }
    nr_filter_span_fast(rows, groups * 4, n, wdiff, out);
}

}  // namespace

TESSIVAR_TARGET_SSE4 void nr_filter_row_sse4(const uint8_t* const rows[5], uint32_t n,
                                             const uint8_t* w40, const uint8_t* wdiff,
                                             uint8_t* out) {
    const uint32_t flat_k = nr_flat_tail_start(w40);
    if (nr_byte_path_fits(w40)) {
        NrBytePlanes planes;
        if (flat_k < 16) filter_bytes_sse4<1>(rows, n, w40, wdiff, planes, out);
        else if (flat_k < 32) filter_bytes_sse4<2>(rows, n, w40, wdiff, planes, out);
        else filter_bytes_sse4<3>(rows, n, w40, wdiff, planes, out);
        return;
    }
    NrPairPlanes planes;
    nr_pair_instance(w40, flat_k, [&](auto slices, auto clamp) {
        filter_block_sse4<slices(), clamp()>(rows, n, w40, flat_k, wdiff, planes, out);
    });
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
