// AVX2 helpers shared by the colourisation forms: 256-byte tables looked up
// by vpshufb, and the unpacking of gathered packed YUV entries (U bits
// 31..24, Y 23..16, V 15..8, Y 7..0) into luma bytes and pair chroma.
// Include only from `*_avx2.cpp` files.
#ifndef TESSIVAR_SIMD_AVX2_PIXELS_H
#define TESSIVAR_SIMD_AVX2_PIXELS_H

#include <cstdint>

#include "simd/byte_table.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace avx2 {

using simd::ByteTable;
using simd::fill_byte_table;

// One 16-byte row of a table in both 128-bit lanes.
TESSIVAR_TARGET_AVX2 inline __m256i table_row(const uint8_t* row) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

// The telescoping lookup over slices s0 .. s0 + K - 1 (K <= 8), where
// x = gi - 16 s0 and every index lies in those slices: slice s0 at x XORed
// with diff[s0 + j] at x - 16 j leaves slice h at every byte (the diffs of
// the slices above h give 0 there, those up to h telescope).
template <int N, int K>
TESSIVAR_TARGET_AVX2 inline void lookup_window(const ByteTable* const* t, __m256i x, uint32_t s0,
                                               __m256i* out) {
    for (int c = 0; c < N; ++c) out[c] = _mm256_shuffle_epi8(table_row(t[c]->slice[s0]), x);
    for (uint32_t j = 1; j < K; ++j) {
        x = _mm256_sub_epi8(x, _mm256_set1_epi8(16));
        for (int c = 0; c < N; ++c) {
            out[c] = _mm256_xor_si256(out[c], _mm256_shuffle_epi8(table_row(t[c]->diff[s0 + j]), x));
        }
    }
}

// out[c] = t[c][gi] for each of the 32 bytes of gi, in N tables at once.
// vpshufb gives entry (x & 15) of a slice, or 0 where bit 7 of x is set; with
// x = gi - 16 s, bit 7 is clear exactly where gi's slice h lies in s .. s + 7.
// Image rows are smooth, so most steps have their indices in few slices
// around that of `ref` (any one of the 32 indices): two slices, the one of
// ref and its neighbour on the side of ref's half; else four, from the one
// below ref's; else all sixteen, telescoping over slices 0..7 (exact below
// 128) and over slices 8..15 (exact from 128 on), chosen by bit 7 of gi.
// The first two cases of lookup_bytes: false, and nothing written, where
// the indices span more than those four slices.
template <int N>
TESSIVAR_TARGET_AVX2 inline bool lookup_bytes_few(const ByteTable* const* t, __m256i gi,
                                                  uint32_t ref, __m256i* out) {
    const uint32_t h = (ref & 0xFF) >> 4;
    const uint32_t s2 = (ref & 8) != 0 ? (h == 15 ? 14 : h) : (h == 0 ? 0 : h - 1);
    __m256i x = _mm256_sub_epi8(gi, _mm256_set1_epi8(static_cast<char>(s2 << 4)));
    if (_mm256_testz_si256(x, _mm256_set1_epi8(static_cast<char>(0xE0)))) {
        lookup_window<N, 2>(t, x, s2, out);
        return true;
    }
    const uint32_t s4 = h == 0 ? 0 : (h > 13 ? 12 : h - 1);
    x = _mm256_sub_epi8(gi, _mm256_set1_epi8(static_cast<char>(s4 << 4)));
    if (_mm256_testz_si256(x, _mm256_set1_epi8(static_cast<char>(0xC0)))) {
        lookup_window<N, 4>(t, x, s4, out);
        return true;
    }
    return false;
}

template <int N>
TESSIVAR_TARGET_AVX2 inline void lookup_bytes(const ByteTable* const* t, __m256i gi, uint32_t ref,
                                              __m256i* out) {
    if (lookup_bytes_few<N>(t, gi, ref, out)) return;
    __m256i x;
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i lo[N], hi[N];
    x = gi;
    for (int c = 0; c < N; ++c) lo[c] = _mm256_shuffle_epi8(table_row(t[c]->slice[0]), x);
    for (int s = 1; s < 8; ++s) {
        x = _mm256_sub_epi8(x, sixteen);
        for (int c = 0; c < N; ++c) {
            lo[c] = _mm256_xor_si256(lo[c], _mm256_shuffle_epi8(table_row(t[c]->diff[s]), x));
        }
    }
    x = _mm256_xor_si256(gi, _mm256_set1_epi8(static_cast<char>(0x80)));
    for (int c = 0; c < N; ++c) hi[c] = _mm256_shuffle_epi8(table_row(t[c]->slice[8]), x);
    for (int s = 9; s < 16; ++s) {
        x = _mm256_sub_epi8(x, sixteen);
        for (int c = 0; c < N; ++c) {
            hi[c] = _mm256_xor_si256(hi[c], _mm256_shuffle_epi8(table_row(t[c]->diff[s]), x));
        }
    }
    for (int c = 0; c < N; ++c) out[c] = _mm256_blendv_epi8(lo[c], hi[c], gi);
}

// The 16 pair sums of 32 U (or V) bytes, one 16-bit lane per pair.
TESSIVAR_TARGET_AVX2 inline __m256i pair_sums16(__m256i b) {
    return _mm256_maddubs_epi16(b, _mm256_set1_epi8(1));
}

// Chroma bytes of 16 pairs from their U and V pair sums: (sum) >> 1, U first.
TESSIVAR_TARGET_AVX2 inline __m256i pair_chroma(__m256i us, __m256i vs) {
    return _mm256_or_si256(_mm256_srli_epi16(us, 1),
                           _mm256_slli_epi16(_mm256_srli_epi16(vs, 1), 8));
}

// The U and V pair sums of 16 pairs in chroma order (U sum of pair 0, V sum
// of pair 0, ...): pairs 0..7 to s, 8..15 to s + 16.
TESSIVAR_TARGET_AVX2 inline void store_pair_sums(__m256i us, __m256i vs, uint16_t* s) {
    const __m256i lo = _mm256_unpacklo_epi16(us, vs), hi = _mm256_unpackhi_epi16(us, vs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The low dword of each 128-bit lane, both lanes side by side (8 bytes).
TESSIVAR_TARGET_AVX2 inline __m128i low_dwords(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4)));
}

// Luma bytes of eight entries: byte 2 of each entry (bits 23..16), or byte
// 0 (bits 7..0) with LowLuma.
template <bool LowLuma>
TESSIVAR_TARGET_AVX2 inline __m128i luma8(__m256i e) {
    const __m256i m = LowLuma ? _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                              : _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return low_dwords(_mm256_shuffle_epi8(e, m));
}

// U and V of the first and of the second pixel of each pair, in chroma byte
// order (U, V of pair 0, U, V of pair 1, ...): 8 bytes each.
TESSIVAR_TARGET_AVX2 inline void chroma8(__m256i e, __m128i* first, __m128i* second) {
    const __m256i ma = _mm256_setr_epi8(3, 1, 11, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        3, 1, 11, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i mb = _mm256_setr_epi8(7, 5, 15, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        7, 5, 15, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    *first = low_dwords(_mm256_shuffle_epi8(e, ma));
    *second = low_dwords(_mm256_shuffle_epi8(e, mb));
}

// (a + b) >> 1 per byte, truncated, without widening.
TESSIVAR_TARGET_AVX2 inline __m128i half_sum8(__m128i a, __m128i b) {
    const __m128i x = _mm_srli_epi16(_mm_xor_si128(a, b), 1);
    return _mm_add_epi8(_mm_and_si128(a, b), _mm_and_si128(x, _mm_set1_epi8(0x7F)));
}

template <bool LowLuma>
TESSIVAR_TARGET_AVX2 inline void pair_average8(__m256i e, uint8_t* y, uint8_t* uv) {
    __m128i a, b;
    chroma8(e, &a, &b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y), luma8<LowLuma>(e));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(uv), half_sum8(a, b));
}

// 32 pixels from their four gathered entry vectors: the 32 luma bytes in
// order, and the 32 pair sums (one 16-bit U or V sum per chroma byte) in
// two vectors of 16.
template <bool LowLuma>
TESSIVAR_TARGET_AVX2 inline void decode32(const __m256i e[4], __m256i* y32, __m256i* s_lo,
                                          __m256i* s_hi) {
    const __m256i ym = LowLuma
        ? _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
        : _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i t01 = _mm256_unpacklo_epi32(_mm256_shuffle_epi8(e[0], ym), _mm256_shuffle_epi8(e[1], ym));
    const __m256i t23 = _mm256_unpacklo_epi32(_mm256_shuffle_epi8(e[2], ym), _mm256_shuffle_epi8(e[3], ym));
    *y32 = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(t01, t23),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    // Per lane: U0 U1 V0 V1 U2 U3 V2 V3 as 16-bit, summed in pairs by pmaddwd.
    const __m256i um = _mm256_setr_epi8(3, -1, 7, -1, 1, -1, 5, -1, 11, -1, 15, -1, 9, -1, 13, -1,
                                        3, -1, 7, -1, 1, -1, 5, -1, 11, -1, 15, -1, 9, -1, 13, -1);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i m[4];
    for (int k = 0; k < 4; ++k) m[k] = _mm256_madd_epi16(_mm256_shuffle_epi8(e[k], um), ones);
    *s_lo = _mm256_permute4x64_epi64(_mm256_packus_epi32(m[0], m[1]), 0xD8);
    *s_hi = _mm256_permute4x64_epi64(_mm256_packus_epi32(m[2], m[3]), 0xD8);
}

// Chroma bytes (sum / 2, truncated) of 32 pair sums.
TESSIVAR_TARGET_AVX2 inline __m256i halve32(__m256i s_lo, __m256i s_hi) {
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_srli_epi16(s_lo, 1), _mm256_srli_epi16(s_hi, 1)), 0xD8);
}

TESSIVAR_TARGET_AVX2 inline void store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace avx2
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
#endif  // TESSIVAR_SIMD_AVX2_PIXELS_H
