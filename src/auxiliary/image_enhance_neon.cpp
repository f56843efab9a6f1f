// NEON form of the image enhancement (also run on SVE processors with
// 128-bit vectors), 16 pixels a step, byte for byte equal to enhance_ref
// (which also takes the leftover pixels). Like the AVX2 form it loads a
// vector of mask, offsets and image before storing, so image_enhance picks
// it only for inputs that are the image itself or lie wholly outside it.
//
// Saturation: with the image biased to signed (p ^ 0x80 = p - 128), the
// signed saturating sum (p - 128) + delta is clamp(p + delta, 0, 255) - 128,
// and the bias is undone by the same exclusive or.
#include "auxiliary/auxiliary.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {

void enhance_neon(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    const uint8x16_t bias = vdupq_n_u8(0x80);
    const uint8x16_t protect = vdupq_n_u8(kEnhanceProtectLevel);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8x16_t p = vld1q_u8(image + i);
        const uint8x16_t m = vld1q_u8(mask + i);
        const int8x16_t sum = vqaddq_s8(vreinterpretq_s8_u8(veorq_u8(p, bias)), vld1q_s8(delta + i));
        const uint8x16_t out = veorq_u8(vreinterpretq_u8_s8(sum), bias);
        vst1q_u8(image + i, vbslq_u8(vcgeq_u8(m, protect), p, out));
    }
    enhance_ref(mask + i, delta + i, image + i, n - i);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
