#include "simd/loops.h"

#include "simd/dispatch.h"

namespace tessivar {
namespace {

// Loop bodies written once and compiled twice: inside an AVX2 function the
// compiler vectorises them 256 bits wide, elsewhere with the baseline.
#define TESSIVAR_ALWAYS_INLINE inline __attribute__((always_inline))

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
        const uint32_t v = raw[j] > raw_max ? raw_max : raw[j];
        q[j] = static_cast<uint8_t>(((v - raw_min) * k) >> 16);
    }
}

TESSIVAR_ALWAYS_INLINE void split_body(const uint8_t* __restrict src, uint32_t n,
                                       uint8_t* __restrict a, uint8_t* __restrict b) {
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
        int32_t s = int32_t(image[i]) + int32_t(delta[i]);
        s = s < 0 ? 0 : (s > 255 ? 255 : s);
        image[i] = mask[i] >= 230 ? image[i] : static_cast<uint8_t>(s);
    }
}

#if TESSIVAR_HAVE_AVX2_PATHS
TESSIVAR_TARGET_AVX2 void enhance_avx2(const uint8_t* mask, const int8_t* delta, uint8_t* image,
                                       uint32_t n) {
    enhance_body(mask, delta, image, n);
}
TESSIVAR_TARGET_AVX2 void split_avx2(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    split_body(src, n, a, b);
}
TESSIVAR_TARGET_AVX2 void merge_avx2(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    merge_body(a, b, n, dst);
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
