// SVE forms of the gray picture (both chroma modes), the value source and
// the alarm picture (styles 0 and 1), byte for byte equal to the plain forms
// (even widths), for vectors of 64 to 256 bytes: a 256-byte table then fits in
// C = 256 / bytes-per-vector registers (4, 2 or 1), and a lookup is C TBL
// (TBL gives 0 for indices past the vector; each further register is
// indexed by the gray level minus its first entry, which wraps past the
// vector for the lower levels) ORed together, a whole vector of pixels at a
// time. With 16- or 32-byte vectors that would take 16 or 8 TBL per lookup,
// more than the NEON forms' four TBL/TBX per 16 pixels, so those run the
// NEON forms. The steps follow the NEON forms (colorize_neon.cpp,
// colorize_alarm_neon.cpp), LD2 splitting the pixels of each pair; SVE
// (before SVE2) has no halving add, so a pair's mean is
// (a & b) + ((a ^ b) >> 1). Written with SVE intrinsics inside Highway's SVE
// target, called directly from the call's kernel choice.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_HWY_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colormap/colorize_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_TARGET == HWY_SVE
#include "colormap/colorize_neon.h"
#include "engine/engine.h"
#include "imaging/imaging.h"

HWY_BEFORE_NAMESPACE();
namespace tessivar {
namespace HWY_NAMESPACE {

// Registers per 256-byte table, 0 when the vectors are too short (or not a
// power of two bytes long).
size_t TableRegisters() {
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

// One channel of a vector of pixels with the palette chosen per pair:
// palette 1 where m1, 2 where m2, else 0.
template <int C>
HWY_INLINE svuint8_t Chosen(svuint8_t gi, const uint8_t (*t)[256], svbool_t m1, svbool_t m2) {
    const svuint8_t r = svsel_u8(m1, Lookup<C>(LoadTable<C>(t[1]), gi),
                                 Lookup<C>(LoadTable<C>(t[0]), gi));
    return svsel_u8(m2, Lookup<C>(LoadTable<C>(t[2]), gi), r);
}

// tables[channel][palette]: channel 0 Y, 1 U, 2 V; palette 0 colour, 1 and 2
// the alarm palettes of labels 1 and 2.
template <int C>
size_t AlarmStyle0C(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                    const uint8_t* labels, const uint8_t (*tables)[3][256]) {
    const svbool_t all = svptrue_b8();
    const svuint8x4_t yt = LoadTable<C>(tables[0][0]), ut = LoadTable<C>(tables[1][0]),
                      vt = LoadTable<C>(tables[2][0]);
    const size_t step = 2 * svcntb();
    size_t k = 0;
    for (; k + step <= pixels; k += step) {
        const svuint8x2_t gi = svld2_u8(all, g + k);
        const svuint8_t f = svget2_u8(svld2_u8(all, labels + k), 0);
        const svbool_t m1 = svcmpeq_n_u8(all, f, 1);
        const svbool_t m2 = svcmpeq_n_u8(all, f, 2);
        if (!svptest_any(all, svorr_b_z(all, m1, m2))) {
            ColourStep<C>(y + k, uv + k, gi, yt, ut, vt);
            continue;
        }
        const svuint8_t ge = svget2_u8(gi, 0), go = svget2_u8(gi, 1);
        svst2_u8(all, y + k,
                 svcreate2_u8(Chosen<C>(ge, tables[0], m1, m2), Chosen<C>(go, tables[0], m1, m2)));
        svst2_u8(all, uv + k,
                 svcreate2_u8(HalfSum(Chosen<C>(ge, tables[1], m1, m2),
                                      Chosen<C>(go, tables[1], m1, m2)),
                              HalfSum(Chosen<C>(ge, tables[2], m1, m2),
                                      Chosen<C>(go, tables[2], m1, m2))));
    }
    return k;
}

// Returns the pixels done.
size_t AlarmStyle0(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                   const uint8_t* labels, const uint8_t (*tables)[3][256]) {
    switch (TableRegisters()) {
        case 4: return AlarmStyle0C<4>(y, uv, pixels, g, labels, tables);
        case 2: return AlarmStyle0C<2>(y, uv, pixels, g, labels, tables);
        case 1: return AlarmStyle0C<1>(y, uv, pixels, g, labels, tables);
        default: return 0;
    }
}

// Style 1 with labels above 2 (with fewer, style 1 runs as style 0 on
// composed palettes): steps whose pairs all carry label 0 from the colour
// tables, the others pair by pair. Returns the pixels done.
template <int C>
size_t AlarmStyle1C(const CE_Engine* engine, const CE_FrameData* frame, uint8_t* y, uint8_t* uv,
                    size_t pixels, const uint8_t (*tables)[256]) {
    const svbool_t all = svptrue_b8();
    const uint8_t* g = engine->scaled_gray;
    const uint8_t* labels = frame->region_map;
    const svuint8x4_t yt = LoadTable<C>(tables[0]), ut = LoadTable<C>(tables[1]),
                      vt = LoadTable<C>(tables[2]);
    const size_t step = 2 * svcntb();
    size_t k = 0;
    for (; k + step <= pixels; k += step) {
        const svuint8_t f = svget2_u8(svld2_u8(all, labels + k), 0);
        if (svptest_any(all, svcmpne_n_u8(all, f, 0))) {
            neon::style1_pairs(engine, frame, k, k + step, y, uv);
            continue;
        }
        ColourStep<C>(y + k, uv + k, svld2_u8(all, g + k), yt, ut, vt);
    }
    return k;
}

size_t AlarmStyle1(const CE_Engine* engine, const CE_FrameData* frame, uint8_t* y, uint8_t* uv,
                   size_t pixels, const uint8_t (*tables)[256]) {
    switch (TableRegisters()) {
        case 4: return AlarmStyle1C<4>(engine, frame, y, uv, pixels, tables);
        case 2: return AlarmStyle1C<2>(engine, frame, y, uv, pixels, tables);
        case 1: return AlarmStyle1C<1>(engine, frame, y, uv, pixels, tables);
        default: return 0;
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

#if HWY_ONCE && TESSIVAR_HAVE_SVE_PATHS
#include "colormap/colorize_neon.h"
#include "engine/engine.h"
#include "imaging/imaging.h"

namespace tessivar {

void colorize_gray_fast_chroma_sve(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                   uint32_t height, const uint8_t* g, const uint32_t* palette) {
    if (N_SVE::TableRegisters() == 0) {
        return colorize_gray_fast_chroma_neon(y_plane, uv_plane, width, height, g, palette);
    }
    alignas(64) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = N_SVE::FastChroma(y_plane, uv_plane, pixels, g, planes);
    colorize_gray_fast_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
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

void colorize_alarm_style0_sve(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                               const uint8_t* labels, const uint32_t* color,
                               const uint32_t* alarm) {
    if (N_SVE::TableRegisters() == 0) {
        return colorize_alarm_style0_neon(y, uv, pixels, g, labels, color, alarm);
    }
    uint32_t combined[768];
    combine_alarm_style0_palettes(labels, pixels, color, alarm, combined);
    alignas(64) uint8_t tables[3][3][256];
    neon::style0_tables(combined, tables);
    const size_t k = N_SVE::AlarmStyle0(y, uv, pixels, g, labels, tables);
    colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
}

void colorize_alarm_style1_sve(const CE_Engine* engine, const CE_FrameData* frame,
                               uint8_t* yuv) {
    if (N_SVE::TableRegisters() == 0) return colorize_alarm_style1_neon(engine, frame, yuv);
    const size_t pixels = size_t(engine->dst_width) * engine->dst_height;
    uint8_t* const y = yuv;
    uint8_t* const uv = yuv + engine->dst_pixels;
    uint32_t combined[768];
    if (neon::style1_as_style0(engine, frame, pixels, combined)) {
        alignas(64) uint8_t tables3[3][3][256];
        neon::style0_tables(combined, tables3);
        const uint8_t* g = engine->scaled_gray;
        const uint8_t* labels = frame->region_map;
        const size_t k = N_SVE::AlarmStyle0(y, uv, pixels, g, labels, tables3);
        colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
        return;
    }
    alignas(64) uint8_t tables[3][256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = frame->color_palette[i];
        tables[0][i] = entry_y_low(e);
        tables[1][i] = entry_u(e);
        tables[2][i] = entry_v(e);
    }
    const size_t k = N_SVE::AlarmStyle1(engine, frame, y, uv, pixels, tables);
    neon::style1_pairs(engine, frame, k, pixels, y, uv);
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
#endif  // HWY_ONCE && TESSIVAR_HAVE_SVE_PATHS

#endif  // TESSIVAR_HAVE_HWY_PATHS
