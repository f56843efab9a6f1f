// The colour bar's palette with the alarm on: the band or the regions are
// painted from the alarm palettes over the gray or colour bar.
#include "colorbar/alarm_common.h"
#include "colormap/colormap.h"
#include "imaging/imaging.h"

namespace tessivar {

void assemble_alarm_palette(CE_Engine* engine, const CE_FrameData* frame, uint16_t* last,
                            uint16_t* reported) {
    uint32_t* map = engine->map_palette;
    const uint32_t* gray = frame->gray_palette;
    const uint32_t* color = frame->color_palette;
    const uint32_t* alarm = frame->alarm_palettes;
    const uint8_t* enable = engine->region_enable;

    // n = upper - lower; an upper index below the lower one would make the
    // copies span more than the palette's 256 entries, so n is limited to 255.
    uint32_t n = static_cast<uint16_t>(frame->upper_index - frame->lower_index);
    if (n > 255) n = 255;

    for (uint32_t i = 0; i <= n; ++i) map[i] = gray[i];

    const uint8_t style = engine->alarm_style;
    const uint8_t mode = engine->alarm_mode;
    if (style == 0) {
        if (mode == CE_ALARM_ONE_SIDE) {
            *last = 255;
            *reported = 256;
            return;
        }
        for (uint32_t i = 0; i < n; ++i) map[i] = color[i];
        if (enable[0]) {
            for (uint32_t i = frame->region_lo_gray[0]; i <= frame->region_hi_gray[0]; ++i) {
                map[i] = alarm[0];
            }
        }
        *last = static_cast<uint16_t>(n);
        *reported = static_cast<uint16_t>(n);
    } else if (style == 1) {
        if (mode == CE_ALARM_MULTI_REGION) {
            for (uint32_t i = 0; i < n; ++i) map[i] = color[entry_y(gray[i])];
            for (uint32_t r = 0; r < engine->region_count; ++r) {
                if (!enable[r]) continue;
                for (uint32_t i = frame->region_lo_index[r]; i <= frame->region_hi_index[r]; ++i) {
                    map[i] = alarm[256 * r];
                }
            }
        } else if (enable[0]) {
            for (uint32_t i = frame->region_lo_gray[0]; i <= frame->region_hi_gray[0]; ++i) {
                map[i] = alarm[entry_y(gray[i])];
            }
        }
        *last = static_cast<uint16_t>(n);
        *reported = static_cast<uint16_t>(n);
    } else {
        // Unknown style: the gray bar one entry longer; the picture then
        // refuses the style.
        *last = static_cast<uint16_t>(n + 1 > 255 ? 255 : n + 1);
        *reported = static_cast<uint16_t>(n + 1);
    }
}

}  // namespace tessivar
