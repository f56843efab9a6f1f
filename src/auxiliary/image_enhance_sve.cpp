// SVE form of the image enhancement, for vectors longer than 128 bits (with
// 128-bit vectors the NEON form runs fewer instructions), byte for byte
// equal to enhance_ref (which also takes the leftover pixels). Like the other
// vector forms it loads a vector of mask, offsets and image before storing,
// so image_enhance picks it only for inputs that are the image itself or lie
// wholly outside it.
//
// Saturation: with the image biased to signed (p ^ 0x80 = p - 128), the
// signed saturating sum (p - 128) + delta is clamp(p + delta, 0, 255) - 128,
// and the bias is undone by the same exclusive or. Written with SVE
// intrinsics inside Highway's SVE target (for its target attributes only),
// called directly from the call's table of forms.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SVE_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "auxiliary/image_enhance_sve.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_SVE
HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {

inline size_t VectorBytes() { return static_cast<size_t>(svcntb()); }

void Enhance(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    const svbool_t all = svptrue_b8();
    const uint32_t lanes = static_cast<uint32_t>(svcntb());
    const svuint8_t bias = svdup_n_u8(0x80);
    const svuint8_t protect = svdup_n_u8(kEnhanceProtectLevel);
    uint32_t i = 0;
    for (; n - i >= lanes; i += lanes) {
        const svuint8_t p = svld1_u8(all, image + i);
        const svuint8_t m = svld1_u8(all, mask + i);
        const svint8_t sum =
            svqadd_s8(svreinterpret_s8_u8(sveor_u8_x(all, p, bias)), svld1_s8(all, delta + i));
        const svuint8_t out = sveor_u8_x(all, svreinterpret_u8_s8(sum), bias);
        svst1_u8(all, image + i, svsel_u8(svcmpge_u8(all, m, protect), p, out));
    }
    enhance_ref(mask + i, delta + i, image + i, n - i);
}

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // HWY_TARGET == HWY_SVE

#if HWY_ONCE
namespace tessivar {

void enhance_sve(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n) {
    if (N_SVE::VectorBytes() <= 16) return enhance_neon(mask, delta, image, n);
    N_SVE::Enhance(mask, delta, image, n);
}

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_SVE_PATHS
