// Alarm band on the colour bar (single-region modes 1..8) and the per-region
// bar indices and gray levels of the multi-region mode 9.
#include "colorbar/alarm_common.h"
#include "colorbar/colorbar.h"

namespace tessivar {

namespace {

// A bar position that may be unset (no band).
struct Pos {
    bool set;
    uint32_t value;
};

constexpr Pos kUnset{false, 0};
constexpr Pos at(uint32_t v) { return Pos{true, v}; }

struct BarTerms {
    const uint8_t* lut;
    uint32_t lower, upper, diff;
    uint32_t rlo, rhi;  // raw values at the bar's bottom and top

    // Bar position of a raw value: its gray level limited to lower..upper.
    uint32_t pos(uint32_t raw) const {
        uint32_t g = lut[raw_index(raw)];
        if (g < lower) g = lower;
        if (g > upper) g = upper;
        return g - lower;
    }

    // Where an "above" band starts (modes 1 and 5, upper side of mode 4).
    Pos above_start(uint32_t hi) const {
        if (hi != 0 && hi < rlo) return at(0);
        if (hi == 0 && rlo > 0) return kUnset;
        if (hi > rhi) return kUnset;
        return at(pos(hi));
    }

    // Where a "below" band ends (modes 2, 6, 8, the end of modes 3 and 7,
    // lower side of mode 4).
    Pos below_end(uint32_t lo) const {
        if (lo < rlo) return lo <= rhi ? kUnset : at(diff);
        if (lo > rhi) return at(diff);
        return at(pos(lo));
    }

    // Where a "between" band starts (modes 3 and 7).
    Pos between_start(uint32_t lo) const {
        if (lo < rlo) return at(0);
        if (lo > rhi) return kUnset;
        return at(pos(lo));
    }
};

void layout_regions(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                    uint32_t diff) {
    const uint8_t* lut = frame->gray_lut;
    const uint32_t raw_min = engine->raw_min;
    const uint32_t raw_max = engine->raw_max;
    // A frame of one raw value has span 0; its regions then map to index 0.
    const uint16_t span16 = static_cast<uint16_t>(raw_max - raw_min);
    const int32_t span = span16 == 0 ? 1 : span16;
    const uint32_t regions = alarm_region_total(param);

    engine->region_count = 0;
    for (uint32_t i = 0; i < regions; ++i) {
        uint16_t& lo = frame->region_lo_raw[i];
        uint16_t& hi = frame->region_hi_raw[i];
        if (lo > raw_max || hi < raw_min) {
            frame->region_lo_index[i] = 0;
            frame->region_hi_index[i] = 0;
            continue;
        }
        if (lo < raw_min) lo = static_cast<uint16_t>(raw_min);
        if (hi > raw_max) hi = static_cast<uint16_t>(raw_max);
        const int32_t lo_off = static_cast<int32_t>(lo) - static_cast<int32_t>(raw_min);
        const int32_t hi_off = static_cast<int32_t>(hi) - static_cast<int32_t>(raw_min);
        frame->region_lo_index[i] = static_cast<uint8_t>(lo_off * static_cast<int32_t>(diff) / span);
        frame->region_hi_index[i] = static_cast<uint8_t>(hi_off * static_cast<int32_t>(diff) / span);
        frame->region_lo_gray[i] = lut[raw_index(lo)];
        frame->region_hi_gray[i] = lut[raw_index(hi)];
        ++engine->region_count;
    }
    frame->region_count = engine->region_count;
}

}  // namespace

int32_t layout_alarm_band(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                          const uint32_t* band_source) {
    if (engine == nullptr || param == nullptr || frame == nullptr || band_source == nullptr) {
        return CE_ERR_PARAM;
    }
    // A bar whose bottom index lies above its top has no positions that fit
    // the 256-entry palette: refused before anything is written.
    if (param->bar_lower > param->bar_upper) return CE_ERR_PARAM;

    const uint32_t lower = param->bar_lower;
    const uint32_t upper = param->bar_upper;
    const uint32_t diff = upper - lower;

    uint32_t* palette = frame->gray_palette;
    for (uint32_t k = 0; k <= diff; ++k) palette[k] = band_source[k];

    const uint8_t mode = engine->alarm_mode;
    if (mode < CE_ALARM_ABOVE_SOLID || mode > CE_ALARM_MULTI_REGION) return CE_ERR_MODE;

    if (mode == CE_ALARM_MULTI_REGION) {
        layout_regions(engine, param, frame, diff);
    } else {
        const BarTerms bar{frame->gray_lut, lower, upper, diff, param->bar_raw_low,
                           param->bar_raw_high};
        const uint32_t lo = frame->region_lo_raw[0];
        const uint32_t hi = frame->region_hi_raw[0];

        bool band = false;
        uint32_t first = 0;  // first band position
        uint32_t last = 0;   // last band position
        switch (mode) {
            case CE_ALARM_ABOVE_SOLID:
            case CE_ALARM_ABOVE: {
                const Pos s = bar.above_start(hi);
                if (s.set) { band = true; first = s.value; last = diff; }
                break;
            }
            case CE_ALARM_BELOW_SOLID:
            case CE_ALARM_BELOW:
            case CE_ALARM_BELOW_2: {
                const Pos e = bar.below_end(lo);
                if (e.set) { band = true; first = 0; last = e.value; }
                break;
            }
            case CE_ALARM_BETWEEN_SOLID:
            case CE_ALARM_BETWEEN: {
                const Pos s = bar.between_start(lo);
                const Pos e = bar.below_end(hi);
                // An end below the start (lo above hi, or a falling gray
                // table) would wrap the band past the palette: no band.
                if (s.set && e.set && e.value >= s.value) {
                    band = true; first = s.value; last = e.value;
                }
                break;
            }
            case CE_ALARM_ONE_SIDE: {
                const Pos s1 = bar.below_end(lo);
                const Pos s2 = bar.above_start(hi);
                if (s1.set && !s2.set) { band = true; first = 0; last = s1.value; }
                if (s2.set && !s1.set) { band = true; first = s2.value; last = diff; }
                break;
            }
            default:
                break;
        }

        if (!band) {
            frame->region_lo_gray[0] = 0;
            frame->region_hi_gray[0] = 0;
        } else {
            frame->region_lo_gray[0] = static_cast<uint8_t>(first);
            frame->region_hi_gray[0] = static_cast<uint8_t>(last);
            const uint32_t count = last - first;
            if (mode <= 3) {
                // Solid band: every entry takes the bar's top entry.
                for (uint32_t i = 0; i <= count; ++i) palette[first + i] = band_source[diff];
            } else {
                // Stretched band: the whole bar resampled to count + 1 entries.
                const float b = static_cast<float>(static_cast<double>(count + 1) /
                                                   static_cast<double>(diff + 1));
                for (uint32_t i = 0; i <= count; ++i) {
                    const float rf = static_cast<float>(i) / b + 0.5f;
                    uint32_t r = static_cast<uint16_t>(static_cast<int32_t>(rf));
                    if (r > diff) r = diff;
                    palette[first + i] = band_source[r];
                }
            }
        }
    }

    frame->upper_index = param->bar_upper;
    frame->lower_index = param->bar_lower;
    return CE_OK;
}

}  // namespace tessivar
