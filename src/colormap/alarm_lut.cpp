// Alarm ranges of the raw-to-colour table: the raw values of the alarm
// regions take the colours the alarm picture gives them.
#include "colorbar/alarm_common.h"
#include "colormap/colormap.h"

namespace tessivar {

void apply_alarm_ranges_ref(const CE_Engine* engine, const CE_FrameData* frame,
                            uint32_t* color_lut) {
    const uint8_t* lut = frame->gray_lut;
    const uint32_t* alarm = frame->alarm_palettes;
    const uint8_t* enable = engine->region_enable;
    const uint32_t raw_max = engine->raw_max;
    // Gray level of raw value j, taken at raw_max for values above it.
    auto gray_at = [&](uint32_t j) { return lut[j < raw_max ? j : raw_index(raw_max)]; };

    if (engine->alarm_style == 0) {
        if (!enable[0]) return;
        const uint32_t lo = frame->region_lo_raw[0];
        const uint32_t hi = raw_index(frame->region_hi_raw[0]);
        for (uint32_t j = lo; j <= hi; ++j) color_lut[j] = alarm[gray_at(j)];
    } else if (engine->alarm_style == 1) {
        const bool multi = engine->alarm_mode == 9;
        const int32_t span = static_cast<uint16_t>(frame->upper_index - frame->lower_index);
        const uint32_t lower = frame->lower_index;
        const uint32_t regions = multi ? engine->region_count : 1;
        for (uint32_t r = 0; r < regions; ++r) {
            if (!enable[r]) continue;
            const uint32_t lo = frame->region_lo_raw[r];
            const uint32_t hi = frame->region_hi_raw[r];
            const int32_t c = lut[raw_index(lo)];
            const int32_t top = lut[raw_index(hi < raw_max ? hi : raw_max)];
            int32_t d = static_cast<uint8_t>(top - c);
            if (d <= 1) d = 1;
            const uint32_t* pal = multi ? alarm + 256 * r : alarm;
            const uint32_t end = raw_index(hi);
            for (uint32_t j = lo; j <= end; ++j) {
                const int32_t idx = (static_cast<int32_t>(gray_at(j)) - c) * span / d;
                color_lut[j] = pal[static_cast<uint8_t>(idx + static_cast<int32_t>(lower))];
            }
        }
    }
}

// Style 1 with a table per region: the colour depends on the raw value only
// through its gray level, so a region wider than 256 raw values divides once
// per gray level instead of once per raw value. Style 0 is a lookup already.
void apply_alarm_ranges_fast(const CE_Engine* engine, const CE_FrameData* frame,
                             uint32_t* color_lut) {
    if (engine->alarm_style != 1) return apply_alarm_ranges_ref(engine, frame, color_lut);
    const uint8_t* lut = frame->gray_lut;
    const uint32_t* alarm = frame->alarm_palettes;
    const uint8_t* enable = engine->region_enable;
    const uint32_t raw_max = engine->raw_max;
    auto gray_at = [&](uint32_t j) { return lut[j < raw_max ? j : raw_index(raw_max)]; };
    const bool multi = engine->alarm_mode == 9;
    const int32_t span = static_cast<uint16_t>(frame->upper_index - frame->lower_index);
    const uint32_t lower = frame->lower_index;
    const uint32_t regions = multi ? engine->region_count : 1;
    for (uint32_t r = 0; r < regions; ++r) {
        if (!enable[r]) continue;
        const uint32_t lo = frame->region_lo_raw[r];
        const uint32_t hi = frame->region_hi_raw[r];
        const int32_t c = lut[raw_index(lo)];
        const int32_t top = lut[raw_index(hi < raw_max ? hi : raw_max)];
        int32_t d = static_cast<uint8_t>(top - c);
        if (d <= 1) d = 1;
        const uint32_t* pal = multi ? alarm + 256 * r : alarm;
        const uint32_t end = raw_index(hi);
        auto colour = [&](int32_t gray) {
            const int32_t idx = (gray - c) * span / d;
            return pal[static_cast<uint8_t>(idx + static_cast<int32_t>(lower))];
        };
        if (end < lo || end - lo < 256) {
            for (uint32_t j = lo; j <= end; ++j) color_lut[j] = colour(gray_at(j));
            continue;
        }
        uint32_t by_gray[256];
        for (int32_t gray = 0; gray < 256; ++gray) by_gray[gray] = colour(gray);
        for (uint32_t j = lo; j <= end; ++j) color_lut[j] = by_gray[gray_at(j)];
    }
}

void apply_alarm_ranges(Kernels k, const CE_Engine* engine, const CE_FrameData* frame,
                        uint32_t* color_lut) {
    if (k.fast()) return apply_alarm_ranges_fast(engine, frame, color_lut);
    apply_alarm_ranges_ref(engine, frame, color_lut);
}

}  // namespace tessivar
