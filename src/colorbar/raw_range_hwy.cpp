// Raw range scan written once with Google Highway for NEON and SVE, equal to
// min_max_u16_ref (which also takes the leftover samples). As in
// auxiliary/nr_frame_hwy.cpp, each target's namespace is called directly
// from the call's kernel choice, never through Highway's process-wide
// dispatch.
#include <cstdint>

#include "colorbar/raw_range.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_HWY_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colorbar/raw_range_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_NEON || HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SSE4
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Four vectors a step with two running minima and maxima (independent
// chains), folded at the end.
void MinMaxU16(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    const hn::ScalableTag<uint16_t> d;
    const size_t N = hn::Lanes(d);
    auto l0 = hn::Set(d, *lo), l1 = l0;
    auto h0 = hn::Set(d, *hi), h1 = h0;
    const uint16_t* p = v;
    const uint16_t* const end = v + n;
    while (static_cast<size_t>(end - p) >= 4 * N) {
        const auto a = hn::LoadU(d, p);
        const auto b = hn::LoadU(d, p + N);
        const auto c = hn::LoadU(d, p + 2 * N);
        const auto e = hn::LoadU(d, p + 3 * N);
        l0 = hn::Min(l0, hn::Min(a, c));
        h0 = hn::Max(h0, hn::Max(a, c));
        l1 = hn::Min(l1, hn::Min(b, e));
        h1 = hn::Max(h1, hn::Max(b, e));
        p += 4 * N;
    }
    *lo = hn::GetLane(hn::MinOfLanes(d, hn::Min(l0, l1)));
    *hi = hn::GetLane(hn::MaxOfLanes(d, hn::Max(h0, h1)));
    min_max_u16_ref(p, static_cast<uint32_t>(end - p), lo, hi);
}

inline size_t VectorBytes() { return hn::Lanes(hn::ScalableTag<uint8_t>()); }

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // one of the three targets

#if HWY_ONCE
namespace tessivar {

#if TESSIVAR_HAVE_SSE4_HWY_PATHS
void min_max_u16_sse4(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    N_SSE4::MinMaxU16(v, n, lo, hi);
}
#endif
#if TESSIVAR_HAVE_NEON_HWY_PATHS
void min_max_u16_neon(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    N_NEON::MinMaxU16(v, n, lo, hi);
}
#endif
#if TESSIVAR_HAVE_SVE_PATHS
void min_max_u16_sve(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    // With 128-bit vectors the NEON form runs fewer instructions.
    if (N_SVE::VectorBytes() <= 16) return N_NEON::MinMaxU16(v, n, lo, hi);
    N_SVE::MinMaxU16(v, n, lo, hi);
}
#endif

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_HWY_PATHS
