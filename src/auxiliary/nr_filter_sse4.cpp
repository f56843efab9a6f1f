// SSE4 form of the noise-reduction row kernel: the x86 body
// (nr_filter_x86.h: byte pairs, pshufb weights, pmaddubsw totals, narrow
// 16-bit difference sums or wide pmaddwd sums) at 128 bits, 8 output
// samples a step. Every instruction it needs is in SSSE3 (pshufb, pabsb,
// pmaddubsw) and SSE4.1 (pblendvb, packusdw); the Highway body compiled for
// SSE4 spent twice the instructions per tap on widening and ran slower.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include "simd/x86_ops.h"

TESSIVAR_BEGIN_TARGET(TESSIVAR_TARGETS_SSE4)
#include "auxiliary/nr_filter_x86.h"

namespace tessivar {

void nr_filter_row_sse4(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out) {
    nr_x86::filter_row<x86::Sse4>(rows, n, w40, wdiff, out);
}

}  // namespace tessivar
TESSIVAR_END_TARGET

#endif  // TESSIVAR_HAVE_SSE4_PATHS
