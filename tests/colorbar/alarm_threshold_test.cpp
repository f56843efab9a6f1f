// Raw-to-gray table edits at the alarm thresholds, and the rewriting of the
// single-region threshold pair per alarm mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "colorbar/colorbar.h"

namespace {

using alarm_test::make_param;

// A gray table with one guard byte on either side, so writes below entry 0
// or past entry 16383 are seen.
struct GuardedLut {
    std::vector<uint8_t> store = std::vector<uint8_t>(16386, 0);
    GuardedLut() { store.front() = store.back() = 0x5A; }
    uint8_t* lut() { return store.data() + 1; }
    bool guards_intact() const { return store.front() == 0x5A && store.back() == 0x5A; }
};

struct Edits {
    CE_Engine engine{};
    GuardedLut table;
    std::vector<uint16_t> lo_raw, hi_raw;
    CE_FrameData fd{};
    CE_ColorParam param;

    Edits(uint16_t raw_min, uint16_t raw_max, uint8_t lower, uint8_t upper,
          std::vector<uint16_t> lo, std::vector<uint16_t> hi)
        : lo_raw(std::move(lo)), hi_raw(std::move(hi)),
          param(make_param(lower, upper, static_cast<uint8_t>(lo_raw.size()))) {
        engine.raw_min = raw_min;
        engine.raw_max = raw_max;
        fd.gray_lut = table.lut();
        fd.region_lo_raw = lo_raw.data();
        fd.region_hi_raw = hi_raw.data();
    }
    uint8_t* lut() { return table.lut(); }
    void run() { tessivar::edit_threshold_entries(&engine, &param, &fd); }
};

TEST(ThresholdEdits, ThresholdsOutsideTheFrameTakeTheBarEnds) {
    Edits e(4000, 9000, 0, 255, {3000}, {10000});
    std::memset(e.lut(), 77, 16384);
    e.run();
    EXPECT_EQ(e.lut()[3000], 0);
    EXPECT_EQ(e.lut()[2999], 0);
    EXPECT_EQ(e.lut()[3999], 0);   // entry below raw_min (lower threshold below the frame)
    EXPECT_EQ(e.lut()[10000], 255);
    EXPECT_EQ(e.lut()[9999], 255);
    EXPECT_EQ(e.lut()[8999], 255); // entry below raw_max (upper threshold above the frame)
    EXPECT_EQ(e.lut()[3001], 77);
    EXPECT_EQ(e.lut()[4000], 77);
    EXPECT_EQ(e.lut()[9000], 77);
}

TEST(ThresholdEdits, LowerThresholdAboveFrameAndUpperBelowFrameDoNotTouchRangeEnds) {
    // The reverse pair: no edit at raw_min - 1 or raw_max - 1 (only the
    // lower threshold below the frame and the upper one above it do that).
    Edits e(4000, 9000, 10, 200, {9500}, {3500});
    std::memset(e.lut(), 77, 16384);
    e.run();
    EXPECT_EQ(e.lut()[9500], 200);
    EXPECT_EQ(e.lut()[9499], 200);
    EXPECT_EQ(e.lut()[3500], 11);  // lower + 1
    EXPECT_EQ(e.lut()[3499], 11);
    EXPECT_EQ(e.lut()[3999], 77);
    EXPECT_EQ(e.lut()[8999], 77);
}

TEST(ThresholdEdits, InsideTheRangeLowerCopiesOnlyIntoZeroUpperAlways) {
    Edits e(1000, 9000, 0, 255, {5000}, {6000});
    e.lut()[4999] = 0;
    e.lut()[5000] = 90;
    e.lut()[5999] = 11;
    e.lut()[6000] = 120;
    e.run();
    EXPECT_EQ(e.lut()[4999], 90);
    EXPECT_EQ(e.lut()[5999], 120);

    Edits f(1000, 9000, 0, 255, {5000}, {6000});
    f.lut()[4999] = 80;
    f.lut()[5000] = 90;
    f.run();
    EXPECT_EQ(f.lut()[4999], 80);
}

TEST(ThresholdEdits, UpperBelowFrameWrapsLowerPlusOne) {
    Edits e(4000, 9000, 255, 255, {5000}, {2000});
    e.lut()[2000] = 40;
    e.lut()[5000] = 1;
    e.run();
    EXPECT_EQ(e.lut()[2000], 0);  // 255 + 1 in 8 bits
    EXPECT_EQ(e.lut()[1999], 0);
}

TEST(ThresholdEdits, ZeroEntryOutsideTheRangeFallsToTheLastCase) {
    // Below the frame with a 0 entry: the first case does not apply, the
    // third does (copy into the entry below only when that is 0).
    Edits e(4000, 9000, 30, 200, {2000}, {9500});
    e.lut()[1999] = 5;
    e.lut()[9499] = 6;
    e.lut()[3999] = 7;
    e.lut()[8999] = 8;
    e.run();
    EXPECT_EQ(e.lut()[2000], 0);
    EXPECT_EQ(e.lut()[1999], 5);
    EXPECT_EQ(e.lut()[3999], 7);
    // Above the frame with a 0 entry: the upper threshold's last case copies.
    EXPECT_EQ(e.lut()[9500], 0);
    EXPECT_EQ(e.lut()[9499], 0);
    EXPECT_EQ(e.lut()[8999], 8);
}

TEST(ThresholdEdits, RegionsRunInOrderOnTheEditedTable) {
    // Region 1's lower threshold sits where region 0's upper one wrote.
    Edits e(1000, 9000, 0, 255, {3000, 4000}, {4001, 6000});
    e.lut()[4001] = 50;
    e.lut()[4000] = 20;
    e.lut()[3999] = 0;
    e.run();
    EXPECT_EQ(e.lut()[4000], 50);  // region 0's upper edit
    EXPECT_EQ(e.lut()[3999], 50);  // region 1's lower edit copies the edited entry
}

TEST(ThresholdEdits, ZeroThresholdsAndZeroRawMaxStayInsideTheTable) {
    {   // Lower threshold 0 below the frame: lut[0] and lut[raw_min - 1].
        Edits e(100, 9000, 12, 200, {0}, {5000});
        e.lut()[0] = 3;
        e.run();
        EXPECT_EQ(e.lut()[0], 12);
        EXPECT_EQ(e.lut()[99], 12);
        EXPECT_TRUE(e.table.guards_intact());
    }
    {   // Upper threshold 0 below the frame.
        Edits e(100, 9000, 12, 200, {0}, {0});
        e.lut()[0] = 3;
        e.run();
        EXPECT_EQ(e.lut()[0], 13);  // lower edit gives 12, the upper one then 12 + 1
        EXPECT_EQ(e.lut()[99], 12);
        EXPECT_TRUE(e.table.guards_intact());
    }
    {   // Thresholds 0 inside the frame (raw_min 0): nothing below to copy into.
        Edits e(0, 9000, 0, 255, {0}, {0});
        e.lut()[0] = 3;
        e.run();
        EXPECT_EQ(e.lut()[0], 3);
        EXPECT_TRUE(e.table.guards_intact());
    }
    {   // raw_max 0 with an upper threshold above it: lut[raw_max - 1] is left out.
        Edits e(0, 0, 0, 240, {0}, {50});
        e.lut()[50] = 9;
        e.run();
        EXPECT_EQ(e.lut()[50], 240);
        EXPECT_EQ(e.lut()[49], 240);
        EXPECT_TRUE(e.table.guards_intact());
    }
}

TEST(ThresholdEdits, ThresholdsAboveTheRawScaleActAsTheTopEntry) {
    Edits e(1000, 9000, 0, 250, {30000}, {20000});
    std::memset(e.lut(), 77, 16384);
    e.run();
    EXPECT_EQ(e.lut()[16383], 250);
    EXPECT_EQ(e.lut()[16382], 250);
    EXPECT_EQ(e.lut()[8999], 250);
    EXPECT_TRUE(e.table.guards_intact());
}

TEST(ThresholdEdits, RegionsPastTheFirst128AreIgnored) {
    std::vector<uint16_t> lo(130, 5000), hi(130, 5000);
    lo[129] = 3000;
    hi[129] = 3000;
    Edits e(4000, 9000, 0, 255, lo, hi);
    std::memset(e.lut(), 77, 16384);
    e.run();
    EXPECT_EQ(e.lut()[3000], 77);
    EXPECT_EQ(e.lut()[4999], 77);
}

struct RewriteCase {
    uint8_t mode;
    uint16_t lo, hi;
    uint16_t want_lo, want_hi;
};

TEST(TrackThresholds, RewritesEntryZeroIntoTheClosedRangeOfTheMode) {
    const RewriteCase cases[] = {
        {1, 7, 5000, 5000, 16383}, {5, 7, 5000, 5000, 16383},
        {2, 5000, 7, 0, 5000},     {6, 5000, 7, 0, 5000},     {8, 5000, 7, 0, 5000},
        {4, 0, 5000, 5000, 16383}, {4, 5000, 16383, 0, 5000}, {4, 3000, 6000, 3000, 6000},
        {4, 0, 16383, 16383, 16383},
        {3, 3000, 6000, 3000, 6000}, {7, 6000, 3000, 6000, 3000}, {9, 10, 20, 10, 20},
        {0, 10, 20, 10, 20},         {12, 10, 20, 10, 20},
    };
    for (const RewriteCase& c : cases) {
        CE_Engine engine{};
        engine.alarm_mode = c.mode;
        uint16_t lo[2] = {c.lo, 111};
        uint16_t hi[2] = {c.hi, 222};
        CE_FrameData fd{};
        fd.region_lo_raw = lo;
        fd.region_hi_raw = hi;
        tessivar::track_thresholds(&engine, &fd);
        EXPECT_EQ(lo[0], c.want_lo) << "mode " << int(c.mode) << " pair " << c.lo << "," << c.hi;
        EXPECT_EQ(hi[0], c.want_hi) << "mode " << int(c.mode) << " pair " << c.lo << "," << c.hi;
        EXPECT_EQ(lo[1], 111);
        EXPECT_EQ(hi[1], 222);
    }
}

TEST(TrackThresholds, ModeFourSwapsSidesWhenThePairIsFedBack) {
    CE_Engine engine{};
    engine.alarm_mode = 4;
    uint16_t lo = 0, hi = 5000;
    CE_FrameData fd{};
    fd.region_lo_raw = &lo;
    fd.region_hi_raw = &hi;
    tessivar::track_thresholds(&engine, &fd);
    EXPECT_EQ(lo, 5000);
    EXPECT_EQ(hi, 16383);
    tessivar::track_thresholds(&engine, &fd);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 5000);
}

}  // namespace
