// The Highway targets the library compiles forms for: NEON and SVE (x86 has
// hand-written AVX2 and AVX-512 forms), plus Highway's baseline, which
// foreach_target.h always compiles and which is never called. Each *_hwy.cpp
// includes this before <hwy/foreach_target.h>.
#ifndef TESSIVAR_SIMD_HWY_TARGETS_H
#define TESSIVAR_SIMD_HWY_TARGETS_H

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS                                                          \
    (HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL | HWY_SVE_256 | HWY_SVE2 | \
     HWY_SVE2_128)
#endif

#endif  // TESSIVAR_SIMD_HWY_TARGETS_H
