// AVX-512 form of the image enhancement: the plain body compiled 512 bits
// wide (for inputs that do not overlap the image, or are the image itself).
#include "auxiliary/auxiliary.h"

namespace tessivar {

#if TESSIVAR_HAVE_AVX512_PATHS
TESSIVAR_TARGET_AVX512 void enhance_avx512(const uint8_t* mask, const int8_t* delta,
                                           uint8_t* image, uint32_t n) {
    enhance_ref(mask, delta, image, n);
}
#endif

}  // namespace tessivar
