// Alarm picture: error order, style 0 by label, style 1 band stretch,
// per-region bands of mode 9, odd widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "colormap/colormap.h"
#include "guarded_bytes.h"
#include "kernel_forms.h"

namespace {

using alarm_test::Engine;
using alarm_test::entry;
using alarm_test::Frame;

// Colour entry: U = i, Y (bits 23..16) = 7, V = 255 - i, luma copy = i.
constexpr uint32_t C(uint32_t i) { return entry(i, 7, 255 - i, i); }
// Alarm entry of palette r: U = 10 + r, Y = 9, V = 100 + r, luma copy = i.
constexpr uint32_t A(uint32_t r, uint32_t i) { return entry(10 + r, 9, 100 + r, i); }

struct Picture {
    Engine e;
    Frame f;
    CE_ColorParam param = alarm_test::make_param(0, 255, 4);
    std::vector<uint8_t> yuv;
    CE_ColorMapOut out{};
    uint32_t n;

    explicit Picture(uint8_t style, uint8_t mode = 1, int32_t w = 32, int32_t h = 32)
        : e(32, 32, w, h), f(1024, static_cast<uint32_t>(w * h), 4, 4),
          yuv(2 * w * h + 16, 0xEE), n(static_cast<uint32_t>(w * h)) {
        e->alarm_style = style;
        e->alarm_mode = mode;
        e->dst_pixels = n;
        std::memset(e->scaled_gray, 0, n);
        std::memset(f.region_map.data(), 0, n);
        for (uint32_t i = 0; i < 256; ++i) {
            f.color_palette[i] = C(i);
            for (uint32_t r = 0; r < 4; ++r) f.alarm_palettes[256 * r + i] = A(r, i);
        }
        f.fd.upper_index = 255;
        f.fd.lower_index = 0;
        out.yuv_out = yuv.data();
    }
    void set(uint32_t p, uint8_t gray, uint8_t label) {
        e->scaled_gray[p] = gray;
        f.region_map[p] = label;
    }
    int32_t run(tessivar::Kernels k = tessivar::kernels_for_call()) {
        return tessivar::colorize_alarm(k, e.get(), &param, &f.fd, &out);
    }
    uint8_t y(uint32_t p) const { return yuv[p]; }
    uint8_t u(uint32_t p) const { return yuv[n + (p & ~1u)]; }
    uint8_t v(uint32_t p) const { return yuv[n + (p & ~1u) + 1]; }
};

TEST(ColorizeAlarm, ErrorsInOrderAndNothingWritten) {
    Picture p(5);
    p.out.yuv_out = nullptr;
    EXPECT_EQ(tessivar::colorize_alarm(tessivar::kPlainKernels, nullptr, &p.param, &p.f.fd, &p.out), CE_ERR_PARAM);
    EXPECT_EQ(tessivar::colorize_alarm(tessivar::kPlainKernels, p.e.get(), nullptr, &p.f.fd, &p.out), CE_ERR_PARAM);
    EXPECT_EQ(tessivar::colorize_alarm(tessivar::kPlainKernels, p.e.get(), &p.param, nullptr, &p.out), CE_ERR_PARAM);
    EXPECT_EQ(tessivar::colorize_alarm(tessivar::kPlainKernels, p.e.get(), &p.param, &p.f.fd, nullptr), CE_ERR_PARAM);
    EXPECT_EQ(p.run(), CE_ERR_NULL);  // null picture before the bad style
    p.out.yuv_out = p.yuv.data();
    EXPECT_EQ(p.run(), CE_ERR_MODE);
    for (uint8_t b : p.yuv) ASSERT_EQ(b, 0xEE);
}

TEST(ColorizeAlarm, StyleZeroColoursPairsByTheirFirstLabel) {
    Picture p(0);
    p.set(0, 10, 1);  p.set(1, 20, 0);  // label 1 decides the pair
    p.set(2, 30, 2);  p.set(3, 40, 2);
    p.set(4, 50, 3);  p.set(5, 60, 1);  // label 3: colour palette, second label ignored
    p.set(6, 70, 0);  p.set(7, 80, 0);
    ASSERT_EQ(p.run(), CE_OK);
    // Alarm palette 0, luma from bits 7..0.
    EXPECT_EQ(p.y(0), 10);
    EXPECT_EQ(p.y(1), 20);
    EXPECT_EQ(p.u(0), 10);
    EXPECT_EQ(p.v(0), 100);
    // Alarm palette 1.
    EXPECT_EQ(p.y(2), 30);
    EXPECT_EQ(p.u(2), 11);
    EXPECT_EQ(p.v(2), 101);
    // Colour palette: chroma halves of the two entries' sums, truncated.
    EXPECT_EQ(p.y(4), 50);
    EXPECT_EQ(p.y(5), 60);
    EXPECT_EQ(p.u(4), (50 + 60) / 2);
    EXPECT_EQ(p.v(4), (205 + 195) / 2);
    EXPECT_EQ(p.y(6), 70);
    EXPECT_EQ(p.u(6), 75);
    EXPECT_EQ(p.v(7), (185 + 175) / 2);
    // Untouched pixels of the frame (gray 0, label 0) come from the colour palette.
    EXPECT_EQ(p.y(p.n - 1), 0);
    EXPECT_EQ(p.v(p.n - 1), 255);
    for (uint32_t i = 2 * p.n; i < p.yuv.size(); ++i) ASSERT_EQ(p.yuv[i], 0xEE);
}

TEST(ColorizeAlarm, StyleOneSpreadsTheBandOverTheAlarmPalette) {
    {   // lo = hi: divisor 1, every alarm pixel gets index 0.
        Picture p(1);
        p.f.lo_gray[0] = p.f.hi_gray[0] = 100;
        p.set(0, 30, 1);  p.set(1, 200, 1);
        ASSERT_EQ(p.run(), CE_OK);
        EXPECT_EQ(p.y(0), 0);
        EXPECT_EQ(p.y(1), 0);
    }
    {   // lower 0, upper 200, band 50..150.
        Picture p(1);
        p.f.fd.upper_index = 200;
        p.f.lo_gray[0] = 50;
        p.f.hi_gray[0] = 150;
        p.set(0, 100, 1);  p.set(1, 20, 0);    // second label is not read
        p.set(2, 240, 2);  p.set(3, 150, 2);   // label 2: alarm palette 1
        p.set(4, 100, 0);  p.set(5, 100, 1);
        ASSERT_EQ(p.run(), CE_OK);
        EXPECT_EQ(p.y(0), 100);
        EXPECT_EQ(p.y(1), 0);
        EXPECT_EQ(p.u(0), 10);
        EXPECT_EQ(p.y(2), 200);
        EXPECT_EQ(p.y(3), 200);
        EXPECT_EQ(p.u(2), 11);
        EXPECT_EQ(p.y(4), 100);  // colour palette, luma copy
        EXPECT_EQ(p.u(4), 100);
    }
    {   // The band is shifted by lower: lower 20, upper 220, band 0..100.
        Picture p(1);
        p.f.fd.lower_index = 20;
        p.f.fd.upper_index = 220;
        p.f.lo_gray[0] = 0;
        p.f.hi_gray[0] = 100;
        p.set(0, 70, 1);  p.set(1, 10, 1);
        ASSERT_EQ(p.run(), CE_OK);
        EXPECT_EQ(p.y(0), 20 + 50 * 200 / 100);
        EXPECT_EQ(p.y(1), 20);  // clamped to 20 + 0
    }
}

TEST(ColorizeAlarm, MultiRegionUsesEachRegionsOwnBand) {
    Picture p(1, 9);
    p.f.fd.lower_index = 20;
    p.f.lo_gray[2] = 100;
    p.f.hi_gray[2] = 150;
    p.set(0, 125, 3);  p.set(1, 200, 3);
    p.set(2, 90, 3);   p.set(3, 0, 3);
    ASSERT_EQ(p.run(), CE_OK);
    EXPECT_EQ(p.y(0), 45);   // 20 + 5 * 255 / 50, alarm palette 2
    EXPECT_EQ(p.y(1), 255);  // clamped to 170: 20 + 50 * 255 / 50, limited to 255
    EXPECT_EQ(p.u(0), 12);
    EXPECT_EQ(p.y(2), 20);   // clamped to 120

    Picture q(1, 9);
    q.f.lo_gray[0] = 100;
    q.f.hi_gray[0] = 150;
    q.set(0, 125, 1);  q.set(1, 101, 1);
    ASSERT_EQ(q.run(), CE_OK);
    EXPECT_EQ(q.y(0), 127);
    EXPECT_EQ(q.y(1), 5);

    Picture r(1, 9);  // a one-level band divides by 1
    r.f.lo_gray[0] = 100;
    r.f.hi_gray[0] = 101;
    r.set(0, 101, 1);  r.set(1, 100, 1);
    ASSERT_EQ(r.run(), CE_OK);
    EXPECT_EQ(r.y(0), 255);
    EXPECT_EQ(r.y(1), 0);
}

TEST(ColorizeAlarm, BandWithLoAboveHiStaysInsideThePalette) {
    Picture p(1);
    p.f.lo_gray[0] = 150;
    p.f.hi_gray[0] = 100;
    p.set(0, 20, 1);  p.set(1, 120, 1);
    p.set(2, 200, 1); p.set(3, 255, 1);
    ASSERT_EQ(p.run(), CE_OK);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.y(i), 255) << i;
}

TEST(ColorizeAlarm, OddWidthColoursTheUnpairedPixelAloneInsideTheFrame) {
    Picture p(0, 1, 33, 32);
    for (uint32_t i = 0; i < p.n; ++i) p.set(i, 77, 1);
    p.set(32, 78, 2);         // last pixel of row 0: its own label
    p.set(p.n - 1, 79, 0);    // last pixel of the frame
    ASSERT_EQ(p.run(), CE_OK);
    EXPECT_EQ(p.y(0), 77);
    EXPECT_EQ(p.y(31), 77);
    EXPECT_EQ(p.yuv[32], 78);             // alarm palette 1 at gray 78
    EXPECT_EQ(p.yuv[p.n + 32], 11);       // its own U in its one chroma byte
    EXPECT_EQ(p.yuv[33], 77);             // row 1 starts a new pair
    EXPECT_EQ(p.yuv[p.n + 33], 10);
    EXPECT_EQ(p.yuv[p.n + 34], 100);
    EXPECT_EQ(p.yuv[p.n - 1], 79);
    EXPECT_EQ(p.yuv[2 * p.n - 1], 79);    // U of C(79)
    for (uint32_t i = 2 * p.n; i < p.yuv.size(); ++i) ASSERT_EQ(p.yuv[i], 0xEE);
}

// Alarm palette 0 (entries A(0, i)), ending where an unreadable page begins.
struct OnePalette {
    tessivar_test::GuardedBytes bytes{256 * sizeof(uint32_t)};
    uint32_t* entries = reinterpret_cast<uint32_t*>(bytes.data());
    OnePalette() {
        for (uint32_t i = 0; i < 256; ++i) entries[i] = A(0, i);
    }
};

// A host with one alarm region provides one alarm palette. Style 0 reads
// alarm palette 1 only for pixels labelled 2, so a palette buffer that ends
// at an unreadable page is never read past, with or without the fast forms.
TEST(ColorizeAlarm, StyleZeroWithOnePaletteReadsNothingBeyondIt) {
    OnePalette guarded;
    uint32_t* one_palette = guarded.entries;
    for (const auto& form : tessivar_test::all_kernel_forms()) {
        SCOPED_TRACE(form.name);
        Picture p(0, 1, 64, 32);
        p.f.fd.alarm_palettes = one_palette;
        for (uint32_t i = 0; i < p.n; ++i) p.set(i, static_cast<uint8_t>(i * 7), i % 6 < 2 ? 1 : 0);
        EXPECT_EQ(p.run(form.kernels), CE_OK);
        for (uint32_t i = 0; i < p.n; i += 2) {
            const uint32_t g1 = static_cast<uint8_t>(i * 7), g2 = static_cast<uint8_t>((i + 1) * 7);
            ASSERT_EQ(p.y(i), g1) << i;  // luma copy of both palettes is the index
            ASSERT_EQ(p.y(i + 1), g2) << i;
            ASSERT_EQ(p.u(i), i % 6 == 0 ? 10u : (g1 + g2) >> 1) << i;
        }
    }
}

// Style 1 (single-region and multi-region modes) with one region: alarm
// palette 1 is never read.
TEST(ColorizeAlarm, StyleOneWithOnePaletteReadsNothingBeyondIt) {
    OnePalette guarded;
    uint32_t* one_palette = guarded.entries;
    for (uint8_t mode : {1, 9}) {
        std::vector<uint8_t> ref;
        for (const auto& form : tessivar_test::all_kernel_forms()) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " form " << form.name);
            Picture p(1, mode, 64, 32);
            p.f.fd.alarm_palettes = one_palette;
            p.f.lo_gray[0] = 40;
            p.f.hi_gray[0] = 200;
            p.f.fd.upper_index = 230;
            for (uint32_t i = 0; i < p.n; ++i) p.set(i, static_cast<uint8_t>(i * 7), i % 6 < 2 ? 1 : 0);
            EXPECT_EQ(p.run(form.kernels), CE_OK);
            if (ref.empty()) {
                ref = p.yuv;  // the plain form
                EXPECT_EQ(p.y(0), 0);              // gray 0 clamped to the band's bottom
                EXPECT_EQ(p.y(2), 14);             // label 0: colour palette, luma copy
            }
            EXPECT_EQ(p.yuv, ref);
        }
    }
}

}  // namespace
