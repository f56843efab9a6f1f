// NEON form of the raw range scan (also run on SVE processors with 128-bit
// vectors): four vectors of 8 samples a step with two running minima and
// maxima (independent chains), folded by UMINV / UMAXV at the end; the plain
// form takes the leftover samples.
#include "colorbar/raw_range.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {

void min_max_u16_neon(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    const uint16_t* p = v;
    const uint16_t* const end = v + n;
    if (n >= 32) {
        uint16x8_t l0 = vdupq_n_u16(*lo), l1 = l0;
        uint16x8_t h0 = vdupq_n_u16(*hi), h1 = h0;
        for (; end - p >= 32; p += 32) {
            const uint16x8_t a = vld1q_u16(p), b = vld1q_u16(p + 8);
            const uint16x8_t c = vld1q_u16(p + 16), e = vld1q_u16(p + 24);
            l0 = vminq_u16(l0, vminq_u16(a, c));
            h0 = vmaxq_u16(h0, vmaxq_u16(a, c));
            l1 = vminq_u16(l1, vminq_u16(b, e));
            h1 = vmaxq_u16(h1, vmaxq_u16(b, e));
        }
        *lo = vminvq_u16(vminq_u16(l0, l1));
        *hi = vmaxvq_u16(vmaxq_u16(h0, h1));
    }
    min_max_u16_ref(p, static_cast<uint32_t>(end - p), lo, hi);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
