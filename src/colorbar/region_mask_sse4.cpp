// SSE4 forms of the region-mask stages: the portable bodies compiled for
// SSE4.1 (pmulld for the quantising product, pminuw/pmaxuw, pmovzx
// widening), which the x86-64 baseline lacks.
#include "colorbar/region_mask.h"

namespace tessivar {

#if TESSIVAR_HAVE_SSE4_PATHS
TESSIVAR_TARGET_SSE4 void quantize_u16_sse4(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                            uint32_t raw_max, uint32_t k, uint8_t* q) {
    quantize_u16_ref(raw, n, raw_min, raw_max, k, q);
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
