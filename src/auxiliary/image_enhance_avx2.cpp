// AVX2 form of the image enhancement, 32 pixels a step in byte lanes (for
// inputs that do not overlap the image, or are the image itself: each step
// loads mask, offsets and image before it stores).
//
// Saturation: with the image biased to signed (p ^ 0x80 = p - 128), the
// signed saturating sum (p - 128) + delta is clamp(p + delta, 0, 255) - 128,
// and the same exclusive or undoes the bias. Protected pixels (mask >= the
// protect level, i.e. max(mask, level) == mask) keep their value. Left to
// the compiler, the plain loop widens to 32-bit lanes and packs back across
// lanes, which ran slower than the 128-bit form.
#include "auxiliary/auxiliary.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_AVX2_PATHS
namespace {

TESSIVAR_TARGET_AVX2 inline __m256i enhance32(__m256i p, __m256i m, __m256i d) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i protect = _mm256_set1_epi8(static_cast<char>(kEnhanceProtectLevel));
    const __m256i out = _mm256_xor_si256(_mm256_adds_epi8(_mm256_xor_si256(p, bias), d), bias);
    const __m256i keep = _mm256_cmpeq_epi8(_mm256_max_epu8(m, protect), m);
    return _mm256_blendv_epi8(out, p, keep);
}

TESSIVAR_TARGET_AVX2 inline __m128i enhance16(__m128i p, __m128i m, __m128i d) {
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i protect = _mm_set1_epi8(static_cast<char>(kEnhanceProtectLevel));
    const __m128i out = _mm_xor_si128(_mm_adds_epi8(_mm_xor_si128(p, bias), d), bias);
    const __m128i keep = _mm_cmpeq_epi8(_mm_max_epu8(m, protect), m);
    return _mm_blendv_epi8(out, p, keep);
}

TESSIVAR_TARGET_AVX2 inline __m256i load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

}  // namespace

TESSIVAR_TARGET_AVX2 void enhance_avx2(const uint8_t* mask, const int8_t* delta, uint8_t* image,
                                       uint32_t n) {
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i p0 = load32(image + i), p1 = load32(image + i + 32);
        const __m256i m0 = load32(mask + i), m1 = load32(mask + i + 32);
        const __m256i d0 = load32(delta + i), d1 = load32(delta + i + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(image + i), enhance32(p0, m0, d0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(image + i + 32), enhance32(p1, m1, d1));
    }
    if (i + 32 <= n) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(image + i),
                            enhance32(load32(image + i), load32(mask + i), load32(delta + i)));
        i += 32;
    }
    if (i + 16 <= n) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(image + i), enhance16(p, m, d));
        i += 16;
    }
    enhance_ref(mask + i, delta + i, image + i, n - i);
}
#endif

}  // namespace tessivar
