// Colour mapping: palette assembly, colourisation and the raw-to-colour table.
#ifndef TESSIVAR_COLORMAP_H
#define TESSIVAR_COLORMAP_H

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace tessivar {

// Number of colour_palette entries the value source uses: value_span, at
// most the 256 entries of a palette.
inline uint16_t value_entries(const CE_ColorParam* param) {
    return param->value_span > 256 ? uint16_t{256} : param->value_span;
}

// A gray level clamped to the band lower + lo .. lower + hi and spread over
// the palette indices lower .. lower + range (limited to 255).
inline uint32_t alarm_band_index(uint32_t g, uint32_t lower, uint32_t lo, uint32_t hi,
                                 uint32_t range, uint32_t d) {
    const uint32_t band_lo = lower + lo;
    const uint32_t band_hi = lower + hi;
    uint32_t a = g;
    if (a < band_lo) a = band_lo;
    if (a > band_hi) a = band_hi;
    const uint32_t i = lower + (a - lower - lo) * range / d;
    return i > 255 ? 255 : i;
}

// Builds map_palette, draws the colour bar and sets out->bar_rows.
int32_t assemble_palette(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                         CE_ColorMapOut* out);

// The alarm part of the palette assembly (alarm_enable 1): fills map_palette
// by the engine's style and mode and gives the last entry to draw and the
// row count to report.
void assemble_alarm_palette(CE_Engine* engine, const CE_FrameData* frame, uint16_t* last,
                            uint16_t* reported);

// Picture without alarm (NV16) from the gray frame or the value image.
int32_t colorize_frame(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                       uint8_t* yuv_out);

// Fast forms of the gray-source picture (even widths), byte for byte equal
// to the plain forms colorize_frame keeps; colorize_frame picks them unless
// the scalar forms are forced. `planes` receives the split Y/U/V tables.
void colorize_gray_normal_fast(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes);
void colorize_gray_fast_chroma_fast(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette);

// Picture with the alarm regions painted.
int32_t colorize_alarm(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                       CE_ColorMapOut* out);

// Fast form of the alarm picture (even widths; style 0, and style 1 outside
// the multi-region mode), byte for byte equal to the plain loop that
// colorize_alarm keeps. Returns false, writing nothing, for the other cases.
bool colorize_alarm_fast(const CE_Engine* engine, const CE_FrameData* frame, uint8_t* yuv);

// Fast form of the value-source picture (even widths), equal to the plain
// form colorize_frame keeps: lo/hi/threshold as the plain form derives them.
void colorize_value_fast(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold);

// Style 0 of the alarm picture with AVX2 (pixels even); false, writing
// nothing, when the processor lacks AVX2.
bool colorize_alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm);

// Raw-to-colour table of 16384 entries.
int32_t build_color_lut(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                        CE_ColorMapOut* out);

// The alarm ranges of the raw-to-colour table (alarm_enable 1).
void apply_alarm_ranges(const CE_Engine* engine, const CE_FrameData* frame, uint32_t* color_lut);

}  // namespace tessivar

#endif  // TESSIVAR_COLORMAP_H
