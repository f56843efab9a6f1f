// Alarm band layout: solid and stretched bands of modes 1..8, the
// per-region data of mode 9, refused modes and bar indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "colorbar/colorbar.h"

namespace {

using alarm_test::make_param;

constexpr uint32_t S(uint32_t k) { return 0xA0000000u + k * 0x101u; }
constexpr uint32_t kGuard = 0xDEADBEEFu;

// Fixture of the band rules: lower 0, upper 255, bar raw 1000..9000,
// gray_lut[3000] = 64, gray_lut[5000] = 128, band_source[k] = S(k).
struct Band {
    CE_Engine engine{};
    std::vector<uint8_t> lut = std::vector<uint8_t>(16384, 0);
    std::vector<uint32_t> source = std::vector<uint32_t>(256);
    std::vector<uint32_t> palette = std::vector<uint32_t>(260, kGuard);  // 4 guard entries
    std::vector<uint16_t> lo_raw, hi_raw;
    std::vector<uint8_t> lo_index, hi_index, lo_gray, hi_gray;
    CE_FrameData fd{};
    CE_ColorParam param;

    explicit Band(uint8_t mode, uint32_t regions = 1, uint8_t lower = 0, uint8_t upper = 255)
        : lo_raw(regions, 0), hi_raw(regions, 0), lo_index(regions, 0xEE),
          hi_index(regions, 0xEE), lo_gray(regions, 0xEE), hi_gray(regions, 0xEE),
          param(make_param(lower, upper, static_cast<uint8_t>(regions))) {
        engine.alarm_mode = mode;
        param.bar_raw_low = 1000;
        param.bar_raw_high = 9000;
        for (uint32_t k = 0; k < 256; ++k) source[k] = S(k);
        lut[3000] = 64;
        lut[5000] = 128;
        fd.upper_index = 0x77;
        fd.lower_index = 0x77;
        fd.gray_lut = lut.data();
        fd.gray_palette = palette.data();
        fd.region_lo_raw = lo_raw.data();
        fd.region_hi_raw = hi_raw.data();
        fd.region_lo_index = lo_index.data();
        fd.region_hi_index = hi_index.data();
        fd.region_lo_gray = lo_gray.data();
        fd.region_hi_gray = hi_gray.data();
    }
    int32_t run() { return tessivar::layout_alarm_band(&engine, &param, &fd, source.data()); }
    bool guards_intact() const {
        for (size_t i = 256; i < palette.size(); ++i)
            if (palette[i] != kGuard) return false;
        return true;
    }
};

// Nearest bar entry for position i of a stretched band of count + 1 entries
// over a bar of diff + 1 entries, in exact integer arithmetic.
uint32_t stretched_entry(uint32_t i, uint32_t count, uint32_t diff) {
    return (2 * i * (diff + 1) + (count + 1)) / (2 * (count + 1));
}

enum Kind { kNone, kSolid, kStretched };

struct BandCase {
    const char* name;
    uint8_t mode;
    uint16_t lo, hi;
    Kind kind;
    uint32_t first, last;
};

TEST(AlarmBand, ModesOneToEightOnTheEdgeFixture) {
    const BandCase cases[] = {
        {"above solid", 1, 0, 5000, kSolid, 128, 255},
        {"above stretched", 5, 0, 5000, kStretched, 128, 255},
        {"above, threshold below bar", 1, 0, 200, kSolid, 0, 255},
        {"above stretched, threshold below bar", 5, 0, 200, kStretched, 0, 255},
        {"above, threshold 0", 1, 0, 0, kNone, 0, 0},
        {"above, threshold above bar", 1, 0, 9500, kNone, 0, 0},
        {"above, threshold at bar top", 5, 0, 9000, kStretched, 0, 255},
        {"below solid", 2, 3000, 0, kSolid, 0, 64},
        {"below stretched", 6, 3000, 0, kStretched, 0, 64},
        {"below, mode 8 as 6", 8, 3000, 0, kStretched, 0, 64},
        {"below, threshold below bar", 2, 500, 0, kNone, 0, 0},
        {"below, threshold above bar", 6, 9500, 0, kStretched, 0, 255},
        {"between solid", 3, 3000, 5000, kSolid, 64, 128},
        {"between stretched", 7, 3000, 5000, kStretched, 64, 128},
        {"between, lo above bar", 3, 9500, 9600, kNone, 0, 0},
        {"between, lo below bar", 3, 500, 5000, kSolid, 0, 128},
        {"between, hi below bar", 7, 3000, 500, kNone, 0, 0},
        {"between, hi above bar", 7, 3000, 9500, kStretched, 64, 255},
        {"one side (0, t): above", 4, 0, 5000, kStretched, 128, 255},
        {"one side (t, 16383): below", 4, 3000, 16383, kStretched, 0, 64},
        {"one side, both sides set", 4, 3000, 5000, kNone, 0, 0},
        {"one side, neither set", 4, 0, 0, kNone, 0, 0},
        // A lower threshold above the upper one: the count would wrap.
        {"between, lo above hi", 3, 5000, 3000, kNone, 0, 0},
        {"between stretched, lo above hi", 7, 5000, 3000, kNone, 0, 0},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Band b(c.mode);
        b.lo_raw[0] = c.lo;
        b.hi_raw[0] = c.hi;
        ASSERT_EQ(b.run(), CE_OK);
        EXPECT_EQ(b.lo_gray[0], c.kind == kNone ? 0u : c.first);
        EXPECT_EQ(b.hi_gray[0], c.kind == kNone ? 0u : c.last);
        EXPECT_EQ(b.fd.upper_index, 255);
        EXPECT_EQ(b.fd.lower_index, 0);
        // The host's thresholds are read, not rewritten, by the band layout.
        EXPECT_EQ(b.lo_raw[0], c.lo);
        EXPECT_EQ(b.hi_raw[0], c.hi);
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t want = S(k);
            if (c.kind != kNone && k >= c.first && k <= c.last) {
                want = c.kind == kSolid
                           ? S(255)
                           : S(stretched_entry(k - c.first, c.last - c.first, 255));
            }
            ASSERT_EQ(b.palette[k], want) << "entry " << k;
        }
        EXPECT_TRUE(b.guards_intact());
    }
}

TEST(AlarmBand, StretchedBandsMatchTheWorkedValues) {
    {
        Band b(5);
        b.hi_raw[0] = 5000;
        ASSERT_EQ(b.run(), CE_OK);
        for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(b.palette[128 + i], S(2 * i));
        EXPECT_EQ(b.palette[255], S(254));
    }
    {
        Band b(6);
        b.lo_raw[0] = 3000;
        ASSERT_EQ(b.run(), CE_OK);
        EXPECT_EQ(b.palette[0], S(0));
        EXPECT_EQ(b.palette[1], S(4));
        EXPECT_EQ(b.palette[2], S(8));
        EXPECT_EQ(b.palette[64], S(252));
        EXPECT_EQ(b.palette[65], S(65));
    }
    {   // Mode 5 with the threshold below the bar: b = 1, the palette is unchanged.
        Band b(5);
        b.hi_raw[0] = 200;
        ASSERT_EQ(b.run(), CE_OK);
        for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(b.palette[k], S(k));
    }
}

TEST(AlarmBand, FallingGrayTableLaysNoBandInBetweenModes) {
    Band b(7);
    b.lut[3000] = 128;
    b.lut[5000] = 64;
    b.lo_raw[0] = 3000;
    b.hi_raw[0] = 5000;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.lo_gray[0], 0);
    EXPECT_EQ(b.hi_gray[0], 0);
    for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(b.palette[k], S(k));
    EXPECT_TRUE(b.guards_intact());
}

TEST(AlarmBand, OneEntryBandAtTheBottomLooksLikeNoBandButIsLaid) {
    Band b(2);
    b.lo_raw[0] = 2000;  // gray 0: position 0
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.lo_gray[0], 0);
    EXPECT_EQ(b.hi_gray[0], 0);
    EXPECT_EQ(b.palette[0], S(255));
    EXPECT_EQ(b.palette[1], S(1));
}

TEST(AlarmBand, BarIndicesLimitPositionsAndTheCopy) {
    // lower 20, upper 220: diff 200; only entries 0..200 are written.
    Band b(1, 1, 20, 220);
    b.hi_raw[0] = 5000;  // gray 128: position 108
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.lo_gray[0], 108);
    EXPECT_EQ(b.hi_gray[0], 200);
    for (uint32_t k = 0; k < 108; ++k) ASSERT_EQ(b.palette[k], S(k));
    for (uint32_t k = 108; k <= 200; ++k) ASSERT_EQ(b.palette[k], S(200));
    for (uint32_t k = 201; k < 260; ++k) ASSERT_EQ(b.palette[k], kGuard);
    EXPECT_EQ(b.fd.upper_index, 220);
    EXPECT_EQ(b.fd.lower_index, 20);

    // Gray levels below lower count as position 0, above upper as diff.
    Band c(3, 1, 100, 120);
    c.lo_raw[0] = 3000;  // gray 64 -> position 0
    c.hi_raw[0] = 5000;  // gray 128 -> position 20
    ASSERT_EQ(c.run(), CE_OK);
    EXPECT_EQ(c.lo_gray[0], 0);
    EXPECT_EQ(c.hi_gray[0], 20);
}

TEST(AlarmBand, ThresholdAboveTheRawScaleReadsTheTopEntry) {
    Band b(1);
    b.param.bar_raw_high = 30000;
    b.lut[16383] = 200;
    b.hi_raw[0] = 20000;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.lo_gray[0], 200);
    EXPECT_EQ(b.hi_gray[0], 255);
}

TEST(AlarmBand, RefusedModesAndParameters) {
    for (uint8_t mode : {0, 10, 255}) {
        Band b(mode);
        b.hi_raw[0] = 5000;
        EXPECT_EQ(b.run(), CE_ERR_MODE);
        for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(b.palette[k], S(k));  // step 1 copy only
        EXPECT_EQ(b.fd.upper_index, 0x77);
        EXPECT_EQ(b.fd.lower_index, 0x77);
        EXPECT_EQ(b.lo_gray[0], 0xEE);
        EXPECT_EQ(b.hi_gray[0], 0xEE);
    }
    {
        Band b(1);
        EXPECT_EQ(tessivar::layout_alarm_band(nullptr, &b.param, &b.fd, b.source.data()),
                  CE_ERR_PARAM);
        EXPECT_EQ(tessivar::layout_alarm_band(&b.engine, nullptr, &b.fd, b.source.data()),
                  CE_ERR_PARAM);
        EXPECT_EQ(tessivar::layout_alarm_band(&b.engine, &b.param, nullptr, b.source.data()),
                  CE_ERR_PARAM);
        EXPECT_EQ(tessivar::layout_alarm_band(&b.engine, &b.param, &b.fd, nullptr),
                  CE_ERR_PARAM);
        EXPECT_EQ(b.palette[0], kGuard);
    }
    {   // Bottom index above the top one: refused before anything is written.
        Band b(1, 1, 200, 100);
        b.hi_raw[0] = 5000;
        EXPECT_EQ(b.run(), CE_ERR_PARAM);
        for (uint32_t k = 0; k < 260; ++k) ASSERT_EQ(b.palette[k], kGuard);
        EXPECT_EQ(b.fd.upper_index, 0x77);
    }
}

TEST(AlarmBand, MultiRegionIndicesGrayLevelsAndCount) {
    Band b(9, 3);
    b.engine.raw_min = 1000;
    b.engine.raw_max = 2000;
    for (uint32_t x = 0; x < 16384; ++x) b.lut[x] = static_cast<uint8_t>(x / 10);
    b.lo_raw = {100, 500, 1800};
    b.hi_raw = {200, 1500, 2500};
    b.fd.region_lo_raw = b.lo_raw.data();
    b.fd.region_hi_raw = b.hi_raw.data();
    ASSERT_EQ(b.run(), CE_OK);
    // Region 0 lies below the frame: indices 0, nothing else touched.
    EXPECT_EQ(b.lo_index[0], 0);
    EXPECT_EQ(b.hi_index[0], 0);
    EXPECT_EQ(b.lo_raw[0], 100);
    EXPECT_EQ(b.hi_raw[0], 200);
    EXPECT_EQ(b.lo_gray[0], 0xEE);
    EXPECT_EQ(b.hi_gray[0], 0xEE);
    // Region 1 is clamped to (1000, 1500): 500 * 255 / 1000 = 127.
    EXPECT_EQ(b.lo_raw[1], 1000);
    EXPECT_EQ(b.hi_raw[1], 1500);
    EXPECT_EQ(b.lo_index[1], 0);
    EXPECT_EQ(b.hi_index[1], 127);
    EXPECT_EQ(b.lo_gray[1], 100);
    EXPECT_EQ(b.hi_gray[1], 150);
    // Region 2 is clamped to (1800, 2000).
    EXPECT_EQ(b.lo_raw[2], 1800);
    EXPECT_EQ(b.hi_raw[2], 2000);
    EXPECT_EQ(b.lo_index[2], 204);
    EXPECT_EQ(b.hi_index[2], 255);
    EXPECT_EQ(b.lo_gray[2], 180);
    EXPECT_EQ(b.hi_gray[2], 200);
    EXPECT_EQ(b.engine.region_count, 2);
    EXPECT_EQ(b.fd.region_count, 2);
    // No band is laid in mode 9.
    for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(b.palette[k], S(k));
    EXPECT_EQ(b.fd.upper_index, 255);
    EXPECT_EQ(b.fd.lower_index, 0);
}

TEST(AlarmBand, MultiRegionFrameOfOneRawValueHasNoDivisionByZero) {
    Band b(9, 1);
    b.engine.raw_min = 1500;
    b.engine.raw_max = 1500;
    b.lut[1500] = 90;
    b.lo_raw[0] = 1000;
    b.hi_raw[0] = 2000;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.lo_raw[0], 1500);
    EXPECT_EQ(b.hi_raw[0], 1500);
    EXPECT_EQ(b.lo_index[0], 0);
    EXPECT_EQ(b.hi_index[0], 0);
    EXPECT_EQ(b.lo_gray[0], 90);
    EXPECT_EQ(b.hi_gray[0], 90);
    EXPECT_EQ(b.fd.region_count, 1);
}

TEST(AlarmBand, MultiRegionCountsAtMost128Regions) {
    Band b(9, 200);
    b.engine.raw_min = 1000;
    b.engine.raw_max = 2000;
    for (uint32_t i = 0; i < 200; ++i) {
        b.lo_raw[i] = 1000;
        b.hi_raw[i] = 2000;
    }
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.fd.region_count, 128);
    EXPECT_EQ(b.hi_index[127], 255);
    EXPECT_EQ(b.hi_index[128], 0xEE);  // past the engine's 128 level slots: untouched
    EXPECT_EQ(b.hi_raw[128], 2000);
}

// The stretched band's step b = (count + 1) / (diff + 1) is rounded to float
// and r = i / b + 0.5 is formed in float. On a bar of 256 entries b is exact;
// on other bars the float roundings decide entries that lie at exactly .5:
// - diff 200, count 25: b = 26/201 rounds up, 13 / b = 100.49999 (exactly
//   100.5 in real numbers), so entry 13 is S(100), not S(101);
// - diff 200, count 105: 53 / b rounds to 100.5 in float (a double quotient
//   stays below it), so entry 53 is S(101);
// - diff 2, count 1: 1 / b rounds to 1.5 in float (1.49999997 in double),
//   so entry 1 is S(2).
TEST(AlarmBand, StretchedBandStepAndIndexAreFloat) {
    struct Case {
        uint8_t upper;  // lower 0, diff = upper
        uint8_t start;  // band start position; count = diff - start
        uint32_t i, want;
    };
    const Case cases[] = {
        {200, 175, 13, 100}, {200, 175, 12, 93}, {200, 95, 53, 101}, {2, 1, 1, 2}, {2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "diff " << int(c.upper) << " start " << int(c.start)
                                        << " entry " << c.i);
        Band b(5, 1, 0, c.upper);
        b.lut[6000] = c.start;
        b.hi_raw[0] = 6000;
        ASSERT_EQ(b.run(), CE_OK);
        EXPECT_EQ(b.lo_gray[0], c.start);
        EXPECT_EQ(b.hi_gray[0], c.upper);
        EXPECT_EQ(b.palette[c.start + c.i], S(c.want));
        EXPECT_EQ(b.palette[c.start], S(0));
        EXPECT_EQ(b.palette[c.upper + 1], kGuard);
    }
}

// The rules' less common branches: a bar whose raw top lies below its raw
// bottom (a threshold can then be below the bottom and above the top at
// once) and a bar starting at raw 0.
TEST(AlarmBand, BranchesOfInvertedAndZeroBasedBars) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t rlo, rhi, lo, hi;
        bool band;
        uint32_t first, last;
    };
    const Case cases[] = {
        // lo below the bottom but above the top: the below band ends at diff.
        {"below, under bottom over top", 2, 9000, 1000, 5000, 0, true, 0, 255},
        {"between, end under bottom over top", 3, 9000, 1000, 500, 5000, true, 0, 255},
        // hi below the bottom and not 0: the above band starts at 0, before
        // the test against the top.
        {"above, under bottom over top", 1, 9000, 1000, 0, 5000, true, 0, 255},
        {"one side (0, t), inverted bar", 4, 9000, 1000, 0, 5000, true, 0, 255},
        // hi 0 on a bar starting at raw 0: position of raw 0.
        {"above, threshold 0, bar from 0", 1, 0, 9000, 0, 0, true, 0, 255},
        {"one side (0, 0), bar from 0: both sides set", 4, 0, 9000, 0, 0, false, 0, 0},
        // lo 0 on a bar starting at raw 0 is inside: position of raw 0.
        {"below, threshold 0, bar from 0", 2, 0, 9000, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band b(c.mode);
        b.param.bar_raw_low = c.rlo;
        b.param.bar_raw_high = c.rhi;
        b.lo_raw[0] = c.lo;
        b.hi_raw[0] = c.hi;
        ASSERT_EQ(b.run(), CE_OK);
        EXPECT_EQ(b.lo_gray[0], c.band ? c.first : 0u);
        EXPECT_EQ(b.hi_gray[0], c.band ? c.last : 0u);
        // Solid bands (modes 1 to 3): every band entry is the bar's top entry.
        if (c.mode <= 3) EXPECT_EQ(b.palette[c.first], S(255));
    }
}

}  // namespace
