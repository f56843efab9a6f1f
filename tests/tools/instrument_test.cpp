// The tool as a measuring instrument: refused options, honest warnings,
// messages that name what is wrong, and legends and alarms that agree with
// the picture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "../host/fixtures.h"  // the host file fixtures (tests/support has the engine ones)
#include "tessivar_host/input.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/temperature.h"
#include "tool_fixture.h"

namespace {

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n') || c >= 0x7F) return false;
    return true;
}

}  // namespace

// Values that cannot give a sound result are usage errors (exit 2), each
// with a message that says what is wrong.
TEST_F(Tool, UnsoundOptionValuesAreUsageErrors) {
    std::string in = file("in.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    std::string jpg = file("in.jpg", fixtures::make_jpeg(fixtures::make_fff(fixtures::default_spec())));
    const std::string out = " -o '" + dir_ + "/x.png'";
    std::string many;
    for (int i = 0; i < 129; ++i) many += " --alarm above:" + std::to_string(1000 + i);
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"render " + in + out + " --nr 128", "105..255"},  // the engine keeps no weights: a blank picture
        {"render " + in + out + " --nr 105", "105..255"},
        {"render " + in + out + " --nr 255", "105..255"},
        {"demo -o '" + dir_ + "/d' --nr 200", "105..255"},
        {"render " + in + out + " --nr 256", "--nr"},
        {"render " + in + out + " --scale 0", "--scale"},
        {"render " + in + out + " --scale 17", "--scale"},
        {"render " + in + out + " --damping nan", "not a finite number"},
        {"render " + in + out + " --clip nan", "not a finite number"},
        {"render " + in + out + " --plateau nan", "not a finite number"},
        {"render " + in + out + " --plateau inf", "not a finite number"},
        {"render " + in + out + " --air-temp inf --alarm dew", "not a finite number"},
        {"render " + in + out + " --humidity nan", "not a finite number"},
        {"render " + in + out + " --target-humidity -inf", "not a finite number"},
        {"render " + in + out + many, "at most 128"},
        {"render " + in + out + " --emissivity 0.9", "need a file with calibration"},
        {"render " + jpg + out + " --emissivity 0", "--emissivity"},
        {"render " + jpg + out + " --emissivity 1.5", "--emissivity"},
        {"info " + jpg + " --distance -1", "--distance"},
        {"info " + jpg + " --distance nan", "not a finite number"},
        {"render " + jpg + out + " --window-trans 0", "--window-trans"},
        {"render " + jpg + out + " --atm-humidity 101", "--atm-humidity"},
        {"render " + jpg + out + " --reflected -300", "absolute zero"},
        {"frobnicate", "'frobnicate' is not a subcommand"},
        {"", "Subcommands: demo, info, photo, raw-of, render"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.args.substr(0, 120) << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.substr(0, 120) << "\n" << r.err;
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.jpg", "in.tif"})) << "no output may be left behind";
    // The largest accepted strength gives a picture, not a blank.
    Outcome r = run("render " + in + out + " --nr 104 --no-bar");
    ASSERT_EQ(r.code, 0) << r.err;
    RgbImage img = load_png(dir_ + "/x.png");
    std::set<uint32_t> colours;
    for (size_t i = 0; i < img.rgb.size(); i += 3)
        colours.insert(uint32_t(img.rgb[i]) << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
    EXPECT_GT(colours.size(), 20u);
    EXPECT_NE(run("render --help").out.find("0..104"), std::string::npos);
}

// File errors (exit 1) name the fault in words, never with raw bytes.
TEST_F(Tool, FileErrorsSayWhatIsWrongInWords) {
    fixtures::Bytes binary(600, 0);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t(i * 37 + 200);
    std::string tif = file("in.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    std::string bin = file("pal.bin", binary);
    std::string raw = file("frame.raw", fixtures::Bytes(64 * 48 * 2, 7));
    mkdir((dir_ + "/folder").c_str(), 0755);
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"info '" + dir_ + "/folder'", "is a directory"},
        {"render '" + raw + "' -o '" + dir_ + "/x.png'", "--raw-size WxH"},
        {"render '" + tif + "' -o '" + dir_ + "/x.png' --palette-file '" + bin + "'", "not a palette file"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        EXPECT_TRUE(printable(r.err)) << c.args << "\n" << r.err;
    }
    // A folder to render is a batch, which needs its output folder.
    Outcome r = run("render '" + dir_ + "/folder' -o '" + dir_ + "/x.png'");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--out-dir"), std::string::npos) << r.err;
}

// A bare number on a calibrated file is a raw count; when it lies outside
// the file's raw range the tool says so and names the degrees form, and a
// level beyond the 14-bit scale is reported as clipped. No label is NaN.
TEST_F(Tool, LevelsOutsideTheFileAreReported) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "' -o '" + dir_ + "/x.png'";
    struct Case {
        std::string args, warning;  // empty: no warning expected
    };
    const Case cases[] = {
        {" --span 20:35", "for degrees Celsius write 20C"},
        {" --alarm above:31", "for degrees Celsius write 31C"},
        {" --alarm between:25:28C", "for degrees Celsius write 25C"},
        {" --span 20C:200C", "clipped"},
        {" --span 20C:2000C", "clipped"},
        {" --span 20C:35C", ""},
        {" --span 18000:20000", ""},
        {" --alarm above:31C", ""},
    };
    for (const Case& c : cases) {
        Outcome r = run("render " + jpg + c.args);
        ASSERT_EQ(r.code, 0) << c.args << "\n" << r.err;
        if (c.warning.empty()) EXPECT_EQ(r.err, "") << c.args;
        else EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << c.args << "\n" << r.out;
    }
}

// A sequence's raw-to-colour tables: one per frame, as each frame's AGC
// differs, and the summary gives the labels' range over the frames.
TEST_F(Tool, SequenceTablePerFrame) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    Outcome r = run("render '" + data("sample.seq") + "' --lut '" + dir_ + "/t.csv'");
    ASSERT_EQ(r.code, 0) << r.err;
    std::string a = slurp(dir_ + "/t-0000.csv"), b = slurp(dir_ + "/t-0001.csv");
    EXPECT_EQ(count_lines(a), 16385u);
    EXPECT_EQ(count_lines(b), 16385u);
    EXPECT_NE(a, b);
    EXPECT_NE(r.out.find("colour bar over the frames: 18.6C (bottom)"), std::string::npos) << r.out;
}

// The heron with a fixed span: a second alarm must not move the first one's
// band on the bar (it moved from row 137 to 169 when the engine's bar was
// shown), and the bar beside a palette-named alarm shows the picture's
// palette, not gray.
TEST_F(Tool, SecondAlarmKeepsTheFirstBandInPlace) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "' --span 20C:35C -o ";
    ASSERT_EQ(run("render " + jpg + dir_ + "/one.png --alarm above:31C").code, 0);
    ASSERT_EQ(run("render " + jpg + dir_ + "/two.png --alarm above:31C --alarm below:24C").code, 0);
    RgbImage one = load_png(dir_ + "/one.png"), two = load_png(dir_ + "/two.png");
    auto bar = [](const RgbImage& img, uint32_t y) {
        const uint8_t* p = &img.rgb[(size_t(y) * img.width + 640 + 8 + 10) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    auto red_rows = [&](const RgbImage& img) {
        uint32_t n = 0;
        auto red = [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; };
        while (n < img.height && red(bar(img, n))) ++n;
        return n;
    };
    EXPECT_GT(red_rows(one), 100u);
    EXPECT_EQ(red_rows(one), red_rows(two));
    // Above the threshold's row the bar is red, below it the iron palette.
    Rgb below_band = bar(one, red_rows(one) + 2);
    EXPECT_FALSE(below_band.r == below_band.g && below_band.g == below_band.b) << "a gray bar beside an iron picture";

    ASSERT_EQ(run("render '" + data("ir_2412.jpg") + "' -o " + dir_ + "/pal.png --alarm between:25C:28C --alarm-style 1 "
                  "--alarm-palette white-hot").code, 0);
    RgbImage pal = load_png(dir_ + "/pal.png");
    size_t gray_rows = 0;
    for (uint32_t y = 0; y < pal.height; ++y) {
        Rgb c = bar(pal, y);
        gray_rows += c.r == c.g && c.g == c.b;
    }
    // The white-hot band (gray) takes the rows of 25..28 C, about a quarter
    // of the bar from 22.7 to 35.1 C; the rest is iron.
    EXPECT_GT(gray_rows, 60u);
    EXPECT_LT(gray_rows, 200u);
}

namespace {

// Pixels whose luma differs between two NV16 renders of the same frame.
std::vector<bool> painted(const std::string& alarm_yuv, const std::string& plain_yuv, size_t pixels) {
    std::vector<bool> p(pixels);
    for (size_t i = 0; i < pixels; ++i) p[i] = alarm_yuv[i] != plain_yuv[i];
    return p;
}

}  // namespace

// Small targets: the engine's alarm mask comes from its quantised, smoothed
// frame per pixel pair and misses them; --alarm-exact paints exactly the
// pixels at or above the threshold.
TEST_F(Tool, ExactAlarmPaintsSmallTargets) {
    const uint32_t w = 64, h = 48;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> hot;  // x, y
    } cases[] = {
        {"lone pixel", {{20, 20}}},
        {"lone pixel, odd column", {{21, 20}}},
        {"2x2 block", {{30, 30}, {31, 30}, {30, 31}, {31, 31}}},
        {"corner", {{0, 0}}},
        {"edge pair", {{63, 47}, {62, 47}}},
        {"short line", {{10, 40}, {11, 40}, {12, 40}}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> px(size_t(w) * h, 1000);
        std::vector<bool> want(px.size(), false);
        for (auto [x, y] : c.hot) {
            px[size_t(y) * w + x] = 1500;
            want[size_t(y) * w + x] = true;
        }
        std::string in = file("t.tif", fixtures::make_tiff16(w, h, px));
        const std::string base = "render '" + in + "' --palette white-hot --yuv '" + dir_;
        ASSERT_EQ(run(base + "/plain.nv16'").code, 0);
        ASSERT_EQ(run(base + "/engine.nv16' --alarm above:1400").code, 0);
        Outcome r = run(base + "/exact.nv16' --alarm above:1400 --alarm-exact");
        ASSERT_EQ(r.code, 0) << r.err;
        std::string plain = slurp(dir_ + "/plain.nv16");
        EXPECT_EQ(painted(slurp(dir_ + "/exact.nv16"), plain, px.size()), want) << c.name;
        EXPECT_NE(painted(slurp(dir_ + "/engine.nv16"), plain, px.size()), want) << c.name << ": the engine's mask now finds it";
    }
    EXPECT_NE(run("render --help").out.find("smoothed 3x3"), std::string::npos);
}

// On the heron, --alarm-exact paints every pixel above 31 C and no other.
TEST_F(Tool, ExactAlarmFollowsTheTemperatures) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string base = "render '" + data("ir_2412.jpg") + "' --palette white-hot --yuv '" + dir_;
    ASSERT_EQ(run(base + "/plain.nv16'").code, 0);
    ASSERT_EQ(run(base + "/engine.nv16' --alarm above:31C").code, 0);
    ASSERT_EQ(run(base + "/exact.nv16' --alarm above:31C --alarm-exact").code, 0);
    Input in = Input::open(data("ir_2412.jpg"));
    RawFrame f = in.frame(0);
    const Calibration cal = *in.calibration();
    std::string plain = slurp(dir_ + "/plain.nv16");
    const uint8_t red_luma = uint8_t(solid_palette(Rgb{255, 0, 0})[0]);
    auto wrong = [&](const std::string& yuv) {
        std::vector<bool> p = painted(yuv, plain, f.pixels.size());
        size_t n = 0, checked = 0;
        for (size_t i = 0; i < f.pixels.size(); ++i) {
            if (uint8_t(plain[i]) == red_luma) continue;  // painting would not show in the luma
            double t = raw_to_celsius(cal, f.pixels[i]);
            if (std::fabs(t - 31.0) < 0.05) continue;  // within the mapping's step of the threshold
            n += p[i] != (t > 31.0);
            ++checked;
        }
        EXPECT_GT(checked, 300000u);
        return n;
    };
    EXPECT_EQ(wrong(slurp(dir_ + "/exact.nv16")), 0u);
    EXPECT_GT(wrong(slurp(dir_ + "/engine.nv16")), 20u);  // the engine's smoothed mask
}

namespace {

struct FloatTiff {
    uint32_t width = 0, height = 0;
    uint16_t format = 0, bits = 0;
    std::string description, date_time, gdal_metadata;
    std::vector<float> values;
};

FloatTiff read_float_tiff(const std::string& path) {
    FloatTiff r;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return r;
    char* desc = nullptr;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &r.format);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &r.bits);
    if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &desc)) r.description = desc;
    if (TIFFGetField(t, TIFFTAG_DATETIME, &desc)) r.date_time = desc;
    // GDAL's metadata tag, unknown to libtiff: read as a counted string.
    uint32_t n = 0;
    if (TIFFGetField(t, 42112, &n, &desc) && desc) r.gdal_metadata.assign(desc, strnlen(desc, n));
    r.values.resize(size_t(r.width) * r.height);
    for (uint32_t y = 0; y < r.height; ++y) TIFFReadScanline(t, r.values.data() + size_t(y) * r.width, y, 0);
    TIFFClose(t);
    return r;
}

}  // namespace

// Temperature export: 32-bit float TIFF and CSV with the file's metadata,
// in C, K or F, agreeing with the host's temperature of each raw count.
TEST_F(Tool, TemperatureExportInEveryUnitAndFormat) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "'" + data("ir_2412.jpg") + "'";
    Input in = Input::open(data("ir_2412.jpg"));
    RawFrame f = in.frame(0);
    const Calibration cal = *in.calibration();
    struct Case {
        const char* unit;
        double scale, offset;  // value = celsius * scale + offset
    } cases[] = {{"C", 1, 0}, {"K", 1, 273.15}, {"F", 1.8, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string tif = dir_ + "/t.tif", csv = dir_ + "/t.csv";
        ASSERT_EQ(run("render " + jpg + " --temperatures '" + tif + "' --unit " + c.unit).code, 0);
        ASSERT_EQ(run("render " + jpg + " --temperatures '" + csv + "' --unit " + c.unit).code, 0);
        FloatTiff t = read_float_tiff(tif);
        ASSERT_EQ(t.width, 640u);
        ASSERT_EQ(t.height, 480u);
        EXPECT_EQ(t.format, SAMPLEFORMAT_IEEEFP);
        EXPECT_EQ(t.bits, 32);
        EXPECT_NE(t.description.find(std::string("unit: ") + c.unit), std::string::npos) << t.description;
        EXPECT_NE(t.description.find("camera: FLIR SC660"), std::string::npos) << t.description;
        EXPECT_NE(t.description.find("emissivity: 0.95"), std::string::npos) << t.description;
        // The capture time (the camera's local time) and the unit in tags of their own.
        EXPECT_EQ(t.date_time, "2013:05:09 20:22:23");
        EXPECT_NE(t.gdal_metadata.find(std::string("<Item name=\"unit\">") + c.unit + "</Item>"), std::string::npos)
            << t.gdal_metadata;
        std::string text = slurp(csv);
        EXPECT_NE(text.find(std::string("# unit: ") + c.unit), std::string::npos);
        std::vector<double> rows = csv_values(text);
        ASSERT_EQ(rows.size(), f.pixels.size());
        for (size_t i = 0; i < f.pixels.size(); i += 97) {
            const double want = raw_to_celsius(cal, f.pixels[i]) * c.scale + c.offset;
            ASSERT_NEAR(t.values[i], want, 1e-4 * std::fabs(want) + 1e-4) << i;
            ASSERT_NEAR(rows[i], want, 0.0006) << i;
        }
    }
    // A sequence gives one file per frame; a file without calibration has no
    // temperatures (usage error), nor has a name of another format.
    ASSERT_EQ(run("render '" + data("sample.seq") + "' --temperatures '" + dir_ + "/s.tif'").code, 0);
    EXPECT_EQ(read_float_tiff(dir_ + "/s-0001.tif").width, 640u);
    EXPECT_NE(read_float_tiff(dir_ + "/s-0000.tif").description.find("frame: 0"), std::string::npos);
    // Each frame's own time.
    EXPECT_EQ(read_float_tiff(dir_ + "/s-0001.tif").date_time, "2012:06:13 14:52:12");
    std::string tif16 = file("plain.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    EXPECT_EQ(run("render '" + tif16 + "' --temperatures '" + dir_ + "/x.tif'").code, 2);
    EXPECT_EQ(run("render " + jpg + " --temperatures '" + dir_ + "/x.png'").code, 2);
    EXPECT_EQ(run("render " + jpg + " --temperatures '" + dir_ + "/x.tif' --unit R").code, 2);
}

// Spot meters, boxes, hot and cold spots: printed, drawn and reported as
// JSON, against values computed from the frame itself.
TEST_F(Tool, MeasurementsOnAGeneratedFrame) {
    const uint32_t w = 64, h = 48;
    std::vector<uint16_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = uint16_t(1000 + x + 100 * y);
    px[size_t(30) * w + 40] = 9000;  // hot spot
    px[size_t(5) * w + 7] = 500;     // cold spot
    std::string in = file("m.tif", fixtures::make_tiff16(w, h, px));
    Outcome r = run("render '" + in + "' -o '" + dir_ + "/m.png' --json --spot 3,4 --spot 40,30 --box 10,20,5,3 "
                    "--box 0,0,64,48 --markers");
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    const nlohmann::json& f = j["frames"][0];
    struct Spot {
        int x, y;
        double raw;
    } spots[] = {{3, 4, 1000 + 3 + 400}, {40, 30, 9000}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(f["spots"][i]["x"], spots[i].x);
        EXPECT_EQ(f["spots"][i]["raw"], spots[i].raw);
        EXPECT_FALSE(f["spots"][i].contains("celsius")) << "no calibration, no temperature";
    }
    struct Box {
        int min_x, min_y, max_x, max_y;
        double min, max, mean;
    } boxes[] = {{10, 20, 14, 22, 1000 + 10 + 2000, 1000 + 14 + 2200, 1000 + 12 + 2100}};
    const nlohmann::json& b = f["boxes"][0];
    EXPECT_EQ(b["min"]["x"], boxes[0].min_x);
    EXPECT_EQ(b["min"]["y"], boxes[0].min_y);
    EXPECT_EQ(b["max"]["x"], boxes[0].max_x);
    EXPECT_EQ(b["max"]["y"], boxes[0].max_y);
    EXPECT_EQ(b["min"]["raw"], boxes[0].min);
    EXPECT_EQ(b["max"]["raw"], boxes[0].max);
    EXPECT_DOUBLE_EQ(b["mean"]["raw"].get<double>(), boxes[0].mean);
    // The whole-frame box and the hot and cold spots agree.
    EXPECT_EQ(f["boxes"][1]["max"]["raw"], 9000);
    EXPECT_EQ(f["hot"]["x"], 40);
    EXPECT_EQ(f["hot"]["y"], 30);
    EXPECT_EQ(f["cold"]["x"], 7);
    EXPECT_EQ(f["cold"]["y"], 5);
    EXPECT_EQ(f["cold"]["raw"], 500);
    EXPECT_EQ(j["outputs"][0], dir_ + "/m.png");
    // Drawn: the hot spot's cross is white in the picture.
    RgbImage img = load_png(dir_ + "/m.png");
    const uint8_t* p = &img.rgb[(size_t(30) * img.width + 40 + 3) * 3];
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
    // Printed as text without --json.
    r = run("render '" + in + "' -o '" + dir_ + "/m.png' --spot 3,4 --box 10,20,5,3 --markers");
    EXPECT_NE(r.out.find("spot 3,4: raw 1403"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("box 10,20,5,3: min raw 3010 at 10,20, max raw 3214 at 14,22, mean raw 3112"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("hot spot 40,30: raw 9000; cold spot 7,5: raw 500"), std::string::npos) << r.out;
    // Regions outside the frame and malformed ones are usage errors.
    for (const char* bad : {"--spot 64,0", "--spot 0,48", "--box 60,40,5,5", "--box 1,2,3", "--spot -1,2",
                            "--spot a,b", "--box 1,1,0,4", "--json -o -"}) {
        Outcome e = run("render '" + in + "' -o '" + dir_ + "/x.png' " + bad);
        EXPECT_EQ(e.code, 2) << bad << "\n" << e.err;
    }
}

// On the heron: the hot spot is the bird's eye, with its temperature, and
// info reports the calibration as JSON.
TEST_F(Tool, MeasurementsAndInfoAsJsonOnTheHeron) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    Input in = Input::open(data("ir_2412.jpg"));
    RawFrame f = in.frame(0);
    const size_t hot = size_t(std::max_element(f.pixels.begin(), f.pixels.end()) - f.pixels.begin());
    Outcome r = run("render '" + data("ir_2412.jpg") + "' --yuv /dev/null --json --box 300,150,80,60");
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    const nlohmann::json& fr = j["frames"][0];
    EXPECT_EQ(fr["hot"]["x"], hot % 640);
    EXPECT_EQ(fr["hot"]["y"], hot / 640);
    EXPECT_EQ(fr["hot"]["raw"], 20218);
    EXPECT_NEAR(fr["hot"]["celsius"].get<double>(), raw_to_celsius(*in.calibration(), 20218), 5e-4);  // millidegrees
    EXPECT_EQ(fr["boxes"][0]["max"]["raw"], 20218) << "the eye lies in the box";
    Outcome i = run("info '" + data("ir_2412.jpg") + "' --json");
    ASSERT_EQ(i.code, 0) << i.err;
    nlohmann::json info = nlohmann::json::parse(i.out);
    EXPECT_EQ(info["width"], 640);
    EXPECT_EQ(info["raw_range"][1], 20218);
    EXPECT_EQ(info["calibration"]["camera"], "FLIR SC660");
    EXPECT_NEAR(info["calibration"]["atmospheric_transmission"].get<double>(), 0.99572, 1e-5);
}

// A batch of the sample files with four threads gives the same bytes as
// each file rendered on its own; a failing file is reported, the others
// are written, and the run ends with status 1.
TEST_F(Tool, BatchMatchesSingleRendersAndReportsFailures) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string opts = " --palette rainbow --alarm above:31C --temperatures '{stem}.tif'";
    Outcome r = run("render '" + std::string(TESSIVAR_DATA_DIR) + "' --out-dir '" + dir_ + "/batch' -j 4 -o '{stem}.png'" +
                    opts + " --lut '{stem}.csv'");
    // The raw TIFFs have no calibration: two of four files fail.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("rendered 2 of 4 files (2 failed)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ir_2412_raw.tif"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("/batch/sample-0001.png"), std::string::npos) << "each file's real output names: " << r.out;
    struct Single {
        const char* input;
        std::vector<std::string> outputs;  // as the batch names them
    } singles[] = {{"ir_2412.jpg", {"ir_2412.png", "ir_2412.tif", "ir_2412.csv"}},
                   {"sample.seq", {"sample-0000.png", "sample-0001.png", "sample-0000.tif", "sample-0001.tif",
                                   "sample-0000.csv", "sample-0001.csv"}}};
    mkdir((dir_ + "/one").c_str(), 0755);
    for (const Single& s : singles) {
        const std::string stem = std::string(s.input).substr(0, std::string(s.input).find('.'));
        Outcome o = run("render '" + data(s.input) + "' -o '" + dir_ + "/one/" + stem + ".png'" +
                        " --palette rainbow --alarm above:31C --temperatures '" + dir_ + "/one/" + stem + ".tif' --lut '" +
                        dir_ + "/one/" + stem + ".csv'");
        ASSERT_EQ(o.code, 0) << o.err;
        for (const std::string& out : s.outputs) {
            std::string a = slurp(dir_ + "/batch/" + out), b = slurp(dir_ + "/one/" + out);
            EXPECT_FALSE(a.empty()) << out;
            EXPECT_TRUE(a == b) << out << " differs between the batch and the single render";
        }
    }
    EXPECT_EQ(access((dir_ + "/batch/ir_2412_raw.png").c_str(), F_OK), -1) << "a failed file leaves nothing";
}

// Inputs from patterns and folders, output names from patterns that cannot
// leave the output folder, and names two inputs would share.
TEST_F(Tool, BatchInputsAndOutputNames) {
    std::string a = file("a.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    std::string b = file("b.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 2000)));
    file("notes.txt", {'h', 'i'});  // not a thermal file: folders skip it
    mkdir((dir_ + "/sub").c_str(), 0755);
    std::string c = dir_ + "/sub/a.tif";
    std::ofstream(c, std::ios::binary) << slurp(a);
    struct Case {
        std::string args;
        int code;
        std::vector<std::string> outputs;  // in out/
        std::string message;
    } cases[] = {
        {"'" + dir_ + "/*.tif'", 0, {"a.png", "b.png"}, "rendered 2 of 2 files"},
        {"'" + dir_ + "'", 0, {"a.png", "b.png"}, "rendered 2 of 2 files"},
        {"'" + a + "' '" + b + "' -o 'x-{index}-{name}.png'", 0, {"x-0000-a.tif.png", "x-0001-b.tif.png"}, ""},
        {"'" + a + "' '" + c + "'", 2, {}, "add {index}"},
        {"'" + a + "' '" + b + "' -o '../{stem}.png'", 2, {}, "may not hold a '/'"},
        {"'" + a + "' '" + b + "' -o '{path}.png'", 2, {}, "{stem}, {name} or {index}"},
        {"'" + a + "' '" + b + "' -o -", 2, {}, "not to standard output"},
        {"'" + a + "' '" + dir_ + "/none.tif'", 1, {"a.png"}, "rendered 1 of 2 files (1 failed)"},
    };
    for (const Case& k : cases) {
        std::system(("rm -rf '" + dir_ + "/out'").c_str());
        Outcome r = run("render " + k.args + " --out-dir '" + dir_ + "/out' -j 2");
        EXPECT_EQ(r.code, k.code) << k.args << "\n" << r.err;
        EXPECT_NE((r.out + r.err).find(k.message), std::string::npos) << k.args << "\n" << r.out << r.err;
        std::vector<std::string> got;
        if (DIR* d = opendir((dir_ + "/out").c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') got.push_back(e->d_name);
            closedir(d);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, k.outputs) << k.args;
    }
    EXPECT_EQ(run("render '" + a + "' '" + b + "' -o '" + dir_ + "/x.png'").code, 2) << "several inputs need --out-dir";
}

// --span all holds one span over a whole sequence: every frame gets the
// same raw-to-gray table and the same labels, from the stream's raw range.
TEST_F(Tool, SpanHeldOverTheSequence) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    for (const char* span : {"", " --span all"}) {
        Outcome r = run("render '" + data("sample.seq") + "' --lut '" + dir_ + "/t.csv'" + span);
        ASSERT_EQ(r.code, 0) << r.err;
        auto gray = [](const std::string& table) {
            std::string g;
            std::istringstream in(table);
            std::string line;
            while (std::getline(in, line)) {
                size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1), d = line.find(',', c + 1);
                g += line.substr(c + 1, d - c - 1) + ";";
            }
            return g;
        };
        const bool same = gray(slurp(dir_ + "/t-0000.csv")) == gray(slurp(dir_ + "/t-0001.csv"));
        EXPECT_EQ(same, std::string(span).size() > 0) << span;
        if (*span) EXPECT_NE(r.out.find("colour bar over the frames: 18.6C (bottom), 28.9C (middle), 38.2C (top)"),
                             std::string::npos) << r.out;
    }
}

// The report legend: five labelled ticks, and below the picture the scene's
// extremes and one line per alarm; the plain legend stays as it was.
TEST_F(Tool, ReportLegendTicksAndStatistics) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "render '" + data("ir_2412.jpg") + "' -o '" + dir_;
    ASSERT_EQ(run(jpg + "/plain.png'").code, 0);
    ASSERT_EQ(run(jpg + "/plain2.png' --legend plain").code, 0);
    EXPECT_EQ(slurp(dir_ + "/plain.png"), slurp(dir_ + "/plain2.png"));
    struct Case {
        std::string args;
        uint32_t footer_lines;
    } cases[] = {{" --legend report", 1}, {" --legend report --unit F --alarm above:31C", 2},
                 {" --legend report --unit K --alarm above:31C --alarm below:24C --alarm between:26C:27C", 4}};
    for (const Case& c : cases) {
        ASSERT_EQ(run(jpg + "/r.png'" + c.args).code, 0) << c.args;
        RgbImage img = load_png(dir_ + "/r.png");
        const uint32_t s = 2, line = 9 * s;  // glyph scale at 480 rows
        EXPECT_EQ(img.height, 480 + c.footer_lines * line + 8 * s) << c.args;
        auto text_rows = [&](uint32_t y0, uint32_t y1, uint32_t x0) {
            size_t n = 0;
            for (uint32_t y = y0; y < y1 && y < img.height; ++y)
                for (uint32_t x = x0; x < img.width; ++x) n += img.rgb[(size_t(y) * img.width + x) * 3] == 235;
            return n;
        };
        // Labels beside the bar at the five ticks (top, quarter, middle,
        // three quarters, bottom), none between them.
        const uint32_t label_x = 640 + 8 * s + 20 * s + 4 * s + 4 * s;
        for (uint32_t y : {0u, 113u, 233u, 353u, 466u}) EXPECT_GT(text_rows(y, y + 14, label_x), 20u) << c.args << " at " << y;
        EXPECT_EQ(text_rows(60, 100, label_x), 0u) << c.args;
        // One line of text per footer line.
        for (uint32_t l = 0; l < c.footer_lines; ++l)
            EXPECT_GT(text_rows(480 + 4 * s + l * line, 480 + 4 * s + l * line + 7 * s, 0), 50u) << c.args << " line " << l;
    }
}

// The camera record's lens and capture time in info (text and JSON) and in
// the temperature files' metadata; a sequence names its first record's time.
TEST_F(Tool, CaptureMetadataOfTheSampleFiles) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    Outcome r = run("info '" + data("ir_2412.jpg") + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("lens:         FOL38, field of view 23.77 deg"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("taken:        2013-05-09T20:22:23.335-06:00"), std::string::npos) << r.out;
    nlohmann::json j = nlohmann::json::parse(run("info --json '" + data("sample.seq") + "'").out);
    EXPECT_EQ(j["first_frame_time"], "2012-06-13T14:52:08.699-05:00");
    EXPECT_EQ(j["lens"], "FOL38");
    ASSERT_EQ(run("render '" + data("ir_2412.jpg") + "' --temperatures '" + dir_ + "/t.csv'").code, 0);
    EXPECT_NE(slurp(dir_ + "/t.csv").find("# date_time: 2013-05-09T20:22:23.335-06:00"), std::string::npos);
    ASSERT_EQ(run("render '" + data("sample.seq") + "' --temperatures '" + dir_ + "/s.csv'").code, 0);
    EXPECT_NE(slurp(dir_ + "/s-0001.csv").find("# sequence_start_time: 2012-06-13T14:52:08.699-05:00"), std::string::npos);
}

// Each frame of a sequence carries its own capture time: in info (text and
// JSON), in render's JSON report and in each frame's temperature file.
TEST_F(Tool, PerFrameTimesOfTheSequence) {
    // A generated sequence of 18 records, 250 ms apart; text lists the first
    // and the last, JSON every one.
    fixtures::Bytes seq;
    for (uint32_t i = 0; i < 18; ++i) {
        fixtures::FffSpec s = fixtures::default_spec();
        s.capture_seconds = 1339617128 + i / 4;
        s.capture_ms = 250 * (i % 4);
        const fixtures::Bytes b = fixtures::make_fff(s);
        seq.insert(seq.end(), b.begin(), b.end());
    }
    const std::string gen = file("g.seq", seq);
    Outcome r = run("info '" + gen + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("frame times:\n  frame 0: 2012-06-13T19:52:08.000+00:00 (+0.000 s)\n  ... (16 more)\n"
                         "  frame 17: 2012-06-13T19:52:12.250+00:00 (+4.250 s)\n"),
              std::string::npos) << r.out;
    nlohmann::json j = nlohmann::json::parse(run("info --json '" + gen + "'").out);
    ASSERT_EQ(j["frame_times"].size(), 18u);
    EXPECT_EQ(j["frame_times"][5], "2012-06-13T19:52:09.250+00:00");

    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const char* t0 = "2012-06-13T14:52:08.699-05:00";
    const char* t1 = "2012-06-13T14:52:12.666-05:00";
    r = run("info '" + data("sample.seq") + "'");
    EXPECT_NE(r.out.find(std::string("  frame 0: ") + t0 + " (+0.000 s)\n  frame 1: " + t1 + " (+3.967 s)\n"),
              std::string::npos) << r.out;
    j = nlohmann::json::parse(run("info --json '" + data("sample.seq") + "'").out);
    EXPECT_EQ(j["frame_times"], nlohmann::json({t0, t1}));
    EXPECT_FALSE(nlohmann::json::parse(run("info --json '" + data("ir_2412.jpg") + "'").out).contains("frame_times"));
    r = run("render '" + data("sample.seq") + "' --json --temperatures '" + dir_ + "/s.csv'");
    ASSERT_EQ(r.code, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["frames"][0]["time"], t0);
    EXPECT_EQ(j["frames"][1]["time"], t1);
    for (auto [name, t] : {std::make_pair("s-0000.csv", t0), std::make_pair("s-0001.csv", t1)}) {
        const std::string csv = slurp(dir_ + "/" + name);
        EXPECT_NE(csv.find(std::string("# date_time: ") + t + "\n"), std::string::npos) << name;
        EXPECT_NE(csv.find(std::string("# sequence_start_time: ") + t0 + "\n"), std::string::npos) << name;
    }
}

// --span camera: the display range saved in the camera record, held over a
// sequence; refused for a file without one.
TEST_F(Tool, CameraDisplayRangeAsSpan) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    Outcome r = run("info '" + data("ir_2412.jpg") + "'");
    EXPECT_NE(r.out.find("display:      raw 17952 .. 19256 (22.9 .. 30.2 C)"), std::string::npos) << r.out;
    nlohmann::json j = nlohmann::json::parse(run("info --json '" + data("sample.seq") + "'").out);
    EXPECT_EQ(j["display_range"]["raw"], nlohmann::json({17353, 20279}));
    // The same picture as the span given by hand.
    const std::string jpg = "render '" + data("ir_2412.jpg") + "' -o '" + dir_;
    r = run(jpg + "/c.png' --span camera");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("colour bar: 23.0C (bottom), 26.6C (middle), 30.2C (top)"), std::string::npos) << r.out;
    ASSERT_EQ(run(jpg + "/h.png' --span 17952:19256").code, 0);
    EXPECT_EQ(slurp(dir_ + "/c.png"), slurp(dir_ + "/h.png"));
    // A sequence's frames share the first record's range.
    r = run("render '" + data("sample.seq") + "' --span camera --lut '" + dir_ + "/t.csv'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(dir_ + "/t-0000.csv"), slurp(dir_ + "/t-0001.csv"));
    r = run("render '" + data("ir_2412_raw.tif") + "' --span camera -o '" + dir_ + "/x.png'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("saved display range"), std::string::npos) << r.err;
}

// GPS positions (the sample files have none: a generated record with one)
// in info (text and JSON) and the temperature files; none, none shown.
TEST_F(Tool, GpsPositionWhereTheFileHasOne) {
    fixtures::FffSpec s = fixtures::default_spec();
    s.gps_length = 0x58;
    s.gps_lat_ref = 'S';
    s.gps_lon_ref = 'W';
    s.gps_latitude = 33.8688;
    s.gps_longitude = 151.2093;
    s.gps_altitude = 58.25f;
    s.gps_datum = "WGS84";
    const std::string with = file("g.fff", fixtures::make_fff(s));
    Outcome r = run("info '" + with + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("gps:          -33.8688000, -151.2093000, altitude 58.2 m (WGS84)\n"), std::string::npos) << r.out;
    nlohmann::json j = nlohmann::json::parse(run("info --json '" + with + "'").out);
    EXPECT_DOUBLE_EQ(j["gps"]["latitude"].get<double>(), -33.8688);
    EXPECT_DOUBLE_EQ(j["gps"]["longitude"].get<double>(), -151.2093);
    EXPECT_DOUBLE_EQ(j["gps"]["altitude_m"].get<double>(), 58.25);
    EXPECT_EQ(j["gps"]["map_datum"], "WGS84");
    ASSERT_EQ(run("render '" + with + "' --temperatures '" + dir_ + "/t.csv'").code, 0);
    const std::string csv = slurp(dir_ + "/t.csv");
    for (const char* line : {"# gps_latitude: -33.8688000\n", "# gps_longitude: -151.2093000\n",
                             "# gps_altitude_m: 58.25\n", "# gps_map_datum: WGS84\n"})
        EXPECT_NE(csv.find(line), std::string::npos) << line << csv.substr(0, 600);
    s.gps_length = 0;
    const std::string without = file("n.fff", fixtures::make_fff(s));
    EXPECT_EQ(run("info '" + without + "'").out.find("gps:"), std::string::npos);
    EXPECT_FALSE(nlohmann::json::parse(run("info --json '" + without + "'").out).contains("gps"));
}

// --json in a batch: one document for the run on standard output, the files
// in input order, each with its outputs and render's own report (or its
// error); the same with -j 4 as one at a time and as single renders.
TEST_F(Tool, BatchReportsOneJsonDocument) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string args = "render '" + std::string(TESSIVAR_DATA_DIR) + "' --json --markers --spot 10,10 -o '{stem}.png' --out-dir '" + dir_;
    Outcome one = run(args + "/a' -j 1"), four = run(args + "/b' -j 4");
    EXPECT_EQ(four.code, 0) << four.err;
    nlohmann::json a = nlohmann::json::parse(one.out), b = nlohmann::json::parse(four.out);
    EXPECT_EQ(b["rendered"], 4);
    EXPECT_EQ(b["failed"], 0);
    ASSERT_EQ(b["files"].size(), 4u);
    EXPECT_NE(four.err.find("rendered 4 of 4 files"), std::string::npos) << four.err;
    for (size_t i = 0; i < 4; ++i) {
        nlohmann::json fa = a["files"][i], fb = b["files"][i];
        EXPECT_EQ(fb["ok"], true);
        EXPECT_EQ(fa["input"], fb["input"]);
        EXPECT_EQ(fa["report"]["frames"], fb["report"]["frames"]) << fb["input"];
    }
    EXPECT_EQ(b["files"][2]["input"], data("sample.seq"));
    EXPECT_EQ(b["files"][2]["report"]["frames"].size(), 2u);
    Outcome single = run("render '" + data("ir_2412.jpg") + "' --json --markers --spot 10,10 -o '" + dir_ + "/b/ir_2412.png'");
    ASSERT_EQ(single.code, 0) << single.err;
    EXPECT_EQ(nlohmann::json::parse(single.out), b["files"][0]["report"]);
    // A file that fails is in the document with its error; the run ends with 1.
    Outcome failing = run("render '" + std::string(TESSIVAR_DATA_DIR) + "' --json --temperatures '{stem}.csv' --out-dir '" + dir_ + "/c'");
    EXPECT_EQ(failing.code, 1);
    nlohmann::json c = nlohmann::json::parse(failing.out);
    EXPECT_EQ(c["failed"], 2);
    EXPECT_EQ(c["files"][1]["ok"], false);
    EXPECT_NE(c["files"][1]["error"].get<std::string>().find("needs a file with temperature calibration"), std::string::npos);
    EXPECT_EQ(c["files"][1]["outputs"], nlohmann::json::array());
}

// Alarm statistics in render's JSON: pixels, share and area on the object
// (pixels times the footprint from the heron's 1 m and 23.78 deg over 640
// pixels); no area without a distance.
TEST_F(Tool, AlarmAreaInSquareMetres) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    const std::string jpg = "render '" + data("ir_2412.jpg") + "' -o '" + dir_ + "/h.png' --json --alarm above:31C --alarm below:24C";
    Outcome r = run(jpg);
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json info = nlohmann::json::parse(run("info --json '" + data("ir_2412.jpg") + "'").out);
    const double side = 2 * info["calibration"]["object_distance_m"].get<double>() *
                        std::tan(info["field_of_view_deg"].get<double>() / 2 * M_PI / 180) / 640;
    const nlohmann::json alarms = nlohmann::json::parse(r.out)["frames"][0]["alarms"];
    ASSERT_EQ(alarms.size(), 2u);
    for (const auto& a : alarms) {
        const double px = a["pixels"].get<double>();
        EXPECT_GT(px, 100);
        // Six significant digits.
        EXPECT_NEAR(a["share"].get<double>(), px / (640 * 480), px / (640 * 480) * 5e-6);
        EXPECT_NEAR(a["area_m2"].get<double>(), px * side * side, px * side * side * 5e-6);
    }
    r = run(jpg + " --distance 0");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(nlohmann::json::parse(r.out)["frames"][0]["alarms"][0]["area_m2"].is_null());
}
