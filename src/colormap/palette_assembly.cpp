// The palette of the colour bar and its drawing.
#include <cstring>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "tessivar.h"

namespace tessivar {

int32_t assemble_palette(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                         CE_ColorMapOut* out) {
    engine->region_count = frame->region_count;
    uint32_t* const map = engine->map_palette;
    std::memcpy(map, frame->gray_palette, 256 * sizeof(uint32_t));

    const uint32_t* bar = nullptr;  // palette the bar is drawn from, if any
    uint16_t last = 0;              // last entry drawn
    uint16_t reported = 0;          // row count reported to the host

    if (param->alarm_enable == 0) {
        if (param->source == 0) {
            // Each gray level shows the colour the picture gives it.
            for (int i = 0; i < 256; ++i)
                map[i] = frame->color_palette[entry_y(frame->gray_palette[i])];
            bar = map;
            last = 255;
            reported = 256;
        } else if (param->source == 1) {
            // Values are coloured straight from color_palette; map_palette
            // keeps the gray copy. No entries, no rows.
            const uint16_t s = value_entries(param);
            if (s > 0) {
                bar = frame->color_palette;
                last = static_cast<uint16_t>(s - 1);
            }
            reported = s;
        }
        // Any other source: no bar, 0 rows.
    } else if (param->alarm_enable == 1) {
        assemble_alarm_palette(engine, frame, &last, &reported);
        bar = map;
    } else {
        return CE_ERR_MODE;
    }

    if (bar != nullptr) render_color_bar(last, bar, out->bar_image);
    out->bar_rows = reported;
    return CE_OK;
}

}  // namespace tessivar
