// Palettes: the RGB -> packed YUV inverse against the engine's own
// conversion (CE_PC_8bitToRGB), built-in palettes, palette files.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "fixtures.h"
#include "tessivar.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/palette.h"

using namespace tessivar_host;

namespace {

// RGB of every entry of a palette through the library.
std::vector<Rgb> engine_rgb(const Palette& p) {
    std::vector<int32_t> idx(256);
    for (int i = 0; i < 256; ++i) idx[i] = i;
    std::vector<uint32_t> out(256);
    EXPECT_EQ(CE_PC_8bitToRGB(0, idx.data(), 256, p.data(), out.data()), CE_OK);
    std::vector<Rgb> rgb(256);
    for (int i = 0; i < 256; ++i) rgb[i] = Rgb{uint8_t(out[i] >> 16), uint8_t(out[i] >> 8), uint8_t(out[i])};
    return rgb;
}

}  // namespace

TEST(Palette, HostConversionMatchesTheEngine) {
    std::mt19937 rng(7);
    Palette p;
    for (int round = 0; round < 64; ++round) {
        for (auto& e : p) e = rng();
        // The engine reads bits 23..16 as the luma; our replica likewise.
        std::vector<Rgb> ref = engine_rgb(p);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(entry_to_rgb(p[i]), ref[i]) << std::hex << p[i];
    }
}

TEST(Palette, InverseReproducesEveryReachableColourExactly) {
    // Colours that the conversion produces (from random YUV triples) must
    // come back exactly through rgb_to_yuv and the engine.
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<Rgb> want(256);
        Palette p;
        for (int i = 0; i < 256; ++i) {
            want[i] = yuv_to_rgb(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
            p[i] = rgb_to_yuv(want[i]);
            ASSERT_EQ(p[i] & 0xFF, (p[i] >> 16) & 0xFF) << "both luma bytes must agree";
        }
        std::vector<Rgb> got = engine_rgb(p);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(got[i], want[i]) << int(want[i].r) << "," << int(want[i].g) << "," << int(want[i].b);
    }
}

TEST(Palette, BuiltInPalettesRoundTripThroughTheEngine) {
    for (const std::string& name : palette_names()) {
        std::vector<Rgb> want = builtin_palette_rgb(name);
        std::vector<Rgb> got = engine_rgb(builtin_palette(name));
        int worst = 0;
        for (int i = 0; i < 256; ++i) {
            worst = std::max({worst, std::abs(got[i].r - want[i].r), std::abs(got[i].g - want[i].g),
                              std::abs(got[i].b - want[i].b)});
        }
        // Not every RGB colour is reachable from 8-bit YUV; the nearest
        // entry is never more than one step off per channel.
        EXPECT_LE(worst, 1) << name;
    }
    // Grays are exact, with neutral chroma.
    Palette w = builtin_palette("white-hot");
    for (int i = 0; i < 256; ++i) EXPECT_EQ(w[i], 0x80008000u + uint32_t(i) * 0x00010001u);
    Palette b = builtin_palette("black-hot");
    EXPECT_EQ(b[0], w[255]);
    EXPECT_EQ(b[255], w[0]);
    // The colour maps run from dark to bright.
    for (const char* n : {"iron", "inferno", "magma"}) {
        Palette p = builtin_palette(n);
        EXPECT_LT((p[0] >> 16) & 255, 30u) << n;
        EXPECT_GT((p[255] >> 16) & 255, 200u) << n;
    }
    EXPECT_THROW(builtin_palette("nope"), std::invalid_argument);
}

TEST(Palette, FilesAndSolidColours) {
    std::string csv;
    for (int i = 0; i < 256; ++i) csv += std::to_string(i) + "," + std::to_string(255 - i) + ", 7\n";
    csv = "# a comment\n\n" + csv;
    std::string path = fixtures::write_temp("p.csv", fixtures::Bytes(csv.begin(), csv.end()));
    Palette p = palette_from_file(path);
    std::remove(path.c_str());
    std::vector<Rgb> want(256);
    for (int i = 0; i < 256; ++i) want[i] = Rgb{uint8_t(i), uint8_t(255 - i), 7};
    EXPECT_EQ(p, palette_from_rgb(want));

    std::vector<uint8_t> rgb;
    for (int i = 0; i < 256; ++i) { rgb.push_back(uint8_t(i)); rgb.push_back(uint8_t(255 - i)); rgb.push_back(7); }
    path = fixtures::write_temp("p.png", fixtures::make_png_rgb8(256, 1, rgb));
    EXPECT_EQ(palette_from_file(path), p);
    std::remove(path.c_str());

    struct Bad { const char* name; std::string text; const char* expect; };
    const Bad bad[] = {{"short.csv", "1,2,3\n", "256 are needed"},
                       {"range.csv", "1,2,300\n", "not a value"},
                       {"fields.csv", "1,2\n", "expected R,G,B"}};
    for (const Bad& b : bad) {
        std::string bp = fixtures::write_temp(b.name, fixtures::Bytes(b.text.begin(), b.text.end()));
        try {
            palette_from_file(bp);
            ADD_FAILURE() << b.name << " accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(b.expect), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(bp), std::string::npos) << e.what();
        }
        std::remove(bp.c_str());
    }
    std::string wrong = fixtures::write_temp("wrong.png", fixtures::make_png_rgb8(16, 16, std::vector<uint8_t>(768, 1)));
    EXPECT_THROW(palette_from_file(wrong), Error);
    std::remove(wrong.c_str());

    Rgb red;
    ASSERT_TRUE(parse_colour("red", &red));
    // Pure red lies just outside the YUV gamut: the nearest entry, the same
    // in all 256 places.
    Palette solid = solid_palette(red);
    Rgb got = engine_rgb(solid)[200];
    EXPECT_GE(got.r, 250);
    EXPECT_LE(got.g, 3);
    EXPECT_LE(got.b, 3);
    for (uint32_t e : solid) EXPECT_EQ(e, solid[0]);
    Rgb hex;
    ASSERT_TRUE(parse_colour("#10E0A0", &hex));
    EXPECT_EQ(hex, (Rgb{0x10, 0xE0, 0xA0}));
    EXPECT_FALSE(parse_colour("#12345", &hex));
    EXPECT_FALSE(parse_colour("reddish", &hex));
}
