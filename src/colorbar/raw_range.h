// Raw range scan: smallest and largest sample of the frame.
#ifndef TESSIVAR_RAW_RANGE_H
#define TESSIVAR_RAW_RANGE_H

#include <cstdint>

#include "simd/kernels.h"

namespace tessivar {

// Smallest and largest of n samples, starting from *lo and *hi. The plain
// form also takes the leftover samples of the others and is the body the
// AVX-512 form compiles 512 bits wide.
TESSIVAR_ALWAYS_INLINE void min_max_u16_ref(const uint16_t* __restrict v, uint32_t n,
                                            uint16_t* lo, uint16_t* hi) {
    uint16_t l = *lo, h = *hi;
    for (uint32_t k = 0; k < n; ++k) {
        l = v[k] < l ? v[k] : l;
        h = v[k] > h ? v[k] : h;
    }
    *lo = l;
    *hi = h;
}
void min_max_u16_sse4(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);
void min_max_u16_avx2(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);
void min_max_u16_avx512(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);
void min_max_u16_neon(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);
void min_max_u16_sve(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);
void min_max_u16(Kernels k, const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);

}  // namespace tessivar

#endif  // TESSIVAR_RAW_RANGE_H
