/*
 * Checks the conversion of packed palette entries to RGB at three levels. Hand-worked values pin
 * both the plain and the integer form, then a full sweep compares the two with each other. The
 * sweep alone would miss an error they share. The gray palette test then runs table entries
 * through the integer form.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/imaging.h"

namespace tessivar {
namespace {

uint32_t pack(uint8_t y, uint8_t u, uint8_t v) {
    // Widening before the shift matters: a promoted int would overflow at u << 24 once u reaches
    // 128. Luma goes in twice, so (100, 128, 132) packs to 0x80648464.
    return (uint32_t{u} << 24) | (uint32_t{y} << 16) | (uint32_t{v} << 8) | y;
}

TEST(YuvToRgb, WorkedValues) {
    struct Case {
        uint8_t y, u, v, r, g, b;
    };
    const Case cases[] = {
        {128, 128, 128, 128, 128, 128},
        {100, 128, 132, 106, 97, 100},  // R 105.5 rounds up
        {100, 128, 124, 95, 103, 100},  // R 94.5 rounds up
        {128, 255, 128, 128, 84, 255},  // B 348.27 clamps
        {0, 0, 0, 0, 134, 0},
        {255, 255, 255, 255, 122, 255},
    };
    for (const Case& c : cases) {
        for (Rgb (*form)(uint32_t) : {yuv_to_rgb_ref, yuv_to_rgb}) {
            const Rgb got = form(pack(c.y, c.u, c.v));
            // The int casts make a failure print numbers, since uint8_t would stream as
            // characters.
            EXPECT_EQ(got.r, c.r) << int(c.y) << " " << int(c.u) << " " << int(c.v);
            EXPECT_EQ(got.g, c.g) << int(c.y) << " " << int(c.u) << " " << int(c.v);
            EXPECT_EQ(got.b, c.b) << int(c.y) << " " << int(c.u) << " " << int(c.v);
        }
    }
}

TEST(YuvToRgb, LumaComesFromBits23To16) {
    // Bits 7..0 are the alarm path's luma and are ignored here.
    const uint32_t entry = 0x80648000u | 0xC8u;  // Y = 100, low byte 200
    const Rgb got = yuv_to_rgb(entry);
    EXPECT_EQ(got.r, 100);
    EXPECT_EQ(got.g, 100);
    EXPECT_EQ(got.b, 100);
}

// The integer form against the plain double form, on all 2^24 combinations
// of Y, U and V.
TEST(YuvToRgb, IntegerFormMatchesPlainFormEverywhere) {
    int mismatches = 0;
    for (int y = 0; y < 256; ++y) {
        for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
                const Rgb got = yuv_to_rgb(pack(y, u, v));
                const Rgb want = yuv_to_rgb_ref(pack(y, u, v));
                if (got.r != want.r || got.g != want.g || got.b != want.b) {
                    // Counts every mismatch but prints just the first four, so a broken form
                    // cannot flood the log.
                    if (++mismatches < 5)
                        ADD_FAILURE() << "Y " << y << " U " << u << " V " << v;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DefaultGrayPalette, IsNeutralGrayRamp) {
    // Whole-word literals fix the byte layout independently of the entry_* accessors used in the
    // loop.
    EXPECT_EQ(default_gray_palette[0], 0x80008000u);
    EXPECT_EQ(default_gray_palette[1], 0x80018001u);
    EXPECT_EQ(default_gray_palette[128], 0x80808080u);
    EXPECT_EQ(default_gray_palette[255], 0x80FF80FFu);
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = default_gray_palette[i];
        EXPECT_EQ(entry_u(e), 128) << i;
        EXPECT_EQ(entry_v(e), 128) << i;
        EXPECT_EQ(entry_y(e), i) << i;
        EXPECT_EQ(entry_y_low(e), i) << i;
        const Rgb c = yuv_to_rgb(e);
        EXPECT_TRUE(c.r == i && c.g == i && c.b == i) << i;
    }
}

}  // namespace
}  // namespace tessivar
