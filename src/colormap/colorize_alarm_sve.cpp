// SVE forms of the alarm picture (styles 0 and 1), byte for byte equal to
// the plain forms (even widths), for vectors of 64 to 256 bytes, where a
// 256-byte table fits in 4, 2 or 1 registers (simd/sve_pixels.h); with
// shorter vectors the NEON forms run. The steps follow the NEON forms
// (colorize_alarm_neon.cpp). Written with SVE intrinsics inside Highway's
// SVE target (for its target attributes only), called directly from the
// call's table of forms.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SVE_PATHS

#include "simd/hwy_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colormap/colorize_alarm_sve.cpp"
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

}  // namespace HWY_NAMESPACE
}  // namespace tessivar
HWY_AFTER_NAMESPACE();
#endif  // HWY_TARGET == HWY_SVE

#if HWY_ONCE
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/neon_pixels.h"

namespace tessivar {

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

}  // namespace tessivar
#endif  // HWY_ONCE

#endif  // TESSIVAR_HAVE_SVE_PATHS
