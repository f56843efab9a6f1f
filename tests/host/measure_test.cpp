// Temperature differences and the edges of the region helpers (the regions'
// pixels and statistics are checked against numpy in python/tests).
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/temperature.h"

using namespace tessivar_host;

namespace {

RawFrame frame() { return RawFrame{40, 34, fixtures::ramp(40, 34, 18000)}; }

}  // namespace

TEST(Measure, DeltaTIsTheChosenValuesDifference) {
    const Calibration cal = fixtures::default_spec().cal;
    const RawFrame f = frame();
    const Measurement box = measure(f, Region{5, 5, 10, 8}, &cal), spot = measure(f, Region{1, 1, 1, 1}, &cal);
    const Value d = delta_t(box, Statistic::max, spot, Statistic::mean);
    EXPECT_DOUBLE_EQ(d.raw, double(box.max) - spot.mean);
    EXPECT_DOUBLE_EQ(*d.celsius, *box.max_celsius - *spot.mean_celsius);
    EXPECT_GT(*d.celsius, 0);
    const Value m = delta_t(box, Statistic::min, box, Statistic::min);
    EXPECT_EQ(m.raw, 0);
    EXPECT_EQ(*m.celsius, 0);
    // Against the atmosphere: the raw side goes through the inverse chain.
    const Value a = delta_t(spot, Statistic::max, 20.0, cal);
    EXPECT_NEAR(*a.celsius, *spot.max_celsius - 20.0, 1e-12);
    EXPECT_NEAR(a.raw, spot.max - celsius_to_raw(cal, 20.0), 1e-9);
    // Without a calibration there is only the raw difference.
    const Measurement plain = measure(f, Region{5, 5, 10, 8}, nullptr);
    EXPECT_FALSE(delta_t(plain, Statistic::max, box, Statistic::min).celsius);
}

TEST(Measure, RegionHelpersRefuseWhatTheyCannotMeasure) {
    const RawFrame f = frame();
    EXPECT_THROW(measure_pixels(f, {}, nullptr), Error);
    EXPECT_THROW(measure_pixels(f, {40 * 34}, nullptr), Error);
    EXPECT_THROW(spot_area(0, 0, 256 + 1, 40, 34), Error);
    EXPECT_THROW(ellipse_pixels(Region{39, 0, 2, 1}, 40, 34), Error);
    EXPECT_THROW(polygon_pixels({{0, 0}, {41, 0}, {3, 3}}, 40, 34), Error);
    EXPECT_THROW(line_profile(f, 0, 0, 0, 34, nullptr), Error);
    // The corner's 255 x 255 average is the whole frame.
    const Region r = spot_area(0, 0, 255, 40, 34);
    EXPECT_EQ(r.width, 40u);
    EXPECT_EQ(r.height, 34u);
    // Every pixel once: the frame's own statistics.
    std::vector<uint32_t> all(40 * 34);
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    const Measurement a = measure_pixels(f, all, nullptr), b = measure_frame(f, nullptr);
    EXPECT_EQ(a.count, b.count);
    EXPECT_DOUBLE_EQ(a.mean, b.mean);
    EXPECT_DOUBLE_EQ(a.stddev, b.stddev);
    EXPECT_EQ(a.region.width, 40u);
    EXPECT_EQ(std::make_pair(a.max_x, a.max_y), std::make_pair(b.max_x, b.max_y));
}
