// Edits of the raw-to-gray table at the alarm thresholds.
//
// A threshold outside the frame's raw range takes the gray level of the bar
// end it lies beyond, and the entry just below every threshold takes the
// threshold's gray level, so the band layout and the raw-to-colour table see
// the thresholds where the bar shows them.
#include "colorbar/alarm_common.h"
#include "colorbar/colorbar.h"

namespace tessivar {

namespace {

// Edits never reach below entry 0: a threshold (or raw_max) of 0 has no
// entry below it, and that single write is left out.
inline void set_below(uint8_t* lut, uint32_t index, uint8_t value) {
    if (index > 0) lut[index - 1] = value;
}

}  // namespace

void edit_threshold_entries(const CE_Engine* engine, const CE_ColorParam* param,
                            CE_FrameData* frame) {
    uint8_t* lut = frame->gray_lut;
    const uint8_t lower = param->bar_lower;
    const uint8_t upper = param->bar_upper;
    const uint32_t raw_min = engine->raw_min;
    const uint32_t raw_max = engine->raw_max;
    const uint32_t regions = alarm_region_total(param);

    for (uint32_t i = 0; i < regions; ++i) {
        // Lower threshold.
        const uint32_t lo = raw_index(frame->region_lo_raw[i]);
        if (lo < raw_min && lut[lo] != 0) {
            lut[lo] = lower;
            set_below(lut, lo, lut[lo]);
            set_below(lut, raw_index(raw_min), lut[lo]);
        } else if (lo > raw_max && lut[lo] != 0) {
            lut[lo] = upper;
            set_below(lut, lo, lut[lo]);
        } else if (lo > 0 && lut[lo - 1] == 0) {
            lut[lo - 1] = lut[lo];
        }

        // Upper threshold.
        const uint32_t hi = raw_index(frame->region_hi_raw[i]);
        if (hi < raw_min && lut[hi] != 0) {
            lut[hi] = static_cast<uint8_t>(lower + 1);
            set_below(lut, hi, lut[hi]);
        } else if (hi > raw_max && lut[hi] != 0) {
            lut[hi] = upper;
            set_below(lut, hi, lut[hi]);
            set_below(lut, raw_index(raw_max), lut[hi]);
        } else {
            set_below(lut, hi, lut[hi]);
        }
    }
}

}  // namespace tessivar
