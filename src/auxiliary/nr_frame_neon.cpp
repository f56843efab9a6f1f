// NEON forms of the chroma split and merge (also run on SVE processors with
// 128-bit vectors): 16 pairs a step by LD2 / ST2; leftover pairs go to the
// plain forms.
#include "auxiliary/auxiliary.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {

void split_pairs_neon(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const uint8x16x2_t v = vld2q_u8(src + 2 * j);
        vst1q_u8(a + j, v.val[0]);
        vst1q_u8(b + j, v.val[1]);
    }
    split_pairs_ref(src + 2 * j, n - j, a + j, b + j);
}

void merge_pairs_neon(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        uint8x16x2_t v;
        v.val[0] = vld1q_u8(a + j);
        v.val[1] = vld1q_u8(b + j);
        vst2q_u8(dst + 2 * j, v);
    }
    merge_pairs_ref(a + j, b + j, n - j, dst + 2 * j);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
