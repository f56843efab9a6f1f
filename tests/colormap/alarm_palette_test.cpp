// Colour-bar palette with the alarm on: both styles, mode 4 and mode 9, the
// drawn and reported row counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "colormap/colormap.h"

namespace {

using alarm_test::Engine;
using alarm_test::entry;
using alarm_test::Frame;

// Checks how the alarm settings turn a gray colour-bar palette into the one that is drawn, and the
// two row numbers that come with it. An Assembly fills the gray, colour and alarm palettes with
// values that name their source, puts the gray entries into map_palette and stale ones behind
// them, and run() then assembles the bar in place. The tests set the band or regions, run, and
// read back which source each row took. Below, n is upper_index - lower_index, the length that the
// row numbers follow in most cases.
constexpr uint32_t kStale = 0x5EA1E000u;

// Gray palette with Y = 255 - i (so lookups through Y are seen), colour
// palette C(i), alarm palette r entry i = A(r, i).
constexpr uint32_t G(uint32_t i) { return entry(128, 255 - i, 128, 255 - i); }
constexpr uint32_t C(uint32_t i) { return 0xC0000000u + i; }
constexpr uint32_t A(uint32_t r, uint32_t i) { return 0xA0000000u + r * 0x10000u + i; }

struct Assembly {
    Engine e{32, 32, 32, 32};
    Frame f{1024, 1024, 4, 4};
    // Start values that no test expects, so an output that was not written fails the comparison.
    uint16_t last = 0xFFFF, reported = 0xFFFF;

    Assembly(uint8_t style, uint8_t mode, uint8_t lower, uint8_t upper) {
        e->alarm_style = style;
        e->alarm_mode = mode;
        f.fd.lower_index = lower;
        f.fd.upper_index = upper;
        for (uint32_t i = 0; i < 256; ++i) {
            f.gray_palette[i] = G(i);
            f.color_palette[i] = C(i);
            // Palettes lie one after another, 256 entries per region, so region r starts at 256 *
            // r.
            for (uint32_t r = 0; r < 4; ++r) f.alarm_palettes[256 * r + i] = A(r, i);
        }
        // map_palette as the driver's full gray copy leaves it, then stale
        // entries past it (the reserved block that follows) as a guard.
        for (uint32_t i = 0; i < 256; ++i) e->map_palette[i] = G(i);
        for (uint32_t i = 256; i < 512; ++i) e->map_palette[i] = kStale;
        std::memset(e->region_enable, 1, 256);
    }
    void run() { tessivar::assemble_alarm_palette(e.get(), &f.fd, &last, &reported); }
    uint32_t map(uint32_t i) const { return e->map_palette[i]; }
    bool guard_intact() const {
        for (uint32_t i = 256; i < 512; ++i)
            if (e->map_palette[i] != kStale) return false;
        return true;
    }
};

// Colour is taken by row number, C(i); a lookup through Y would give C(255 - i). The whole band
// gets the single colour A(0, 0), and both its ends are included.
TEST(AlarmPalette, StyleZeroPaintsTheBandWithTheFirstAlarmEntry) {
    Assembly a(0, 1, 0, 255);
    a.f.lo_gray[0] = 200;
    a.f.hi_gray[0] = 255;
    a.run();
    for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(a.map(i), C(i));
    for (uint32_t i = 200; i < 256; ++i) ASSERT_EQ(a.map(i), A(0, 0));
    EXPECT_EQ(a.last, 255);      // 256 rows drawn
    EXPECT_EQ(a.reported, 255);  // one fewer reported
    EXPECT_TRUE(a.guard_intact());
}

TEST(AlarmPalette, StyleZeroShortBarKeepsGrayTopAndHonoursTheFlag) {
    Assembly a(0, 3, 10, 100);  // n = 90
    a.f.lo_gray[0] = 50;
    a.f.hi_gray[0] = 60;
    a.e->region_enable[0] = 0;
    a.run();
    // Colour fills rows 0 .. n - 1 only, so row 90 is still gray although it is the last row
    // drawn.
    for (uint32_t i = 0; i < 90; ++i) ASSERT_EQ(a.map(i), C(i));
    EXPECT_EQ(a.map(90), G(90));
    EXPECT_EQ(a.map(91), G(91));
    EXPECT_EQ(a.last, 90);
    EXPECT_EQ(a.reported, 90);

    a.e->region_enable[0] = 1;
    // The same bar is assembled again over the first result, with only the flag changed: rows
    // beside the band must come out as before.
    a.run();
    EXPECT_EQ(a.map(49), C(49));
    for (uint32_t i = 50; i <= 60; ++i) ASSERT_EQ(a.map(i), A(0, 0));
    EXPECT_EQ(a.map(61), C(61));
}

// Neither the band 10 .. 20, whose region is enabled, nor the short index range counts in this
// mode: the rows stay gray and the numbers are those of a full bar.
TEST(AlarmPalette, StyleZeroModeFourDrawsTheGrayBarWhole) {
    Assembly a(0, 4, 0, 100);
    a.f.lo_gray[0] = 10;
    a.f.hi_gray[0] = 20;
    a.run();
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(a.map(i), G(i));
    EXPECT_EQ(a.last, 255);
    EXPECT_EQ(a.reported, 256);
}

TEST(AlarmPalette, StyleOneMultiRegionPaintsCountedEnabledRegions) {
    Assembly a(1, 9, 0, 200);
    a.e->region_count = 2;
    a.f.lo_index = {0, 30, 100, 0};
    a.f.hi_index = {20, 40, 120, 0};
    // The regions come from the index thresholds here, not from lo_gray and hi_gray, and the
    // pointers are renewed because the assignments may move the vectors' storage.
    a.f.fd.region_lo_index = a.f.lo_index.data();
    a.f.fd.region_hi_index = a.f.hi_index.data();
    a.e->region_enable[0] = 0;  // cleared by the mask: not painted
    a.run();
    for (uint32_t i = 0; i < 30; ++i) ASSERT_EQ(a.map(i), C(255 - i));  // via Y of the gray entry
    // Each region is painted in the first entry of its own palette, hence A(1, 0) and not A(0, 0).
    for (uint32_t i = 30; i <= 40; ++i) ASSERT_EQ(a.map(i), A(1, 0));
    for (uint32_t i = 100; i <= 120; ++i) ASSERT_EQ(a.map(i), C(255 - i));  // region 2 not counted
    EXPECT_EQ(a.map(200), G(200));
    EXPECT_EQ(a.last, 200);
    EXPECT_EQ(a.reported, 200);
}

TEST(AlarmPalette, StyleOneSingleRegionLooksTheBandUpInTheAlarmPalette) {
    Assembly a(1, 5, 0, 255);
    a.f.lo_gray[0] = 100;
    a.f.hi_gray[0] = 110;
    a.run();
    EXPECT_EQ(a.map(99), G(99));
    // Row 100 holds Y = 155 and so takes A(0, 155). Rows outside the band keep their gray entry
    // rather than a colour one.
    for (uint32_t i = 100; i <= 110; ++i) ASSERT_EQ(a.map(i), A(0, 255 - i));
    EXPECT_EQ(a.map(111), G(111));
    EXPECT_EQ(a.last, 255);
    EXPECT_EQ(a.reported, 255);

    // A new Assembly starts from gray entries, so the band painted above cannot be mistaken for a
    // result of this run.
    Assembly b(1, 5, 0, 255);
    b.f.lo_gray[0] = 100;
    b.f.hi_gray[0] = 110;
    b.e->region_enable[0] = 0;
    b.run();
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(b.map(i), G(i));
}

TEST(AlarmPalette, OtherStylesDrawOneEntryMoreStoppingAt255) {
    Assembly a(2, 1, 0, 100);
    a.run();
    EXPECT_EQ(a.last, 101);
    EXPECT_EQ(a.reported, 101);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(a.map(i), G(i));

    Assembly b(7, 1, 0, 255);
    b.run();
    // With n = 255 the last row stops at 255 while the reported number goes on to n + 1 = 256;
    // with n = 100 above both are 101.
    EXPECT_EQ(b.last, 255);
    EXPECT_EQ(b.reported, 256);
}

TEST(AlarmPalette, UpperBelowLowerStaysInsideThePalette) {
    for (uint8_t style : {0, 1, 2}) {
        // 100 - 200 = -100 becomes 65436 in 16 bits, far more than the 256 entries. Style 1 runs
        // in mode 9 to take the multi-region path.
        Assembly a(style, style == 1 ? 9 : 1, 200, 100);  // n wraps to 65436
        a.e->region_count = 1;
        // Both the gray and the index band span 0 .. 255, so whichever one the style reads reaches
        // the end of the palette.
        a.f.hi_index[0] = 255;
        a.f.hi_gray[0] = 255;
        a.f.lo_gray[0] = 0;
        a.f.lo_index[0] = 0;
        a.run();
        EXPECT_LE(a.last, 255);
        EXPECT_TRUE(a.guard_intact()) << "style " << int(style);
    }
}

}  // namespace
