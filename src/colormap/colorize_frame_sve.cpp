// SVE forms of the gray picture (both chroma modes) and the value source,
// byte for byte equal to the plain forms (even widths), for vectors of 64 to
// 256 bytes, where a 256-byte table fits in 4, 2 or 1 registers
// (simd/sve_pixels.h). With 16- or 32-byte vectors a lookup would take 16 or
// 8 TBL, more than the NEON forms' four TBL/TBX per 16 pixels, so those run
// the NEON forms. The steps follow the NEON forms (colorize_frame_neon.cpp),
// LD2 splitting the pixels of each pair; SVE (before SVE2) has no halving
// add, so a pair's mean is (a & b) + ((a ^ b) >> 1). Written with SVE intrinsics
// inside Highway's SVE target (for its target attributes only), called
// directly from the call's table of forms.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SVE_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colormap/colorize_frame_sve.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_SVE
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/neon_pixels.h"
#include "simd/sve_pixels.h"

HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {

template <int C>
size_t FastChromaC(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                   const uint8_t* planes) {
    const svuint8x4_t yt = LoadTable<C>(planes), ut = LoadTable<C>(planes + 256),
                      vt = LoadTable<C>(planes + 512);
    const size_t step = 2 * svcntb();
    size_t k = 0;
    for (; k + step <= pixels; k += step) {
        ColourStep<C>(y + k, uv + k, svld2_u8(svptrue_b8(), g + k), yt, ut, vt);
    }
    return k;
}

// Returns the pixels done.
size_t FastChroma(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                  const uint8_t* planes) {
    switch (TableRegisters()) {
        case 4: return FastChromaC<4>(y, uv, pixels, g, planes);
        case 2: return FastChromaC<2>(y, uv, pixels, g, planes);
        case 1: return FastChromaC<1>(y, uv, pixels, g, planes);
        default: return 0;
    }
}

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
template <int C>
void RowSums(const uint8_t* g, uint32_t n, const svuint8x4_t& yt, const svuint8x4_t& ut,
             const svuint8x4_t& vt, const uint8_t* planes, uint8_t* y, uint16_t* s) {
    const svbool_t all = svptrue_b8();
    const svbool_t all16 = svptrue_b16();
    const size_t vl = svcntb();
    uint32_t k = 0;
    for (; k + 2 * vl <= n; k += static_cast<uint32_t>(2 * vl)) {
        const svuint8x2_t gi = svld2_u8(all, g + k);
        const svuint8_t ge = svget2_u8(gi, 0), go = svget2_u8(gi, 1);
        svst2_u8(all, y + k, svcreate2_u8(Lookup<C>(yt, ge), Lookup<C>(yt, go)));
        const svuint8_t u0 = Lookup<C>(ut, ge), u1 = Lookup<C>(ut, go);
        const svuint8_t v0 = Lookup<C>(vt, ge), v1 = Lookup<C>(vt, go);
        svst2_u16(all16, s + k,
                  svcreate2_u16(svadd_u16_x(all16, svunpklo_u16(u0), svunpklo_u16(u1)),
                                svadd_u16_x(all16, svunpklo_u16(v0), svunpklo_u16(v1))));
        svst2_u16(all16, s + k + vl,
                  svcreate2_u16(svadd_u16_x(all16, svunpkhi_u16(u0), svunpkhi_u16(u1)),
                                svadd_u16_x(all16, svunpkhi_u16(v0), svunpkhi_u16(v1))));
    }
    split_row_sums(planes, g, k, n, y, s);
}

// Chroma bytes from one (edge rows: / 2) or three (inner rows: / 6, as
// (t * 10923) >> 16, exact for every t up to 1530) rows of pair sums.
template <bool Six>
void ChromaRow(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint32_t n,
               uint8_t* uv) {
    const size_t lanes = svcnth();
    for (uint32_t k = 0; k < n; k += static_cast<uint32_t>(lanes)) {
        const svbool_t pg = svwhilelt_b16_u32(k, n);
        svuint16_t t = svld1_u16(pg, b + k);
        if (Six) {
            t = svadd_u16_x(pg, t, svadd_u16_x(pg, svld1_u16(pg, a + k), svld1_u16(pg, c + k)));
            t = svmulh_n_u16_x(pg, t, 10923);
        } else {
            t = svlsr_n_u16_x(pg, t, 1);
        }
        svst1b_u16(pg, uv + k, t);
    }
}

template <int C>
void NormalChromaC(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width, uint32_t height,
                   const uint8_t* g, const uint8_t* planes) {
    const svuint8x4_t yt = LoadTable<C>(planes), ut = LoadTable<C>(planes + 256),
                      vt = LoadTable<C>(planes + 512);
    constexpr uint32_t kCols = 1024;  // columns per block
    uint16_t ring[3][kCols];
    for (uint32_t x0 = 0; x0 < width; x0 += kCols) {
        const uint32_t n = width - x0 < kCols ? width - x0 : kCols;
        RowSums<C>(g + x0, n, yt, ut, vt, planes, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                RowSums<C>(g + row + width, n, yt, ut, vt, planes, y_plane + row + width,
                           ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                ChromaRow<false>(nullptr, ring[r % 3], nullptr, n, uv_plane + row);
            } else {
                ChromaRow<true>(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                                uv_plane + row);
            }
        }
    }
}

// Needs TableRegisters() != 0 and height != 0.
void NormalChroma(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width, uint32_t height,
                  const uint8_t* g, const uint8_t* planes) {
    switch (TableRegisters()) {
        case 4: return NormalChromaC<4>(y_plane, uv_plane, width, height, g, planes);
        case 2: return NormalChromaC<2>(y_plane, uv_plane, width, height, g, planes);
        default: return NormalChromaC<1>(y_plane, uv_plane, width, height, g, planes);
    }
}

// Value source, a vector of pairs a step (the last step predicated, so no
// pixels are left): the pair means as in the NEON form ((a >> 1) + (b >> 1)
// + (a & b & 1) is floor((a + b) / 2) without overflow, plus one for a
// negative odd sum), the palette entries gathered, and each pair's two Y
// bytes (or its U and V bytes) packed into one 16-bit lane and stored by a
// truncating ST1H. Needs TableRegisters() != 0 (a vector of 16 pairs or
// more).
void Value(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g, int32_t* v,
           const uint32_t* palette, int32_t lo, int32_t hi, int32_t threshold) {
    const size_t pairs = pixels / 2;
    const size_t lanes = svcntw();
    for (size_t p = 0; p < pairs; p += lanes) {
        const svbool_t pg = svwhilelt_b32_u64(p, pairs);
        const svint32x2_t x = svld2_s32(pg, v + 2 * p);
        const svint32_t a = svget2_s32(x, 0), b = svget2_s32(x, 1);
        svint32_t m = svadd_s32_x(pg, svadd_s32_x(pg, svasr_n_s32_x(pg, a, 1),
                                                  svasr_n_s32_x(pg, b, 1)),
                                  svand_n_s32_x(pg, svand_s32_x(pg, a, b), 1));
        const svbool_t odd = svcmpne_n_s32(pg, svand_n_s32_x(pg, sveor_s32_x(pg, a, b), 1), 0);
        m = svadd_n_s32_m(svand_b_z(pg, odd, svcmplt_n_s32(pg, m, 0)), m, 1);
        const svbool_t gray = svcmplt_n_s32(pg, m, threshold);  // mean < threshold
        // Clamp: below lo becomes lo, then above hi becomes hi.
        const svint32_t ca = svmin_n_s32_x(pg, svmax_n_s32_x(pg, a, lo), hi);
        const svint32_t cb = svmin_n_s32_x(pg, svmax_n_s32_x(pg, b, lo), hi);
        svst2_s32(pg, v + 2 * p, svcreate2_s32(ca, cb));
        const svuint32_t ia = svreinterpret_u32_s32(
            svmin_n_s32_x(pg, svmax_n_s32_x(pg, svsub_n_s32_x(pg, ca, lo), 0), 255));
        const svuint32_t ib = svreinterpret_u32_s32(
            svmin_n_s32_x(pg, svmax_n_s32_x(pg, svsub_n_s32_x(pg, cb, lo), 0), 255));
        const svuint32_t ea = svld1_gather_u32index_u32(pg, palette, ia);
        const svuint32_t eb = svld1_gather_u32index_u32(pg, palette, ib);
        // Y bits 23..16, U 31..24, V 15..8.
        const svuint32_t yw = svorr_u32_x(pg, svand_n_u32_x(pg, svlsr_n_u32_x(pg, ea, 16), 0xFF),
                                          svand_n_u32_x(pg, svlsr_n_u32_x(pg, eb, 8), 0xFF00));
        const svuint32_t u = svlsr_n_u32_x(
            pg, svadd_u32_x(pg, svlsr_n_u32_x(pg, ea, 24), svlsr_n_u32_x(pg, eb, 24)), 1);
        const svuint32_t vv = svlsr_n_u32_x(
            pg, svadd_u32_x(pg, svand_n_u32_x(pg, svlsr_n_u32_x(pg, ea, 8), 0xFF),
                            svand_n_u32_x(pg, svlsr_n_u32_x(pg, eb, 8), 0xFF)),
            1);
        const svuint32_t cw = svorr_u32_x(pg, u, svlsl_n_u32_x(pg, vv, 8));
        // The gray frame's two bytes of each pair, as one 16-bit lane.
        const svuint32_t gw = svld1uh_u32(pg, reinterpret_cast<const uint16_t*>(g + 2 * p));
        svst1h_u32(pg, reinterpret_cast<uint16_t*>(y + 2 * p), svsel_u32(gray, gw, yw));
        svst1h_u32(pg, reinterpret_cast<uint16_t*>(uv + 2 * p),
                   svsel_u32(gray, svdup_n_u32(0x8080), cw));
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // HWY_TARGET == HWY_SVE

#if HWY_ONCE
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/neon_pixels.h"

namespace tessivar {

void colorize_gray_pair_chroma_sve(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                   uint32_t height, const uint8_t* g, const uint32_t* palette) {
    if (N_SVE::TableRegisters() == 0) {
        return colorize_gray_pair_chroma_neon(y_plane, uv_plane, width, height, g, palette);
    }
    alignas(64) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = N_SVE::FastChroma(y_plane, uv_plane, pixels, g, planes);
    colorize_gray_pair_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
                                      y_plane + k, uv_plane + k);
}

void colorize_gray_normal_sve(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                              uint32_t height, const uint8_t* g, const uint32_t* palette,
                              uint8_t* planes) {
    if (N_SVE::TableRegisters() == 0) {
        return colorize_gray_normal_neon(y_plane, uv_plane, width, height, g, palette, planes);
    }
    split_palette(palette, planes);
    if (height == 0) return;
    N_SVE::NormalChroma(y_plane, uv_plane, width, height, g, planes);
}

void colorize_value_sve(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                        const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                        int32_t hi, int32_t threshold) {
    if (N_SVE::TableRegisters() == 0) {
        return colorize_value_neon(y, uv, width, height, g, v, palette, lo, hi, threshold);
    }
    N_SVE::Value(y, uv, size_t(width) * height, g, v, palette, lo, hi, threshold);
}

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_SVE_PATHS
