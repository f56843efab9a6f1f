// The colour pipeline without alarm from end to end: a 32 x 32 raw frame,
// its gray rendering through a linear raw-to-gray table and a colour
// palette, through CE_ColorBarCalc_Process and CE_ColorMap_Process into a
// 64 x 64 picture, the colour bar and the raw-to-colour table. Every
// expected value below is worked out from the fixture's formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/imaging.h"
#include "pipe_engine.h"
#include "tessivar.h"

using namespace pipe_test;

namespace {

constexpr uint32_t kSrc = 32;
constexpr uint32_t kDst = 64;
constexpr uint32_t kN = kDst * kDst;

// Linear table: 0 below raw 1000, then one gray level per 16 raw values,
// 255 from raw 5080 on.
uint8_t lut_of(uint32_t x) { return x < 1000 ? 0 : static_cast<uint8_t>(std::min(255u, (x - 1000) / 16)); }

// Colour palette: U = 255 - i, Y = i, V = 64 + i / 2.
uint32_t color_of(uint32_t i) { return entry(255 - i, i, 64 + i / 2); }

// Raw frame: 1000 + 64 (r + c), so the gray frame is 4 (r + c).
struct Fixture {
    Engine eng{kSrc, kSrc, kDst, kDst};
    Frame f{kSrc * kSrc, kSrc * kSrc, kN};
    Output o{kN};
    CE_ColorParam p = plain_param();

    Fixture() {
        for (uint32_t x = 0; x < CE_RAW_LEVELS; ++x) f.gray_lut[x] = lut_of(x);
        for (uint32_t i = 0; i < 256; ++i) f.color_palette[i] = color_of(i);
        for (uint32_t r = 0; r < kSrc; ++r)
            for (uint32_t c = 0; c < kSrc; ++c) {
                const uint16_t raw = static_cast<uint16_t>(1000 + 64 * (r + c));
                f.raw_image[r * kSrc + c] = raw;
                f.gray_image[r * kSrc + c] = f.gray_lut[raw];
            }
        p.frame_width = kSrc;
        p.frame_height = kSrc;
        p.bar_lower = 0;
        p.bar_upper = 255;
    }

    void run() {
        const std::vector<uint8_t> lut_before = f.gray_lut;
        ASSERT_EQ(CE_ColorBarCalc_Process(eng.get(), &p, &f.fd), CE_OK);
        EXPECT_EQ(f.gray_lut, lut_before);  // no alarm: the table is left alone
        ASSERT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
    }

    // Checks the bar against the palette level each bar position shows.
    template <typename Level>
    void expect_bar(Level level) const {
        ASSERT_EQ(o.out.bar_rows, 256u);
        for (uint32_t row = 0; row < 256; ++row) {
            const tessivar::Rgb c = tessivar::yuv_to_rgb(color_of(level(255 - row)));
            for (uint32_t x = 0; x < CE_BAR_WIDTH; ++x) {
                const uint8_t* px = &o.bar[row * CE_BAR_ROW_BYTES + 3 * x];
                ASSERT_EQ(px[0], c.r) << "row " << row;
                ASSERT_EQ(px[1], c.g) << "row " << row;
                ASSERT_EQ(px[2], c.b) << "row " << row;
            }
        }
    }
};

// Scaled by 2 with weights 0 and 0.5 (exact in float), the gray frame
// 4 (r + c) becomes 2 min(i, 62) + 2 min(j, 62).
uint32_t scaled(uint32_t i, uint32_t j) { return 2 * std::min(i, 62u) + 2 * std::min(j, 62u); }

void expect_picture(const Output& o) {
    const uint8_t* y = o.yuv.data();
    const uint8_t* uv = o.yuv.data() + kN;
    // Luma: the palette's Y is the gray level itself.
    for (uint32_t i = 0; i < kDst; ++i)
        for (uint32_t j = 0; j < kDst; ++j) ASSERT_EQ(y[i * kDst + j], scaled(i, j)) << i << "," << j;

    // Rows 0 and 63: the pair alone. Row 0, pair j: levels 2j, 2j + 2 give
    // U = 254 - 2j, V = 64 + j; row 63 (levels 124 + 2j, 126 + 2j): U = 130 -
    // 2j, V = 126 + j (pairs with j <= 60).
    for (uint32_t j = 0; j <= 60; j += 2) {
        EXPECT_EQ(uv[j], 254 - 2 * j) << j;
        EXPECT_EQ(uv[j + 1], 64 + j) << j;
        EXPECT_EQ(uv[63 * kDst + j], 130 - 2 * j) << j;
        EXPECT_EQ(uv[63 * kDst + j + 1], 126 + j) << j;
    }
    // Inner rows i <= 61, pairs j <= 60: the six levels add up to
    // 12 i + 12 j + 6, so U = (1530 - that) / 6 = 254 - 2i - 2j and
    // V = (384 + 6i + 6j + 3) / 6 = 64 + i + j.
    for (uint32_t i = 1; i <= 61; ++i)
        for (uint32_t j = 0; j <= 60; j += 2) {
            ASSERT_EQ(uv[i * kDst + j], 254 - 2 * i - 2 * j) << i << "," << j;
            ASSERT_EQ(uv[i * kDst + j + 1], 64 + i + j) << i << "," << j;
        }
    // Corner pair (62, 62): levels 246, 246, 248, 248, 248, 248 (sum 1484):
    // U = 46 / 6 = 7, V = 1126 / 6 = 187.
    EXPECT_EQ(uv[62 * kDst + 62], 7);
    EXPECT_EQ(uv[62 * kDst + 63], 187);
}

void expect_table(const Output& o) {
    // Raw 0 .. 1015 have gray level 0: all take the colour of raw 0.
    for (uint32_t x = 0; x < 1016; ++x) ASSERT_EQ(o.lut[x], color_of(0)) << x;
    for (uint32_t x = 1016; x < CE_RAW_LEVELS; ++x)
        ASSERT_EQ(o.lut[x], color_of(std::min(255u, (x - 1000) / 16))) << x;
    EXPECT_EQ(o.lut[3000], 0x827D7E7Du);  // level 125: U 130, Y 125, V 126
}

}  // namespace

// The default gray palette: the bar shows the colour palette itself.
TEST(Pipeline, PlainGrayFrameToPictureBarAndTable) {
    Fixture fx;
    fx.run();
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(fx.f.gray_palette[i], gray(i)) << i;
    expect_picture(fx.o);
    fx.expect_bar([](uint32_t k) { return k; });
    // Top row: entry 255 (U 0, Y 255, V 191) is R 255 (341), G 255 (254.70),
    // B 33; bottom row: entry 0 (U 255, Y 0, V 64) is R 0, G 1 (1.34), B 220.
    EXPECT_EQ(fx.o.bar[0], 255);
    EXPECT_EQ(fx.o.bar[1], 255);
    EXPECT_EQ(fx.o.bar[2], 33);
    EXPECT_EQ(fx.o.bar[255 * 60 + 0], 0);
    EXPECT_EQ(fx.o.bar[255 * 60 + 1], 1);
    EXPECT_EQ(fx.o.bar[255 * 60 + 2], 220);
    expect_table(fx.o);
}

// The gray stretch with R0 = 1512, R1 = 2024 (G1 = 64), R2 = 4071 (G2 = 191)
// and R3 = 5095: the lower copy lut[1511 + 8j] gives 31 + ceil(j / 2), the
// middle and upper copies lut[2023 + 16j] and lut[4071 + 16j] give k - 1 at
// bar position k. The picture and the table do not depend on the bar.
TEST(Pipeline, StretchedBarWithTheSamePicture) {
    Fixture fx;
    fx.p.bar_mode = 2;
    fx.p.bar_stretch = 1;
    fx.p.bar_raw_low = 1512;
    fx.p.mid_raw_low = 2024;
    fx.p.mid_raw_high = 4071;
    fx.p.bar_raw_high = 5095;
    fx.run();
    const auto level = [](uint32_t k) { return k < 64 ? 31 + (k + 1) / 2 : k - 1; };
    for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(fx.f.gray_palette[k], gray(level(k))) << k;
    expect_picture(fx.o);
    fx.expect_bar(level);
    // Bottom row: level 31 (U 224, Y 31, V 79): R 0 (-36.4), G 32 (32.45),
    // B 198 (197.5 rounded up). Top row: level 254 (U 1, Y 254, V 191):
    // R 255 (340), G 253 (253.36), B 34 (33.73).
    EXPECT_EQ(fx.o.bar[255 * 60 + 0], 0);
    EXPECT_EQ(fx.o.bar[255 * 60 + 1], 32);
    EXPECT_EQ(fx.o.bar[255 * 60 + 2], 198);
    EXPECT_EQ(fx.o.bar[0], 255);
    EXPECT_EQ(fx.o.bar[1], 253);
    EXPECT_EQ(fx.o.bar[2], 34);
    expect_table(fx.o);
}
