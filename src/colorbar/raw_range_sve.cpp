// SVE form of the raw range scan, for vectors longer than 128 bits (with
// 128-bit vectors the NEON form runs fewer instructions): four vectors a
// step with two running minima and maxima (independent chains), folded by
// UMINV / UMAXV at the end; the plain form takes the leftover samples.
// Written with SVE intrinsics inside Highway's SVE target (for its target
// attributes only), called directly from the call's table of forms, never
// through Highway's process-wide dispatch.
#include <cstdint>

#include "colorbar/raw_range.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SVE_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colorbar/raw_range_sve.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_SVE
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {

inline size_t VectorBytes() { return static_cast<size_t>(svcntb()); }

void MinMaxU16(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    const svbool_t all = svptrue_b16();
    const uint32_t lanes = static_cast<uint32_t>(svcnth());
    svuint16_t l0 = svdup_n_u16(*lo), l1 = l0;
    svuint16_t h0 = svdup_n_u16(*hi), h1 = h0;
    uint32_t k = 0;
    for (; n - k >= 4 * lanes; k += 4 * lanes) {
        const svuint16_t a = svld1_u16(all, v + k);
        const svuint16_t b = svld1_u16(all, v + k + lanes);
        const svuint16_t c = svld1_u16(all, v + k + 2 * lanes);
        const svuint16_t e = svld1_u16(all, v + k + 3 * lanes);
        l0 = svmin_u16_x(all, l0, svmin_u16_x(all, a, c));
        h0 = svmax_u16_x(all, h0, svmax_u16_x(all, a, c));
        l1 = svmin_u16_x(all, l1, svmin_u16_x(all, b, e));
        h1 = svmax_u16_x(all, h1, svmax_u16_x(all, b, e));
    }
    *lo = svminv_u16(all, svmin_u16_x(all, l0, l1));
    *hi = svmaxv_u16(all, svmax_u16_x(all, h0, h1));
    min_max_u16_ref(v + k, n - k, lo, hi);
}

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // HWY_TARGET == HWY_SVE

#if HWY_ONCE
namespace tessivar {

void min_max_u16_sve(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    if (N_SVE::VectorBytes() <= 16) return min_max_u16_neon(v, n, lo, hi);
    N_SVE::MinMaxU16(v, n, lo, hi);
}

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_SVE_PATHS
