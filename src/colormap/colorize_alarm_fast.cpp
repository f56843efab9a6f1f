// Portable fast form of the alarm picture in style 1 outside the
// multi-region mode (even widths), byte for byte equal to
// colorize_alarm_ref. The band index of a gray level does not depend on the
// label in the single-region modes, so it is tabled once per call; the
// colour palette becomes a 64-bit table (U bits 0..15, V 16..31, low-byte
// luma 32..39), so one lookup per pixel yields all three and a pair's U and
// V sums are one addition.
#include <cstdint>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"

namespace tessivar {
namespace {

inline uint64_t split_entry(uint32_t e) {
    return uint64_t{entry_u(e)} | uint64_t{entry_v(e)} << 16 | uint64_t{entry_y_low(e)} << 32;
}

inline void put_pair(uint8_t* __restrict y, uint8_t* __restrict uv, uint64_t e1, uint64_t e2) {
    y[0] = static_cast<uint8_t>(e1 >> 32);
    y[1] = static_cast<uint8_t>(e2 >> 32);
    const uint32_t s = static_cast<uint32_t>(e1 + e2);
    uv[0] = static_cast<uint8_t>((s & 0xFFFF) >> 1);
    uv[1] = static_cast<uint8_t>((s >> 16) >> 1);
}

}  // namespace

void colorize_alarm_style1_fast(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv) {
    // One band for every label: the multi-region mode runs the plain form.
    if (engine->alarm_mode == CE_ALARM_MULTI_REGION) return colorize_alarm_ref(engine, frame, yuv);
    const uint32_t w = engine->dst_width;
    const uint32_t h = engine->dst_height;
    const uint32_t n = engine->dst_pixels;
    const uint8_t* __restrict g = engine->scaled_gray;
    const uint8_t* __restrict labels = frame->region_map;
    const uint32_t* color = frame->color_palette;
    const uint32_t* alarm = frame->alarm_palettes;
    uint8_t* y = yuv;
    uint8_t* uv = yuv + n;
    const size_t pixels = size_t(w) * h;

    // Style 1, one band for every label: gray level -> palette index.
    const AlarmBand band = alarm_band(frame, false, 0);
    uint64_t color64[256];
    for (int i = 0; i < 256; ++i) color64[i] = split_entry(color[i]);
    uint8_t index[256];
    for (uint32_t gray = 0; gray < 256; ++gray) {
        index[gray] = static_cast<uint8_t>(band.index(gray));
    }
    for (size_t p = 0; p < pixels; p += 2) {
        const uint32_t f = labels[p];
        if (f == 0) {
            put_pair(y + p, uv + p, color64[g[p]], color64[g[p + 1]]);
        } else {
            const uint32_t* pal = alarm + 256 * (f - 1);
            put_pair(y + p, uv + p, split_entry(pal[index[g[p]]]), split_entry(pal[index[g[p + 1]]]));
        }
    }
}

}  // namespace tessivar
