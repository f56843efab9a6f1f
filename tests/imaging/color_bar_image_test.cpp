/*
 * Checks that render_color_bar paints a strip 20 RGB pixels (60 bytes) wide, with the entry of the
 * given last index on the top row and entry 0 at the bottom. Buffers are prefilled with 0xAB, so a
 * changed byte past the last row shows an overrun. Drawn rows go through expect_row, which
 * compares them with yuv_to_rgb of the matching entry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/imaging.h"

namespace tessivar {
namespace {

// A failed ASSERT_EQ returns from this helper only; the calling test goes on to its next row.
void expect_row(const uint8_t* row, Rgb c, const char* what) {
    for (int x = 0; x < 20; ++x) {
        ASSERT_EQ(row[3 * x + 0], c.r) << what << " pixel " << x;
        ASSERT_EQ(row[3 * x + 1], c.g) << what << " pixel " << x;
        ASSERT_EQ(row[3 * x + 2], c.b) << what << " pixel " << x;
    }
}

// A palette whose entries all convert to different colours.
std::vector<uint32_t> colourful_palette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i) {
        // The masks keep U and V in one byte when the products pass 255 or the difference drops
        // below 0: entry 1 is 0x0A01FC01, and entry 86 has V = 253.
        const uint32_t y = i, u = (i * 7 + 3) & 0xFF, v = (255 - i * 3) & 0xFF;
        p[i] = (u << 24) | (y << 16) | (v << 8) | y;
    }
    return p;
}

TEST(RenderColorBar, FullBarDrawsEntryZeroAtTheBottom) {
    const std::vector<uint32_t> palette = colourful_palette();
    std::vector<uint8_t> image(256 * 60 + 60, 0xAB);
    render_color_bar(255, palette.data(), image.data());
    expect_row(&image[0], yuv_to_rgb(palette[255]), "top row");
    expect_row(&image[15300], yuv_to_rgb(palette[0]), "bottom row");
    for (int i = 0; i < 256; ++i) expect_row(&image[(255 - i) * 60], yuv_to_rgb(palette[i]), "row");
    for (size_t k = 256 * 60; k < image.size(); ++k) ASSERT_EQ(image[k], 0xAB) << k;
}

TEST(RenderColorBar, PartialAndSingleRow) {
    const std::vector<uint32_t> palette = colourful_palette();
    // Last index 2 draws three rows, 180 bytes; the fourth row is the guard.
    std::vector<uint8_t> image(4 * 60, 0xAB);
    render_color_bar(2, palette.data(), image.data());
    expect_row(&image[0], yuv_to_rgb(palette[2]), "row 0");
    expect_row(&image[60], yuv_to_rgb(palette[1]), "row 1");
    expect_row(&image[120], yuv_to_rgb(palette[0]), "row 2");
    for (size_t k = 180; k < image.size(); ++k) ASSERT_EQ(image[k], 0xAB) << k;

    std::vector<uint8_t> one(2 * 60, 0xAB);
    render_color_bar(0, default_gray_palette, one.data());
    expect_row(&one[0], Rgb{0, 0, 0}, "single row");
    for (size_t k = 60; k < one.size(); ++k) ASSERT_EQ(one[k], 0xAB) << k;
}

TEST(RenderColorBar, LastOf65535DrawsNothing) {
    uint8_t image[60];
    for (uint8_t& b : image) b = 0xAB;
    render_color_bar(65535, default_gray_palette, image);
    for (uint8_t b : image) ASSERT_EQ(b, 0xAB);
}

}  // namespace
}  // namespace tessivar
