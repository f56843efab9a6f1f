// The per-call kernel choice: the scalar switch and the processor check.
#include "simd/kernels.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tessivar {

Kernels processor_kernels() {
#if defined(TESSIVAR_FORCE_SCALAR)
    return kPlainKernels;
#else
    uint32_t sets = kSetPortable;
#if TESSIVAR_HAVE_AVX2_PATHS
    if (__builtin_cpu_supports("avx2")) sets |= kSetAvx2;
#endif
    return Kernels{sets};
#endif
}

const char* kernel_set_name(KernelSet s) {
    switch (s) {
        case kSetPortable: return "portable";
        case kSetAvx2: return "avx2";
        case kSetAvx512: return "avx512";
        case kSetNeon: return "neon";
        case kSetSve: return "sve";
    }
    return "?";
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
    for (KernelSet s : {kSetPortable, kSetAvx2, kSetAvx512, kSetNeon, kSetSve}) {
        if (std::strcmp(cap, kernel_set_name(s)) == 0) {
            return Kernels{have.sets & (kSetPortable | s)};
        }
    }
    return have;  // an unknown name caps nothing
#endif
}

}  // namespace tessivar
