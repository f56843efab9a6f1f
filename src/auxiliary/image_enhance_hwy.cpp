// Image enhancement written once with Google Highway for NEON and SVE, byte
// for byte equal to enhance_ref (which also takes the leftover pixels). Like
// the AVX2 form it loads a vector of mask, offsets and image before storing,
// so image_enhance picks it only for inputs that are the image itself or lie
// wholly outside it.
//
// Saturation: with the image biased to signed (p ^ 0x80 = p - 128), the
// signed saturating sum (p - 128) + delta is clamp(p + delta, 0, 255) - 128,
// and the bias is undone by the same exclusive or.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_HWY_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "auxiliary/image_enhance_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_NEON || HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SSE4
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void Enhance(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    const hn::ScalableTag<uint8_t> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t N = hn::Lanes(d);
    const auto bias = hn::Set(d, uint8_t{0x80});
    const auto protect = hn::Set(d, kEnhanceProtectLevel);
    uint32_t i = 0;
    for (; i + N <= n; i += static_cast<uint32_t>(N)) {
        const auto p = hn::LoadU(d, image + i);
        const auto m = hn::LoadU(d, mask + i);
        const auto sum = hn::SaturatedAdd(hn::BitCast(di, hn::Xor(p, bias)), hn::LoadU(di, delta + i));
        const auto out = hn::Xor(hn::BitCast(d, sum), bias);
        // mask >= protect as max(mask, protect) == mask.
        hn::StoreU(hn::IfThenElse(hn::Eq(hn::Max(m, protect), m), p, out), d, image + i);
    }
    enhance_ref(mask + i, delta + i, image + i, n - i);
}

inline size_t VectorBytes() { return hn::Lanes(hn::ScalableTag<uint8_t>()); }

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // one of the three targets

#if HWY_ONCE
namespace tessivar {

#if TESSIVAR_HAVE_SSE4_HWY_PATHS
void enhance_sse4(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    N_SSE4::Enhance(mask, delta, image, n);
}
#endif
#if TESSIVAR_HAVE_NEON_HWY_PATHS
void enhance_neon(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    N_NEON::Enhance(mask, delta, image, n);
}
#endif
#if TESSIVAR_HAVE_SVE_PATHS
void enhance_sve(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    // With 128-bit vectors the NEON form runs fewer instructions.
    if (N_SVE::VectorBytes() <= 16) return N_NEON::Enhance(mask, delta, image, n);
    N_SVE::Enhance(mask, delta, image, n);
}
#endif

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_HWY_PATHS
