// SSE4 forms of the region-mask stages: the quantisation in 16-bit lanes
// (pmulhuw) where that is exact, and the portable bodies compiled for SSE4.1
// (pmulld for the quantising product elsewhere, pminuw/pmaxuw, pmovzx
// widening), which the x86-64 baseline lacks.
#include "colorbar/region_mask.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_SSE4_PATHS
namespace {

// 16 samples in 16-bit lanes, as the AVX2 form does (exact when every one is
// at least raw_min, raw_min <= top and k <= 65536); false, and nothing
// written, when one lies below raw_min.
template <bool Whole>
TESSIVAR_TARGET_SSE4 inline bool quantize16(const uint16_t* raw, __m128i vmin, __m128i vtop,
                                            __m128i vk, uint8_t* q) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 8));
    const __m128i below = _mm_or_si128(_mm_subs_epu16(vmin, v0), _mm_subs_epu16(vmin, v1));
    if (!_mm_testz_si128(below, below)) return false;
    __m128i a0 = _mm_sub_epi16(_mm_min_epu16(v0, vtop), vmin);
    __m128i a1 = _mm_sub_epi16(_mm_min_epu16(v1, vtop), vmin);
    if (!Whole) {
        a0 = _mm_mulhi_epu16(a0, vk);
        a1 = _mm_mulhi_epu16(a1, vk);
    }
    const __m128i low = _mm_set1_epi16(0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                     _mm_packus_epi16(_mm_and_si128(a0, low), _mm_and_si128(a1, low)));
    return true;
}

template <bool Whole>
TESSIVAR_TARGET_SSE4 uint32_t quantize_steps(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                             uint32_t top, uint32_t k, uint8_t* q) {
    const __m128i vmin = _mm_set1_epi16(static_cast<short>(raw_min));
    const __m128i vtop = _mm_set1_epi16(static_cast<short>(top));
    const __m128i vk = _mm_set1_epi16(static_cast<short>(k));
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        if (!quantize16<Whole>(raw + j, vmin, vtop, vk, q + j)) {
            quantize_u16_ref(raw + j, 16, raw_min, top, k, q + j);
        }
    }
    return j;
}

}  // namespace

TESSIVAR_TARGET_SSE4 void quantize_u16_sse4(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                            uint32_t raw_max, uint32_t k, uint8_t* q) {
    const uint32_t top = raw_max < 65535 ? raw_max : 65535;
    uint32_t j = 0;
    if (raw_min <= top && k <= 65536) {
        j = k == 65536 ? quantize_steps<true>(raw, n, raw_min, top, k, q)
                       : quantize_steps<false>(raw, n, raw_min, top, k, q);
    }
    quantize_u16_ref(raw + j, n - j, raw_min, raw_max, k, q + j);
}

TESSIVAR_TARGET_SSE4 void smooth_3x3_sse4(const uint8_t* src, uint16_t rows, uint16_t cols,
                                          uint8_t* dst) {
    region_mask_body::smooth(src, rows, cols, dst);
}

TESSIVAR_TARGET_SSE4 void label_span_sse4(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                          const uint8_t* span, const uint8_t* label,
                                          uint32_t active, uint8_t* m) {
    region_mask_body::label(s, n, lo, span, label, active, m);
}

TESSIVAR_TARGET_SSE4 void smooth_mirrored_sse4(const uint8_t* src, uint32_t h, uint32_t w,
                                               uint32_t y0, uint32_t y1, uint8_t* dst) {
    region_mask_body::smooth_mirrored(src, h, w, y0, y1, dst);
}
#endif

}  // namespace tessivar
