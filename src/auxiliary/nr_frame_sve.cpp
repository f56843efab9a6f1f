// SVE forms of the chroma split and merge, a vector of pairs a step by LD2 /
// ST2, byte for byte equal to split_pairs_ref / merge_pairs_ref, which also
// take the leftover pairs.
//
// Written with SVE intrinsics inside Highway's SVE target, for its target
// attributes only. Highway's own dispatch (HWY_DYNAMIC_DISPATCH) indexes its
// table with hwy::GetChosenTarget(), a process-wide atomic that the first
// call fills in (1.0.3, targets.cc), i.e. global mutable state: here
// foreach_target.h only compiles the SVE namespace and the named wrappers
// below call it directly from the call's table of forms. libhwy itself is
// not linked: everything used is in the headers.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SVE_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "auxiliary/nr_frame_sve.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_SVE
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {

void SplitPairs(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    const svbool_t all = svptrue_b8();
    const uint32_t lanes = static_cast<uint32_t>(svcntb());
    uint32_t j = 0;
    for (; n - j >= lanes; j += lanes) {
        const svuint8x2_t v = svld2_u8(all, src + 2 * j);
        svst1_u8(all, a + j, svget2_u8(v, 0));
        svst1_u8(all, b + j, svget2_u8(v, 1));
    }
    split_pairs_ref(src + 2 * j, n - j, a + j, b + j);
}

void MergePairs(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    const svbool_t all = svptrue_b8();
    const uint32_t lanes = static_cast<uint32_t>(svcntb());
    uint32_t j = 0;
    for (; n - j >= lanes; j += lanes) {
        svst2_u8(all, dst + 2 * j, svcreate2_u8(svld1_u8(all, a + j), svld1_u8(all, b + j)));
    }
    merge_pairs_ref(a + j, b + j, n - j, dst + 2 * j);
}

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // HWY_TARGET == HWY_SVE

#if HWY_ONCE
namespace tessivar {

void split_pairs_sve(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b) {
    N_SVE::SplitPairs(src, n, a, b);
}
void merge_pairs_sve(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst) {
    N_SVE::MergePairs(a, b, n, dst);
}

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_SVE_PATHS
