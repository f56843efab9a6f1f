// NEON forms of the alarm picture (also run on SVE processors), byte for
// byte equal to colorize_alarm_ref (even widths), 32 pixels a step. LD2
// splits the gray levels and labels of each pair; the first label of a pair
// decides it, and a pair's chroma is a halving add of its two samples.
// Y (entry byte 0), U and V come from 256-byte tables by the lookups of
// simd/neon_pixels.h.
//  - style 0: nine tables (colour palette, alarm palettes 0 and 1, per
//    channel); a step without label 1 or 2 looks up the colour palette only,
//    others all three and select per pair.
//  - style 1, every mode: with no label above 2 (one or two regions), the
//    style-0 loop on alarm palettes composed with the band index of their
//    label (in the multi-region mode each region has its own band). With
//    more labels, a step whose pairs all carry label 0 takes the colour
//    tables and the few steps that touch an alarm region go pair by pair as
//    the plain form does.
// Leftover pixels go to the plain span forms.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/neon_pixels.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_NEON_PATHS

namespace tessivar {
namespace {

using neon::lookup256;
using neon::Table256;

// Y bytes and chroma of 32 pixels from one palette's three byte tables.
TESSIVAR_ALWAYS_INLINE void colour_step(uint8_t* y, uint8_t* uv, const uint8x16x2_t& gi,
                                        const uint8_t* yt, const uint8_t* ut,
                                        const uint8_t* vt) {
    uint8x16x2_t yo, c;
    const Table256 ty = neon::load_table(yt);
    yo.val[0] = lookup256(gi.val[0], ty);
    yo.val[1] = lookup256(gi.val[1], ty);
    vst2q_u8(y, yo);
    const Table256 tu = neon::load_table(ut);
    c.val[0] = vhaddq_u8(lookup256(gi.val[0], tu), lookup256(gi.val[1], tu));
    const Table256 tv = neon::load_table(vt);
    c.val[1] = vhaddq_u8(lookup256(gi.val[0], tv), lookup256(gi.val[1], tv));
    vst2q_u8(uv, c);
}

// One channel of 16 pixels with the palette chosen per pair: palette 1
// where m1, 2 where m2, else 0.
TESSIVAR_ALWAYS_INLINE uint8x16_t chosen(uint8x16_t gi, const uint8_t (*t)[256], uint8x16_t m1,
                                         uint8x16_t m2) {
    uint8x16_t r = lookup256(gi, neon::load_table(t[0]));
    r = vbslq_u8(m1, lookup256(gi, neon::load_table(t[1])), r);
    return vbslq_u8(m2, lookup256(gi, neon::load_table(t[2])), r);
}

// tables[channel][palette]: channel 0 Y, 1 U, 2 V; palette 0 colour, 1 and 2
// the alarm palettes of labels 1 and 2.
size_t alarm_style0_neon(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                         const uint8_t* labels, const uint8_t (*tables)[3][256]) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const uint8x16x2_t gi = vld2q_u8(g + k);
        const uint8x16_t f = vld2q_u8(labels + k).val[0];
        const uint8x16_t m1 = vceqq_u8(f, vdupq_n_u8(1));
        const uint8x16_t m2 = vceqq_u8(f, vdupq_n_u8(2));
        if (vmaxvq_u8(vorrq_u8(m1, m2)) == 0) {
            colour_step(y + k, uv + k, gi, tables[0][0], tables[1][0], tables[2][0]);
            continue;
        }
        uint8x16x2_t yo, c;
        yo.val[0] = chosen(gi.val[0], tables[0], m1, m2);
        yo.val[1] = chosen(gi.val[1], tables[0], m1, m2);
        vst2q_u8(y + k, yo);
        c.val[0] = vhaddq_u8(chosen(gi.val[0], tables[1], m1, m2),
                             chosen(gi.val[1], tables[1], m1, m2));
        c.val[1] = vhaddq_u8(chosen(gi.val[0], tables[2], m1, m2),
                             chosen(gi.val[1], tables[2], m1, m2));
        vst2q_u8(uv + k, c);
    }
    return k;
}


}  // namespace

namespace neon {

// Style 1, pairs p0 .. p1 - 1 (even bounds), one by one.
void style1_pairs(const CE_Engine* engine, const CE_FrameData* frame, size_t p0, size_t p1,
                  uint8_t* y, uint8_t* uv) {
    const uint8_t* g = engine->scaled_gray;
    const uint8_t* labels = frame->region_map;
    const uint32_t* color = frame->color_palette;
    const uint32_t* alarm = frame->alarm_palettes;
    const bool multi = engine->alarm_mode == CE_ALARM_MULTI_REGION;
    const AlarmBand band0 = alarm_band(frame, false, 0);
    for (size_t p = p0; p < p1; p += 2) {
        const uint32_t f = labels[p];
        uint32_t e1, e2;
        if (f == 0) {
            e1 = color[g[p]];
            e2 = color[g[p + 1]];
        } else {
            const AlarmBand band = multi ? alarm_band(frame, true, f - 1) : band0;
            const uint32_t* pal = alarm + 256 * (f - 1);
            e1 = pal[band.index(g[p])];
            e2 = pal[band.index(g[p + 1])];
        }
        y[p] = entry_y_low(e1);
        y[p + 1] = entry_y_low(e2);
        uv[p] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
        uv[p + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
    }
}

// Highest label of the frame.
uint8_t top_label(const uint8_t* labels, size_t pixels) {
    uint8x16_t m = vdupq_n_u8(0);
    size_t k = 0;
    for (; k + 16 <= pixels; k += 16) m = vmaxq_u8(m, vld1q_u8(labels + k));
    uint8_t top = vmaxvq_u8(m);
    for (; k < pixels; ++k) top = labels[k] > top ? labels[k] : top;
    return top;
}

bool style1_as_style0(const CE_Engine* engine, const CE_FrameData* frame, size_t pixels,
                      uint32_t* combined) {
    return combine_alarm_style1_palettes(engine, frame, top_label(frame->region_map, pixels),
                                         combined);
}

void style0_tables(const uint32_t* combined, uint8_t (*tables)[3][256]) {
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = combined[256 * p + i];
            tables[0][p][i] = entry_y_low(e);
            tables[1][p][i] = entry_u(e);
            tables[2][p][i] = entry_v(e);
        }
    }
}

}  // namespace neon

void colorize_alarm_style0_neon(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm) {
    uint32_t combined[768];
    combine_alarm_style0_palettes(labels, pixels, color, alarm, combined);
    alignas(16) uint8_t tables[3][3][256];
    neon::style0_tables(combined, tables);
    const size_t k = alarm_style0_neon(y, uv, pixels, g, labels, tables);
    colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
}

void colorize_alarm_style1_neon(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv) {
    const size_t pixels = size_t(engine->dst_width) * engine->dst_height;
    uint8_t* const y = yuv;
    uint8_t* const uv = yuv + engine->dst_pixels;
    const uint8_t* g = engine->scaled_gray;
    const uint8_t* labels = frame->region_map;
    uint32_t combined[768];
    if (neon::style1_as_style0(engine, frame, pixels, combined)) {
        alignas(16) uint8_t tables[3][3][256];
        neon::style0_tables(combined, tables);
        const size_t k = alarm_style0_neon(y, uv, pixels, g, labels, tables);
        colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
        return;
    }
    alignas(16) uint8_t tables[3][256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = frame->color_palette[i];
        tables[0][i] = entry_y_low(e);
        tables[1][i] = entry_u(e);
        tables[2][i] = entry_v(e);
    }
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const uint8x16_t f = vld2q_u8(labels + k).val[0];
        if (vmaxvq_u8(f) != 0) {
            neon::style1_pairs(engine, frame, k, k + 32, y, uv);
            continue;
        }
        colour_step(y + k, uv + k, vld2q_u8(g + k), tables[0], tables[1], tables[2]);
    }
    neon::style1_pairs(engine, frame, k, pixels, y, uv);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
