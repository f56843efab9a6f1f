// The tessivar command line: exit codes, one-line messages naming the file,
// no partial outputs, and end-to-end renders of real and generated files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <algorithm>

#include "../host/fixtures.h"  // the host file fixtures (tests/support has the engine ones)
#include "tool_fixture.h"
#include "tessivar_host/containers.h"
#include "tessivar_host/input.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/temperature.h"

using namespace tessivar_host;


TEST_F(Tool, HelpEverywhereExitsZero) {
    for (const char* args : {"--help", "demo --help", "render --help", "info --help"}) {
        Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << args << ": " << r.out;
    }
    EXPECT_NE(run("render --help").out.find("--alarm"), std::string::npos);
}

TEST_F(Tool, UsageErrorsExitTwo) {
    fixtures::Bytes tif = fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000));
    std::string in = file("in.tif", tif);
    const std::string cases[] = {
        "",                                           // no subcommand
        "frobnicate",                                 // unknown subcommand
        "render",                                     // no input
        "render " + in + " -o x.png --bogus",
        "render " + in + " -o " + dir_ + "/x.png --alarm sideways:3",
        "render " + in + " -o " + dir_ + "/x.png --alarm above:",
        "render " + in + " -o " + dir_ + "/x.png --alarm between:9:3",
        "render " + in + " -o " + dir_ + "/x.png --alarm above:30C",  // no calibration in a TIFF
        "render " + in + " -o " + dir_ + "/x.png --scale 2 --size 128x96",
        "render " + in + " -o " + dir_ + "/x.png --size 100x75",
        "render " + in + " -o " + dir_ + "/x.png --palette plaid",
        "render " + in + " -o " + dir_ + "/x.png --agc magic",
        "render " + in,                               // nothing to write
        "render " + in + " -o " + dir_ + "/x.png --raw-map sideways",
        "render " + in + " -o " + dir_ + "/x.png --alarm dew",
    };
    for (const std::string& c : cases) {
        Outcome r = run(c);
        EXPECT_EQ(r.code, 2) << c << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << c;
    }
    EXPECT_EQ(listing(), std::vector<std::string>{"in.tif"}) << "no output may be left behind";
}

TEST_F(Tool, BadFilesExitOneWithOneLineNamingTheFile) {
    fixtures::Bytes jpg = fixtures::make_jpeg(fixtures::make_fff(fixtures::default_spec()), 500);
    fixtures::Bytes cut(jpg.begin(), jpg.begin() + jpg.size() / 2);
    fixtures::Bytes huge = fixtures::make_pgm16(40, 40, fixtures::ramp(40, 40, 0));
    huge[3] = '9';  // "P5\n# test" -> header number becomes garbage-y: "P5\n9 test"
    std::vector<std::pair<std::string, std::string>> inputs = {
        {dir_ + "/missing.jpg", "cannot open"},
        {file("empty.jpg", {}), "empty"},
        {file("garbage.dat", fixtures::Bytes(4096, 0xA5)), "unrecognised"},
        {file("cut.jpg", cut), "past the end"},
        {file("small.tif", fixtures::make_tiff16(20, 20, fixtures::ramp(20, 20, 5))), "32x32"},
        {file("bad.pgm", huge), "PGM"},
    };
    for (auto& [path, why] : inputs) {
        for (const std::string& cmd : {"info '" + path + "'", "render '" + path + "' -o '" + dir_ + "/out.png'"}) {
            if (why == "32x32" && cmd.rfind("info", 0) == 0) continue;  // info does not need the engine
            Outcome r = run(cmd);
            EXPECT_EQ(r.code, 1) << cmd << "\n" << r.err;
            EXPECT_EQ(count_lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
            EXPECT_EQ(access((dir_ + "/out.png").c_str(), F_OK), -1) << "partial output left by " << cmd;
        }
    }
    // An output that cannot be created is a file error too, and leaves nothing.
    std::string ok = file("ok.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    Outcome r = run("render '" + ok + "' -o '" + dir_ + "/no/such/dir/out.png'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no/such/dir/out.png"), std::string::npos) << r.err;
    for (const std::string& n : listing()) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
}

TEST_F(Tool, RendersGeneratedFilesOfEveryFormat) {
    const uint32_t w = 64, h = 48;
    auto px = fixtures::ramp(w, h, 30000);  // above 14 bits: mapped
    fixtures::Bytes raw;
    for (uint16_t v : px) { raw.push_back(uint8_t(v)); raw.push_back(uint8_t(v >> 8)); }
    struct Case { std::string path, extra; };
    const Case cases[] = {{file("g.tif", fixtures::make_tiff16(w, h, px)), ""},
                          {file("g.png", fixtures::make_png16(w, h, px)), ""},
                          {file("g.pgm", fixtures::make_pgm16(w, h, px)), ""},
                          {file("g.raw", raw), "--raw-size 64x48"},
                          {file("g.jpg", fixtures::make_jpeg(fixtures::make_fff([&] {
                               auto s = fixtures::default_spec();
                               s.width = w; s.height = h; s.pixels = px;
                               return s;
                           }()))), ""}};
    for (const Case& c : cases) {
        std::string out = dir_ + "/o.png";
        Outcome r = run("render '" + c.path + "' " + c.extra + " -o '" + out + "' --scale 2 --no-bar");
        ASSERT_EQ(r.code, 0) << c.path << ": " << r.err;
        RgbImage img = load_png(out);
        EXPECT_EQ(img.width, 2 * w);
        EXPECT_EQ(img.height, 2 * h);
        // The ramp rises to the bottom right: iron gets brighter there.
        auto luma = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &img.rgb[(size_t(y) * img.width + x) * 3];
            return p[0] + p[1] + p[2];
        };
        EXPECT_LT(luma(2, 2), luma(img.width - 3, img.height - 3)) << c.path;
        Outcome info = run("info '" + c.path + "' " + c.extra);
        ASSERT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find("64 x 48"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("right shift by 1 bit"), std::string::npos) << info.out;
        std::remove(out.c_str());
    }
}

TEST_F(Tool, RealJpegEndToEndWithNv16AndTable) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    std::string png = dir_ + "/heron.png", yuv = dir_ + "/heron.nv16", csv = dir_ + "/heron.csv";
    Outcome r = run("render '" + data("ir_2412.jpg") + "' -o '" + png + "' --palette iron --yuv '" + yuv + "' --lut '" + csv + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("22.8C (bottom), 29.2C (middle), 35.2C (top)"), std::string::npos) << r.out;
    RgbImage img = load_png(png);
    EXPECT_EQ(img.height, 480u);
    EXPECT_GT(img.width, 640u);  // the colour bar beside the picture
    // The bar's labels: light text in the top and bottom rows right of the bar.
    auto text_pixels = [&](uint32_t y0, uint32_t y1) {
        size_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 640 + 32; x < img.width; ++x) n += img.rgb[(size_t(y) * img.width + x) * 3] == 235;
        return n;
    };
    EXPECT_GT(text_pixels(0, 7), 20u);
    EXPECT_GT(text_pixels(473, 480), 20u);
    EXPECT_EQ(text_pixels(100, 200), 0u);
    // NV16: Y plane, then U,V interleaved at full height, 2 bytes per pixel.
    std::string nv = slurp(yuv);
    ASSERT_EQ(nv.size(), size_t(640) * 480 * 2);
    const size_t n = 640 * 480;
    for (uint32_t y = 0; y < 480; y += 7)
        for (uint32_t x = 0; x < 640; x += 5) {
            size_t p = size_t(y) * 640 + x, c = n + size_t(y) * 640 + (x & ~1u);
            Rgb want = yuv_to_rgb(uint8_t(nv[p]), uint8_t(nv[c]), uint8_t(nv[c + 1]));
            const uint8_t* got = &img.rgb[(size_t(y) * img.width + x) * 3];
            ASSERT_EQ(Rgb({got[0], got[1], got[2]}), want) << x << "," << y;
        }
    // Plausible content: the hottest pixel (the bird's eye) is rendered
    // bright, the coldest dark, and the picture uses many colours.
    RawFrame f = Input::open(data("ir_2412.jpg")).frame(0);
    auto hot = std::max_element(f.pixels.begin(), f.pixels.end()) - f.pixels.begin();
    auto cold = std::min_element(f.pixels.begin(), f.pixels.end()) - f.pixels.begin();
    auto luma_at = [&](long i) {
        const uint8_t* p = &img.rgb[(size_t(i / 640) * img.width + size_t(i % 640)) * 3];
        return p[0] + p[1] + p[2];
    };
    EXPECT_GT(luma_at(hot), 600);
    EXPECT_LT(luma_at(cold), 150);
    std::set<uint32_t> colours;
    for (size_t i = 0; i < img.rgb.size(); i += 3) colours.insert(uint32_t(img.rgb[i]) << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
    EXPECT_GT(colours.size(), 150u);
    // The table: a header and 16384 rows, temperatures rising with raw.
    std::string table = slurp(csv);
    EXPECT_EQ(count_lines(table), 16385u);
    EXPECT_EQ(table.rfind("raw,file_raw,celsius,gray,y,u,v,r,g,b\n", 0), 0u);
}

TEST_F(Tool, SequenceRendersEveryFrame) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    std::string out = dir_ + "/bird.png", yuv = dir_ + "/bird.nv16";
    Outcome r = run("render '" + data("sample.seq") + "' -o '" + out + "' --yuv '" + yuv + "' --agc heq --damping 0.5");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "no progress bar when stderr is not a terminal: " << r.err;
    EXPECT_EQ(load_png(dir_ + "/bird-0000.png").height, 480u);
    EXPECT_EQ(load_png(dir_ + "/bird-0001.png").height, 480u);
    EXPECT_EQ(access(out.c_str(), F_OK), -1);
    EXPECT_EQ(slurp(yuv).size(), size_t(640) * 480 * 2 * 2);
}

// Fast PNG (the default) and small PNG hold the same picture; small files
// are the smaller; other names are usage errors.
TEST_F(Tool, PngCompressionsHoldTheSamePicture) {
    std::string in = file("in.tif", fixtures::make_tiff16(96, 64, fixtures::ramp(96, 64, 1000)));
    ASSERT_EQ(run("render " + in + " -o '" + dir_ + "/fast.png'").code, 0);
    ASSERT_EQ(run("render " + in + " -o '" + dir_ + "/small.png' --png-compression small").code, 0);
    const RgbImage fast = load_png(dir_ + "/fast.png"), small = load_png(dir_ + "/small.png");
    EXPECT_EQ(fast.width, small.width);
    EXPECT_EQ(fast.rgb, small.rgb);
    EXPECT_LE(slurp(dir_ + "/small.png").size(), slurp(dir_ + "/fast.png").size());
    Outcome r = run("render " + in + " -o '" + dir_ + "/x.png' --png-compression best");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--png-compression"), std::string::npos) << r.err;
    // A sequence's frames, each drawn with its bar into a canvas the
    // writers reuse, hold the same pictures both ways.
    if (!have_data()) return;
    const std::string seq = "'" + data("sample.seq") + "'";
    ASSERT_EQ(run("render " + seq + " -o '" + dir_ + "/seqf.png'").code, 0);
    ASSERT_EQ(run("render " + seq + " -o '" + dir_ + "/seqs.png' --png-compression small").code, 0);
    for (const char* n : {"-0000.png", "-0001.png"}) {
        const RgbImage f = load_png(dir_ + "/seqf" + n), s = load_png(dir_ + "/seqs" + n);
        EXPECT_EQ(f.width, s.width) << n;
        EXPECT_EQ(f.rgb, s.rgb) << n;
    }
}

TEST_F(Tool, TemperatureAlarmPaintsTheHotPixels) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    std::string out = dir_ + "/alarm.png";
    Outcome r = run("render '" + data("ir_2412.jpg") + "' -o '" + out + "' --palette white-hot --no-bar --alarm above:31C");
    ASSERT_EQ(r.code, 0) << r.err;
    RgbImage img = load_png(out);
    RawFrame f = Input::open(data("ir_2412.jpg")).frame(0);
    Calibration cal = *Input::open(data("ir_2412.jpg")).calibration();
    size_t hot = 0, red = 0, red_and_cold = 0;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const uint8_t* p = &img.rgb[i * 3];
        bool is_red = p[0] > 200 && p[1] < 60 && p[2] < 60;
        double t = raw_to_celsius(cal, f.pixels[i]);
        hot += t >= 31.0;
        red += is_red;
        red_and_cold += is_red && t < 29.0;
    }
    ASSERT_GT(hot, 50u);
    // The engine tests a smoothed 8-bit version of the frame, so the marked
    // area follows the hot area closely but not pixel for pixel.
    EXPECT_GT(red, hot / 2);
    EXPECT_LT(red, hot * 2);
    EXPECT_LT(red_and_cold, red / 20 + 1);
}

TEST_F(Tool, DemoWritesItsPictures) {
    Outcome r = run("demo -o '" + dir_ + "/demo'");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"demo-iron.png", "demo-alarm.png", "demo-regions.png"}) {
        std::string p = dir_ + "/demo/" + name;
        EXPECT_NE(r.out.find(p), std::string::npos) << r.out;
        RgbImage img = load_png(p);
        EXPECT_EQ(img.height, 480u);
        EXPECT_GT(img.width, 640u);
    }
    // Deterministic: a second run gives the same bytes.
    Outcome again = run("demo -o '" + dir_ + "/demo2'");
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(slurp(dir_ + "/demo/demo-alarm.png"), slurp(dir_ + "/demo2/demo-alarm.png"));
}

TEST_F(Tool, CondensationCheckMarksSurfacesAtOrBelowTheDewPoint) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    std::string out = dir_ + "/dew.png";
    Outcome r = run("render '" + data("ir_2412.jpg") + "' -o '" + out +
                    "' --palette white-hot --no-bar --alarm dew --air-temp 30 --humidity 70");
    ASSERT_EQ(r.code, 0) << r.err;
    // Air of 30 C at 70 % is saturated at about 23.9 C.
    EXPECT_NE(r.out.find("23.9 C or colder"), std::string::npos) << r.out;
    RgbImage img = load_png(out);
    Input in = Input::open(data("ir_2412.jpg"));
    RawFrame f = in.frame(0);
    size_t cold = 0, red = 0, red_and_warm = 0;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const uint8_t* p = &img.rgb[i * 3];
        bool is_red = p[0] > 200 && p[1] < 60 && p[2] < 60;
        double t = raw_to_celsius(*in.calibration(), f.pixels[i]);
        cold += t <= 23.9;
        red += is_red;
        red_and_warm += is_red && t > 25.0;
    }
    ASSERT_GT(cold, 1000u);
    EXPECT_GT(red, cold / 2);
    EXPECT_LT(red, cold * 2);
    EXPECT_LT(red_and_warm, red / 20 + 1);
    // Without calibration there is no dew check.
    std::string tif = file("plain.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 100)));
    EXPECT_EQ(run("render '" + tif + "' -o '" + out + "' --alarm dew --air-temp 20 --humidity 50").code, 2);
}

TEST_F(Tool, FixedSpanInCelsiusAndPaletteFile) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    std::string csv;
    for (int i = 0; i < 256; ++i) csv += "0," + std::to_string(i) + ",0\n";  // black to green
    std::string pal = file("green.csv", fixtures::Bytes(csv.begin(), csv.end()));
    std::string a = dir_ + "/a.png", b = dir_ + "/b.png";
    Outcome r = run("render '" + data("ir_2412.jpg") + "' -o '" + a + "' --no-bar --span 20C:40C --palette-file '" + pal + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // The bar spans the requested temperatures (to the raw mapping's step).
    EXPECT_NE(r.out.find("20.0C (bottom), 30.5C (middle), 40.0C (top)"), std::string::npos) << r.out;
    RgbImage img = load_png(a);
    size_t green_only = 0;
    int gmax = 0, other = 0;
    for (size_t i = 0; i < img.rgb.size(); i += 3) {
        other = std::max<int>(other, std::max(img.rgb[i], img.rgb[i + 2]));
        // Pure green is just outside the YUV gamut, and pixel pairs share
        // chroma: red and blue stay within a few steps of 0.
        green_only += img.rgb[i] <= 20 && img.rgb[i + 2] <= 20;
        gmax = std::max<int>(gmax, img.rgb[i + 1]);
    }
    EXPECT_EQ(green_only, size_t(img.width) * img.height) << "largest red/blue " << other;
    // 35.1 C at most in a 20..40 C span: the top of the palette is not reached.
    EXPECT_GT(gmax, 150);
    EXPECT_LT(gmax, 215);
    // The same span on the other sample file gives comparable colours: a
    // raw value that both frames hold gets the same colour in both.
    Outcome r2 = run("render '" + data("sample_seq_frame0_raw.tif") + "' -o '" + b + "' --no-bar --span 18000:22000");
    EXPECT_EQ(r2.code, 0) << r2.err;
    Outcome r3 = run("render '" + data("ir_2412_raw.tif") + "' -o '" + a + "' --no-bar --span 18000:22000");
    EXPECT_EQ(r3.code, 0) << r3.err;
    RawFrame fa = Input::open(data("ir_2412_raw.tif")).frame(0), fb = Input::open(data("sample_seq_frame0_raw.tif")).frame(0);
    RgbImage ia = load_png(a), ib = load_png(b);
    size_t ja = std::find(fa.pixels.begin(), fa.pixels.end(), 19000) - fa.pixels.begin();
    size_t jb = std::find(fb.pixels.begin(), fb.pixels.end(), 19000) - fb.pixels.begin();
    ASSERT_LT(ja, fa.pixels.size());
    ASSERT_LT(jb, fb.pixels.size());
    // Neighbouring pixels share chroma, so compare luma-heavy sums loosely.
    auto sum = [](const RgbImage& im, size_t j) { return im.rgb[3 * j] + im.rgb[3 * j + 1] + im.rgb[3 * j + 2]; };
    EXPECT_NEAR(sum(ia, ja), sum(ib, jb), 12);
}

TEST_F(Tool, RepeatedOptionsDoNotSwallowTheInput) {
    std::string in = file("in.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    std::string out = dir_ + "/o.png";
    Outcome r = run("render --alarm above:1300 --alarm-palette blue --alarm below:1050 '" + in + "' -o '" + out + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("2 ranges"), std::string::npos) << r.out;
    RgbImage img = load_png(out);
    // Bottom-right of the ramp is above 1300 (blue), top-left below 1050 (red by default for the second).
    const uint8_t* br = &img.rgb[(size_t(47) * img.width + 63) * 3];
    const uint8_t* tl = &img.rgb[0];
    EXPECT_GT(br[2], 200);
    EXPECT_LT(br[0], 60);
    EXPECT_GT(tl[0], 200);
    EXPECT_LT(tl[2], 60);
}

TEST_F(Tool, ProgressBarOnlyOnATerminal) {
    if (!have_data()) GTEST_SKIP() << "sample files not present";
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) not available for a pseudo-terminal";
    std::string log = dir_ + "/tty.log";
    std::string cmd = "/usr/bin/script -qec \"" + tool_command() + " render '" + data("sample.seq") + "' -o '" +
                      dir_ + "/s.png'\" /dev/null > '" + log + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string tty = slurp(log);
    EXPECT_NE(tty.find("] 1/2"), std::string::npos) << tty;
    EXPECT_NE(tty.find("] 2/2"), std::string::npos) << tty;
}

TEST_F(Tool, StreamsToStandardOutputAndDevicesInPlace) {
    std::string in = file("in.tif", fixtures::make_tiff16(64, 48, fixtures::ramp(64, 48, 1000)));
    // "-": the data alone on stdout, the summary on stderr.
    Outcome r = run("render '" + in + "' --yuv -");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.size(), size_t(64) * 48 * 2);
    EXPECT_NE(r.err.find("NV16"), std::string::npos) << r.err;
    // A device is written in place, never replaced by a renamed file.
    r = run("render '" + in + "' -o /dev/null --yuv /dev/null --lut /dev/null");
    ASSERT_EQ(r.code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A symbolic link stays a link; the file it names gets the picture.
    std::string real = dir_ + "/real.png", link = dir_ + "/link.png";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    r = run("render '" + in + "' -o '" + link + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    struct stat lst;
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(load_png(real).height, 48u);
    // A directory as the output is refused.
    r = run("render '" + in + "' -o '" + dir_ + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("directory"), std::string::npos) << r.err;
}
