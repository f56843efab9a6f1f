// AVX-512 form of the raw range scan: the plain body compiled 512 bits wide.
#include "colorbar/raw_range.h"

namespace tessivar {

#if TESSIVAR_HAVE_AVX512_PATHS
TESSIVAR_TARGET_AVX512 void min_max_u16_avx512(const uint16_t* v, uint32_t n, uint16_t* lo,
                                               uint16_t* hi) {
    min_max_u16_ref(v, n, lo, hi);
}
#endif

}  // namespace tessivar
