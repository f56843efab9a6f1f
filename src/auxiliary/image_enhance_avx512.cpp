// AVX-512 form of the image enhancement, 64 pixels a step in byte lanes,
// with masked loads and stores for the last pixels (for inputs that do not
// overlap the image, or are the image itself: each step loads mask, offsets
// and image before it stores). Same arithmetic as the AVX2 form: the
// saturating signed sum on the image biased by 0x80, and protected pixels
// (max(mask, level) == mask) kept.
#include "auxiliary/auxiliary.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_AVX512_PATHS
namespace {

TESSIVAR_TARGET_AVX512 inline __m512i enhance64(__m512i p, __m512i m, __m512i d) {
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i protect = _mm512_set1_epi8(static_cast<char>(kEnhanceProtectLevel));
    const __m512i out = _mm512_xor_si512(_mm512_adds_epi8(_mm512_xor_si512(p, bias), d), bias);
    const __mmask64 keep = _mm512_cmpge_epu8_mask(m, protect);
    return _mm512_mask_blend_epi8(keep, out, p);
}

}  // namespace

TESSIVAR_TARGET_AVX512 void enhance_avx512(const uint8_t* mask, const int8_t* delta,
                                           uint8_t* image, uint32_t n) {
    uint32_t i = 0;
    for (; i + 128 <= n; i += 128) {
        const __m512i p0 = _mm512_loadu_si512(image + i), p1 = _mm512_loadu_si512(image + i + 64);
        const __m512i m0 = _mm512_loadu_si512(mask + i), m1 = _mm512_loadu_si512(mask + i + 64);
        const __m512i d0 = _mm512_loadu_si512(delta + i), d1 = _mm512_loadu_si512(delta + i + 64);
        _mm512_storeu_si512(image + i, enhance64(p0, m0, d0));
        _mm512_storeu_si512(image + i + 64, enhance64(p1, m1, d1));
    }
    for (; i < n; i += 64) {
        const uint32_t left = n - i;
        const __mmask64 live = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i p = _mm512_maskz_loadu_epi8(live, image + i);
        const __m512i m = _mm512_maskz_loadu_epi8(live, mask + i);
        const __m512i d = _mm512_maskz_loadu_epi8(live, delta + i);
        _mm512_mask_storeu_epi8(image + i, live, enhance64(p, m, d));
    }
}
#endif

}  // namespace tessivar
