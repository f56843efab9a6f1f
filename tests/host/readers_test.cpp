// Plain container readers: 16-bit TIFF, PNG, PGM and headerless raw, each on
// a well-formed file and on broken ones made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "fixtures.h"
#include <tiffio.h>

#include "tessivar_host/containers.h"
#include "tessivar_host/export.h"
#include "tessivar_host/input.h"

using namespace tessivar_host;
using fixtures::Bytes;

namespace {

// Opens the bytes as a file and returns the error text, or the damage past
// the complete frames ("" when it opened whole and every frame decoded).
std::string open_error(const std::string& name, const Bytes& b, std::optional<RawSize> rs = std::nullopt) {
    std::string path = fixtures::write_temp(name, b);
    std::string msg;
    try {
        Input in = Input::open(path, rs);
        for (size_t i = 0; i < in.frame_count(); ++i) in.frame(i);
        msg = in.damage();  // a file damaged past its complete frames opens with those
    } catch (const Error& e) {
        msg = e.what();
        EXPECT_EQ(msg.rfind(path, 0), 0u) << "message does not start with the file name: " << msg;
    }
    std::remove(path.c_str());
    return msg;
}

Bytes cut(Bytes b, size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}

}  // namespace

TEST(Containers, WellFormedFilesRoundTrip) {
    const uint32_t w = 37, h = 33;
    auto px = fixtures::ramp(w, h, 40000);
    struct Case { const char* name; Bytes bytes; const char* format; };
    const Case cases[] = {{"a.tif", fixtures::make_tiff16(w, h, px), "TIFF"},
                          {"a.png", fixtures::make_png16(w, h, px), "PNG"},
                          {"a.pgm", fixtures::make_pgm16(w, h, px), "PGM"}};
    for (const Case& c : cases) {
        std::string path = fixtures::write_temp(c.name, c.bytes);
        Input in = Input::open(path);
        EXPECT_EQ(in.format(), c.format);
        EXPECT_EQ(in.width(), w);
        EXPECT_EQ(in.height(), h);
        ASSERT_EQ(in.frame_count(), 1u);
        EXPECT_EQ(in.frame(0).pixels, px) << c.name;
        EXPECT_FALSE(in.calibration().has_value());
        std::remove(path.c_str());
    }
}

TEST(Containers, HeaderlessRawFramesAreLittleEndian) {
    Bytes b = {0x34, 0x12, 0xFF, 0x00, 0x01, 0x80, 0x00, 0x00};  // 2x1 frames, two of them
    auto frames = decode_raw16(b.data(), b.size(), 2, 1, "x.raw");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].pixels, (std::vector<uint16_t>{0x1234, 0x00FF}));
    EXPECT_EQ(frames[1].pixels, (std::vector<uint16_t>{0x8001, 0}));
}

TEST(Containers, BrokenFilesGiveOneClearMessage) {
    const uint32_t w = 40, h = 34;
    auto px = fixtures::ramp(w, h, 1000);
    Bytes tif = fixtures::make_tiff16(w, h, px), png = fixtures::make_png16(w, h, px), pgm = fixtures::make_pgm16(w, h, px);
    Bytes png_huge = png;  // IHDR width at byte 16, big-endian; the CRC no longer matches either
    png_huge[16] = 0x7F;
    Bytes tif_huge = tif;
    // Patch the width tag (256) in the little-endian IFD to 1,000,000.
    for (size_t i = 8; i + 12 <= tif_huge.size(); ++i)
        if (tif_huge[i] == 0x00 && tif_huge[i + 1] == 0x01 && tif_huge[i + 2] == 3 && tif_huge[i + 3] == 0) {
            tif_huge[i + 2] = 4;  // LONG
            uint32_t v = 1000000;
            std::memcpy(&tif_huge[i + 8], &v, 4);
            break;
        }
    Bytes pgm_lying = fixtures::make_pgm16(w, h, px);
    pgm_lying.resize(pgm_lying.size() - 10);
    struct Case { const char* name; Bytes bytes; const char* expect; std::optional<RawSize> rs; };
    const Case cases[] = {
        {"empty.tif", {}, "empty", {}},
        {"garbage.bin", Bytes(300, 0x5A), "unrecognised file format", {}},
        {"trunc.tif", cut(tif, tif.size() / 2), "", {}},
        {"trunc-head.tif", cut(tif, 6), "TIFF", {}},
        {"huge.tif", tif_huge, "", {}},
        {"trunc.png", cut(png, png.size() - 20), "PNG", {}},
        {"sig.png", cut(png, 8), "PNG", {}},
        {"huge.png", png_huge, "PNG", {}},
        {"trunc.pgm", pgm_lying, "truncated", {}},
        {"head.pgm", Bytes{'P', '5', '\n', '4'}, "truncated", {}},
        {"zero.pgm", Bytes{'P', '5', ' ', '0', ' ', '4', ' ', '9', '\n'}, "zero", {}},
        {"max.pgm", Bytes{'P', '5', ' ', '2', ' ', '2', ' ', '7', '0', '0', '0', '0', '\n', 0, 0, 0, 0, 0, 0, 0, 0}, "maxval", {}},
        {"dims.pgm", Bytes{'P', '5', ' ', '9', '9', '9', '9', '9', '9', ' ', '9', '9', '9', '9', '9', '9', ' ', '2', '5', '5', '\n', 0}, "larger than supported", {}},
        {"odd.raw", Bytes(1001, 0), "whole number", RawSize{10, 10}},
        {"empty.raw", {}, "empty", RawSize{10, 10}},
    };
    for (const Case& c : cases) {
        std::string msg = open_error(c.name, c.bytes, c.rs);
        EXPECT_FALSE(msg.empty()) << c.name << " was accepted";
        EXPECT_NE(msg.find(c.expect), std::string::npos) << c.name << ": " << msg;
    }
}

TEST(Containers, RealRawTiffSample) {
    std::string path = std::string(TESSIVAR_DATA_DIR) + "/ir_2412_raw.tif";
    if (FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else GTEST_SKIP() << "sample files not present";
    Input in = Input::open(path);
    RawFrame f = in.frame(0);
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 480u);
    uint16_t lo = 65535, hi = 0;
    double sum = 0;
    for (uint16_t v : f.pixels) { lo = std::min(lo, v); hi = std::max(hi, v); sum += v; }
    EXPECT_EQ(lo, 17917);
    EXPECT_EQ(hi, 20218);
    EXPECT_NEAR(sum / f.pixels.size(), 18899.35, 0.01);
}

// TIFFs decoded on several threads at once, as a batch with -j does: each
// thread gets its own pixels and its own file's message. The readers never
// set libtiff's process-wide handlers (threads setting them at once race;
// TSan cannot see that race, libtiff being uninstrumented, so the handlers
// are checked directly): a handler installed by the program stays and is
// not called for the readers' files.
TEST(Containers, TiffsDecodeConcurrently) {
    static int global_calls = 0;
    const TIFFErrorHandler mine = [](const char*, const char*, va_list) { ++global_calls; };
    const TIFFErrorHandler before = TIFFSetErrorHandler(mine);
    const TIFFErrorHandler before_warn = TIFFSetWarningHandler(mine);
    const uint32_t w = 40, h = 34;
    Bytes broken = cut(fixtures::make_tiff16(w, h, fixtures::ramp(w, h, 0)), 12);
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const auto px = fixtures::ramp(w, h, uint16_t(1000 * (t + 1)));
            const Bytes good = fixtures::make_tiff16(w, h, px);
            const std::string bad_name = "bad" + std::to_string(t) + ".tif";
            for (int i = 0; i < 40; ++i) {
                if (decode_tiff(good.data(), good.size(), "good.tif").pixels != px) failures[t] += "wrong pixels; ";
                try {
                    decode_tiff(broken.data(), broken.size(), bad_name);
                    failures[t] += "broken file accepted; ";
                } catch (const Error& e) {
                    if (std::string(e.what()).rfind(bad_name + ": invalid TIFF", 0) != 0) failures[t] += e.what();
                }
            }
        });
    for (auto& th : threads) th.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    // A temperature TIFF written, too.
    const std::string out = fixtures::write_temp("t.tif", {});
    write_temperature_tiff(out, std::vector<float>(12, 20.5f), 4, 3, TemperatureUnit::celsius, {});
    EXPECT_EQ(TIFFSetErrorHandler(before), mine);
    EXPECT_EQ(TIFFSetWarningHandler(before_warn), mine);
    EXPECT_EQ(global_calls, 0);
}
