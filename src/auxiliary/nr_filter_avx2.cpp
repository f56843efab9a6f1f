// AVX2 form of the noise-reduction row kernel: the x86 body
// (nr_filter_x86.h) at 256 bits, 16 output samples a step.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include "simd/x86_ops.h"

TESSIVAR_BEGIN_TARGET(TESSIVAR_TARGETS_AVX2)
#include "auxiliary/nr_filter_x86.h"

namespace tessivar {

void nr_filter_row_avx2(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out) {
    nr_x86::filter_row<x86::Avx2>(rows, n, w40, wdiff, out);
}

}  // namespace tessivar
TESSIVAR_END_TARGET

#endif  // TESSIVAR_HAVE_AVX2_PATHS
