// AVX2 form of the image enhancement: the plain body compiled 256 bits wide
// (for inputs that do not overlap the image, or are the image itself).
#include "auxiliary/auxiliary.h"

namespace tessivar {

#if TESSIVAR_HAVE_AVX2_PATHS
TESSIVAR_TARGET_AVX2 void enhance_avx2(const uint8_t* mask, const int8_t* delta, uint8_t* image,
                                       uint32_t n) {
    enhance_ref(mask, delta, image, n);
}
#endif

}  // namespace tessivar
