// Raw <-> temperature with the Planck calibration.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "tessivar_host/temperature.h"
#include "tessivar_host/measure.h"

using namespace tessivar_host;

TEST(Temperature, ReproducesTheSampleCalibrationTable) {
    Calibration c = fixtures::default_spec().cal;
    struct Case { double raw, celsius; };
    for (Case k : {Case{17917, 22.7}, Case{18899, 28.2}, Case{20218, 35.1}})
        EXPECT_NEAR(raw_to_celsius(c, k.raw), k.celsius, 0.1) << k.raw;
}

TEST(Temperature, InverseRoundTripsAndIsMonotonic) {
    Calibration c = fixtures::default_spec().cal;
    double prev = -1e9;
    for (double t = -20; t <= 120; t += 2.5) {
        double raw = celsius_to_raw(c, t);
        ASSERT_TRUE(std::isfinite(raw));
        EXPECT_GT(raw, prev);
        prev = raw;
        EXPECT_NEAR(raw_to_celsius(c, raw), t, 1e-9);
    }
    // At the reflected temperature the emissivity does not matter.
    Calibration e1 = c;
    e1.emissivity = 1.0;
    EXPECT_NEAR(celsius_to_raw(c, 20), celsius_to_raw(e1, 20), 1e-6);
    // Lower emissivity: a given signal means a hotter object above 20 C.
    EXPECT_GT(raw_to_celsius(c, 20000), raw_to_celsius(e1, 20000));
}

TEST(Temperature, OutOfDomainGivesNaNNotGarbage) {
    Calibration c = fixtures::default_spec().cal;
    EXPECT_TRUE(std::isnan(raw_to_celsius(c, 0)));  // at or below the Planck offset
    EXPECT_TRUE(std::isnan(celsius_to_raw(c, -300)));
    Calibration bad = c;
    bad.planck_r1 = 0;
    EXPECT_FALSE(bad.usable());
    EXPECT_TRUE(std::isnan(raw_to_celsius(bad, 18000)));
    bad = c;
    bad.emissivity = 0;
    EXPECT_FALSE(bad.usable());
}

// The area a pixel covers on the object, against values computed apart (in
// Python: (2 d tan(fov / 2) / width)^2); unknown or unusable distance or
// field of view gives 0.
TEST(PixelFootprint, FromDistanceAndFieldOfView) {
    struct Case {
        double distance, fov;
        uint32_t width;
        double want;
    } cases[] = {
        {1, 23.75, 640, 4.318025270251991e-07}, {10, 45, 320, 0.0006702065439601949},
        {2.5, 90, 160, 0.0009765624999999996},  {0, 23.75, 640, 0},
        {1, 0, 640, 0},                         {1, 180, 640, 0},
        {-1, 23.75, 640, 0},                    {std::nan(""), 23.75, 640, 0},
        {1, std::nan(""), 640, 0},              {1, 23.75, 0, 0},
    };
    for (const Case& c : cases) {
        Calibration cal;
        cal.object_distance = c.distance;
        cal.field_of_view = c.fov;
        EXPECT_NEAR(pixel_footprint_m2(cal, c.width), c.want, c.want * 1e-12) << c.distance << " m, " << c.fov << " deg";
    }
}
