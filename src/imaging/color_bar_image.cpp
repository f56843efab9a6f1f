// Colour-bar legend: one 20-pixel RGB24 row per palette entry, entry 0 at
// the bottom.
#include "imaging/imaging.h"
#include "tessivar.h"

namespace tessivar {

void render_color_bar(uint16_t last, const uint32_t* palette, uint8_t* image) {
    // Taken as 16-bit, so a `last` of 65535 draws nothing.
    const uint16_t rows = static_cast<uint16_t>(last + 1u);
    for (uint32_t i = 0; i < rows; ++i) {
        const Rgb c = yuv_to_rgb(palette[i]);
        uint8_t* row = image + static_cast<size_t>(rows - 1u - i) * CE_BAR_ROW_BYTES;
        for (int x = 0; x < CE_BAR_WIDTH; ++x) {
            row[3 * x + 0] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
    }
}

}  // namespace tessivar
