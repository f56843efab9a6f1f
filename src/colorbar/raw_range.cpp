// The frame's raw range, refreshed only by frames with the alarm on.
#include "colorbar/colorbar.h"
#include "engine/engine.h"
#include "simd/dispatch.h"
#include "simd/loops.h"

namespace tessivar {

namespace {
// Top of the raw scale and last index of the raw-to-gray table.
constexpr uint16_t kRawTop = 0x3FFF;
}  // namespace

void track_raw_range(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame) {
    if (param->alarm_enable != 1) return;  // raw_min/raw_max keep earlier values

    const uint16_t* raw = frame->raw_image;
    uint16_t lo = kRawTop;
    uint16_t hi = 0;
    if (use_fast_paths()) {
        min_max_u16_fast(raw, engine->src_pixels, &lo, &hi);
    } else {
        for (uint32_t k = 0; k < engine->src_pixels; ++k) {
            const uint16_t v = raw[k];
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        }
    }
    // Samples carry 14 significant bits; a sample above the raw scale must
    // not push raw_max past the last table index, which later steps use to
    // index gray_lut.
    if (hi > kRawTop) hi = kRawTop;
    engine->raw_min = lo;
    engine->raw_max = hi;

    if (param->bar_stretch != 0) return;  // a stretched bar keeps the table as it is

    edit_threshold_entries(engine, param, frame);
}

}  // namespace tessivar
