/*
 * Checks CE_PC_8bitToRGB, which looks each index up in a YUV palette and writes one 0x00RRGGBB
 * word per index. Expected words are either literals or built by word() from yuv_to_rgb, so the
 * call must agree with the library's own conversion. The remaining tests pin down how the mode
 * shifts the lookup, and which error wins when several arguments are bad.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/imaging.h"
#include "tessivar.h"

namespace {

uint32_t word(tessivar::Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

TEST(PaletteToRgb, GrayPaletteGivesGrayWords) {
    const int32_t idx[] = {128, 0, 255, 1};
    uint32_t out[4] = {};
    ASSERT_EQ(CE_PC_8bitToRGB(0, idx, 4, tessivar::default_gray_palette, out), CE_OK);
    EXPECT_EQ(out[0], 0x00808080u);
    EXPECT_EQ(out[1], 0x00000000u);
    EXPECT_EQ(out[2], 0x00FFFFFFu);
    EXPECT_EQ(out[3], 0x00010101u);
}

TEST(PaletteToRgb, ModeOneReadsTwentyFurther) {
    // Mode 1 adds 20 to the index, so index 255 reads entry 275; a palette of 256 entries would be
    // overrun here.
    std::vector<uint32_t> palette(300);
    for (uint32_t i = 0; i < palette.size(); ++i)
        palette[i] = ((i * 5) & 0xFF) << 24 | (i & 0xFF) << 16 | ((i * 11) & 0xFF) << 8 | (i & 0xFF);
    const int32_t idx[] = {0, 7, 255};
    uint32_t out[3] = {};
    ASSERT_EQ(CE_PC_8bitToRGB(1, idx, 3, palette.data(), out), CE_OK);
    EXPECT_EQ(out[0], word(tessivar::yuv_to_rgb(palette[20])));
    EXPECT_EQ(out[1], word(tessivar::yuv_to_rgb(palette[27])));
    EXPECT_EQ(out[2], word(tessivar::yuv_to_rgb(palette[275])));
    // Y 128 U 255 V 128 is 0x008054FF.
    const uint32_t blue[] = {0xFF808080u};
    const int32_t zero[] = {0};
    // One entry is enough because mode 0 reads exactly at index 0. G is 128 - 127 * 11/32 = 84.34,
    // giving 0x54, and B clamps to 255.
    ASSERT_EQ(CE_PC_8bitToRGB(0, zero, 1, blue, out), CE_OK);
    EXPECT_EQ(out[0], 0x008054FFu);
}

TEST(PaletteToRgb, ModeUsesOnlyItsLowByte) {
    const int32_t idx[] = {5};
    std::vector<uint32_t> palette(tessivar::default_gray_palette, tessivar::default_gray_palette + 256);
    uint32_t out[1] = {};
    ASSERT_EQ(CE_PC_8bitToRGB(256, idx, 1, palette.data(), out), CE_OK);  // byte 0
    EXPECT_EQ(out[0], 0x00050505u);
    // The low byte is 1, so index 5 reads gray entry 25, which is 0x19.
    ASSERT_EQ(CE_PC_8bitToRGB(0x7FFFFF01, idx, 1, palette.data(), out), CE_OK);  // byte 1
    EXPECT_EQ(out[0], 0x00191919u);
}

TEST(PaletteToRgb, ErrorsWriteNothing) {
    const int32_t idx[] = {1, 2};
    // The marker values stay in place through all the failing calls below and are checked once
    // after them.
    uint32_t out[2] = {0xDEADBEEF, 0xDEADBEEF};
    const uint32_t* pal = tessivar::default_gray_palette;
    // Null pointers come before the mode test: -3 whatever the mode.
    for (int32_t mode : {0, 1, 2, -1}) {
        EXPECT_EQ(CE_PC_8bitToRGB(mode, nullptr, 2, pal, out), CE_ERR_PARAM) << mode;
        EXPECT_EQ(CE_PC_8bitToRGB(mode, idx, 2, nullptr, out), CE_ERR_PARAM) << mode;
        EXPECT_EQ(CE_PC_8bitToRGB(mode, idx, 2, pal, nullptr), CE_ERR_PARAM) << mode;
    }
    // Only the low byte is judged: 0x102 counts as mode 2 and -1 as mode 255, and both are
    // refused.
    for (int32_t mode : {2, 255, -1, 0x102}) {
        EXPECT_EQ(CE_PC_8bitToRGB(mode, idx, 2, pal, out), CE_ERR_MODE) << mode;
    }
    EXPECT_EQ(out[0], 0xDEADBEEFu);
    EXPECT_EQ(out[1], 0xDEADBEEFu);
    // A count of 0 writes nothing and succeeds.
    EXPECT_EQ(CE_PC_8bitToRGB(0, idx, 0, pal, out), CE_OK);
    EXPECT_EQ(out[0], 0xDEADBEEFu);
}

}  // namespace
