// Alarm counts decided by each pixel's own value: against a plain count of
// the pixels' temperatures over every 16-bit count, with part of the counts
// undefined, and the exact alarm picture painting exactly the pixels counted
// where the engine's mapped decision is a step off.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessivar_host/alarm_count.h"
#include "tessivar_host/render.h"
#include "tessivar_host/temperature.h"
#include "tessivar_testing/sample.h"

using namespace tessivar_host;

namespace {

// Every 16-bit count once, as a 256 x 256 frame.
std::vector<uint16_t> every_count() {
    std::vector<uint16_t> px(65536);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i);
    return px;
}

Calibration low_emissivity() {
    // A hot surrounding seen on a poor emitter: the lowest counts have no
    // temperature.
    Calibration c = tessivar_testing::sample_calibration();
    c.emissivity = 0.1;
    c.reflected_temp = 60;
    return c;
}

}  // namespace

TEST(AlarmCount, MatchesEachPixelsOwnTemperature) {
    struct Case {
        const char* what;
        Calibration cal;
        AlarmSpec::Kind kind;
        double a, b;
    } cases[] = {
        {"above 31 C", tessivar_testing::sample_calibration(), AlarmSpec::above, 31, 0},
        {"above 24 C", tessivar_testing::sample_calibration(), AlarmSpec::above, 24, 0},
        {"below 30 C", tessivar_testing::sample_calibration(), AlarmSpec::below, 30, 0},
        {"between 35 and 20 C", tessivar_testing::sample_calibration(), AlarmSpec::between, 35, 20},
        {"above 30.9894 C", tessivar_testing::sample_calibration(), AlarmSpec::above, 30.9894, 0},
        {"below 25 C, counts undefined", low_emissivity(), AlarmSpec::below, 25, 0},
        {"above -200 C, counts undefined", low_emissivity(), AlarmSpec::above, -200, 0},
        {"below -270 C", tessivar_testing::sample_calibration(), AlarmSpec::below, -270, 0},
    };
    const std::vector<uint16_t> px = every_count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawInterval iv = c.kind == AlarmSpec::between ? raw_interval_between(c.a, c.b, true, &c.cal)
                                                            : raw_interval_beyond(c.a, true, c.kind == AlarmSpec::above, &c.cal);
        std::vector<uint64_t> hist, counts;
        count_in_intervals(px.data(), 256, 256, 256, {iv}, &hist, &counts);
        uint64_t expect = 0, undefined = 0;
        for (uint16_t v : px) {
            const double t = raw_to_celsius(c.cal, v);
            if (!std::isfinite(t)) ++undefined;
            const bool in = c.kind == AlarmSpec::above   ? t >= c.a
                            : c.kind == AlarmSpec::below ? t <= c.a
                                                         : t >= std::min(c.a, c.b) && t <= std::max(c.a, c.b);
            expect += in;
        }
        EXPECT_EQ(counts.at(0), expect);
        if (c.cal.emissivity < 0.5) EXPECT_GT(undefined, 0u);  // the case reaches undefined counts
    }
}

TEST(AlarmCount, RawLevelsAndDefinedRange) {
    struct Case {
        double level;
        bool above;
        uint32_t low, high;
        bool empty;
    } cases[] = {
        {18000.5, true, 18001, 65535, false}, {18000, true, 18000, 65535, false}, {18000.5, false, 0, 18000, false},
        {-3, false, 0, 0, true},              {70000, true, 0, 0, true},          {-3, true, 0, 65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const RawInterval iv = raw_interval_beyond(c.level, false, c.above, nullptr);
        EXPECT_EQ(iv.empty(), c.empty);
        if (!c.empty) {
            EXPECT_EQ(iv.low, c.low);
            EXPECT_EQ(iv.high, c.high);
        }
    }
    const Calibration cal = low_emissivity();
    const RawInterval d = defined_raw_interval(cal);
    ASSERT_FALSE(d.empty());
    EXPECT_GT(d.low, 0u);
    EXPECT_FALSE(std::isfinite(raw_to_celsius(cal, d.low - 1)));
    EXPECT_TRUE(std::isfinite(raw_to_celsius(cal, d.low)));
    EXPECT_TRUE(std::isfinite(raw_to_celsius(cal, d.high)));
}

TEST(AlarmCount, ExactPictureShowsTheCountedPixels) {
    // A threshold between two counts that the 14-bit mapping (one bit
    // dropped) takes at the lower one's level: the engine paints counts
    // below it, the counts and the exact picture only those that meet it.
    const Calibration cal = tessivar_testing::sample_calibration();
    const double t = raw_to_celsius(cal, 19403.5);  // 19404 meets it, 19403 and 19402 do not
    StreamInfo info;
    info.name = "steps";
    info.width = 64;
    info.height = 64;
    info.calibration = cal;
    std::vector<uint16_t> px(64 * 64);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(19380 + (i / 64) % 48);  // rows 19380..19427
    info.raw_low = 0;  // a range that needs a bit dropped
    info.raw_high = 30000;
    uint64_t expect = 0;
    for (uint16_t v : px) expect += raw_to_celsius(cal, v) >= t;
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "engine");
        RenderSettings s;
        s.alarms.push_back({AlarmSpec::above, {t, true}, {}});
        s.alarm_exact = exact;
        s.raw_map = MapRequest::shift;
        Renderer r(info, s);
        FrameResult out;
        std::vector<uint8_t> lut;
        r.render(px.data(), &out, &lut);
        std::vector<uint64_t> hist, counts, painted;
        count_in_intervals(px.data(), 64, 64, 64, r.alarm_intervals(), &hist, &counts);
        EXPECT_EQ(counts.at(0), expect);
        count_painted(out.region_map, 64, 64, 1, 1, &painted);
        if (exact) EXPECT_EQ(painted.at(0), expect);
        else EXPECT_GT(painted.at(0), expect);  // 19402 and 19403 painted
    }
}
