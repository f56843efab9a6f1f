/*
 * Runs CE_PD_Process in its dew-point and interpolation modes, then with other mode values and
 * null arguments. The output starts as all 0xA5 bytes, so a test can tell which fields the call
 * wrote. Dew-point results are compared bit for bit with a local transcription that rounds to
 * float at fixed steps, since a tolerance would hide a moved cast. An all-double variant shows
 * that those roundings reach the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tessivar.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Straight transcription of the dew-point arithmetic, every cast spelled out.
float ClampRef(float h) {
    double w = (double)h;
    // The bound is the double 0.1. The float 0.1f widens to slightly more than that, so it passes
    // this test and comes back unchanged.
    if (w < 0.1) return (float)0.1;
    // NaN fails both comparisons, so without the explicit check it would be returned as is.
    if (w >= 100.0 || std::isnan(w)) return 100.0f;
    return h;
}

// Turns the temperature into a saturation pressure, scales it by the two humidities and inverts
// the pressure formula to get a temperature back. For 25, 60 and 100, es is about 3168.5, r about
// 1901.1 and g about 1.135, which gives about 16.7.
float DewRef(float temperature, float humidity, float target) {
    float ht = ClampRef(target);
    float hh = ClampRef(humidity);
    double t = (double)temperature;
    double x = 18.678 - t / 234.5;
    x = x * t;
    x = x / (t + 257.14);
    float es = (float)(exp(x) * 611.21);
    float r = es * hh;
    r = r / ht;
    // The quotient is taken in double, but the logarithm is rounded to float before it is squared,
    // so that rounding carries into both terms below.
    float g = (float)log((double)r / 611.21);
    double gd = (double)g;
    double d = (gd - 18.678) * (gd - 18.678);
    d = d * 234.5;
    d = d * 234.5;
    // 241197.32 is 4 * 257.14 * 234.5, from the discriminant once the formula for x is written as
    // a quadratic in t; the return line takes the smaller root.
    d = d - gd * 241197.32;
    return (float)(((18.678 - gd) * 234.5 - sqrt(d)) * 0.5);
}

// The same formula evaluated in double throughout, to show that the
// narrowings are observable.
float DewAllDouble(float temperature, float humidity, float target) {
    double ht = (double)ClampRef(target);
    double hh = (double)ClampRef(humidity);
    double t = (double)temperature;
    double x = (18.678 - t / 234.5) * t / (t + 257.14);
    double g = log(exp(x) * 611.21 * hh / ht / 611.21);
    double d = (g - 18.678) * (g - 18.678) * 234.5 * 234.5 - g * 241197.32;
    return (float)(((18.678 - g) * 234.5 - sqrt(d)) * 0.5);
}

CE_PDParam DewParam(float t, float h, float ht) {
    CE_PDParam p;
    std::memset(&p, 0, sizeof(p));
    p.mode = CE_PD_DEW_POINT;
    p.temperature = t;
    p.humidity = h;
    p.target_humidity = ht;
    return p;
}

CE_PDParam InterpParam(float end, float start, float percent) {
    CE_PDParam p;
    std::memset(&p, 0, sizeof(p));
    p.mode = CE_PD_INTERPOLATE;
    p.end_value = end;
    p.start_value = start;
    p.percent = percent;
    return p;
}

CE_PDOut FilledOut() {
    CE_PDOut o;
    std::memset(&o, 0xA5, sizeof(o));
    return o;
}

// Comparing bits tells 0.0 from -0.0 and lets identical NaN patterns match, neither of which == on
// floats does.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// Uses EXPECT_EQ because the fatal ASSERT macros need a function that returns void. If the call
// wrote nothing, the 0xA5 filling would come back as the value.
float Dew(float t, float h, float ht) {
    CE_PDParam p = DewParam(t, h, ht);
    CE_PDOut o = FilledOut();
    EXPECT_EQ(CE_PD_Process(&p, &o), CE_OK);
    return o.value;
}

TEST(DewPoint, KnownValues) {
    struct Case {
        float t, h, ht, expected, tol;
    } cases[] = {
        {25.0f, 60.0f, 100.0f, 16.7f, 0.05f},
        {0.0f, 50.0f, 100.0f, -9.2f, 0.05f},
        {25.0f, 60.0f, 50.0f, 28.1f, 0.05f},   // drier target: warmer
        {30.0f, 80.0f, 90.0f, 28.0f, 0.05f},   // wetter target: cooler
        {25.0f, 0.0f, 100.0f, -56.0f, 0.05f},  // humidity clamped to 0.1
        {25.0f, 100.0f, 100.0f, 25.0f, 1e-4f}, // equal humidities
        {-10.0f, 45.0f, 45.0f, -10.0f, 1e-4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " C, " << c.h << " %, target " << c.ht);
        EXPECT_NEAR(Dew(c.t, c.h, c.ht), c.expected, c.tol);
    }
}

TEST(DewPoint, ZeroCelsiusUsesSaturationPressureDirectly) {
    // At 0 C es is 611.21 and g = ln 0.5 (the float product/quotient is exact).
    const float g = (float)log((double)(611.21f * 50.0f / 100.0f) / 611.21);
    const double gd = g;
    double d = (gd - 18.678) * (gd - 18.678) * 234.5 * 234.5 - gd * 241197.32;
    EXPECT_EQ(Bits(Dew(0.0f, 50.0f, 100.0f)),
              Bits((float)(((18.678 - gd) * 234.5 - sqrt(d)) * 0.5)));
}

TEST(DewPoint, BitExactAgainstTranscription) {
    const float temps[] = {-40.0f, -12.5f, 0.0f, 0.3f, 17.25f, 25.0f, 36.6f, 60.0f};
    const float hums[] = {0.1f, 3.7f, 33.3f, 60.0f, 77.7f, 99.9f, 100.0f};
    const float targets[] = {0.5f, 50.0f, 85.0f, 100.0f};
    int differs_from_double = 0;
    for (float t : temps)
        for (float h : hums)
            for (float ht : targets) {
                SCOPED_TRACE(testing::Message() << t << " " << h << " " << ht);
                const float got = Dew(t, h, ht);
                EXPECT_EQ(Bits(got), Bits(DewRef(t, h, ht)));
                if (Bits(got) != Bits(DewAllDouble(t, h, ht))) ++differs_from_double;
            }
    // The float steps are visible in the result: an all-double evaluation
    // disagrees on a good share of these inputs.
    EXPECT_GT(differs_from_double, 0);
}

TEST(DewPoint, HumidityClamp) {
    // Below 0.1 acts as 0.1, 100 or more and NaN act as 100; each humidity
    // is clamped on its own.
    const float at_low = Dew(25.0f, 0.1f, 100.0f);
    EXPECT_EQ(Bits(Dew(25.0f, 0.0f, 100.0f)), Bits(at_low));
    EXPECT_EQ(Bits(Dew(25.0f, 0.05f, 100.0f)), Bits(at_low));
    EXPECT_EQ(Bits(Dew(25.0f, -20.0f, 100.0f)), Bits(at_low));

    const float at_full = Dew(25.0f, 100.0f, 60.0f);
    EXPECT_EQ(Bits(Dew(25.0f, 150.0f, 60.0f)), Bits(at_full));
    EXPECT_EQ(Bits(Dew(25.0f, kNaN, 60.0f)), Bits(at_full));

    const float target_full = Dew(25.0f, 60.0f, 100.0f);
    EXPECT_EQ(Bits(Dew(25.0f, 60.0f, 150.0f)), Bits(target_full));
    EXPECT_EQ(Bits(Dew(25.0f, 60.0f, kNaN)), Bits(target_full));
    EXPECT_EQ(Bits(Dew(25.0f, 60.0f, 0.0f)), Bits(Dew(25.0f, 60.0f, 0.1f)));

    // Just above the bound is not clamped.
    EXPECT_NE(Bits(Dew(25.0f, 0.11f, 100.0f)), Bits(at_low));
    EXPECT_NE(Bits(Dew(25.0f, 99.99f, 60.0f)), Bits(at_full));
}

TEST(DewPoint, NoRealSolutionGivesNaNButSucceeds) {
    // The humidity ratio of 1000 lifts g to about 11.57. The discriminant is then about 2,774,900
    // - 2,791,700, which is negative, so the square root yields NaN while the status stays CE_OK.
    CE_PDParam p = DewParam(88.0f, 100.0f, 0.1f);
    CE_PDOut o = FilledOut();
    EXPECT_EQ(CE_PD_Process(&p, &o), CE_OK);
    EXPECT_TRUE(std::isnan(o.value));
}

TEST(DewPoint, LeavesDirectionAndReservedBytes) {
    CE_PDParam p = DewParam(25.0f, 60.0f, 100.0f);
    CE_PDOut o = FilledOut();
    ASSERT_EQ(CE_PD_Process(&p, &o), CE_OK);
    EXPECT_EQ(o.direction, 0xA5);
    for (uint8_t b : o.reserved) EXPECT_EQ(b, 0xA5);
}

// Direction is 2 when the end value is above the start and 1 otherwise, equal values included. The
// expected results come out exact in float, as in (30 - 10) * 0.25 + 10 = 15, so plain equality is
// enough.
TEST(Interpolate, Cases) {
    struct Case {
        float end, start, percent;
        uint8_t direction;
        float value;
    } cases[] = {
        {30.0f, 10.0f, 25.0f, 2, 15.0f},
        {10.0f, 30.0f, 25.0f, 1, 25.0f},
        {30.0f, 10.0f, -5.0f, 2, 10.0f},   // below 0: start value
        {30.0f, 10.0f, 150.0f, 2, 30.0f},  // above 100: end value
        {30.0f, 10.0f, kNaN, 2, 30.0f},    // NaN: end value
        {30.0f, 10.0f, 100.0f, 2, 30.0f},
        {30.0f, 10.0f, 0.0f, 2, 10.0f},
        {7.0f, 7.0f, 40.0f, 1, 7.0f},      // equal values
        {-3.0f, -8.0f, 50.0f, 2, -5.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end << " " << c.start << " " << c.percent);
        CE_PDParam p = InterpParam(c.end, c.start, c.percent);
        CE_PDOut o = FilledOut();
        ASSERT_EQ(CE_PD_Process(&p, &o), CE_OK);
        EXPECT_EQ(o.direction, c.direction);
        EXPECT_EQ(o.value, c.value);
        for (uint8_t b : o.reserved) EXPECT_EQ(b, 0xA5);
    }
}

// An ordered comparison with NaN is false, so a NaN in either position must not report a rising
// direction; the value is left unchecked.
TEST(Interpolate, NaNValuesGiveDirectionOne) {
    CE_PDParam p = InterpParam(kNaN, 10.0f, 50.0f);
    CE_PDOut o = FilledOut();
    ASSERT_EQ(CE_PD_Process(&p, &o), CE_OK);
    EXPECT_EQ(o.direction, 1);
    p = InterpParam(10.0f, kNaN, 50.0f);
    ASSERT_EQ(CE_PD_Process(&p, &o), CE_OK);
    EXPECT_EQ(o.direction, 1);
}

TEST(Interpolate, DividesPercentByHundredInFloat) {
    // Transcription: ((end - start) * (p / 100)) + start, all float.
    int differs_from_scaling = 0;
    // The 1001 percentages run from 0 to 100, so the range limits do not come into play and each
    // result shows the rounding of the formula itself.
    for (int i = 0; i <= 1000; ++i) {
        const float pct = (float)i * 0.1f;
        const float end = 1234.567f, start = -89.125f;
        CE_PDParam p = InterpParam(end, start, pct);
        CE_PDOut o = FilledOut();
        ASSERT_EQ(CE_PD_Process(&p, &o), CE_OK);
        const float factor = pct / 100.0f;
        const float span = end - start;
        const float expected = (span * factor) + start;
        ASSERT_EQ(Bits(o.value), Bits(expected)) << pct;
        if (Bits(o.value) != Bits((span * (pct * 0.01f)) + start)) ++differs_from_scaling;
    }
    // A multiplication by 0.01 would round differently somewhere in the sweep.
    EXPECT_GT(differs_from_scaling, 0);
}

// A mode that selects neither calculation still counts as success: the status is CE_OK and the
// whole output, value included, keeps its filling.
TEST(PDProcess, OtherModesLeaveOutputUntouched) {
    for (uint8_t mode : {0, 3, 4, 255}) {
        CE_PDParam p = InterpParam(30.0f, 10.0f, 25.0f);
        p.mode = mode;
        CE_PDOut o = FilledOut();
        const CE_PDOut before = o;
        EXPECT_EQ(CE_PD_Process(&p, &o), CE_OK) << int(mode);
        EXPECT_EQ(std::memcmp(&o, &before, sizeof(o)), 0) << int(mode);
    }
}

// Both pointers are checked before any work, so a null parameter block leaves a valid output as it
// was.
TEST(PDProcess, NullArguments) {
    CE_PDParam p = InterpParam(30.0f, 10.0f, 25.0f);
    CE_PDOut o = FilledOut();
    const CE_PDOut before = o;
    EXPECT_EQ(CE_PD_Process(nullptr, &o), CE_ERR_PARAM);
    EXPECT_EQ(std::memcmp(&o, &before, sizeof(o)), 0);
    EXPECT_EQ(CE_PD_Process(&p, nullptr), CE_ERR_PARAM);
}

}  // namespace
