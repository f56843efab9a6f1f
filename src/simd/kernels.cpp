// The per-call kernel choice: the scalar switch and the processor check.
#include "simd/kernels.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if TESSIVAR_HAVE_NEON_PATHS
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tessivar {

// One choice per instruction set, not per processor family: the AVX2 forms
// of the colour map, the alarm picture and the raw-to-colour table look
// palette bytes up by pshufb rather than gathering entries (an 8-entry
// gather costs about 23 cycles on Zen 1). On Zen 3, where gathers are
// cheaper, the pshufb forms measured 1.4-2.5 times as fast as the gather
// forms on smooth pictures and as fast on random values (value source), so
// no family is given the gather forms. Zen 1 and Intel processors were not
// measured.
Kernels processor_kernels() {
#if defined(TESSIVAR_FORCE_SCALAR)
    return kPlainKernels;
#else
    uint32_t sets = kSetPortable;
#if TESSIVAR_HAVE_SSE4_PATHS
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
        __builtin_cpu_supports("sse4.2")) {
        sets |= kSetSse4;
    }
#endif
#if TESSIVAR_HAVE_AVX2_PATHS
    if (__builtin_cpu_supports("avx2")) sets |= kSetAvx2;
#endif
#if TESSIVAR_HAVE_AVX512_PATHS
    // The AVX-512 forms are compiled with all six features enabled, so one missing feature rules
    // out the whole set. The AVX2 bit was decided separately and stays.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vbmi")) {
        sets |= kSetAvx512;
    }
#endif
#if TESSIVAR_HAVE_NEON_PATHS
    const unsigned long hwcap = getauxval(AT_HWCAP);
    if (hwcap & HWCAP_ASIMD) sets |= kSetNeon;
#if TESSIVAR_HAVE_SVE_PATHS
    if (hwcap & HWCAP_SVE) sets |= kSetSve;
#endif
#endif
    return Kernels{sets};
#endif
}

Kernels built_kernels() {
#if defined(TESSIVAR_FORCE_SCALAR)
    return kPlainKernels;
#else
    uint32_t sets = kSetPortable;
    if (TESSIVAR_HAVE_SSE4_PATHS) sets |= kSetSse4;
    if (TESSIVAR_HAVE_AVX2_PATHS) sets |= kSetAvx2;
    if (TESSIVAR_HAVE_AVX512_PATHS) sets |= kSetAvx512;
    if (TESSIVAR_HAVE_NEON_PATHS) sets |= kSetNeon;
    if (TESSIVAR_HAVE_SVE_PATHS) sets |= kSetSve;
    return Kernels{sets};
#endif
}

// kernels_for_call() compares TESSIVAR_KERNELS with these strings, so changing one changes the
// value users must set.
const char* kernel_set_name(KernelSet s) {
    switch (s) {
        case kSetPortable: return "portable";
        case kSetSse4: return "sse4";
        case kSetAvx2: return "avx2";
        case kSetAvx512: return "avx512";
        case kSetNeon: return "neon";
        case kSetSve: return "sve";
    }
    // Reached only by a value that is no single enumerator, such as two bits ORed together.
    return "?";
}

Kernels kernels_capped(Kernels have, KernelSet s) {
    uint32_t allowed = kSetPortable | s;
    if (s == kSetAvx512) allowed |= kSetAvx2 | kSetSse4;
    if (s == kSetAvx2) allowed |= kSetSse4;
    if (s == kSetSve) allowed |= kSetNeon;
    return Kernels{have.sets & allowed};
}

Kernels kernels_for_call() {
#if defined(TESSIVAR_FORCE_SCALAR)
    return kPlainKernels;
#else
    // Read on every call: no cached flag, so no state shared between calls.
    const char* forced = std::getenv("TESSIVAR_FORCE_SCALAR");
    if (forced != nullptr && forced[0] != '\0' && std::strcmp(forced, "0") != 0) {
        return kPlainKernels;
    }
    const Kernels have = processor_kernels();
    const char* cap = std::getenv("TESSIVAR_KERNELS");
    if (cap == nullptr || cap[0] == '\0') return have;
    if (std::strcmp(cap, "plain") == 0) return kPlainKernels;
    for (KernelSet s : {kSetPortable, kSetSse4, kSetAvx2, kSetAvx512, kSetNeon, kSetSve}) {
        if (std::strcmp(cap, kernel_set_name(s)) == 0) {
            return kernels_capped(have, s);
        }
    }
    return have;  // an unknown name caps nothing
#endif
}

}  // namespace tessivar
