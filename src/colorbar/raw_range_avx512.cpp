// AVX-512 form of the raw range scan: the plain body compiled 512 bits wide.
// gcc makes it a zmm loop (vpminuw and vpmaxuw from memory, 32 samples a
// turn, one minimum and one maximum chain, folded by vextracti64x4 and
// phminposuw). A hand form unrolled as the AVX2 one would be a mechanical
// widening, but no processor here runs AVX-512 to measure or test it, so the
// scan stays the compiler's loop.
#include "colorbar/raw_range.h"

namespace tessivar {

#if TESSIVAR_HAVE_AVX512_PATHS
TESSIVAR_TARGET_AVX512 void min_max_u16_avx512(const uint16_t* v, uint32_t n, uint16_t* lo,
                                               uint16_t* hi) {
    min_max_u16_ref(v, n, lo, hi);
}
#endif

}  // namespace tessivar
