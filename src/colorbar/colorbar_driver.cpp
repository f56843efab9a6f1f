// CE_ColorBarCalc_Process: everything about a frame that depends on its raw
// values, prepared once per frame before the colour map runs.
#include <cstring>

#include "colorbar/colorbar.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "tessivar.h"

namespace tessivar {
namespace {

bool uses_gray_stretch(const CE_ColorParam* param) {
    return param->bar_mode == 2 && param->source == 0 && param->bar_stretch == 1;
}

}  // namespace

int32_t colorbar_calc(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                      CE_FrameData* frame) {
    engine->src_pixels = uint32_t{engine->src_width} * engine->src_height;
    engine->dst_pixels = uint32_t{engine->dst_width} * engine->dst_height;

    track_raw_range(k, engine, param, frame);

    if (uses_gray_stretch(param))
        stretch_gray(engine, param, frame->gray_lut, frame->gray_palette);
    else
        std::memcpy(frame->gray_palette, default_gray_palette, sizeof default_gray_palette);

    if (param->alarm_enable != 1) return CE_OK;

    // The band layout reads a copy of the gray palette while it rewrites
    // the palette itself.
    std::memcpy(engine->bar_palette, frame->gray_palette, 256 * sizeof(uint32_t));
    const int32_t rc = layout_alarm_band(engine, param, frame, engine->bar_palette);
    if (rc != CE_OK) return rc;
    return build_region_mask(k, engine, param, frame);
}

}  // namespace tessivar
