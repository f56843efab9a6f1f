// Fast forms of small whole-frame loops, each equal in result to the plain
// loop its caller keeps as the reference. They run AVX2 code when the
// processor has it and plain (compiler-vectorised) code otherwise.
#ifndef TESSIVAR_SIMD_LOOPS_H
#define TESSIVAR_SIMD_LOOPS_H

#include <cstdint>

namespace tessivar {

// Smallest and largest of n samples, starting from *lo and *hi.
void min_max_u16_fast(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);

// q[j] = ((min(raw[j], raw_max) - raw_min) * k) >> 16 in unsigned 32-bit
// arithmetic (the plain loop's expression, wrap-around included).
void quantize_u16_fast(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                       uint32_t k, uint8_t* q);

// Splits n interleaved pairs: a[j] = src[2j], b[j] = src[2j + 1].
void split_pairs_fast(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);

// Interleaves n pairs: dst[2k] = a[k], dst[2k + 1] = b[k].
void merge_pairs_fast(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);

// image[i] += delta[i], saturated to 0..255, where mask[i] < 230. Only for
// buffers that do not overlap image (or are image itself); the caller keeps
// the plain loop for anything else.
void enhance_fast(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);

}  // namespace tessivar

#endif  // TESSIVAR_SIMD_LOOPS_H
