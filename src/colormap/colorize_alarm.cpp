// Picture with the alarm regions painted: pixels outside every region take
// the colour palette, pixels inside a region that region's alarm palette.
// Luma comes from bits 7..0 of every entry.
#include <cstring>

#include "colorbar/alarm_common.h"
#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "simd/kernels.h"

namespace tessivar {

namespace {

// Writes one pixel pair from two palette entries.
inline void put_pair(uint8_t* yuv, uint32_t n, uint32_t p, uint32_t e1, uint32_t e2) {
    // The chroma plane starts n bytes after the luma and has the same row stride, so one offset p
    // serves both planes. The pair's U goes under its first pixel and its V under the second.
    yuv[p] = entry_y_low(e1);
    yuv[p + 1] = entry_y_low(e2);
    // The sum is wider than a byte and is halved rounding down: U values 101 and 104 store 102.
    yuv[n + p] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
    yuv[n + p + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
}

}  // namespace

// Pairs are counted from the start of the span, not from rows, so a caller must start at an even
// pixel of an even-width picture. A last pixel without a partner is left unwritten.
void colorize_alarm_style0_span_ref(uint8_t* y, uint8_t* uv, size_t n, const uint8_t* g,
                                    const uint8_t* labels, const uint32_t* combined) {
    for (size_t k = 0; k + 1 < n; k += 2) {
        const uint32_t f = labels[k];
        // Labels above 2 fall back to the colour palette. With first label 2 and gray 10 the entry
        // is combined[522].
        const uint32_t base = f == 1 ? 256 : (f == 2 ? 512 : 0);
        const uint32_t e1 = combined[base + g[k]], e2 = combined[base + g[k + 1]];
        y[k] = entry_y_low(e1);
        y[k + 1] = entry_y_low(e2);
        uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
        uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
    }
}

void combine_alarm_style0_palettes(const uint8_t* labels, size_t pixels, const uint32_t* color,
                                   const uint32_t* alarm, uint32_t* combined) {
    // The second alarm palette is read only when some label is 2, so alarm needs just 256 entries
    // otherwise. Its part of combined is then zeroed and no pair selects it.
    const bool second = std::memchr(labels, 2, pixels) != nullptr;
    for (int i = 0; i < 256; ++i) {
        combined[i] = color[i];
        combined[256 + i] = alarm[i];
        combined[512 + i] = second ? alarm[256 + i] : 0;
    }
}

// Folds the band index into the alarm palettes, so the style 0 lookup also serves style 1. Returns
// false, with combined untouched, when a label needs more than two alarm palettes.
bool combine_alarm_style1_palettes(const CE_Engine* engine, const CE_FrameData* frame,
                                   uint32_t top_label, uint32_t* combined) {
    if (top_label > 2) return false;
    const uint32_t* color = frame->color_palette;
    const uint32_t* alarm = frame->alarm_palettes;
    const bool multi = engine->alarm_mode == CE_ALARM_MULTI_REGION;
    for (int i = 0; i < 256; ++i) combined[i] = color[i];
    // Alarm palette r composed with the band index table of label r + 1.
    for (uint32_t r = 0; r < 2; ++r) {
        uint32_t* const out = combined + 256 * (r + 1);
        // An alarm palette and its band are read only once their label is in use. A caller must
        // rebuild the table with a higher top_label before looking up such a label.
        if (r + 1 > top_label) {
            for (int i = 0; i < 256; ++i) out[i] = 0;
            continue;
        }
        // Outside multi-region mode both labels share band 0. If label 2's band maps gray 200 to
        // 180, combined[712] takes alarm[436].
        const AlarmBand band = alarm_band(frame, multi, multi ? r : 0);
        for (uint32_t gray = 0; gray < 256; ++gray) out[gray] = alarm[256 * r + band.index(gray)];
    }
    return true;
}

int32_t colorize_alarm(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                       CE_FrameData* frame, CE_ColorMapOut* out) {
    if (engine == nullptr || param == nullptr || frame == nullptr || out == nullptr) {
        return CE_ERR_PARAM;
    }
    if (out->yuv_out == nullptr) return CE_ERR_NULL;
    const uint8_t style = engine->alarm_style;
    if (style > 1) return CE_ERR_MODE;

    // With an even width no pair crosses a row end, so the forms can treat the picture as one run.
    // At width 5, pixel 4 would pair with the next row's first pixel.
    if (engine->dst_width % 2 == 0) {
        const KernelTable& forms = k.forms();
        if (style == 0 && forms.colorize_alarm_style0 != nullptr) {
            forms.colorize_alarm_style0(out->yuv_out, out->yuv_out + engine->dst_pixels,
                                        size_t(engine->dst_width) * engine->dst_height,
                                        engine->scaled_gray, frame->region_map,
                                        frame->color_palette, frame->alarm_palettes);
            return CE_OK;
        }
        if (style == 1 && forms.colorize_alarm_style1 != nullptr) {
            forms.colorize_alarm_style1(engine, frame, out->yuv_out);
            return CE_OK;
        }
    }
    colorize_alarm_ref(engine, frame, out->yuv_out);
    return CE_OK;
}

void colorize_alarm_ref(const CE_Engine* engine, const CE_FrameData* frame, uint8_t* yuv_out) {
    const uint8_t style = engine->alarm_style;
    uint8_t* yuv = yuv_out;
    const uint8_t* g = engine->scaled_gray;
    const uint8_t* labels = frame->region_map;
    const uint32_t* color = frame->color_palette;
    const uint32_t* alarm = frame->alarm_palettes;
    const uint32_t n = engine->dst_pixels;
    const uint32_t w = engine->dst_width;
    const uint32_t h = engine->dst_height;
    // With an odd width the last pixel of each row has no partner: it is
    // coloured on its own (its Y byte, and its own U in its one chroma
    // byte), as the picture without alarm does.
    const uint32_t pair_end = w & ~1u;

    const bool multi = engine->alarm_mode == CE_ALARM_MULTI_REGION;
    const AlarmBand band0 = alarm_band(frame, false, 0);

    // Palette entry of gray level `gray` for a pair labelled f.
    auto entry_for = [&](uint32_t f, uint32_t gray) -> uint32_t {
        if (style == 0) {
            if (f == 1) return alarm[gray];
            if (f == 2) return alarm[256 + gray];
            return color[gray];
        }
        // Label 0 must leave before f - 1 is formed, as the unsigned subtraction would wrap.
        if (f == 0) return color[gray];
        const AlarmBand band = multi ? alarm_band(frame, true, f - 1) : band0;
        return alarm[256 * (f - 1) + band.index(gray)];
    };

    for (uint32_t r = 0; r < h; ++r) {
        const uint32_t row = r * w;
        for (uint32_t c = 0; c < pair_end; c += 2) {
            const uint32_t p = row + c;
            // The first pixel's label decides for both, so labels 1, 0 colour the whole pair from
            // alarm palette 0.
            const uint32_t f = labels[p];
            put_pair(yuv, n, p, entry_for(f, g[p]), entry_for(f, g[p + 1]));
        }
        if (pair_end != w) {
            const uint32_t p = row + pair_end;
            const uint32_t e = entry_for(labels[p], g[p]);
            yuv[p] = entry_y_low(e);
            // A V byte after this one would land on the next row's first U, or past the chroma
            // rows in the last row.
            yuv[n + p] = entry_u(e);
        }
    }
}

}  // namespace tessivar
