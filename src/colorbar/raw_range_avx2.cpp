// AVX2 form of the raw range scan.
#include "colorbar/raw_range.h"

namespace tessivar {

#if TESSIVAR_HAVE_AVX2_PATHS
TESSIVAR_TARGET_AVX2 void min_max_u16_avx2(const uint16_t* v, uint32_t n, uint16_t* lo,
                                           uint16_t* hi) {
    min_max_u16_ref(v, n, lo, hi);
}
#endif

}  // namespace tessivar
