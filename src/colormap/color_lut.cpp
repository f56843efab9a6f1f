// The raw-to-colour table: the packed YUV colour of every raw value.
#include "colormap/colormap.h"
#include "engine/engine.h"
#include "tessivar.h"

namespace tessivar {

int32_t build_color_lut(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                        CE_ColorMapOut* out) {
    (void)engine;
    const uint8_t* const gray_lut = frame->gray_lut;
    const uint32_t* const palette = frame->color_palette;
    uint32_t* const lut = out->color_lut;

    // A gray level of 0 above raw value 0 stands for the colour of the raw
    // value just below, so a run of zeros repeats the colour before it.
    lut[0] = palette[gray_lut[0]];
    for (uint32_t i = 1; i < CE_RAW_LEVELS; ++i)
        lut[i] = gray_lut[i] == 0 ? lut[i - 1] : palette[gray_lut[i]];

    if (param->alarm_enable == 1) apply_alarm_ranges(engine, frame, lut);

    // The value source shows palette entries 0 .. span - 1 for its values;
    // they head the table whatever the alarm switch.
    if (param->source == 1) {
        const uint16_t s = value_entries(param);
        for (uint32_t i = 0; i < s; ++i) lut[i] = palette[i];
    }
    return CE_OK;
}

}  // namespace tessivar
