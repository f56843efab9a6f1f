// CE_ColorBarCalc_Process with the alarm on: the order of table edits, band
// layout, threshold rewriting and mask, and the refused cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "imaging/imaging.h"
#include "tessivar.h"

namespace {

using alarm_test::Engine;
using alarm_test::Frame;
using alarm_test::make_param;

// 32 x 32 frame of raw 1000..1099 rising along the diagonal:
// raw = 1000 + (x + y) * 99 / 62, gray_lut[x] = x / 64.
struct BarCalc {
    Engine e{32, 32, 32, 32};
    Frame f{1024, 1024, 1};
    CE_ColorParam p = make_param(0, 255, 1);

    explicit BarCalc(int32_t mode) {
        e.set_config(CE_KEY_ALARM_MODE, mode);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                f.raw_image[y * 32 + x] = static_cast<uint16_t>(1000 + (x + y) * 99 / 62);
        for (uint32_t x = 0; x < 16384; ++x) f.gray_lut[x] = static_cast<uint8_t>(x / 64);
        p.bar_raw_low = 0;
        p.bar_raw_high = 16383;
    }
    int32_t run() { return CE_ColorBarCalc_Process(e.get(), &p, &f.fd); }
};

TEST(AlarmBarCalc, BandFromTheHostFormMaskFromTheRewrittenForm) {
    BarCalc b(1);
    b.f.lo_raw[0] = 7;
    b.f.hi_raw[0] = 1050;  // gray 16
    b.f.gray_lut[1049] = 3;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.e->raw_min, 1000);
    EXPECT_EQ(b.e->raw_max, 1099);
    // Band from position 16 (the host's upper threshold) to the top.
    EXPECT_EQ(b.f.lo_gray[0], 16);
    EXPECT_EQ(b.f.hi_gray[0], 255);
    for (uint32_t k = 16; k < 256; ++k) ASSERT_EQ(b.f.gray_palette[k], tessivar::default_gray_palette[255]);
    EXPECT_EQ(b.f.gray_palette[15], tessivar::default_gray_palette[15]);
    EXPECT_EQ(b.f.fd.upper_index, 255);
    EXPECT_EQ(b.f.fd.lower_index, 0);
    // The pair is rewritten into 1050..16383 and the mask marks raw >= 1050
    // (levels 50..99 of the frame's 100 raw levels, after the 3 x 3 mean).
    EXPECT_EQ(b.f.lo_raw[0], 1050);
    EXPECT_EQ(b.f.hi_raw[0], 16383);
    EXPECT_EQ(b.f.region_map[31 * 32 + 31], 1);
    EXPECT_EQ(b.f.region_map[0], 0);
    // The table was edited at the thresholds before the band was read:
    // the entry below each threshold takes its gray level.
    EXPECT_EQ(b.f.gray_lut[1049], 16);
    EXPECT_EQ(b.f.gray_lut[6], 0);
}

TEST(AlarmBarCalc, RefusedModeAfterPaletteWithoutMask) {
    for (int32_t mode : {0, 10}) {
        BarCalc b(mode);
        b.f.hi_raw[0] = 1050;
        std::memset(b.f.gray_palette.data(), 0, 1024);
        EXPECT_EQ(b.run(), CE_ERR_MODE);
        for (uint32_t k = 0; k < 256; ++k)
            ASSERT_EQ(b.f.gray_palette[k], tessivar::default_gray_palette[k]);
        for (uint8_t v : b.f.region_map) ASSERT_EQ(v, 0xEE);
        EXPECT_EQ(b.f.hi_raw[0], 1050);  // not rewritten
        for (uint32_t k = 0; k < 256; ++k)
            ASSERT_EQ(b.e->bar_palette[k], tessivar::default_gray_palette[k]);
    }
}

TEST(AlarmBarCalc, StretchedBarSwitchesTableEditsOff) {
    BarCalc b(3);
    b.p.bar_mode = 2;
    b.p.bar_stretch = 2;  // not the gray stretch, but no edits either
    b.f.lo_raw[0] = 1020;
    b.f.hi_raw[0] = 1080;
    b.f.gray_lut[1019] = 0;
    const std::vector<uint8_t> before = b.f.gray_lut;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.f.gray_lut, before);
    // The band still comes from the unedited table: positions 15 and 16.
    EXPECT_EQ(b.f.gray_palette[14], tessivar::default_gray_palette[14]);
    EXPECT_EQ(b.f.gray_palette[15], tessivar::default_gray_palette[255]);
    EXPECT_EQ(b.f.gray_palette[16], tessivar::default_gray_palette[255]);
    EXPECT_EQ(b.f.gray_palette[17], tessivar::default_gray_palette[17]);
}

TEST(AlarmBarCalc, BottomIndexAboveTopIsRefusedWithoutBandOrMask) {
    BarCalc b(1);
    b.p.bar_lower = 200;
    b.p.bar_upper = 100;
    b.f.hi_raw[0] = 1050;
    b.f.fd.upper_index = 9;
    EXPECT_EQ(b.run(), CE_ERR_PARAM);
    EXPECT_EQ(b.f.fd.upper_index, 9);
    EXPECT_EQ(b.f.hi_raw[0], 1050);
    for (uint8_t v : b.f.region_map) ASSERT_EQ(v, 0xEE);
}

TEST(AlarmBarCalc, HostPairFedBackInModeOneGivesNoBand) {
    BarCalc b(1);
    b.p.bar_raw_high = 9000;
    b.f.hi_raw[0] = 1050;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.f.hi_raw[0], 16383);
    ASSERT_EQ(b.run(), CE_OK);  // the rewritten pair again: 16383 lies above the bar
    EXPECT_EQ(b.f.lo_gray[0], 0);
    EXPECT_EQ(b.f.hi_gray[0], 0);
}

// What a call leaves alone: with the alarm off everything but the gray
// palette; with a refused mode also the bar indices, band fields, region
// data and the host's thresholds (the table edits have been made).
TEST(AlarmBarCalc, AlarmOffAndRefusedModeKeepEarlierAlarmData) {
    struct Case {
        uint8_t alarm_enable;
        int32_t mode;
        int32_t rc;
    };
    const Case cases[] = {{0, 1, CE_OK}, {2, 9, CE_OK}, {1, 0, CE_ERR_MODE}, {1, 11, CE_ERR_MODE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alarm " << int(c.alarm_enable) << " mode " << c.mode);
        BarCalc b(c.mode);
        b.p.alarm_enable = c.alarm_enable;
        b.f.lo_raw[0] = 1020;
        b.f.hi_raw[0] = 1080;
        b.e->raw_min = 77;
        b.e->raw_max = 88;
        b.e->region_count = 5;
        b.f.fd.upper_index = 9;
        b.f.fd.lower_index = 8;
        b.f.fd.region_count = 7;
        std::memset(b.e->region_enable, 3, 256);
        b.f.gray_lut[1079] = 3;  // an upper threshold inside the range copies 16 here
        const std::vector<uint8_t> lut = b.f.gray_lut;
        EXPECT_EQ(b.run(), c.rc);
        for (uint32_t k = 0; k < 256; ++k)
            ASSERT_EQ(b.f.gray_palette[k], tessivar::default_gray_palette[k]);
        EXPECT_EQ(b.f.fd.upper_index, 9);
        EXPECT_EQ(b.f.fd.lower_index, 8);
        EXPECT_EQ(b.f.fd.region_count, 7);
        EXPECT_EQ(b.e->region_count, 5);
        EXPECT_EQ(b.f.lo_gray[0], 0xEE);
        EXPECT_EQ(b.f.hi_gray[0], 0xEE);
        EXPECT_EQ(b.f.lo_index[0], 0xEE);
        EXPECT_EQ(b.f.lo_raw[0], 1020);
        EXPECT_EQ(b.f.hi_raw[0], 1080);
        for (uint8_t v : b.f.region_map) ASSERT_EQ(v, 0xEE);
        EXPECT_EQ(b.e->region_enable[0], 3);
        if (c.alarm_enable == 1) {
            // The raw range was refreshed and the table edited before the refusal.
            EXPECT_EQ(b.e->raw_min, 1000);
            EXPECT_EQ(b.e->raw_max, 1099);
            EXPECT_EQ(b.f.gray_lut[1079], 16);
        } else {
            EXPECT_EQ(b.e->raw_min, 77);
            EXPECT_EQ(b.e->raw_max, 88);
            EXPECT_EQ(b.f.gray_lut, lut);
        }
    }
}

}  // namespace
