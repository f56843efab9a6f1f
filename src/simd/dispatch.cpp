// Scalar/fast switch and the run-time processor check.
#include "simd/dispatch.h"

#include <cstdlib>

namespace tessivar {

bool use_fast_paths() {
#if defined(TESSIVAR_FORCE_SCALAR)
    return false;
#else
    // Read on every call: no cached flag, so no state shared between calls.
    const char* v = std::getenv("TESSIVAR_FORCE_SCALAR");
    return v == nullptr || v[0] == '\0' || (v[0] == '0' && v[1] == '\0');
#endif
}

bool cpu_has_avx2() {
#if TESSIVAR_HAVE_AVX2_PATHS
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace tessivar
