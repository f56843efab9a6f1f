// The Highway target the library compiles forms for: SVE on 64-bit ARM
// (its forms are SVE intrinsics; Highway gives them their target
// attributes), plus Highway's baseline, which foreach_target.h always
// compiles and which is never called. Each *_sve.cpp includes this before
// <hwy/foreach_target.h>.
#ifndef TESSIVAR_SIMD_HWY_TARGETS_H
#define TESSIVAR_SIMD_HWY_TARGETS_H

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS \
    (HWY_SVE_256 | HWY_SVE2 | HWY_SVE2_128)
#endif

#endif  // TESSIVAR_SIMD_HWY_TARGETS_H
