// Choice between the plain scalar forms and the fast forms of the hot steps.
//
// Every fast form produces exactly the bytes of its scalar form; the switch
// exists so that a build or a run can fall back to the plain code (to check
// it, or to rule the fast code out when looking for a fault). Nothing here
// keeps state: the answer is worked out on every call, which costs a few
// hundred nanoseconds per frame.
#ifndef TESSIVAR_SIMD_DISPATCH_H
#define TESSIVAR_SIMD_DISPATCH_H

namespace tessivar {

// False when the library was built with TESSIVAR_FORCE_SCALAR, or when the
// environment variable TESSIVAR_FORCE_SCALAR is set to anything but "" or
// "0"; true otherwise.
bool use_fast_paths();

// True when the running x86-64 processor offers AVX2 (always false on other
// processors and in forced-scalar builds).
bool cpu_has_avx2();

}  // namespace tessivar

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TESSIVAR_FORCE_SCALAR)
#define TESSIVAR_HAVE_AVX2_PATHS 1
#define TESSIVAR_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TESSIVAR_HAVE_AVX2_PATHS 0
#define TESSIVAR_TARGET_AVX2
#endif

#endif  // TESSIVAR_SIMD_DISPATCH_H
