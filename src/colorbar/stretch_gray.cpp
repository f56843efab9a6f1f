// Three-segment gray stretch of the colour bar.
//
// The raw span bar_raw_low (R0) .. bar_raw_high (R3) is cut at mid_raw_low
// (R1) and mid_raw_high (R2). The table's gray levels G1 = lut[R1] and
// G2 = lut[R2] are the bar indices where the middle segment begins and ends;
// each segment's slice of the table is resampled to its share of the bar,
// the three pieces are joined into one bar of upper - lower + 1 entries, and
// that bar is resampled to the 256 entries of the gray palette. Every
// resampling is of a one-row table, which only the plain scaler handles.
#include <cstring>

#include "colorbar/alarm_common.h"
#include "colorbar/colorbar.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "tessivar.h"

namespace tessivar {

namespace {

constexpr size_t kStretchOut = 256;  // bytes of each resampled segment buffer

// Copies `length` table entries from `first` on and resamples them by
// `span` / length into `out`. Non-positive spans write nothing.
void stretch_segment(const uint8_t* gray_lut, int32_t first, int32_t length, int32_t span,
                     uint8_t* in, uint8_t* out) {
    std::memcpy(in, gray_lut + first, static_cast<size_t>(length));
    const float len = static_cast<float>(length);
    const float factor = static_cast<float>(span) / len;
    bilinear_scale_ref(in, factor, 1, static_cast<uint16_t>(len), out, kStretchOut);
}

}  // namespace

void stretch_gray(CE_Engine* engine, const CE_ColorParam* param, const uint8_t* gray_lut,
                  uint32_t* gray_palette) {
    const int32_t r0 = param->bar_raw_low;
    const int32_t r1 = param->mid_raw_low;
    const int32_t r2 = param->mid_raw_high;
    const int32_t r3 = param->bar_raw_high;
    const int32_t lower = param->bar_lower;
    const int32_t upper = param->bar_upper;

    // Raw points out of order or off the table, or a bar upside down: the
    // copies would start below the table or run past it and the bar length
    // would wrap. Such a bar is not stretched; it gets the plain gray ramp.
    if (!(1 <= r0 && r0 <= r1 && r1 <= r2 && r2 <= r3 && r3 <= static_cast<int32_t>(kRawTop) && lower <= upper)) {
        std::memcpy(gray_palette, default_gray_palette, sizeof default_gray_palette);
        return;
    }

    const int32_t g1 = gray_lut[r1];
    const int32_t g2 = gray_lut[r2];

    // Entries that no resampling writes (gray levels outside the bar, or an
    // empty upper segment below the top) read as 0, never as a previous
    // frame's leftovers.
    std::memset(engine->stretch_out_low, 0, kStretchOut);
    std::memset(engine->stretch_out_mid, 0, kStretchOut);
    std::memset(engine->stretch_out_high, 0, kStretchOut);
    std::memset(engine->stretch_joined, 0, kStretchOut);

    // Each copy starts one entry below the first raw value of its segment,
    // so the three together cover lut[R0 - 1] .. lut[R3 - 1].
    const int32_t len_low = r1 - r0;
    const int32_t len_mid = r2 - r1 + 1;
    const int32_t len_high = r3 - r2;
    if (len_low > 0)
        stretch_segment(gray_lut, r0 - 1, len_low, g1 - lower, engine->stretch_in_low,
                        engine->stretch_out_low);
    if (len_mid > 0)
        stretch_segment(gray_lut, r1 - 1, len_mid, g2 - g1 + 1, engine->stretch_in_mid,
                        engine->stretch_out_mid);
    if (len_high > 0)
        stretch_segment(gray_lut, r2, len_high, upper - g2, engine->stretch_in_high,
                        engine->stretch_out_high);

    // Join. Every index below stays inside its 256-byte buffer: i - lower,
    // i - G1 (i >= G1) and i - G2 - 1 (i > G2) all lie in 0 .. 255.
    uint8_t* joined = engine->stretch_joined;
    for (int32_t i = lower; i <= upper; ++i) {
        uint8_t v;
        if (i < g1)
            v = engine->stretch_out_low[i - lower];
        else if (i > g2)
            v = engine->stretch_out_high[i - g2 - 1];
        else
            v = engine->stretch_out_mid[i - g1];
        joined[i - lower] = v;
    }
    // Without a lower segment the bar below G1 repeats the middle's first entry.
    if (len_low <= 0) {
        for (int32_t i = lower; i < g1; ++i) joined[i - lower] = joined[g1 - lower];
    }

    const uint16_t n = static_cast<uint16_t>(upper - lower + 1);  // 1 .. 256
    const float factor = 256.0f / static_cast<float>(n);
    bilinear_scale_ref(joined, factor, 1, n, engine->stretch_map, kStretchOut);

    for (int k = 0; k < 256; ++k) gray_palette[k] = default_gray_palette[engine->stretch_map[k]];
}

}  // namespace tessivar
