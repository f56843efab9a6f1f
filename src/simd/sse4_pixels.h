// SSE4 helpers shared by the colourisation forms: 256-byte tables looked up
// by pshufb, as the AVX2 forms do (simd/avx2_pixels.h), 16 bytes a step.
// Include only from `*_sse4.cpp` files.
#ifndef TESSIVAR_SIMD_SSE4_PIXELS_H
#define TESSIVAR_SIMD_SSE4_PIXELS_H

#include <cstdint>

#include "simd/byte_table.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {
namespace sse4 {

using simd::ByteTable;
using simd::fill_byte_table;

TESSIVAR_TARGET_SSE4 inline __m128i table_row(const uint8_t* row) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

// The telescoping lookup over slices s0 .. s0 + K - 1 (K <= 8), where
// x = gi - 16 s0 and every index lies in those slices (see avx2_pixels.h).
template <int N, int K>
TESSIVAR_TARGET_SSE4 inline void lookup_window(const ByteTable* const* t, __m128i x, uint32_t s0,
                                               __m128i* out) {
    for (int c = 0; c < N; ++c) out[c] = _mm_shuffle_epi8(table_row(t[c]->slice[s0]), x);
    for (uint32_t j = 1; j < K; ++j) {
        x = _mm_sub_epi8(x, _mm_set1_epi8(16));
        for (int c = 0; c < N; ++c) {
            out[c] = _mm_xor_si128(out[c], _mm_shuffle_epi8(table_row(t[c]->diff[s0 + j]), x));
        }
    }
}

// out[c] = t[c][gi] for each of the 16 bytes of gi, in N tables at once:
// two slices around that of `ref` (any one of the 16 indices), else four,
// else all sixteen in two halves chosen by bit 7 (as avx2::lookup_bytes).
template <int N>
TESSIVAR_TARGET_SSE4 inline void lookup_bytes(const ByteTable* const* t, __m128i gi, uint32_t ref,
                                              __m128i* out) {
    const uint32_t h = (ref & 0xFF) >> 4;
    const uint32_t s2 = (ref & 8) != 0 ? (h == 15 ? 14 : h) : (h == 0 ? 0 : h - 1);
    __m128i x = _mm_sub_epi8(gi, _mm_set1_epi8(static_cast<char>(s2 << 4)));
    if (_mm_testz_si128(x, _mm_set1_epi8(static_cast<char>(0xE0)))) {
        return lookup_window<N, 2>(t, x, s2, out);
    }
    const uint32_t s4 = h == 0 ? 0 : (h > 13 ? 12 : h - 1);
    x = _mm_sub_epi8(gi, _mm_set1_epi8(static_cast<char>(s4 << 4)));
    if (_mm_testz_si128(x, _mm_set1_epi8(static_cast<char>(0xC0)))) {
        return lookup_window<N, 4>(t, x, s4, out);
    }
    const __m128i sixteen = _mm_set1_epi8(16);
    __m128i lo[N], hi[N];
    x = gi;
    for (int c = 0; c < N; ++c) lo[c] = _mm_shuffle_epi8(table_row(t[c]->slice[0]), x);
    for (int s = 1; s < 8; ++s) {
        x = _mm_sub_epi8(x, sixteen);
        for (int c = 0; c < N; ++c) {
            lo[c] = _mm_xor_si128(lo[c], _mm_shuffle_epi8(table_row(t[c]->diff[s]), x));
        }
    }
    x = _mm_xor_si128(gi, _mm_set1_epi8(static_cast<char>(0x80)));
    for (int c = 0; c < N; ++c) hi[c] = _mm_shuffle_epi8(table_row(t[c]->slice[8]), x);
    for (int s = 9; s < 16; ++s) {
        x = _mm_sub_epi8(x, sixteen);
        for (int c = 0; c < N; ++c) {
            hi[c] = _mm_xor_si128(hi[c], _mm_shuffle_epi8(table_row(t[c]->diff[s]), x));
        }
    }
    for (int c = 0; c < N; ++c) out[c] = _mm_blendv_epi8(lo[c], hi[c], gi);
}

// The 8 pair sums of 16 U (or V) bytes, one 16-bit lane per pair.
TESSIVAR_TARGET_SSE4 inline __m128i pair_sums16(__m128i b) {
    return _mm_maddubs_epi16(b, _mm_set1_epi8(1));
}

// Chroma bytes of 8 pairs from their U and V pair sums: (sum) >> 1, U first.
TESSIVAR_TARGET_SSE4 inline __m128i pair_chroma(__m128i us, __m128i vs) {
    return _mm_or_si128(_mm_srli_epi16(us, 1), _mm_slli_epi16(_mm_srli_epi16(vs, 1), 8));
}

}  // namespace sse4
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
#endif  // TESSIVAR_SIMD_SSE4_PIXELS_H
