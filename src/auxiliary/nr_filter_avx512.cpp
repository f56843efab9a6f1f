// AVX-512 form of the noise-reduction row kernel: the x86 body
// (nr_filter_x86.h) at 512 bits, 32 output samples a step; only the
// interleave, the final store and the blend (vpmovb2m and a masked blend:
// AVX-512 has no vpblendvb) differ from the AVX2 instructions
// (simd/x86_ops.h).
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include "simd/x86_ops.h"

// gcc 12 reports the undefined-value idiom inside its own AVX-512 headers
// as possibly uninitialised; nothing here reads an unset value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

TESSIVAR_BEGIN_TARGET(TESSIVAR_TARGETS_AVX512)
#include "auxiliary/nr_filter_x86.h"

namespace tessivar {

void nr_filter_row_avx512(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                          const uint8_t* wdiff, uint8_t* out) {
    nr_x86::filter_row<x86::Avx512>(rows, n, w40, wdiff, out);
}

}  // namespace tessivar
TESSIVAR_END_TARGET

#endif  // TESSIVAR_HAVE_AVX512_PATHS
