// Chroma split and merge written once with Google Highway for NEON and SVE
// (LD2/ST2 on NEON, their SVE forms), byte for byte equal to
// split_pairs_ref / merge_pairs_ref, which also take the leftover pairs.
//
// Choice of target. Highway's own dispatch (HWY_DYNAMIC_DISPATCH) indexes
// its table with hwy::GetChosenTarget(), a process-wide atomic that the
// first call fills in (1.0.3, targets.cc), i.e. global mutable state. Here
// foreach_target.h only compiles one namespace per target and the named
// wrappers below call one of them directly; the caller picks the wrapper
// from the call's Kernels value. libhwy itself is not linked: everything
// used is in the headers.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_HWY_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "auxiliary/nr_frame_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_NEON || HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SSE4
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SplitPairs(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    uint32_t j = 0;
    for (; j + N <= n; j += static_cast<uint32_t>(N)) {
        hn::Vec<decltype(d)> va, vb;
        hn::LoadInterleaved2(d, src + 2 * j, va, vb);
        hn::StoreU(va, d, a + j);
        hn::StoreU(vb, d, b + j);
    }
    split_pairs_ref(src + 2 * j, n - j, a + j, b + j);
}

void MergePairs(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    uint32_t j = 0;
    for (; j + N <= n; j += static_cast<uint32_t>(N)) {
        hn::StoreInterleaved2(hn::LoadU(d, a + j), hn::LoadU(d, b + j), d, dst + 2 * j);
    }
    merge_pairs_ref(a + j, b + j, n - j, dst + 2 * j);
}

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // one of the three targets

#if HWY_ONCE
namespace tessivar {

#if TESSIVAR_HAVE_SSE4_HWY_PATHS
void split_pairs_sse4(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    N_SSE4::SplitPairs(src, n, a, b);
}
void merge_pairs_sse4(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    N_SSE4::MergePairs(a, b, n, dst);
}
#endif
#if TESSIVAR_HAVE_NEON_HWY_PATHS
void split_pairs_neon(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    N_NEON::SplitPairs(src, n, a, b);
}
void merge_pairs_neon(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    N_NEON::MergePairs(a, b, n, dst);
}
#endif
#if TESSIVAR_HAVE_SVE_PATHS
void split_pairs_sve(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    N_SVE::SplitPairs(src, n, a, b);
}
void merge_pairs_sve(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    N_SVE::MergePairs(a, b, n, dst);
}
#endif

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_HWY_PATHS
