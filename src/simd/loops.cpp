/*
 * Runs simple per-element loops over arrays: the range of 16-bit samples, their scaling to bytes,
 * splitting and merging of interleaved byte pairs, and a masked add of signed deltas. Each public
 * function asks cpu_has_avx2() on every call, then runs either an AVX2 form or the shared body
 * built for the baseline. Three AVX2 forms just recompile that body, while split and merge use
 * intrinsics for blocks of 16 and leave the remainder to it. The environment switch is not
 * consulted here, and no state is kept between calls.
 */
#include "simd/loops.h"

#include "simd/dispatch.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace tessivar {
namespace {

// Loop bodies written once and compiled twice: inside an AVX2 function the
// compiler vectorises them 256 bits wide, elsewhere with the baseline.
#define TESSIVAR_ALWAYS_INLINE inline __attribute__((always_inline))

// *lo and *hi are inputs too: the caller must set them first, and can carry a running range across
// several calls. With n = 0 they keep their values.
TESSIVAR_ALWAYS_INLINE void min_max_body(const uint16_t* __restrict v, uint32_t n, uint16_t* lo,
                                         uint16_t* hi) {
    uint16_t l = *lo, h = *hi;
    for (uint32_t k = 0; k < n; ++k) {
        l = v[k] < l ? v[k] : l;
        h = v[k] > h ? v[k] : h;
    }
    *lo = l;
    *hi = h;
}

// The very expression of the plain loop, in unsigned 32-bit arithmetic.
TESSIVAR_ALWAYS_INLINE void quantize_body(const uint16_t* __restrict raw, uint32_t n,
                                          uint32_t raw_min, uint32_t raw_max, uint32_t k,
                                          uint8_t* __restrict q) {
    for (uint32_t j = 0; j < n; ++j) {
        // Only the upper end is clamped. Samples must not be below raw_min, or the unsigned
        // difference wraps.
        const uint32_t v = raw[j] > raw_max ? raw_max : raw[j];
        // k is a scale with 16 fraction bits: raw 500, raw_min 100 and k 16384 give 400 * 16384 >>
        // 16 = 100. The product must fit 32 bits and the result 8, as higher bits are dropped.
        q[j] = static_cast<uint8_t>(((v - raw_min) * k) >> 16);
    }
}

TESSIVAR_ALWAYS_INLINE void split_body(const uint8_t* __restrict src, uint32_t n,
                                       uint8_t* __restrict a, uint8_t* __restrict b) {
    // n counts pairs, so src holds 2 * n bytes.
    for (uint32_t j = 0; j < n; ++j) {
        a[j] = src[2 * j];
        b[j] = src[2 * j + 1];
    }
}

TESSIVAR_ALWAYS_INLINE void merge_body(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                       uint32_t n, uint8_t* __restrict dst) {
    for (uint32_t k = 0; k < n; ++k) {
        dst[2 * k] = a[k];
        dst[2 * k + 1] = b[k];
    }
}

TESSIVAR_ALWAYS_INLINE void enhance_body(const uint8_t* mask, const int8_t* delta,
                                         uint8_t* image, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // The sum is taken in 32 bits so that 250 + 10 reaches the clamp as 260 and becomes 255
        // instead of wrapping to 4.
        int32_t s = int32_t(image[i]) + int32_t(delta[i]);
        s = s < 0 ? 0 : (s > 255 ? 255 : s);
        // Mask values of 230 and up keep the pixel. Choosing a value instead of skipping the store
        // suits vectorisation.
        image[i] = mask[i] >= 230 ? image[i] : static_cast<uint8_t>(s);
    }
}

#if TESSIVAR_HAVE_AVX2_PATHS
TESSIVAR_TARGET_AVX2 void enhance_avx2(const uint8_t* mask, const int8_t* delta, uint8_t* image,
                                       uint32_t n) {
    enhance_body(mask, delta, image, n);
}
// 32 bytes -> 16 even and 16 odd bytes: in-lane byte shuffle, then the two
// lanes' halves brought together.
TESSIVAR_TARGET_AVX2 void split_avx2(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    const __m256i m = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                       0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * j));
        // The shuffle leaves the quarters as even, odd, even, odd, because it cannot cross lanes.
        // 0xD8 reorders them 0, 2, 1, 3, putting all even bytes in the low half.
        const __m256i t = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, m), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + j), _mm256_castsi256_si128(t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + j), _mm256_extracti128_si256(t, 1));
    }
    // For n = 35 two blocks do 32 pairs and this does the last 3; src advances two bytes per pair.
    split_body(src + 2 * j, n - j, a + j, b + j);
}
TESSIVAR_TARGET_AVX2 void merge_avx2(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        // The low unpack gives a0 b0 to a7 b7 and the high one a8 b8 to a15 b15, already in order
        // since these are single 128-bit vectors.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k), _mm_unpacklo_epi8(va, vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k + 16), _mm_unpackhi_epi8(va, vb));
    }
    merge_body(a + k, b + k, n - k, dst + 2 * k);
}
TESSIVAR_TARGET_AVX2 void min_max_avx2(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    min_max_body(v, n, lo, hi);
}
TESSIVAR_TARGET_AVX2 void quantize_avx2(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                        uint32_t raw_max, uint32_t k, uint8_t* q) {
    quantize_body(raw, n, raw_min, raw_max, k, q);
}
#endif

}  // namespace

void min_max_u16_fast(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
#if TESSIVAR_HAVE_AVX2_PATHS
    // The check must come before the call, since a processor without AVX2 would fault on its
    // instructions.
    if (cpu_has_avx2()) return min_max_avx2(v, n, lo, hi);
#endif
    min_max_body(v, n, lo, hi);
}

void quantize_u16_fast(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                       uint32_t k, uint8_t* q) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return quantize_avx2(raw, n, raw_min, raw_max, k, q);
#endif
    quantize_body(raw, n, raw_min, raw_max, k, q);
}

void split_pairs_fast(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return split_avx2(src, n, a, b);
#endif
    split_body(src, n, a, b);
}

void merge_pairs_fast(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return merge_avx2(a, b, n, dst);
#endif
    merge_body(a, b, n, dst);
}

void enhance_fast(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return enhance_avx2(mask, delta, image, n);
#endif
    enhance_body(mask, delta, image, n);
}

}  // namespace tessivar
