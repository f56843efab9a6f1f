// Colour mapping: palette assembly, colourisation and the raw-to-colour table.
#ifndef TESSIVAR_COLORMAP_H
#define TESSIVAR_COLORMAP_H

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "simd/kernel_table.h"
#include "simd/kernels.h"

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

// The band through which the alarm picture in style 1 colours a label: in
// the multi-region mode region r's band spread over the whole palette, else
// region 0's (r is 0) spread over lower .. upper.
struct AlarmBand {
    uint32_t lower, lo, hi, range, d;

    uint32_t index(uint32_t g) const { return alarm_band_index(g, lower, lo, hi, range, d); }
};

inline AlarmBand alarm_band(const CE_FrameData* frame, bool multi, uint32_t r) {
    AlarmBand b;
    b.lower = frame->lower_index;
    b.lo = frame->region_lo_gray[r];
    b.hi = frame->region_hi_gray[r];
    if (multi) {
        b.range = 255;
        b.d = static_cast<uint8_t>(b.hi - b.lo);
        if (b.d <= 1) b.d = 1;
    } else {
        b.range = static_cast<uint8_t>(frame->upper_index - frame->lower_index);
        b.d = b.hi == b.lo ? 1 : static_cast<uint8_t>(b.hi - b.lo);
    }
    return b;
}

// The colour map of one frame (arguments checked by the caller).
int32_t colormap_process(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                         CE_FrameData* frame, CE_ColorMapOut* out);

// Builds map_palette, draws the colour bar and sets out->bar_rows.
int32_t assemble_palette(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                         CE_ColorMapOut* out);

// The alarm part of the palette assembly (alarm_enable 1): fills map_palette
// by the engine's style and mode and gives the last entry to draw and the
// row count to report.
void assemble_alarm_palette(CE_Engine* engine, const CE_FrameData* frame, uint16_t* last,
                            uint16_t* reported);

// Picture without alarm (NV16) from the gray frame (engine->scaled_gray) or
// the value image. With a non-null `unscaled`, the value source takes the
// gray frame from there and copies it into scaled_gray on the way (the
// caller's copy left to this pass; dst_pixels bytes).
int32_t colorize_frame(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                       CE_FrameData* frame, uint8_t* yuv_out, const uint8_t* unscaled = nullptr);

// The forms of each colourisation mode (see simd/kernels.h). The plain
// forms take any width; the fast forms even widths, and the dispatchers
// keep odd widths on the plain forms. `planes` receives the split Y/U/V
// tables of the palette (part of the result of the normal-chroma mode).
void split_palette(const uint32_t* palette, uint8_t* planes);
// Y bytes of pixels k .. n - 1 (k and n even) from those planes and, per
// chroma byte, the 16-bit sum of the pair's two U (or V) samples: the
// leftover pixels of the vector forms' row sums.
inline void split_row_sums(const uint8_t* planes, const uint8_t* g, uint32_t k, uint32_t n,
                           uint8_t* y, uint16_t* s) {
    const uint8_t* const ub = planes + 256;
    const uint8_t* const vb = planes + 512;
    for (; k < n; k += 2) {
        const uint8_t a = g[k], b = g[k + 1];
        y[k] = planes[a];
        y[k + 1] = planes[b];
        s[k] = static_cast<uint16_t>(ub[a] + ub[b]);
        s[k + 1] = static_cast<uint16_t>(vb[a] + vb[b]);
    }
}

// Gray source, pair chroma (fast_chroma 1: each pair's chroma the mean of its
// two samples): n pixels of a row (pairs, then a lone pixel).
void colorize_gray_pair_chroma_row_ref(const uint8_t* g, uint32_t n, const uint32_t* palette,
                                       uint8_t* y, uint8_t* uv);
void colorize_gray_pair_chroma_ref(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                   const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma_fast(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                    const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma_sse4(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                    const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                    const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma_avx512(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                      const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma_neon(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                    const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma_sve(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                   const uint8_t* g, const uint32_t* palette);
void colorize_gray_pair_chroma(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette);

// Gray source, normal chroma (six-sample means inside, pair means in the
// first and the last row).
void colorize_gray_normal_ref(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                              const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal_fast(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                               const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal_sse4(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                               const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                               const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal_avx512(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                 const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal_neon(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                               const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal_sve(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                              const uint8_t* g, const uint32_t* palette, uint8_t* planes);
void colorize_gray_normal(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                          const uint8_t* g, const uint32_t* palette, uint8_t* planes);

// Value source: lo/hi/threshold as colorize_frame derives them from the
// parameters; the values are clamped in place. n values of a row first.
void colorize_value_row_ref(const uint8_t* g, int32_t* v, uint32_t n, const uint32_t* palette,
                            int32_t lo, int32_t hi, int32_t threshold, uint8_t* y, uint8_t* uv);
void colorize_value_ref(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                        const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                        int32_t hi, int32_t threshold);
void colorize_value_sse4(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold);
void colorize_value_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold);
void colorize_value_neon(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold);
void colorize_value_sve(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                        const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                        int32_t hi, int32_t threshold);
void colorize_value_avx512(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                           const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                           int32_t hi, int32_t threshold);
void colorize_value(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                    const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo, int32_t hi,
                    int32_t threshold);
// The same picture, with the gray frame g copied to g_copy (width x height
// bytes, not overlapping g) in the same pass: g_copy ends as a memcpy from g
// before colorize_value would leave it. Forms that read g once a step store
// it on the way; the others (null in the tables, and odd widths) copy first.
void colorize_value_copy_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                              const uint8_t* g, uint8_t* g_copy, int32_t* v,
                              const uint32_t* palette, int32_t lo, int32_t hi, int32_t threshold);
void colorize_value_copy(Kernels k, uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, uint8_t* g_copy, int32_t* v, const uint32_t* palette,
                         int32_t lo, int32_t hi, int32_t threshold);

// Picture with the alarm regions painted.
int32_t colorize_alarm(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                       CE_FrameData* frame, CE_ColorMapOut* out);

// Forms of the alarm picture (style 0 or 1, checked by colorize_alarm).
// Plain form: any width, every style and mode. Portable fast form: style 1
// (the plain form in the multi-region mode). SSE4, AVX2, AVX-512, NEON and
// SVE forms: both styles.
// The fast forms take even widths only.
void colorize_alarm_ref(const CE_Engine* engine, const CE_FrameData* frame, uint8_t* yuv);
void colorize_alarm_style1_fast(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv);
void colorize_alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm);
void colorize_alarm_style0_avx512(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                  const uint8_t* labels, const uint32_t* color,
                                  const uint32_t* alarm);
// SSE4 forms: style 0, and style 1 in every mode.
void colorize_alarm_style0_sse4(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm);
void colorize_alarm_style1_sse4(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv);
// NEON forms (also for SVE processors): style 0, and style 1 in every mode.
void colorize_alarm_style0_neon(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm);
void colorize_alarm_style1_neon(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv);
// SVE forms for vectors of 64 bytes or more; shorter ones run the NEON forms.
void colorize_alarm_style0_sve(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                               const uint8_t* labels, const uint32_t* color,
                               const uint32_t* alarm);
void colorize_alarm_style1_sve(const CE_Engine* engine, const CE_FrameData* frame,
                               uint8_t* yuv);
// Row form of style 0 through a 768-entry table (colour palette, alarm
// palettes 0 and 1): n pixels, n even. The tail of the AVX-512 and SVE forms.
void colorize_alarm_style0_span_ref(uint8_t* y, uint8_t* uv, size_t n, const uint8_t* g,
                                    const uint8_t* labels, const uint32_t* combined);
// Fills that 768-entry table. Alarm palette 1 is read only when some pixel
// carries label 2: a host with one alarm region provides one alarm palette.
void combine_alarm_style0_palettes(const uint8_t* labels, size_t pixels, const uint32_t* color,
                                   const uint32_t* alarm, uint32_t* combined);

// Style 1 through the style-0 forms: when no label exceeds top_label <= 2,
// alarm palettes 0 and 1 composed with the band index tables of labels 1
// and 2 fill the 768-entry table (palette 1 and band 1 read only when
// top_label is 2). False, and nothing written, when top_label exceeds 2.
bool combine_alarm_style1_palettes(const CE_Engine* engine, const CE_FrameData* frame,
                                   uint32_t top_label, uint32_t* combined);
// Style 1 (every mode; even widths). AVX2: byte tables of each label's
// composed palette, filled as labels are met. AVX-512: the style-0 forms on
// that table while the labels allow, else the masked gathers below outside
// the multi-region mode and the plain form in it.
void colorize_alarm_style1_avx2(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv);
void colorize_alarm_style1_avx512(const CE_Engine* engine, const CE_FrameData* frame,
                                  uint8_t* yuv);
// Style 1 by masked gathers from pixel `from` (even) on; single-region
// modes. The AVX-512 form's path for labels above 2.
void colorize_alarm_style1_gather_avx2(const CE_Engine* engine, const CE_FrameData* frame,
                                       uint8_t* yuv, size_t from);
// Style 0 on a filled 768-entry table (colorize_alarm_style0_span_ref's).
void colorize_alarm_combined_avx512(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                    const uint8_t* labels, const uint32_t* combined);

// Raw-to-colour table of 16384 entries.
int32_t build_color_lut(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                        CE_FrameData* frame, CE_ColorMapOut* out);

// Its base: the colour of every raw value's gray level, a level of 0 above
// raw value 0 repeating the colour before it. Plain, portable, AVX2 and
// AVX-512 forms and the dispatcher.
void base_color_lut_ref(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut);
void base_color_lut_fast(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut);
void base_color_lut_avx2(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut);
void base_color_lut_avx512(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut);
void base_color_lut(Kernels k, const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut);

// The alarm ranges of the raw-to-colour table (alarm_enable 1): plain and
// portable forms and the dispatcher.
void apply_alarm_ranges_ref(const CE_Engine* engine, const CE_FrameData* frame,
                            uint32_t* color_lut);
void apply_alarm_ranges_fast(const CE_Engine* engine, const CE_FrameData* frame,
                             uint32_t* color_lut);
void apply_alarm_ranges(Kernels k, const CE_Engine* engine, const CE_FrameData* frame,
                        uint32_t* color_lut);

}  // namespace tessivar

#endif  // TESSIVAR_COLORMAP_H
