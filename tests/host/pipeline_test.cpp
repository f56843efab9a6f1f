// The host's engine driver: plain and alarm frames, sizes, and the
// composition of the picture with its colour bar.
#include <gtest/gtest.h>

#include <random>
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

// The panel drawn beside a picture in caller memory gives compose_with_bar's
// pixels, whatever the memory held before (the tool reuses its canvases).
TEST(Pipeline, BarBesideThePictureInPlaceIsTheComposedPicture) {
    std::mt19937 rng(5);
    std::vector<uint8_t> bar(256 * CE_BAR_ROW_BYTES);
    for (auto& b : bar) b = uint8_t(rng());
    const BarLabels label_sets[] = {{"35.1C", "", "-2.0C"}, {"1", "22222", "333"}, {}};
    for (uint32_t h : {48u, 480u, 961u})
        for (uint32_t rows : {0u, 1u, 256u})
            for (const BarLabels& labels : label_sets) {
                const uint32_t w = 64;
                std::vector<uint8_t> pic(size_t(w) * h * 3);
                for (auto& b : pic) b = uint8_t(rng());
                uint32_t W = 0;
                const std::vector<uint8_t> want = compose_with_bar(pic, w, h, bar, rows, labels, &W);
                ASSERT_EQ(composed_width(w, h, rows, labels), W);
                std::vector<uint8_t> canvas(size_t(W) * h * 3);
                for (auto& b : canvas) b = uint8_t(rng());
                for (uint32_t y = 0; y < h; ++y)
                    std::copy(pic.begin() + size_t(y) * w * 3, pic.begin() + size_t(y + 1) * w * 3,
                              canvas.begin() + size_t(y) * W * 3);
                draw_bar_beside(canvas.data(), size_t(W) * 3, w, h, bar, rows, labels);
                EXPECT_EQ(canvas, want) << h << " rows, bar rows " << rows << ", labels " << labels.middle;
            }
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

namespace {

// A bar image of distinct colours per row and column.
std::vector<uint8_t> colour_bar() {
    std::vector<uint8_t> bar(256 * CE_BAR_ROW_BYTES);
    for (int row = 0; row < 256; ++row)
        for (int x = 0; x < CE_BAR_WIDTH; ++x) {
            uint8_t* p = &bar[size_t(row) * CE_BAR_ROW_BYTES + size_t(x) * 3];
            p[0] = uint8_t(255 - row), p[1] = uint8_t(x * 9), p[2] = uint8_t(row / 2 + x);
        }
    return bar;
}

}  // namespace

// The panel in every byte order is the RGB panel's colours, reordered, in
// caller memory with a stride (odd widths, cut labels and a cut bar
// included); the NV16 panel is the RGB one through rgb_to_nv16.
TEST(Pipeline, BarPanelInEveryByteOrderAndInNv16) {
    const std::vector<uint8_t> bar = colour_bar();
    const BarLabels labels{"35.1F", "300.2K", "-2.0C"};
    for (uint32_t W : {bar_panel_width(120, 7), 41u, 97u, 20u, 5u}) {
        const uint32_t h = 120;
        SCOPED_TRACE(W);
        std::vector<uint8_t> rgb(size_t(W) * h * 3);
        draw_bar_panel(rgb.data(), size_t(W) * 3, W, h, bar, 256, labels);
        for (PixelFormat f : {PixelFormat::rgb, PixelFormat::bgr, PixelFormat::rgbx, PixelFormat::bgrx}) {
            const unsigned bpp = pixel_bytes(f);
            const size_t stride = size_t(W) * bpp + 5;
            std::vector<uint8_t> got(stride * h, 0xA5);
            draw_bar_panel(got.data(), stride, f, W, h, bar, 256, labels);
            const bool bgr = f == PixelFormat::bgr || f == PixelFormat::bgrx;
            bool same = true;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < W; ++x) {
                    const uint8_t* g = &got[y * stride + x * bpp];
                    const uint8_t* want = &rgb[(size_t(y) * W + x) * 3];
                    same = same && g[bgr ? 2 : 0] == want[0] && g[1] == want[1] && g[bgr ? 0 : 2] == want[2] &&
                           (bpp == 3 || g[3] == 255);
                }
                same = same && got[y * stride + size_t(W) * bpp] == 0xA5;  // nothing past the panel
            }
            EXPECT_TRUE(same) << "format " << int(f);
        }
        std::vector<uint8_t> y(size_t(W + 3) * h, 0xA5), uv(size_t(W + 3) * h, 0xA5), scratch, want_y(size_t(W) * h),
            want_uv(size_t(W) * h);
        draw_bar_panel_nv16(y.data(), W + 3, uv.data(), W + 3, W, h, bar, 256, labels, &scratch);
        rgb_to_nv16(rgb.data(), size_t(W) * 3, W, h, want_y.data(), W, want_uv.data(), W);
        bool same = true;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t x = 0; x < W; ++x)
                same = same && y[r * (W + 3) + x] == want_y[r * W + x] && uv[r * (W + 3) + x] == want_uv[r * W + x];
        EXPECT_TRUE(same);
    }
}

// RGB to NV16: each pixel's own luma, each pair's chroma the rounded mean;
// colours the engine's conversion can make come back exactly where a pair
// holds one colour.
TEST(Pipeline, RgbToNv16PairsChromaAndKeepsTheOddLastPixel) {
    const Rgb a = yuv_to_rgb(120, 90, 200), b = yuv_to_rgb(90, 170, 110);  // colours the conversion makes
    const uint32_t ea = rgb_to_yuv(a), eb = rgb_to_yuv(b);
    const uint32_t w = 5, h = 2;
    // Row 0: a a b b a; row 1: a b a b a.
    const Rgb px[2][5] = {{a, a, b, b, a}, {a, b, a, b, a}};
    std::vector<uint8_t> rgb;
    for (auto& row : px)
        for (const Rgb& c : row) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    std::vector<uint8_t> y(w * h), uv(w * h);
    rgb_to_nv16(rgb.data(), w * 3, w, h, y.data(), w, uv.data(), w);
    auto Y = [](uint32_t e) { return uint8_t(e >> 16); };
    auto U = [](uint32_t e) { return int(e >> 24); };
    auto V = [](uint32_t e) { return int((e >> 8) & 255); };
    EXPECT_EQ(y, (std::vector<uint8_t>{Y(ea), Y(ea), Y(eb), Y(eb), Y(ea), Y(ea), Y(eb), Y(ea), Y(eb), Y(ea)}));
    const uint8_t mu = uint8_t((U(ea) + U(eb) + 1) / 2), mv = uint8_t((V(ea) + V(eb) + 1) / 2);
    EXPECT_EQ(uv, (std::vector<uint8_t>{uint8_t(U(ea)), uint8_t(V(ea)), uint8_t(U(eb)), uint8_t(V(eb)), uint8_t(U(ea)),
                                        mu, mv, mu, mv, uint8_t(U(ea))}));
    std::vector<uint8_t> back(w * 3);
    nv16_to_rgb(Nv16View{y.data(), w, uv.data(), w, 4, 1}, back.data(), w * 3, PixelFormat::rgb);
    for (int i = 0; i < 4; ++i) {
        const Rgb c = px[0][i];
        EXPECT_EQ(Rgb({back[3 * i], back[3 * i + 1], back[3 * i + 2]}), c) << i;
    }
}

// The note: light glyphs on a dark strip at the bottom-left, cut at the
// right edge, the rest of the picture untouched; the NV16 note converts to
// the packed one's colours.
TEST(Pipeline, NoteAcrossTheBottomLeftInPackedAndNv16) {
    const std::string text = "NO TEMPERATURE: 5 PX (0.03%)";
    for (uint32_t w : {240u, 100u}) {
        SCOPED_TRACE(w);
        const uint32_t h = 60;
        std::vector<uint8_t> rgb(size_t(w) * h * 3, 90);
        draw_note(rgb.data(), size_t(w) * 3, PixelFormat::rgb, w, h, text);
        // 7 glyph rows and 2 rows of margin above and below.
        const uint32_t top = h - 11, strip = std::min<uint32_t>(w, (uint32_t(text.size()) * 6 - 1 + 4 + 1) & ~1u);
        size_t light = 0, other = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = rgb[(size_t(y) * w + x) * 3];
                const bool in = y >= top && x < strip;
                if (!in) other += v != 90;
                else light += v == 235, other += v != 235 && v != 24;
            }
        EXPECT_EQ(other, 0u);
        EXPECT_GT(light, 100u);
        std::vector<uint8_t> yp(size_t(w) * h, 128), uvp(size_t(w) * h, 128), back(size_t(w) * h * 3);
        draw_note_nv16(yp.data(), w, uvp.data(), w, w, h, text);
        nv16_to_rgb(Nv16View{yp.data(), w, uvp.data(), w, w, h}, back.data(), size_t(w) * 3, PixelFormat::rgb);
        bool same = true;
        for (uint32_t y = top; y < h; ++y)
            for (uint32_t x = 0; x < strip; ++x) same = same && back[(size_t(y) * w + x) * 3] == rgb[(size_t(y) * w + x) * 3];
        EXPECT_TRUE(same);
        EXPECT_EQ(yp[0], 128);  // above the strip: untouched
    }
}
