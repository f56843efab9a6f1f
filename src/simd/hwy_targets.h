// The Highway targets the library compiles forms for: NEON and SVE on ARM,
// SSE4 on x86 (for processors without AVX2; AVX2 and AVX-512 have
// hand-written forms), plus Highway's baseline, which foreach_target.h
// always compiles and which is never called. Each *_hwy.cpp includes this
// before <hwy/foreach_target.h>.
#ifndef TESSIVAR_SIMD_HWY_TARGETS_H
#define TESSIVAR_SIMD_HWY_TARGETS_H

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS                                                         \
    (HWY_SSSE3 | HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL | HWY_SVE_256 | HWY_SVE2 | \
     HWY_SVE2_128)
#endif

// The SSE4 target without PCLMUL/AES (which no body uses): it then needs
// only SSSE3, SSE4.1 and SSE4.2, as kSetSse4 checks, and runs on the
// processors without AES-NI too.
#if defined(__x86_64__) || defined(_M_X64)
#ifndef HWY_DISABLE_PCLMUL_AES
#define HWY_DISABLE_PCLMUL_AES
#endif
#endif

#endif  // TESSIVAR_SIMD_HWY_TARGETS_H
