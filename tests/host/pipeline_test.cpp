// The host's engine driver: plain and alarm frames, sizes, and the
// composition of the picture with its colour bar.
#include <gtest/gtest.h>

#include <set>

#include "tessivar_host/agc.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/pipeline.h"

using namespace tessivar_host;

namespace {

struct Frame {
    std::vector<uint16_t> raw;
    std::vector<uint8_t> lut, gray;
};

// A 64x48 horizontal ramp from 4000 to 4000 + 63 * 20, linear AGC.
Frame ramp_frame() {
    Frame f;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) f.raw.push_back(uint16_t(4000 + x * 20));
    Agc agc(AgcOptions{});
    agc.build(f.raw, f.lut);
    f.gray = apply_lut(f.lut, f.raw);
    return f;
}

}  // namespace

TEST(Pipeline, PlainFrameWithTheGrayPaletteIsTheGrayFrame) {
    Frame f = ramp_frame();
    Pipeline p(64, 48, 64, 48, AlarmSetup{}, 0);
    FrameResult r = p.process(f.raw, f.gray, f.lut, builtin_palette("white-hot"), 4000, 4000 + 63 * 20);
    ASSERT_EQ(r.yuv.size(), 64u * 48 * 2);
    for (size_t i = 0; i < f.gray.size(); ++i) ASSERT_EQ(r.yuv[i], f.gray[i]) << i;
    for (size_t i = f.gray.size(); i < r.yuv.size(); ++i) ASSERT_EQ(r.yuv[i], 128) << i;
    EXPECT_EQ(r.bar_rows, 256u);
    EXPECT_EQ(r.bar.size(), 256u * 60);
    // Bar: top row is the hot end (white), bottom row the cold end (black).
    EXPECT_EQ(r.bar[0], 255);
    EXPECT_EQ(r.bar[255 * 60], 0);
    // The colour table follows the gray table.
    EXPECT_EQ(r.color_lut[4000 + 63 * 20], builtin_palette("white-hot")[255]);
}

TEST(Pipeline, AlarmAbovePaintsTheHotSideAndLeavesTheCallersTableAlone) {
    Frame f = ramp_frame();
    const std::vector<uint8_t> lut_before = f.lut;
    AlarmSetup a;
    AlarmRule rule;
    rule.kind = AlarmKind::above;
    rule.range.low = 4800;  // column 40 onwards
    a.rules.push_back(rule);
    Pipeline p(64, 48, 128, 96, a, 0);
    EXPECT_EQ(p.alarm_mode(), 1);
    EXPECT_EQ(p.alarm_style(), 0);
    FrameResult r = p.process(f.raw, f.gray, f.lut, builtin_palette("white-hot"), 4000, 4000 + 63 * 20);
    EXPECT_EQ(f.lut, lut_before);
    std::vector<uint8_t> rgb = nv16_to_rgb(r.yuv, 128, 96);
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* q = &rgb[(size_t(y) * 128 + x) * 3];
        return Rgb{q[0], q[1], q[2]};
    };
    Rgb red = entry_to_rgb(solid_palette(Rgb{255, 0, 0})[0]);
    EXPECT_EQ(at(120, 50), red);
    EXPECT_EQ(at(100, 10), red);
    Rgb cold = at(20, 50);
    EXPECT_EQ(cold.r, cold.g);  // gray, not alarm
    EXPECT_EQ(cold.g, cold.b);
    // The colour table marks raw values from the threshold up.
    EXPECT_EQ(r.color_lut[4900], solid_palette(Rgb{255, 0, 0})[0]);
    EXPECT_NE(r.color_lut[4500], solid_palette(Rgb{255, 0, 0})[0]);
}

TEST(Pipeline, RefusesFramesBelowTheEngineMinimum) {
    EXPECT_THROW(Pipeline(31, 48, 31, 48, AlarmSetup{}, 0), Error);
    EXPECT_THROW(Pipeline(64, 20, 64, 20, AlarmSetup{}, 0), Error);
    Pipeline p(64, 48, 64, 48, AlarmSetup{}, 0);
    EXPECT_THROW(p.process(std::vector<uint16_t>(10), std::vector<uint8_t>(10), std::vector<uint8_t>(16384),
                           builtin_palette("iron"), 0, 1),
                 Error);
}

TEST(Pipeline, ComposedPictureHasTheBarAndLabelsBesideIt) {
    std::vector<uint8_t> pic(64 * 48 * 3, 77), bar(256 * 60);
    for (int row = 0; row < 256; ++row)
        for (int x = 0; x < 60; ++x) bar[row * 60 + x] = uint8_t(255 - row);
    uint32_t W = 0;
    std::vector<uint8_t> img = compose_with_bar(pic, 64, 48, bar, 256, BarLabels{"35.1C", "", "-2.0C"}, &W);
    ASSERT_EQ(W, 64u + 8 + 20 + 4 + 5 * 6 + 4);
    ASSERT_EQ(img.size(), size_t(W) * 48 * 3);
    EXPECT_EQ(img[(10 * W + 5) * 3], 77);            // picture
    EXPECT_EQ(img[(0 * W + 64 + 8) * 3], 255);        // bar top row
    EXPECT_EQ(img[(47 * W + 64 + 8) * 3], 255 - 250); // bar bottom row (row 47 * 256 / 48)
    size_t light = 0;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 64 + 32; x < W; ++x) light += img[(size_t(y) * W + x) * 3] == 235;
    EXPECT_GT(light, 30u);
    // Without a bar the picture stays as it is.
    std::vector<uint8_t> plain = compose_with_bar(pic, 64, 48, bar, 0, BarLabels{}, &W);
    EXPECT_EQ(W, 64u);
    EXPECT_EQ(plain, pic);
}

// Strengths without weights in the engine would give an all-zero picture:
// refused; every strength with weights gives a picture.
TEST(Pipeline, NoiseReductionStrengthsWithoutWeightsAreRefused) {
    Frame f = ramp_frame();
    for (int nr : {-1, 105, 128, 255}) EXPECT_THROW(Pipeline(64, 48, 64, 48, AlarmSetup{}, nr), Error) << nr;
    for (int nr : {1, 50, 104}) {
        Pipeline p(64, 48, 64, 48, AlarmSetup{}, nr);
        FrameResult r = p.process(f.raw, f.gray, f.lut, builtin_palette("iron"), 4000, 4000 + 63 * 20);
        std::set<uint8_t> luma(r.yuv.begin(), r.yuv.begin() + 64 * 48);
        EXPECT_GT(luma.size(), 10u) << nr;
    }
}
