// SVE helpers of the colour map and alarm picture forms
// (colorize_frame_sve.cpp, colorize_alarm_sve.cpp): 256-byte tables held in
// C = 256 / bytes-per-vector registers (4, 2 or 1) and looked up a whole
// vector of pixels at a time (TBL gives 0 for indices past the vector; each
// further register is indexed by the gray level minus its first entry,
// which wraps past the vector for the lower levels, and the lookups are
// ORed together). Included by those files in Highway's SVE target only, for
// its target attributes.
#ifndef TESSIVAR_SIMD_SVE_PIXELS_H
#define TESSIVAR_SIMD_SVE_PIXELS_H

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {

// Registers per 256-byte table, 0 when the vectors are too short (or not a
// power of two bytes long).
inline size_t TableRegisters() {
    const uint64_t vl = svcntb();
    if (vl < 64 || vl > 256 || (vl & (vl - 1)) != 0) return 0;
    return static_cast<size_t>(256 / vl);
}

template <int C>
HWY_INLINE svuint8x4_t LoadTable(const uint8_t* t) {
    const svbool_t all = svptrue_b8();
    const uint64_t vl = svcntb();
    const svuint8_t z = svdup_n_u8(0);
    return svcreate4_u8(svld1_u8(all, t), C > 1 ? svld1_u8(all, t + vl) : z,
                        C > 2 ? svld1_u8(all, t + 2 * vl) : z,
                        C > 2 ? svld1_u8(all, t + 3 * vl) : z);
}

template <int C>
HWY_INLINE svuint8_t Lookup(const svuint8x4_t& t, svuint8_t i) {
    const svbool_t all = svptrue_b8();
    const uint8_t vl = static_cast<uint8_t>(svcntb());  // 64 or 128 when C > 1
    svuint8_t r = svtbl_u8(svget4_u8(t, 0), i);
    if (C > 1) r = svorr_u8_x(all, r, svtbl_u8(svget4_u8(t, 1), svsub_n_u8_x(all, i, vl)));
    if (C > 2) {
        r = svorr_u8_x(all, r, svtbl_u8(svget4_u8(t, 2), svsub_n_u8_x(all, i, uint8_t(2 * vl))));
        r = svorr_u8_x(all, r, svtbl_u8(svget4_u8(t, 3), svsub_n_u8_x(all, i, uint8_t(3 * vl))));
    }
    return r;
}

// (a + b) >> 1 without overflow.
HWY_INLINE svuint8_t HalfSum(svuint8_t a, svuint8_t b) {
    const svbool_t all = svptrue_b8();
    return svadd_u8_x(all, svand_u8_x(all, a, b), svlsr_n_u8_x(all, sveor_u8_x(all, a, b), 1));
}

// Y bytes and chroma of 2 x vl pixels from three byte tables.
template <int C>
HWY_INLINE void ColourStep(uint8_t* y, uint8_t* uv, svuint8x2_t gi, const svuint8x4_t& yt,
                           const svuint8x4_t& ut, const svuint8x4_t& vt) {
    const svbool_t all = svptrue_b8();
    const svuint8_t ge = svget2_u8(gi, 0), go = svget2_u8(gi, 1);
    svst2_u8(all, y, svcreate2_u8(Lookup<C>(yt, ge), Lookup<C>(yt, go)));
    svst2_u8(all, uv, svcreate2_u8(HalfSum(Lookup<C>(ut, ge), Lookup<C>(ut, go)),
                                   HalfSum(Lookup<C>(vt, ge), Lookup<C>(vt, go))));
}


}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();

#endif  // TESSIVAR_SIMD_SVE_PIXELS_H
