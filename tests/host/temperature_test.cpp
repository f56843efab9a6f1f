// Raw <-> temperature with the Planck calibration.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "tessivar_host/temperature.h"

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
