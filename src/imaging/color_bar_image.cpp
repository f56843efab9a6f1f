// Colour-bar legend: one 20-pixel RGB24 row per palette entry, entry 0 at
// the bottom.
#include <cstring>

#include "imaging/imaging.h"
#include "tessivar.h"

namespace tessivar {

namespace {

static_assert(CE_BAR_ROW_BYTES == 3 * CE_BAR_WIDTH, "a bar row is RGB24");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "row words are stored little-endian");

// One row of colour c. The row repeats every 24 bytes; its words from byte
// 0, 8 and 16 on start with R, B and G, each the 3-byte run from its first
// byte on repeated by a multiply, so a row is a few 8-byte stores instead of
// a store per byte.
void fill_row(uint8_t* row, Rgb c) {
    const uint64_t r = c.r, g = c.g, b = c.b;
    constexpr uint64_t kRepeat = 0x0001000001000001u;  // bytes 0, 3 and 6
    const uint64_t words[3] = {(r | g << 8 | b << 16) * kRepeat, (b | r << 8 | g << 16) * kRepeat,
                               (g | b << 8 | r << 16) * kRepeat};
    size_t x = 0;
    for (; x + 8 <= CE_BAR_ROW_BYTES; x += 8) std::memcpy(row + x, &words[x / 8 % 3], 8);
    std::memcpy(row + x, &words[x / 8 % 3], CE_BAR_ROW_BYTES - x);
}

}  // namespace

void render_color_bar(uint16_t last, const uint32_t* palette, uint8_t* image) {
    // Taken as 16-bit, so a `last` of 65535 draws nothing.
    const uint16_t rows = static_cast<uint16_t>(last + 1u);
    for (uint32_t i = 0; i < rows; ++i) {
        fill_row(image + static_cast<size_t>(rows - 1u - i) * CE_BAR_ROW_BYTES,
                 yuv_to_rgb(palette[i]));
    }
}

}  // namespace tessivar
