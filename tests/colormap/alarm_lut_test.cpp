// Alarm ranges of the raw-to-colour table, both styles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "alarm_engine.h"
#include "colormap/colormap.h"
#include "kernel_forms.h"

namespace {

using alarm_test::Engine;
using alarm_test::Frame;

// Checks which entries of a 16384-entry raw-to-colour table the alarm regions overwrite, and with
// what. Each test builds a Ranges, which owns an engine, a frame and a table filled with kBase,
// sets gray levels, thresholds and flags on them, and then calls run(). In the hand-worked tests
// an entry still equal to kBase was not written, while a value A(r, i) names the palette and entry
// it came from. The last test uses random inputs instead and compares whole tables between the
// plain form and the fast forms.
constexpr uint32_t kBase = 0xBA5E0000u;
// The region sits from bit 16 up and the entry below it, so A(2, 5) is 0xA0020005 and a wrong
// region and a wrong index show in different digits.
constexpr uint32_t A(uint32_t r, uint32_t i) { return 0xA0000000u + r * 0x10000u + i; }

struct Ranges {
    Engine e{32, 32, 32, 32};
    Frame f{1024, 1024, 3, 3};
    std::vector<uint32_t> lut = std::vector<uint32_t>(16384 + 4, kBase);  // 4 guard entries

    Ranges(uint8_t style, uint8_t mode) {
        e->alarm_style = style;
        e->alarm_mode = mode;
        // Above the thresholds of the small style 1 tests, so the cap does not act there; tests
        // about the cap set their own value.
        e->raw_max = 6000;
        std::memset(e->region_enable, 1, 256);
        f.fd.lower_index = 0;
        f.fd.upper_index = 255;
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t i = 0; i < 256; ++i) f.alarm_palettes[256 * r + i] = A(r, i);
    }
    void run() { tessivar::apply_alarm_ranges_ref(e.get(), &f.fd, lut.data()); }
    // Sees only a write to the four entries right after the table, 16384 .. 16387.
    bool guards_intact() const {
        for (size_t i = 16384; i < lut.size(); ++i)
            if (lut[i] != kBase) return false;
        return true;
    }
};

TEST(AlarmRanges, StyleZeroUsesAlarmPaletteZeroAtTheGrayLevelCappedAtRawMax) {
    Ranges t(0, 1);
    t.e->raw_max = 8050;
    // Raw 8000 and 8050 both have level 125, and level 126 starts at 8064, inside the range.
    // Entries 8064 .. 8100 thus tell one lookup capped at raw_max from a lookup at each raw value.
    for (uint32_t j = 0; j < 16384; ++j) t.f.gray_lut[j] = static_cast<uint8_t>(j / 64);
    t.f.lo_raw[0] = 8000;
    t.f.hi_raw[0] = 8100;
    t.run();
    EXPECT_EQ(t.lut[7999], kBase);
    EXPECT_EQ(t.lut[8000], A(0, 8000 / 64));
    EXPECT_EQ(t.lut[8050], A(0, 8050 / 64));
    for (uint32_t j = 8051; j <= 8100; ++j) ASSERT_EQ(t.lut[j], A(0, 8050 / 64));
    EXPECT_EQ(t.lut[8101], kBase);

    Ranges off(0, 1);
    off.e->region_enable[0] = 0;
    off.f.lo_raw[0] = 8000;
    off.f.hi_raw[0] = 8100;
    off.run();
    for (uint32_t j = 0; j < 16384; ++j) ASSERT_EQ(off.lut[j], kBase);
}

void linear_ramp(Frame& f) {
    // 64 at raw 3000 rising to 128 at raw 5000: 96 at 4000.
    for (uint32_t j = 3000; j <= 5000; ++j)
        f.gray_lut[j] = static_cast<uint8_t>(64 + (j - 3000) * 64 / 2000);
    for (uint32_t j = 5001; j < 16384; ++j) f.gray_lut[j] = 128;
}

// The expected entry is lower_index + (level - first) * span / d: first is the level at lo_raw, d
// the rise from there to the top level, and span is upper_index - lower_index. Here first = 64, d
// = 64 and span = 255. Both thresholds belong to the range.
TEST(AlarmRanges, StyleOneStretchesTheRegionOverTheBar) {
    Ranges t(1, 3);
    linear_ramp(t.f);
    t.f.lo_raw[0] = 3000;
    t.f.hi_raw[0] = 5000;
    t.run();
    EXPECT_EQ(t.lut[2999], kBase);
    EXPECT_EQ(t.lut[3000], A(0, 0));
    EXPECT_EQ(t.lut[4000], A(0, 127));  // 32 * 255 / 64 = 127.5 truncated
    EXPECT_EQ(t.lut[5000], A(0, 255));
    EXPECT_EQ(t.lut[5001], kBase);

    // raw_max 4000: the top gray level is taken there (d = 32).
    Ranges u(1, 3);
    linear_ramp(u.f);
    u.e->raw_max = 4000;
    u.f.lo_raw[0] = 3000;
    u.f.hi_raw[0] = 5000;
    u.run();
    // Raw values past 4000 repeat its entry. Their own levels would give 64 * 255 / 32 = 510 at
    // raw 5000, which is 254 modulo 256.
    for (uint32_t j = 4000; j <= 5000; ++j) ASSERT_EQ(u.lut[j], A(0, 255));
    EXPECT_EQ(u.lut[3500], A(0, (80 - 64) * 255 / 32));
}

TEST(AlarmRanges, StyleOneIndexTruncatesTowardZeroAndWrapsModulo256) {
    Ranges t(1, 7);
    t.f.lo_raw[0] = 1000;
    t.f.hi_raw[0] = 1002;
    t.f.gray_lut[1000] = 100;
    t.f.gray_lut[1001] = 90;   // below the region's first level
    t.f.gray_lut[1002] = 200;  // d = 100
    t.run();
    // Rounding down instead would give -26 and so entry 230.
    EXPECT_EQ(t.lut[1001], A(0, 231));  // -2550 / 100 = -25, taken modulo 256

    Ranges s(1, 7);
    s.f.fd.lower_index = 250;
    s.f.fd.upper_index = 255;  // span 5
    s.f.lo_raw[0] = 1000;
    s.f.hi_raw[0] = 1001;
    s.f.gray_lut[1000] = 0;
    s.f.gray_lut[1001] = 1;    // d = 1
    s.run();
    EXPECT_EQ(s.lut[1000], A(0, 250));
    EXPECT_EQ(s.lut[1001], A(0, 255));
}

TEST(AlarmRanges, MultiRegionTreatsCountedEnabledRegionsWithTheirOwnPalettes) {
    Ranges t(1, 9);
    for (uint32_t j = 0; j < 16384; ++j) t.f.gray_lut[j] = static_cast<uint8_t>(j / 64);
    // Region 0 is counted but disabled and region 2 is enabled but not counted, so region 1 alone
    // passes both conditions.
    t.e->region_count = 2;
    t.f.lo_raw = {100, 640, 1280};
    t.f.hi_raw = {200, 1279, 1500};
    // Assigning new contents to the vectors may move their storage, so the frame's pointers are
    // taken again afterwards.
    t.f.fd.region_lo_raw = t.f.lo_raw.data();
    t.f.fd.region_hi_raw = t.f.hi_raw.data();
    t.e->region_enable[0] = 0;
    t.run();
    EXPECT_EQ(t.lut[150], kBase);             // disabled
    EXPECT_EQ(t.lut[640], A(1, 0));           // c = 10, top = 19, d = 9
    EXPECT_EQ(t.lut[1279], A(1, 255));
    // Raw 960 has level 15, five above the first: 1275 / 9 = 141.67, cut to 141.
    EXPECT_EQ(t.lut[960], A(1, 5 * 255 / 9));
    EXPECT_EQ(t.lut[1280], kBase);            // region 2 is not counted
}

TEST(AlarmRanges, OtherStylesWriteNothingAndLargeThresholdsStayInTheTable) {
    Ranges t(2, 1);
    t.f.lo_raw[0] = 0;
    t.f.hi_raw[0] = 16383;
    t.run();
    for (uint32_t j = 0; j < 16384; ++j) ASSERT_EQ(t.lut[j], kBase);

    for (uint8_t style : {0, 1}) {
        Ranges u(style, 1);
        // Capping hi_raw at raw_max still leaves 30000 here, so the table's last index 16383 has
        // to bound the range as well.
        u.e->raw_max = 30000;
        u.f.gray_lut[16383] = 9;
        u.f.lo_raw[0] = 16000;
        u.f.hi_raw[0] = 40000;
        u.run();
        EXPECT_NE(u.lut[16383], kBase);
        EXPECT_TRUE(u.guards_intact()) << "style " << int(style);

        Ranges v(style, 1);
        v.f.lo_raw[0] = 20000;  // the whole range lies above the table
        v.f.hi_raw[0] = 30000;
        v.run();
        EXPECT_TRUE(v.guards_intact());
        EXPECT_EQ(v.lut[16383], kBase);
    }
}

}  // namespace

// Every fast form of the alarm ranges against the plain one: both styles,
// single- and multi-region modes, regions narrower and wider than 256 raw
// values, thresholds around raw_max and beyond the table, random gray
// levels and band (upper below lower included).
TEST(AlarmRangesForms, MatchPlainForm) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 60; ++trial) {
        // Style and mode together repeat every 4 trials and the ramp below every 3, so each of the
        // four pairs meets the ramp in 5 of the 60 trials.
        const uint8_t style = static_cast<uint8_t>(trial % 2);
        const uint8_t mode = trial % 4 < 2 ? 1 : 9;
        Ranges t(style, mode);
        t.e->raw_max = static_cast<uint16_t>(rng() % 17000);
        t.e->region_count = 3;
        for (uint32_t r = 0; r < 3; ++r) t.e->region_enable[r] = rng() % 4 != 0;
        for (auto& g : t.f.gray_lut) g = static_cast<uint8_t>(rng());
        if (trial % 3 == 0) {  // a ramp, as a gray stretch gives
            for (uint32_t j = 0; j < 16384; ++j) t.f.gray_lut[j] = static_cast<uint8_t>(j >> 6);
        }
        for (uint32_t r = 0; r < 3; ++r) {
            const uint32_t lo = rng() % 17000;
            const uint32_t width = rng() % 3 == 0 ? rng() % 100 : rng() % 6000;
            t.f.lo_raw[r] = static_cast<uint16_t>(lo);
            // lo stays below 17000 and the cap is 20000, so hi is never below lo, while both can
            // lie beyond the table.
            t.f.hi_raw[r] = static_cast<uint16_t>(lo + width > 20000 ? 20000 : lo + width);
        }
        t.f.fd.lower_index = static_cast<uint8_t>(rng());
        t.f.fd.upper_index = static_cast<uint8_t>(rng());
        for (auto& e : t.f.alarm_palettes) e = rng();
        const std::vector<uint32_t> before = t.lut;
        t.run();
        const std::vector<uint32_t> ref = t.lut;
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            // Regions overwrite only part of the table, so each form starts from the untouched
            // copy; entries left by an earlier run would hide a missing write.
            t.lut = before;
            tessivar::apply_alarm_ranges(form.kernels, t.e.get(), &t.f.fd, t.lut.data());
            ASSERT_EQ(ref, t.lut) << "trial " << trial << " form " << form.name;
        }
    }
}
