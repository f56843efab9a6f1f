// What the tool says around its temperatures on the heron: alarm counts that
// match the exported temperatures, pixels without a temperature counted and
// left out of the statistics (never a raw count among temperatures), and a
// run where no pixel has a temperature failing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "tool_fixture.h"

TEST_F(Tool, AlarmCountsMatchTheExportedTemperatures) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    ASSERT_EQ(run("render '" + data("ir_2412.jpg") + "' --temperatures '" + dir_ + "/t.csv'").code, 0);
    const std::vector<double> t = csv_values(slurp(dir_ + "/t.csv"));
    ASSERT_EQ(t.size(), 640u * 480u);
    struct Case {
        const char* rule;
        double level;
        bool above;
    } cases[] = {{"above:31C", 31, true}, {"above:30C", 30, true}, {"above:24C", 24, true}, {"below:24C", 24, false},
                 {"above:35C", 35, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The CSV's rounding leaves values within half a thousandth open.
        uint64_t sure = 0, open = 0;
        for (double v : t) {
            if (std::fabs(v - c.level) <= 0.0005) ++open;
            else sure += c.above ? v > c.level : v < c.level;
        }
        for (const char* exact : {"", " --alarm-exact"}) {
            Outcome r = run("render '" + data("ir_2412.jpg") + "' -o '" + dir_ + "/a.png' --json --alarm " + c.rule + exact);
            ASSERT_EQ(r.code, 0) << r.err;
            const nlohmann::json a = nlohmann::json::parse(r.out)["frames"][0]["alarms"][0];
            const uint64_t px = a["pixels"].get<uint64_t>();
            EXPECT_GE(px, sure);
            EXPECT_LE(px, sure + open);
            // Six significant digits.
            EXPECT_NEAR(a["share"].get<double>(), double(px) / (640 * 480), double(px) / (640 * 480) * 5e-6);
            // The exact picture paints exactly the pixels counted.
            if (*exact) EXPECT_EQ(a["painted_pixels"].get<uint64_t>(), px);
        }
    }
}

TEST_F(Tool, PixelsWithoutATemperatureAreCountedAndLeftOut) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "'";
    // Part of the frame undefined (a poor emitter in warm surroundings).
    Outcome r = run("render " + jpg + " -o '" + dir_ + "/p.png' --emissivity 0.1 --reflected 30 --box 0,0,200,100 --json");
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json f = nlohmann::json::parse(r.out)["frames"][0];
    const uint64_t undefined = f["undefined_pixels"].get<uint64_t>();
    EXPECT_GT(undefined, 0u);
    EXPECT_LT(undefined, 640u * 480u / 10);
    EXPECT_NEAR(f["undefined_share"].get<double>(), double(undefined) / (640 * 480), 5e-6 * double(undefined) / (640 * 480));
    for (const char* key : {"hot", "cold", "mean"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(f[key]["celsius"].is_number());
    }
    const nlohmann::json box = f["boxes"][0];
    EXPECT_GT(box["undefined_pixels"].get<uint64_t>(), 0u);
    for (const char* key : {"min", "max", "mean"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(box[key]["celsius"].is_number());
    }
    // The text says so; the bar's labels carry no raw count among degrees.
    r = run("render " + jpg + " -o '" + dir_ + "/p.png' --emissivity 0.1 --reflected 30 --box 0,0,200,100");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("without a temperature, left out"), std::string::npos) << r.out;
    // The span follows the pixels that have a temperature, so every label is one.
    const size_t bar = r.out.find("colour bar: ");
    ASSERT_NE(bar, std::string::npos) << r.out;
    const std::string bar_line = r.out.substr(bar, r.out.find('\n', bar) - bar);
    EXPECT_EQ(bar_line.find("no temperature"), std::string::npos) << bar_line;
    EXPECT_NE(bar_line.find("C (bottom)"), std::string::npos) << bar_line;

    // No pixel has a temperature: every way of asking for temperatures fails
    // and writes nothing.
    for (const std::string ask : {std::string(" --temperatures '") + dir_ + "/n.csv'", std::string(" --spot 320,240"),
                                  std::string(" --legend report"), std::string(" --box 0,0,10,10")}) {
        SCOPED_TRACE(ask);
        r = run("render " + jpg + " -o '" + dir_ + "/n.png' --reflected 100 --emissivity 0.5" + ask);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("no pixel has a temperature"), std::string::npos) << r.err;
        EXPECT_EQ(listing(), std::vector<std::string>{"p.png"});  // the earlier run's only
    }
}

// The plain legend's picture carries a note of the pixels without a
// temperature where there are any, and nothing where every pixel has one:
// beside the bar, the picture's own columns are those of --no-bar but for
// the note at the bottom-left.
TEST_F(Tool, PlainLegendNotesPixelsWithoutATemperature) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "'";
    for (const std::string opts : {"", " --emissivity 0.1 --reflected 30"}) {
        SCOPED_TRACE(opts);
        ASSERT_EQ(run("render " + jpg + " -o '" + dir_ + "/bar.png'" + opts).code, 0);
        ASSERT_EQ(run("render " + jpg + " -o '" + dir_ + "/plain.png' --no-bar" + opts).code, 0);
        const RgbImage bar = load_png(dir_ + "/bar.png"), plain = load_png(dir_ + "/plain.png");
        ASSERT_EQ(plain.width, 640u);
        ASSERT_GT(bar.width, plain.width);
        size_t differ = 0, low = plain.height;
        for (uint32_t y = 0; y < plain.height; ++y)
            for (uint32_t x = 0; x < plain.width * 3; ++x)
                if (bar.rgb[size_t(y) * bar.width * 3 + x] != plain.rgb[size_t(y) * plain.width * 3 + x]) {
                    ++differ;
                    low = std::min<size_t>(low, y);
                }
        if (opts.empty()) {
            EXPECT_EQ(differ, 0u) << "a note where every pixel has a temperature";
        } else {
            EXPECT_GT(differ, 100u) << "no note of the pixels without a temperature";
            EXPECT_GT(low, plain.height - 40) << "the note is one line at the bottom";
        }
    }
}

// info reports the temperature range over the pixels that have one and how
// many have none, never "nan .. nan".
TEST_F(Tool, InfoGivesTheRangeOfTheDefinedPixels) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "'";
    struct Case { const char* opts; const char* line; };
    for (const Case c : {Case{"", "temperature:  22.7 .. 35.3 C\n"},
                         Case{" --emissivity 0.1 --reflected 30", " C; 7990 of 307200 pixels (2.60 %) have no temperature\n"},
                         Case{" --emissivity 0.5 --reflected 100", "temperature:  none: no pixel has a temperature"}}) {
        SCOPED_TRACE(c.opts);
        Outcome r = run("info " + jpg + c.opts);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    }
}

// Beyond the atmosphere model (a transmission outside (0, 1]) the options are
// refused with the model's limit, for info and render alike.
TEST_F(Tool, DistanceBeyondTheAtmosphereModelIsRefused) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "'";
    struct Case { const char* opts; int code; const char* says; };
    for (const Case c : {Case{" --distance 24094", 0, ""}, Case{" --distance 24095", 2, "it holds up to 24094 m there"},
                         Case{" --distance 30000", 2, "(transmission -0.1737); it holds up to 24094 m there"},
                         Case{" --distance 30000 --atm-temp 0", 0, ""},
                         Case{" --distance 2000 --atm-temp 60 --atm-humidity 100", 2, "it holds up to 574 m there"}}) {
        for (const std::string cmd : {"info " + jpg, "render " + jpg + " -o '" + dir_ + "/a.png' --json"}) {
            SCOPED_TRACE(cmd + c.opts);
            Outcome r = run(cmd + c.opts);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("nan"), std::string::npos);
        }
    }
}
