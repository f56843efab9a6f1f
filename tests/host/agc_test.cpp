// AGC: table properties for every mode, flat frames, percentiles, span and
// damping.
#include <gtest/gtest.h>

#include <random>

#include "tessivar_host/agc.h"

using namespace tessivar_host;

namespace {

// Both bounds are inclusive, and the fixed seed makes a run repeatable. The draws need not hit
// either bound, so a test that relies on the exact extremes must plant them.
std::vector<uint16_t> random_frame(size_t n, uint16_t lo, uint16_t hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint16_t> f(n);
    for (auto& v : f) v = uint16_t(d(rng));
    return f;
}

}  // namespace

TEST(Agc, EveryModeGivesANonDecreasingFullRangeTable) {
    auto frame = random_frame(5000, 3000, 9000, 1);
    // Plants both extremes, so the bars are certain to be 3000 and 9000.
    frame[10] = 3000;
    frame[20] = 9000;
    for (AgcMode m : {AgcMode::linear, AgcMode::heq, AgcMode::plateau}) {
        AgcOptions o;
        o.mode = m;
        Agc agc(o);
        std::vector<uint8_t> lut;
        agc.build(frame, lut);
        ASSERT_EQ(lut.size(), 16384u);
        for (size_t i = 1; i < lut.size(); ++i) ASSERT_LE(lut[i - 1], lut[i]) << int(m) << " at " << i;
        EXPECT_EQ(lut[2999], 0);
        EXPECT_EQ(lut[3000], 0);
        EXPECT_EQ(lut[9000], 255);
        EXPECT_EQ(lut[16383], 255);
        EXPECT_EQ(agc.bar_low(), 3000);
        EXPECT_EQ(agc.bar_high(), 9000);
    }
}

TEST(Agc, EqualisationSpreadsAConcentratedHistogram) {
    // 90 % of the pixels in a narrow band, 10 % spread widely.
    std::vector<uint16_t> f = random_frame(9000, 5000, 5100, 2);
    // Stretches the range to about 14000 values. A linear table then gives the 100-wide band about
    // 2 of 255 levels, while equalisation gives it about 90 % of them.
    auto wide = random_frame(1000, 1000, 15000, 3);
    f.insert(f.end(), wide.begin(), wide.end());
    std::vector<uint8_t> lin, heq, plat;
    AgcOptions o;
    Agc(o).build(f, lin);
    o.mode = AgcMode::heq;
    Agc(o).build(f, heq);
    o.mode = AgcMode::plateau;
    Agc(o).build(f, plat);
    auto levels_in_band = [](const std::vector<uint8_t>& t) { return int(t[5100]) - int(t[5000]); };
    EXPECT_LT(levels_in_band(lin), 5);
    EXPECT_GT(levels_in_band(heq), 200);
    // The plateau limits the band's share: between the two.
    EXPECT_GT(levels_in_band(plat), levels_in_band(lin));
    EXPECT_LT(levels_in_band(plat), levels_in_band(heq));
}

TEST(Agc, FlatFramesDoNotDivideByZero) {
    std::vector<uint16_t> flat(1000, 4321);
    for (AgcMode m : {AgcMode::linear, AgcMode::heq, AgcMode::plateau}) {
        AgcOptions o;
        o.mode = m;
        std::vector<uint8_t> lut;
        Agc(o).build(flat, lut);
        // With low equal to high there is no slope: the single value maps to the middle,
        // everything below it to 0 and everything above to 255.
        EXPECT_EQ(lut[4321], 128) << int(m);
        EXPECT_EQ(lut[4320], 0);
        EXPECT_EQ(lut[4322], 255);
    }
    AgcOptions s;
    s.mode = AgcMode::span;
    // The same rule holds for a fixed span of zero width, even though no pixel has the value 100.
    s.span_low = s.span_high = 100;
    std::vector<uint8_t> lut;
    Agc(s).build(flat, lut);
    EXPECT_EQ(lut[100], 128);
}

TEST(Agc, PercentileClipAndFixedSpan) {
    std::vector<uint16_t> f;
    for (int i = 0; i < 100; ++i) f.push_back(uint16_t(1000 + i * 10));  // 1000..1990
    AgcOptions o;
    o.clip_low = o.clip_high = 5;
    Agc clip(o);
    std::vector<uint8_t> lut;
    clip.build(f, lut);
    // In ascending order the 5th of the 100 values is 1040 and the 95th is 1940.
    EXPECT_EQ(clip.bar_low(), 1040);
    EXPECT_EQ(clip.bar_high(), 1940);
    EXPECT_EQ(lut[1040], 0);
    EXPECT_EQ(lut[1940], 255);
    AgcOptions s;
    s.mode = AgcMode::span;
    s.span_low = 0;
    s.span_high = 2550;
    Agc span(s);
    span.build(f, lut);
    // 1000 * 255 / 2550 = 100.
    EXPECT_EQ(lut[1000], 100);  // independent of the frame's own range
    EXPECT_EQ(lut[2550], 255);
    EXPECT_EQ(span.bar_low(), 0);
}

TEST(Agc, DampingBlendsWithThePreviousFrame) {
    AgcOptions o;
    o.damping = 0.5;
    // One object must serve both builds, since it carries the earlier result. The first build has
    // nothing to blend with and comes out undamped.
    Agc agc(o);
    std::vector<uint16_t> a = {0, 1000}, b = {0, 2000};
    std::vector<uint8_t> lut;
    agc.build(a, lut);
    EXPECT_EQ(lut[1000], 255);
    agc.build(b, lut);
    // Halfway between the old table (255) and the new one (127.5).
    EXPECT_EQ(lut[1000], 191);
    EXPECT_EQ(apply_lut(lut, {0, 1000}), (std::vector<uint8_t>{0, 191}));
}
