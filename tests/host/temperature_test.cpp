// Raw <-> temperature with the Planck calibration and a linear camera output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.h"
#include "tessivar_testing/sample.h"
#include "tessivar_host/temperature.h"
#include "tessivar_host/units.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/annotate.h"
#include "tessivar_host/render.h"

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
// A camera's linear output: kelvin = scale * raw + offset, both ways; the
// Planck constants and the radiometric parameters play no part.
TEST(Temperature, LinearCameraOutput) {
    struct Case {
        double scale, offset, raw, celsius;
    } cases[] = {
        {0.01, 0, 30000, 26.85},          // 0.01 K per count
        {1.0 / 64, 0, 19200, 26.85},      // 1/64 K per count
        {0.04, 100, 5000, 26.85},         // with an offset in kelvin
        {0.01, -100, 10000, -273.15 + 0}, // at absolute zero: no temperature
    };
    for (const Case& c : cases) {
        Calibration cal;
        cal.linear_scale = c.scale;
        cal.linear_offset = c.offset;
        cal.emissivity = 0.5;  // not used
        cal.object_distance = 10;
        ASSERT_TRUE(cal.usable());
        const double t = raw_to_celsius(cal, c.raw);
        if (c.celsius <= -273.15) {
            EXPECT_TRUE(std::isnan(t)) << c.raw;
            continue;
        }
        EXPECT_NEAR(t, c.celsius, 1e-9) << c.scale << " " << c.raw;
        EXPECT_NEAR(celsius_to_raw(cal, t), c.raw, 1e-6);
    }
    Calibration bad;
    bad.linear_scale = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(bad.usable());
}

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

TEST(Units, ConvertParseAndWriteOneWay) {
    struct Case { TemperatureUnit u; const char* name; double at_30c, diff_2c; const char* sign, *ascii, *diff; };
    for (const Case k : {Case{TemperatureUnit::celsius, "C", 30.0, 2.0, "30.0\u00B0C", "30.0C", "2.0\u00B0C"},
                         Case{TemperatureUnit::kelvin, "K", 303.15, 2.0, "303.1K", "303.1K", "2.0K"},
                         Case{TemperatureUnit::fahrenheit, "F", 86.0, 3.6, "86.0\u00B0F", "86.0F", "3.6\u00B0F"}}) {
        SCOPED_TRACE(k.name);
        EXPECT_STREQ(unit_symbol(k.u), k.name);
        EXPECT_EQ(parse_unit(k.name), k.u);
        const std::string lower(1, char(k.name[0] + 32));
        EXPECT_EQ(parse_unit(lower), k.u);
        EXPECT_DOUBLE_EQ(from_celsius(30.0, k.u), k.at_30c);
        EXPECT_NEAR(to_celsius(k.at_30c, k.u), 30.0, 1e-12);
        EXPECT_DOUBLE_EQ(difference_in(2.0, k.u), k.diff_2c);
        EXPECT_EQ(format_temperature(30.0, k.u), k.sign);
        EXPECT_EQ(format_temperature(30.0, k.u, 1, UnitStyle::ascii), k.ascii);
        EXPECT_EQ(format_difference(2.0, k.u), k.diff);
        // A temperature that is not there is never written as a number.
        EXPECT_EQ(format_temperature(NAN, k.u), "--");
    }
    EXPECT_EQ(format_temperature(22.749, TemperatureUnit::celsius, 2), "22.75\u00B0C");
    EXPECT_EQ(format_temperature(22.749, TemperatureUnit::fahrenheit, 2, UnitStyle::text), "72.95 F");
    for (const char* bad : {"", "c ", "celsius", "R", "CC", "\u00B0C"}) EXPECT_FALSE(parse_unit(bad)) << bad;
}

// The atmosphere model holds where the transmission of each half of the
// distance lies in (0, 1]. With X > 1 its zero has a closed form,
// sqrt(d/2) = ln((X - 1) / X) / (k2 - k1), k = alpha + beta sqrt(w): the
// limits found by the search must be it.
TEST(Temperature, AtmosphereModelRangeAtAndBeyondItsLimits) {
    Calibration c = tessivar_testing::sample_calibration();
    c.trans_x = 1.9, c.alpha1 = 0.006569, c.alpha2 = 0.01262, c.beta1 = -0.002276, c.beta2 = -0.00667;
    auto zero_at = [&](double rh, double t) {
        const double w = rh / 100 * std::exp(1.5587 + 0.06939 * t - 0.00027816 * t * t + 0.00000068455 * t * t * t);
        const double k1 = c.alpha1 + c.beta1 * std::sqrt(w), k2 = c.alpha2 + c.beta2 * std::sqrt(w);
        if (!(k2 < k1)) return std::numeric_limits<double>::infinity();
        const double s = std::log((c.trans_x - 1) / c.trans_x) / (k2 - k1);
        return 2 * s * s;
    };
    struct Case { double rh, t; double offset; bool holds; };  // distance: the limit + offset (or offset alone)
    for (const Case k : {Case{50, 20, -0.01, true}, Case{50, 20, +0.01, false}, Case{50, 20, 30000 - 24094.6, false},
                         Case{100, 60, -0.01, true}, Case{100, 60, +0.01, false}, Case{100, 0, +0.01, false},
                         Case{50, 0, -1e6, true}, Case{0, 20, 1e7, true}, Case{50, -40, 1e6, true}}) {
        const double limit = zero_at(k.rh, k.t);
        c.relative_humidity = k.rh, c.atmospheric_temp = k.t;
        c.object_distance = std::isfinite(limit) ? limit + k.offset : k.offset;
        SCOPED_TRACE(testing::Message() << k.rh << " % " << k.t << " C " << c.object_distance << " m");
        const AtmosphereRange r = atmosphere_range(c);
        EXPECT_EQ(r.holds, k.holds);
        EXPECT_EQ(atmosphere_fault_text(c).empty(), k.holds);
        if (!k.holds) {
            EXPECT_NEAR(r.distance_limit, limit, 2e-3);
            EXPECT_FALSE(r.transmission > 0) << r.transmission;
        } else if (std::isfinite(limit) && k.offset < 0) {
            EXPECT_NEAR(r.distance_limit, limit, 2e-3);
        } else {
            EXPECT_GT(r.distance_limit, c.object_distance);
        }
    }
    // The heron's camera at 30 km, as info used to print it.
    c.relative_humidity = 50, c.atmospheric_temp = 20, c.object_distance = 30000;
    EXPECT_NEAR(atmosphere_range(c).transmission, -0.1737, 1e-4);
    EXPECT_EQ(atmosphere_fault_text(c),
              "distance 30000 m is beyond the atmosphere model at 50 % humidity and 20 C (transmission -0.1737); "
              "it holds up to 24094 m there");
    // No atmosphere (distance 0) and a camera's linear output always hold.
    c.object_distance = 0;
    EXPECT_TRUE(atmosphere_range(c).holds);
    c.object_distance = 30000, c.linear_scale = 0.04, c.linear_offset = 0;
    EXPECT_TRUE(atmosphere_range(c).holds);
}

// Levels (spans, alarm thresholds) in any unit are held in degrees Celsius.
TEST(Units, LevelsTakeEveryUnit) {
    struct Case { const char* text; bool celsius; double value; };
    for (const Case k : {Case{"18000", false, 18000}, Case{"31.5C", true, 31.5}, Case{"-4c", true, -4},
                         Case{"304.65K", true, 31.5}, Case{"88.7F", true, 31.5}, Case{"-40f", true, -40}}) {
        SCOPED_TRACE(k.text);
        const Level l = parse_level(k.text);
        EXPECT_EQ(l.celsius, k.celsius);
        EXPECT_NEAR(l.value, k.value, 1e-9);
    }
    for (const char* bad : {"", "C", "31X", "-5", "31 C"}) EXPECT_THROW(parse_level(bad), SettingError) << bad;
}

// The plain legend's note: how many pixels have no temperature, where any has none.
TEST(Units, PlainLegendNoteCountsThePixelsWithoutATemperature) {
    const Calibration cal = tessivar_testing::sample_calibration();
    std::vector<uint16_t> px(64 * 40, 18000);
    EXPECT_EQ(plain_legend_note(px.data(), 64, 40, 64, cal), "");
    for (size_t i : {0u, 7u, 100u, 2000u, 2559u}) px[i] = 0;  // dead pixels
    EXPECT_EQ(plain_legend_note(px.data(), 64, 40, 64, cal), "NO TEMPERATURE: 5 PX (0.20%)");
    // Rows a stride apart: the padding is not counted.
    EXPECT_EQ(plain_legend_note(px.data(), 32, 40, 64, cal), "NO TEMPERATURE: 3 PX (0.23%)");
    EXPECT_EQ(plain_legend_note(px.data(), 64, 40, 64, std::nullopt), "");
}
