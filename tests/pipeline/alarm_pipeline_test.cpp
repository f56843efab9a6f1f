// The isotherm alarm end to end: CE_ColorBarCalc_Process then
// CE_ColorMap_Process on small raw frames, one per alarm family, checked
// against hand-worked region maps, bars, alarm pixels and colour tables.
//
// The 32 x 32 raw frame: background 1200, a warm 8 x 8 block of 2400 at
// rows/columns 4..11 and a cold 8 x 8 block of 1000 at rows/columns 20..27.
// gray_lut[x] = x / 16 (background 75, warm 150, cold 62); the host's gray
// frame is that table applied to the raw frame. Raw range 1000..2400, range
// 1401, so the mask quantises with k = 255 * 65536 / 1401 = 11928:
// background 36, warm 254, cold 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "imaging/imaging.h"
#include "tessivar.h"

namespace {

using alarm_test::entry;
using alarm_test::make_param;

constexpr uint32_t kSrc = 32;
constexpr uint16_t kBack = 1200, kWarm = 2400, kCold = 1000;

// Colour palette and alarm palettes: the picture's luma (bits 7..0) is the
// index, the bar's luma (bits 23..16) its complement.
constexpr uint32_t C(uint32_t i) { return entry(i, 255 - i, 255 - i, i); }
constexpr uint32_t A(uint32_t r, uint32_t i) { return entry(40 + 60 * r, 255 - i, 200 - 50 * r, i); }

bool in_block(uint32_t y, uint32_t x, uint32_t first) {
    return y >= first && y < first + 8 && x >= first && x < first + 8;
}

struct Pipeline {
    alarm_test::Engine e;
    uint32_t dst;  // output is dst x dst
    alarm_test::Frame f;
    CE_ColorParam p = make_param(0, 255, 1);
    std::vector<uint8_t> yuv, bar;
    std::vector<uint32_t> color_lut;
    std::vector<uint8_t> host_gray;  // the host's gray frame at source size
    CE_ColorMapOut out{};

    Pipeline(int32_t mode, int32_t style, uint32_t regions = 1, uint32_t dst_size = kSrc)
        : e(kSrc, kSrc, static_cast<int32_t>(dst_size), static_cast<int32_t>(dst_size)),
          dst(dst_size),
          f(kSrc * kSrc, dst_size * dst_size, regions, 3),
          yuv(2 * dst_size * dst_size, 0xEE),
          bar(256 * 60, 0xEE),
          color_lut(16384, 0),
          host_gray(kSrc * kSrc) {
        e.set_config(CE_KEY_ALARM_MODE, mode);
        e.set_config(CE_KEY_ALARM_STYLE, style);
        p.region_total = static_cast<uint8_t>(regions);
        p.bar_raw_low = 1000;
        p.bar_raw_high = 4000;
        p.frame_width = kSrc;
        p.frame_height = kSrc;
        for (uint32_t x = 0; x < 16384; ++x) f.gray_lut[x] = static_cast<uint8_t>(x > 4095 ? 255 : x / 16);
        for (uint32_t y = 0; y < kSrc; ++y) {
            for (uint32_t x = 0; x < kSrc; ++x) {
                const uint16_t raw = in_block(y, x, 4) ? kWarm : in_block(y, x, 20) ? kCold : kBack;
                f.raw_image[y * kSrc + x] = raw;
                host_gray[y * kSrc + x] = static_cast<uint8_t>(raw / 16);
            }
        }
        f.fd.gray_image = host_gray.data();
        for (uint32_t i = 0; i < 256; ++i) {
            f.color_palette[i] = C(i);
            for (uint32_t r = 0; r < 3; ++r) f.alarm_palettes[256 * r + i] = A(r, i);
        }
        out.yuv_out = yuv.data();
        out.bar_image = bar.data();
        out.color_lut = color_lut.data();
    }

    void run() {
        ASSERT_EQ(CE_ColorBarCalc_Process(e.get(), &p, &f.fd), CE_OK);
        ASSERT_EQ(CE_ColorMap_Process(e.get(), &p, &f.fd, &out), CE_OK);
    }

    // Pixels carrying `label`, as (row, column) membership.
    std::vector<uint8_t> labels_of(uint8_t label) const {
        std::vector<uint8_t> m(dst * dst);
        for (uint32_t i = 0; i < dst * dst; ++i) m[i] = f.region_map[i] == label;
        return m;
    }
    uint8_t label(uint32_t y, uint32_t x) const { return f.region_map[y * dst + x]; }
    uint8_t y_at(uint32_t y, uint32_t x) const { return yuv[y * dst + x]; }
    uint8_t u_at(uint32_t y, uint32_t x) const { return yuv[dst * dst + y * dst + (x & ~1u)]; }
    uint8_t v_at(uint32_t y, uint32_t x) const { return yuv[dst * dst + y * dst + (x & ~1u) + 1]; }

    // Colour of bar entry i when `drawn` entries were drawn.
    void expect_bar_entry(uint32_t drawn, uint32_t i, uint32_t want_entry) const {
        const tessivar::Rgb c = tessivar::yuv_to_rgb(want_entry);
        const uint32_t row = drawn - 1 - i;
        for (uint32_t px = 0; px < 20; ++px) {
            const uint8_t* q = &bar[row * 60 + px * 3];
            ASSERT_EQ(q[0], c.r) << "bar entry " << i;
            ASSERT_EQ(q[1], c.g) << "bar entry " << i;
            ASSERT_EQ(q[2], c.b) << "bar entry " << i;
        }
    }
};

// The warm block without its outer ring: an edge pixel of the block
// averages 6 warm and 3 background levels, (6 * 254 + 3 * 36) / 9 = 181,
// just below the threshold's level 182.
std::vector<uint8_t> warm_core() {
    std::vector<uint8_t> m(kSrc * kSrc, 0);
    for (uint32_t y = 5; y <= 10; ++y)
        for (uint32_t x = 5; x <= 10; ++x) m[y * kSrc + x] = 1;
    return m;
}

TEST(AlarmPipeline, AboveThresholdSolidBandStyleZero) {
    Pipeline t(1, 0);
    t.f.lo_raw[0] = 0;
    t.f.hi_raw[0] = 2000;  // gray 125; mask level (1000 * 11928) >> 16 = 182
    t.run();

    EXPECT_EQ(t.f.lo_raw[0], 2000);
    EXPECT_EQ(t.f.hi_raw[0], 16383);
    EXPECT_EQ(t.labels_of(1), warm_core());

    // Bar: colour entries 0..124, the band 125..255 in the first alarm entry;
    // 256 rows drawn, 255 reported.
    EXPECT_EQ(t.f.lo_gray[0], 125);
    EXPECT_EQ(t.f.hi_gray[0], 255);
    EXPECT_EQ(t.out.bar_rows, 255u);
    t.expect_bar_entry(256, 0, C(0));
    t.expect_bar_entry(256, 124, C(124));
    t.expect_bar_entry(256, 125, A(0, 0));
    t.expect_bar_entry(256, 255, A(0, 0));

    // Picture: the warm core from alarm palette 0 at gray 150, the rest from
    // the colour palette (luma from bits 7..0).
    EXPECT_EQ(t.y_at(6, 6), 150);
    EXPECT_EQ(t.u_at(6, 6), 40);
    EXPECT_EQ(t.v_at(6, 6), 200);
    EXPECT_EQ(t.y_at(4, 4), 150);
    EXPECT_EQ(t.u_at(4, 4), 150);  // warm, but outside the core: colour palette
    EXPECT_EQ(t.y_at(0, 0), 75);
    EXPECT_EQ(t.u_at(0, 0), 75);
    EXPECT_EQ(t.v_at(0, 0), 180);

    // Colour table: base below the threshold (the entry below it was edited
    // to the threshold's gray level), alarm palette 0 from 2000 upward with
    // the gray level held at raw_max 2400 above it.
    EXPECT_EQ(t.f.gray_lut[1999], 125);
    EXPECT_EQ(t.color_lut[1500], C(93));
    EXPECT_EQ(t.color_lut[1999], C(125));
    EXPECT_EQ(t.color_lut[2000], A(0, 125));
    EXPECT_EQ(t.color_lut[2200], A(0, 137));
    EXPECT_EQ(t.color_lut[3000], A(0, 150));
    EXPECT_EQ(t.color_lut[16383], A(0, 150));
}

TEST(AlarmPipeline, BelowThresholdSolidBandStyleZero) {
    Pipeline t(2, 0);
    t.f.lo_raw[0] = 1100;  // gray 68; mask level (100 * 11928) >> 16 = 18
    t.f.hi_raw[0] = 0;
    t.run();

    EXPECT_EQ(t.f.lo_raw[0], 0);
    EXPECT_EQ(t.f.hi_raw[0], 1100);
    // The cold block without its four corners: an edge pixel averages 6 cold
    // and 3 background levels (12), a corner 4 and 5 (20 > 18).
    std::vector<uint8_t> want(kSrc * kSrc, 0);
    for (uint32_t y = 20; y < 28; ++y)
        for (uint32_t x = 20; x < 28; ++x)
            want[y * kSrc + x] = !((y == 20 || y == 27) && (x == 20 || x == 27));
    EXPECT_EQ(t.labels_of(1), want);

    EXPECT_EQ(t.f.lo_gray[0], 0);
    EXPECT_EQ(t.f.hi_gray[0], 68);
    EXPECT_EQ(t.out.bar_rows, 255u);
    t.expect_bar_entry(256, 0, A(0, 0));
    t.expect_bar_entry(256, 68, A(0, 0));
    t.expect_bar_entry(256, 69, C(69));
    t.expect_bar_entry(256, 254, C(254));
    t.expect_bar_entry(256, 255, tessivar::default_gray_palette[255]);  // entry n keeps its gray

    EXPECT_EQ(t.y_at(24, 24), 62);
    EXPECT_EQ(t.u_at(24, 24), 40);
    EXPECT_EQ(t.u_at(20, 20), 62);  // a corner: colour palette
    EXPECT_EQ(t.u_at(20, 22), 40);

    EXPECT_EQ(t.color_lut[0], A(0, 0));
    EXPECT_EQ(t.color_lut[500], A(0, 31));
    EXPECT_EQ(t.color_lut[1100], A(0, 68));
    EXPECT_EQ(t.color_lut[1101], C(68));
}

TEST(AlarmPipeline, BetweenThresholdsStretchedBandStyleOne) {
    Pipeline t(7, 1);
    t.f.lo_raw[0] = 1150;  // gray 71, mask level 27
    t.f.hi_raw[0] = 1300;  // gray 81, mask level 54
    t.run();

    EXPECT_EQ(t.f.lo_raw[0], 1150);
    EXPECT_EQ(t.f.hi_raw[0], 1300);
    // The background (36) is in alarm; the blocks are not, nor the pixels
    // whose mean takes in a warm pixel (1 warm, 8 background: 60) or three
    // cold ones (24); two cold ones (28) are in.
    EXPECT_EQ(t.label(0, 0), 1);
    EXPECT_EQ(t.label(15, 15), 1);
    EXPECT_EQ(t.label(7, 7), 0);
    EXPECT_EQ(t.label(3, 3), 0);
    EXPECT_EQ(t.label(24, 24), 0);
    EXPECT_EQ(t.label(19, 22), 0);
    EXPECT_EQ(t.label(19, 20), 1);  // (20,20) and (20,21): 2 cold
    EXPECT_EQ(t.label(19, 19), 1);

    // Stretched band 71..81: b = 11 / 256, entry 71 + i = gray entry
    // round(i * 256 / 11): 0, 23, 47, ..., 233. The bar paints it through
    // alarm palette 0 at the band entries' gray levels.
    EXPECT_EQ(t.f.lo_gray[0], 71);
    EXPECT_EQ(t.f.hi_gray[0], 81);
    EXPECT_EQ(t.f.gray_palette[71], tessivar::default_gray_palette[0]);
    EXPECT_EQ(t.f.gray_palette[72], tessivar::default_gray_palette[23]);
    EXPECT_EQ(t.f.gray_palette[73], tessivar::default_gray_palette[47]);
    EXPECT_EQ(t.f.gray_palette[81], tessivar::default_gray_palette[233]);
    EXPECT_EQ(t.out.bar_rows, 255u);
    t.expect_bar_entry(256, 70, tessivar::default_gray_palette[70]);
    t.expect_bar_entry(256, 71, A(0, 0));
    t.expect_bar_entry(256, 72, A(0, 23));
    t.expect_bar_entry(256, 81, A(0, 233));
    t.expect_bar_entry(256, 82, tessivar::default_gray_palette[82]);

    // Picture: background gray 75 in the band 71..81: (75 - 71) * 255 / 10.
    EXPECT_EQ(t.y_at(0, 0), 102);
    EXPECT_EQ(t.u_at(0, 0), 40);
    EXPECT_EQ(t.y_at(7, 7), 150);  // warm block: colour palette
    EXPECT_EQ(t.u_at(7, 7), 150);

    // Colour table: c = 71, top = 81, d = 10, span 255.
    EXPECT_EQ(t.color_lut[1149], C(71));
    EXPECT_EQ(t.color_lut[1150], A(0, 0));
    EXPECT_EQ(t.color_lut[1200], A(0, 102));
    EXPECT_EQ(t.color_lut[1300], A(0, 255));
    EXPECT_EQ(t.color_lut[1301], C(81));
}

TEST(AlarmPipeline, OneSidedPairAboveStretchedBandStyleZero) {
    Pipeline t(4, 0);
    t.f.lo_raw[0] = 0;  // the pair (0, t): above t
    t.f.hi_raw[0] = 2000;
    t.run();

    EXPECT_EQ(t.f.lo_raw[0], 2000);
    EXPECT_EQ(t.f.hi_raw[0], 16383);
    EXPECT_EQ(t.labels_of(1), warm_core());

    // Upper band 125..255 stretched: b = 131 / 256; entry 126 is gray 2,
    // entry 255 gray 254. Mode 4 with style 0 draws the gray bar whole and
    // reports 256 rows.
    EXPECT_EQ(t.f.lo_gray[0], 125);
    EXPECT_EQ(t.f.hi_gray[0], 255);
    EXPECT_EQ(t.out.bar_rows, 256u);
    t.expect_bar_entry(256, 124, tessivar::default_gray_palette[124]);
    t.expect_bar_entry(256, 125, tessivar::default_gray_palette[0]);
    t.expect_bar_entry(256, 126, tessivar::default_gray_palette[2]);
    t.expect_bar_entry(256, 255, tessivar::default_gray_palette[254]);

    EXPECT_EQ(t.y_at(6, 6), 150);
    EXPECT_EQ(t.u_at(6, 6), 40);
    EXPECT_EQ(t.u_at(0, 0), 75);

    EXPECT_EQ(t.color_lut[1999], C(125));
    EXPECT_EQ(t.color_lut[2000], A(0, 125));
    EXPECT_EQ(t.color_lut[8000], A(0, 150));

    // Fed back unchanged, the rewritten pair (2000, 16383) now means below
    // 2000: the side swaps.
    Pipeline u(4, 0);
    u.f.lo_raw[0] = 2000;
    u.f.hi_raw[0] = 16383;
    u.run();
    EXPECT_EQ(u.f.lo_raw[0], 0);
    EXPECT_EQ(u.f.hi_raw[0], 2000);
    EXPECT_EQ(u.f.lo_gray[0], 0);
    EXPECT_EQ(u.f.hi_gray[0], 125);
    EXPECT_EQ(u.label(0, 0), 1);
    EXPECT_EQ(u.label(24, 24), 1);
    EXPECT_EQ(u.label(7, 7), 0);
}

TEST(AlarmPipeline, MultiRegionEnlargedStyleOne) {
    // Output 64 x 64: mask and gray frame are enlarged by 2.
    Pipeline t(9, 1, 3, 64);
    t.f.lo_raw = {500, 2200, 900};
    t.f.hi_raw = {900, 3000, 1100};
    t.f.fd.region_lo_raw = t.f.lo_raw.data();
    t.f.fd.region_hi_raw = t.f.hi_raw.data();
    t.run();

    // Region 0 lies below the frame; regions 1 and 2 are clamped to it.
    EXPECT_EQ(t.f.lo_raw[0], 500);
    EXPECT_EQ(t.f.hi_raw[0], 900);
    EXPECT_EQ(t.f.lo_raw[1], 2200);
    EXPECT_EQ(t.f.hi_raw[1], 2400);
    EXPECT_EQ(t.f.lo_raw[2], 1000);
    EXPECT_EQ(t.f.hi_raw[2], 1100);
    EXPECT_EQ(t.f.fd.region_count, 2);
    EXPECT_EQ(t.f.lo_index[0], 0);
    EXPECT_EQ(t.f.hi_index[0], 0);
    EXPECT_EQ(t.f.lo_index[1], 218);  // 1200 * 255 / 1400
    EXPECT_EQ(t.f.hi_index[1], 255);
    EXPECT_EQ(t.f.lo_index[2], 0);
    EXPECT_EQ(t.f.hi_index[2], 18);   // 100 * 255 / 1400
    EXPECT_EQ(t.f.lo_gray[1], 137);
    EXPECT_EQ(t.f.hi_gray[1], 150);
    EXPECT_EQ(t.f.lo_gray[2], 62);
    EXPECT_EQ(t.f.hi_gray[2], 68);
    // The table edits at region 1's upper threshold above the frame: the
    // entry below raw_max takes the bar top.
    EXPECT_EQ(t.f.gray_lut[2399], 255);
    EXPECT_EQ(t.f.gray_lut[999], 0);

    // Mask at 64 x 64: the enlarged warm block is 254 on rows/columns 8..22
    // with a 145 edge; the 3 x 3 mean keeps level 218 only on 9..21.
    std::vector<uint8_t> warm(64 * 64, 0);
    for (uint32_t y = 9; y <= 21; ++y)
        for (uint32_t x = 9; x <= 21; ++x) warm[y * 64 + x] = 1;
    EXPECT_EQ(t.labels_of(2), warm);
    // The cold block (levels 0..18) with its interpolated edge of 18.
    EXPECT_EQ(t.label(47, 47), 3);
    EXPECT_EQ(t.label(39, 45), 3);  // (3 * 36 + 3 * 18 + 3 * 0) / 9 = 18
    EXPECT_EQ(t.label(38, 45), 0);
    EXPECT_EQ(t.labels_of(1), std::vector<uint8_t>(64 * 64, 0));  // region 0 disabled

    // Bar: colour entries, region 1 (counted and enabled) painted with the
    // first entry of alarm palette 1; region 2 is not counted and not painted.
    EXPECT_EQ(t.out.bar_rows, 255u);
    t.expect_bar_entry(256, 0, C(0));
    t.expect_bar_entry(256, 18, C(18));
    t.expect_bar_entry(256, 217, C(217));
    t.expect_bar_entry(256, 218, A(1, 0));
    t.expect_bar_entry(256, 255, A(1, 0));

    // Picture: region 1 spreads 137..150 over its palette, region 2 62..68.
    EXPECT_EQ(t.y_at(14, 14), 255);  // gray 150: (150 - 137) * 255 / 13
    EXPECT_EQ(t.u_at(14, 14), 100);  // alarm palette 1
    EXPECT_EQ(t.y_at(47, 47), 0);    // gray 62, alarm palette 2
    EXPECT_EQ(t.u_at(47, 47), 160);
    EXPECT_EQ(t.y_at(39, 44), 255);  // gray (75 + 62) / 2 = 68
    EXPECT_EQ(t.y_at(0, 0), 75);     // background: colour palette
    EXPECT_EQ(t.u_at(0, 0), 75);

    // Colour table: region 1 only, c = 137, top = 150, d = 13. Raw 2399 has
    // the edited gray 255: (255 - 137) * 255 / 13 = 2314, modulo 256 = 10.
    EXPECT_EQ(t.color_lut[2199], C(137));
    EXPECT_EQ(t.color_lut[2200], A(1, 0));
    EXPECT_EQ(t.color_lut[2300], A(1, 117));
    EXPECT_EQ(t.color_lut[2399], A(1, 10));
    EXPECT_EQ(t.color_lut[2400], A(1, 255));
    EXPECT_EQ(t.color_lut[2401], C(150));
    EXPECT_EQ(t.color_lut[1050], C(65));     // region 2 is not counted
    EXPECT_EQ(t.color_lut[999], C(62));      // edited to 0: repeats raw 998
}

// The colour map's alarm paths that end early or take unusual inputs.
TEST(AlarmColorMap, UnknownStyleDrawsTheLongerBarThenRefusesThePicture) {
    Pipeline t(1, 2);
    t.f.hi_raw[0] = 2000;
    ASSERT_EQ(CE_ColorBarCalc_Process(t.e.get(), &t.p, &t.f.fd), CE_OK);
    std::vector<uint32_t> lut_before = t.color_lut;
    EXPECT_EQ(CE_ColorMap_Process(t.e.get(), &t.p, &t.f.fd, &t.out), CE_ERR_MODE);
    EXPECT_EQ(t.out.bar_rows, 256u);  // n + 1 reported, drawing stops at entry 255
    t.expect_bar_entry(256, 0, tessivar::default_gray_palette[0]);
    t.expect_bar_entry(256, 200, tessivar::default_gray_palette[255]);  // the solid band
    for (uint8_t b : t.yuv) ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(t.color_lut, lut_before);
}

TEST(AlarmColorMap, NullPictureIsReportedAfterTheBar) {
    Pipeline t(1, 0);
    t.f.hi_raw[0] = 2000;
    ASSERT_EQ(CE_ColorBarCalc_Process(t.e.get(), &t.p, &t.f.fd), CE_OK);
    t.out.yuv_out = nullptr;
    EXPECT_EQ(CE_ColorMap_Process(t.e.get(), &t.p, &t.f.fd, &t.out), CE_ERR_NULL);
    EXPECT_EQ(t.out.bar_rows, 255u);
    t.expect_bar_entry(256, 125, A(0, 0));
    EXPECT_EQ(t.color_lut, std::vector<uint32_t>(16384, 0));  // the table is not built
}

TEST(AlarmColorMap, ValueSourceOnlyChangesTheHeadOfTheTable) {
    Pipeline gray(1, 0), value(1, 0);
    for (Pipeline* t : {&gray, &value}) t->f.hi_raw[0] = 2000;
    value.p.source = 1;
    value.p.value_span = 50;
    gray.run();
    value.run();
    EXPECT_EQ(value.yuv, gray.yuv);  // the alarm picture always comes from the gray frame
    EXPECT_EQ(value.out.bar_rows, gray.out.bar_rows);
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(value.color_lut[i], C(i));
    for (uint32_t i = 50; i < 16384; ++i) ASSERT_EQ(value.color_lut[i], gray.color_lut[i]);
}

TEST(AlarmColorMap, UpperIndexBelowLowerStaysInsideTheBarAndPalettes) {
    for (int32_t style : {0, 1}) {
        for (int32_t mode : {1, 9}) {
            Pipeline t(mode, style);
            t.f.hi_raw[0] = 2000;
            t.f.lo_raw[0] = 1100;
            ASSERT_EQ(CE_ColorBarCalc_Process(t.e.get(), &t.p, &t.f.fd), CE_OK);
            t.f.fd.upper_index = 100;
            t.f.fd.lower_index = 200;
            t.bar.assign(257 * 60, 0xEE);  // one guard row after the 256 the bar may use
            t.out.bar_image = t.bar.data();
            ASSERT_EQ(CE_ColorMap_Process(t.e.get(), &t.p, &t.f.fd, &t.out), CE_OK);
            EXPECT_LE(t.out.bar_rows, 256u);
            for (uint32_t i = 256 * 60; i < t.bar.size(); ++i) ASSERT_EQ(t.bar[i], 0xEE);
        }
    }
}

}  // namespace
