// The frame's raw range, refreshed only by frames with the alarm on.
#include "colorbar/raw_range.h"

#include "colorbar/alarm_common.h"
#include "colorbar/colorbar.h"
#include "engine/engine.h"
#include "simd/kernel_table.h"

namespace tessivar {

void min_max_u16(Kernels k, const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi) {
    k.forms().min_max_u16(v, n, lo, hi);
}

void track_raw_range(Kernels k, CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame) {
    if (param->alarm_enable != 1) return;  // raw_min/raw_max keep earlier values

    const uint16_t* raw = frame->raw_image;
    uint16_t lo = kRawTop;
    uint16_t hi = 0;
    min_max_u16(k, raw, engine->src_pixels, &lo, &hi);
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
