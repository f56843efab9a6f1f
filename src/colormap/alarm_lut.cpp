// Alarm ranges of the raw-to-colour table: the raw values of the alarm
// regions take the colours the alarm picture gives them.
#include "colorbar/alarm_common.h"
#include "colormap/colormap.h"

namespace tessivar {

namespace {

// Gray level of raw value j, taken at raw_max for values above it.
inline uint8_t gray_at(const uint8_t* lut, uint32_t raw_max, uint32_t j) {
    return lut[j < raw_max ? j : raw_index(raw_max)];
}

// Style 1, region r: raw values lo .. end take the colour of their gray
// level in the region's band of the alarm palette.
struct Style1Range {
    uint32_t lo, end;
    int32_t c, d, span;
    uint32_t lower;
    const uint32_t* pal;

    uint32_t colour(int32_t gray) const {
        const int32_t idx = (gray - c) * span / d;
        return pal[static_cast<uint8_t>(idx + static_cast<int32_t>(lower))];
    }
};

// Calls fn(range) for every enabled region of style 1.
template <class Fn>
void for_each_style1_range(const CE_Engine* engine, const CE_FrameData* frame, Fn fn) {
    const uint8_t* lut = frame->gray_lut;
    const uint32_t raw_max = engine->raw_max;
    const bool multi = engine->alarm_mode == CE_ALARM_MULTI_REGION;
    Style1Range range;
    range.span = static_cast<uint16_t>(frame->upper_index - frame->lower_index);
    range.lower = frame->lower_index;
    const uint32_t regions = multi ? engine->region_count : 1;
    for (uint32_t r = 0; r < regions; ++r) {
        if (!engine->region_enable[r]) continue;
        range.lo = frame->region_lo_raw[r];
        const uint32_t hi = frame->region_hi_raw[r];
        range.c = lut[raw_index(range.lo)];
        const int32_t top = lut[raw_index(hi < raw_max ? hi : raw_max)];
        range.d = static_cast<uint8_t>(top - range.c);
        if (range.d <= 1) range.d = 1;
        range.pal = multi ? frame->alarm_palettes + 256 * r : frame->alarm_palettes;
        range.end = raw_index(hi);
        fn(range);
    }
}

}  // namespace

void apply_alarm_ranges_ref(const CE_Engine* engine, const CE_FrameData* frame,
                            uint32_t* color_lut) {
    const uint8_t* lut = frame->gray_lut;
    const uint32_t raw_max = engine->raw_max;
    if (engine->alarm_style == 0) {
        if (!engine->region_enable[0]) return;
        const uint32_t* alarm = frame->alarm_palettes;
        const uint32_t lo = frame->region_lo_raw[0];
        const uint32_t hi = raw_index(frame->region_hi_raw[0]);
        for (uint32_t j = lo; j <= hi; ++j) color_lut[j] = alarm[gray_at(lut, raw_max, j)];
    } else if (engine->alarm_style == 1) {
        for_each_style1_range(engine, frame, [&](const Style1Range& range) {
            for (uint32_t j = range.lo; j <= range.end; ++j) {
                color_lut[j] = range.colour(gray_at(lut, raw_max, j));
            }
        });
    }
}

// Style 1 with a table per region: the colour depends on the raw value only
// through its gray level, so a region wider than 256 raw values divides once
// per gray level instead of once per raw value. Style 0 is a lookup already.
void apply_alarm_ranges_fast(const CE_Engine* engine, const CE_FrameData* frame,
                             uint32_t* color_lut) {
    if (engine->alarm_style != 1) return apply_alarm_ranges_ref(engine, frame, color_lut);
    const uint8_t* lut = frame->gray_lut;
    const uint32_t raw_max = engine->raw_max;
    for_each_style1_range(engine, frame, [&](const Style1Range& range) {
        const uint32_t lo = range.lo, end = range.end;
        if (end < lo || end - lo < 256) {
            for (uint32_t j = lo; j <= end; ++j) color_lut[j] = range.colour(gray_at(lut, raw_max, j));
            return;
        }
        uint32_t by_gray[256];
        for (int32_t gray = 0; gray < 256; ++gray) by_gray[gray] = range.colour(gray);
        for (uint32_t j = lo; j <= end; ++j) color_lut[j] = by_gray[gray_at(lut, raw_max, j)];
    });
}

void apply_alarm_ranges(Kernels k, const CE_Engine* engine, const CE_FrameData* frame,
                        uint32_t* color_lut) {
    k.forms().apply_alarm_ranges(engine, frame, color_lut);
}

}  // namespace tessivar
