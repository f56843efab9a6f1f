// AVX-512 (VBMI) helpers shared by the colourisation forms: lookups in
// 256-byte tables by byte permutes. Include only from `*_avx512.cpp` files
// (it turns off gcc's -Wmaybe-uninitialized for the rest of the file).
#ifndef TESSIVAR_SIMD_AVX512_PIXELS_H
#define TESSIVAR_SIMD_AVX512_PIXELS_H

#include <cstdint>

#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

// gcc 12's own AVX-512 headers warn of uninitialised values in the
// intrinsics the including files use: off for the rest of the file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // gcc 12's own AVX-512 headers
#endif

namespace tessivar {
namespace avx512 {

// A 256-byte table in four vectors.
struct Table256 {
    __m512i t[4];
};

TESSIVAR_TARGET_AVX512 inline Table256 load_table(const uint8_t* p) {
    Table256 r;
    for (int i = 0; i < 4; ++i) r.t[i] = _mm512_loadu_si512(p + 64 * i);
    return r;
}

// t[idx] per byte: vpermi2b looks up 128 entries, two of them and a blend on
// bit 7 of the index the whole table.
TESSIVAR_TARGET_AVX512 inline __m512i lookup256(__m512i idx, __m512i t0, __m512i t1, __m512i t2,
                                                __m512i t3) {
    const __m512i lo = _mm512_permutex2var_epi8(t0, idx, t1);
    const __m512i hi = _mm512_permutex2var_epi8(t2, idx, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(idx), lo, hi);
}

TESSIVAR_TARGET_AVX512 inline __m512i lookup256(__m512i idx, const Table256& tab) {
    return lookup256(idx, tab.t[0], tab.t[1], tab.t[2], tab.t[3]);
}

// The same, reading the table from memory at each lookup.
TESSIVAR_TARGET_AVX512 inline __m512i lookup256(__m512i idx, const uint8_t* t) {
    return lookup256(idx, _mm512_loadu_si512(t), _mm512_loadu_si512(t + 64),
                     _mm512_loadu_si512(t + 128), _mm512_loadu_si512(t + 192));
}

// Word indices for vpermt2w that interleave the words of a (U) and b (V)
// into U, V order: *lo picks result words 0..31, *hi words 32..63.
TESSIVAR_TARGET_AVX512 inline void uv_word_order(__m512i* lo, __m512i* hi) {
    alignas(64) uint16_t order[64];
    for (int j = 0; j < 64; ++j) order[j] = static_cast<uint16_t>((j % 2 ? 32 : 0) + j / 2);
    *lo = _mm512_load_si512(order);
    *hi = _mm512_load_si512(order + 32);
}

}  // namespace avx512
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
#endif  // TESSIVAR_SIMD_AVX512_PIXELS_H
