// Three-segment gray stretch of the colour bar.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "colorbar/colorbar.h"
#include "engine/engine.h"
#include "pipe_engine.h"

using namespace pipe_test;

namespace {

struct Points {
    uint8_t lower, upper;
    uint16_t r0, r1, r2, r3;
};

class StretchGray : public ::testing::Test {
protected:
    Engine eng{32, 32, 32, 32};
    std::vector<uint8_t> lut = std::vector<uint8_t>(CE_RAW_LEVELS, 0);
    std::vector<uint32_t> palette = std::vector<uint32_t>(256, kMark32);

    void SetUp() override {
        // Leftovers of an earlier frame in every stretch buffer.
        for (uint8_t* b : {eng->stretch_out_low, eng->stretch_out_mid, eng->stretch_out_high,
                           eng->stretch_joined, eng->stretch_map})
            std::memset(b, 0xC3, 256);
    }

    void run(const Points& pt) {
        CE_ColorParam p = plain_param();
        p.bar_mode = 2;
        p.bar_stretch = 1;
        p.bar_lower = pt.lower;
        p.bar_upper = pt.upper;
        p.bar_raw_low = pt.r0;
        p.mid_raw_low = pt.r1;
        p.mid_raw_high = pt.r2;
        p.bar_raw_high = pt.r3;
        tessivar::stretch_gray(eng.get(), &p, lut.data(), palette.data());
    }

    std::vector<uint8_t> joined(size_t n) const {
        return std::vector<uint8_t>(eng->stretch_joined, eng->stretch_joined + n);
    }

    // The palette's gray levels, checking that every entry is a pure gray.
    std::vector<uint8_t> levels() const {
        std::vector<uint8_t> out(256);
        for (int k = 0; k < 256; ++k) {
            const uint8_t y = static_cast<uint8_t>(palette[k] >> 16);
            EXPECT_EQ(palette[k], gray(y)) << k;
            out[k] = y;
        }
        return out;
    }

    // Runs of equal values, as (value, length) pairs.
    static std::vector<std::pair<int, int>> runs(const std::vector<uint8_t>& v) {
        std::vector<std::pair<int, int>> r;
        for (uint8_t x : v) {
            if (!r.empty() && r.back().first == x)
                ++r.back().second;
            else
                r.push_back({x, 1});
        }
        return r;
    }

    static std::vector<uint8_t> default_levels() {
        std::vector<uint8_t> v(256);
        for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
        return v;
    }
};

}  // namespace

// lut[x] = x - 10 on 10..16: G1 = 3, G2 = 4. Lower copy {0, 1} by 1.5 ->
// {0, 0, 1}; middle {2, 3} by 1.0; upper {4, 5} by 1.5 -> {4, 4, 5}.
TEST_F(StretchGray, ThreeSegments) {
    for (int x = 10; x <= 16; ++x) lut[x] = static_cast<uint8_t>(x - 10);
    run({0, 7, 11, 13, 14, 16});
    EXPECT_EQ(joined(8), (std::vector<uint8_t>{0, 0, 1, 2, 3, 4, 4, 5}));
    const std::vector<std::pair<int, int>> want = {{0, 64}, {1, 32}, {2, 32},
                                                   {3, 32}, {4, 64}, {5, 32}};
    EXPECT_EQ(runs(levels()), want);
    EXPECT_EQ(palette[0], 0x80008000u);
    EXPECT_EQ(palette[255], 0x80058005u);
}

// R0 = R1: no lower segment, the bar below G1 repeats the middle's first entry.
TEST_F(StretchGray, WithoutLowerSegment) {
    for (int x = 10; x <= 16; ++x) lut[x] = static_cast<uint8_t>(x - 10);
    run({0, 7, 13, 13, 14, 16});
    EXPECT_EQ(joined(8), (std::vector<uint8_t>{2, 2, 2, 2, 3, 4, 4, 5}));
    const std::vector<std::pair<int, int>> want = {{2, 128}, {3, 32}, {4, 64}, {5, 32}};
    EXPECT_EQ(runs(levels()), want);
}

// A full bar (lower 0, upper 255) resamples by exactly 1.0: the palette is
// the joined bar itself. lut[x] = x / 4 gives the lower segment exactly.
TEST_F(StretchGray, FullBarCopiesTheJoinedBar) {
    for (int x = 0; x < 1024; ++x) lut[x] = static_cast<uint8_t>(x / 4);
    run({0, 255, 1, 401, 600, 1021});
    const std::vector<uint8_t> j = joined(256);
    EXPECT_EQ(levels(), j);
    // Lower segment: lut[0..399] by 0.25 samples every fourth entry.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(j[i], i) << i;
    EXPECT_EQ(std::vector<uint8_t>(eng->stretch_map, eng->stretch_map + 256), j);
}

// Whatever the table holds, every entry is a pure gray.
TEST_F(StretchGray, ResultIsAlwaysGray) {
    for (size_t x = 0; x < lut.size(); ++x) lut[x] = static_cast<uint8_t>((x * 37) ^ (x >> 3));
    lut[300] = 20;
    lut[700] = 200;
    run({10, 250, 100, 300, 700, 1000});
    levels();  // checks U = V = 128 and both luma bytes equal
}

// Raw points out of order or off the table, or a bar with lower above
// upper: no stretch, the plain gray ramp.
TEST_F(StretchGray, PointsOutsideTheDomainGiveTheDefaultRamp) {
    for (size_t x = 0; x < lut.size(); ++x) lut[x] = static_cast<uint8_t>(x / 64);
    const Points cases[] = {
        {0, 255, 0, 100, 200, 300},      // R0 = 0: copy would start at -1
        {0, 255, 150, 100, 200, 300},    // R1 < R0
        {0, 255, 10, 200, 100, 300},     // R2 < R1: empty middle
        {0, 255, 10, 100, 200, 150},     // R3 < R2
        {0, 255, 10, 100, 200, 16384},   // R3 off the table
        {0, 255, 10, 100, 16384, 16384}, // R2 off the table
        {0, 255, 10, 65535, 65535, 65535},
        {200, 100, 10, 100, 200, 300},   // lower above upper
        {1, 0, 10, 100, 200, 300},       // bar length would wrap to 0
    };
    for (const Points& pt : cases) {
        palette.assign(256, kMark32);
        run(pt);
        EXPECT_EQ(levels(), default_levels())
            << int(pt.lower) << " " << int(pt.upper) << " " << pt.r0 << " " << pt.r1 << " "
            << pt.r2 << " " << pt.r3;
    }
}

// The last supported raw point is 16383: the upper copy then ends at the
// table's last entry.
TEST_F(StretchGray, TopOfTheRawScaleIsSupported) {
    for (size_t x = 0; x < lut.size(); ++x) lut[x] = static_cast<uint8_t>(x / 64);
    run({0, 255, 1, 6400, 9600, 16383});  // G1 = 100, G2 = 150
    const std::vector<uint8_t> v = levels();
    EXPECT_NE(v, default_levels());
    EXPECT_EQ(v[0], 0);     // lut[0]
    EXPECT_EQ(v[100], 99);  // the middle copy starts at lut[6399]
    EXPECT_EQ(v[151], 150); // the upper copy starts at lut[9600]
}

// Gray levels that leave parts of the bar to no segment (here G2 below upper
// with R2 = R3, so no upper segment): those entries read as 0, not as what
// an earlier frame left in the buffers.
TEST_F(StretchGray, BarEntriesNoSegmentWritesAreZero) {
    for (int x = 10; x <= 16; ++x) lut[x] = static_cast<uint8_t>(x - 10);
    run({0, 7, 11, 13, 14, 14});  // G2 = 4, upper 7, no upper segment
    EXPECT_EQ(joined(8), (std::vector<uint8_t>{0, 0, 1, 2, 3, 0, 0, 0}));
    // Middle levels that decrease (G1 > G2 + 1): the middle resampling has a
    // negative length and writes nothing; the bar is lower then upper part.
    lut.assign(lut.size(), 0);
    for (int x = 0; x <= 20; ++x) lut[x] = static_cast<uint8_t>(x);
    lut[10] = 5;  // G1
    lut[12] = 2;  // G2
    run({0, 7, 5, 10, 12, 15});
    // lower: lut[4..8] = {4..8} by 5/5 -> {4, 5, 6, 7, 8}; upper: lut[12..14]
    // = {2, 13, 14} by 5/3 -> {2, 8, 13, 13, 14}; join: i < 5 from lower,
    // the others (i > G2 = 2) from upper at i - 3.
    EXPECT_EQ(joined(8), (std::vector<uint8_t>{4, 5, 6, 7, 8, 13, 13, 14}));
}
