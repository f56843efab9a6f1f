// PNG encoding, fast and small: both decode to the pixels given, at odd
// sizes and on pictures that compress well and badly; small is the smaller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "tessivar_host/containers.h"
#include "tessivar_host/png_encode.h"
#include "tessivar_host/render.h"

using namespace tessivar_host;

namespace {

// The file is empty when the encoder gets it, so the position after its last write is the length
// to read back. Checks here use EXPECT because ASSERT cannot leave a function that returns a
// value.
std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, PngCompression c) {
    FILE* f = std::tmpfile();
    std::string err;
    EXPECT_TRUE(encode_png_rgb(f, rgb.data(), w, h, c, &err)) << err;
    std::fflush(f);
    std::vector<uint8_t> bytes(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST(PngEncode, BothFormsDecodeToThePixelsGiven) {
    std::mt19937 rng(7);
    struct Size {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {3, 2}, {641, 3}, {640, 480}};
    for (Size s : sizes)
        for (bool noise : {false, true}) {
            std::vector<uint8_t> rgb(size_t(s.w) * s.h * 3);
            // The smooth picture is a ramp over the columns with 40 added per channel, wrapping at
            // 256: at width 640, column 320 has green 320 * 255 / 640 + 40 = 167, and column 639
            // has blue 254 + 80 = 334, stored as 78.
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = noise ? uint8_t(rng()) : uint8_t((i / 3 % s.w) * 255 / s.w + i % 3 * 40);
            size_t sizes_out[2];
            for (PngCompression c : {PngCompression::fast, PngCompression::small}) {
                const std::vector<uint8_t> png = encode(rgb, s.w, s.h, c);
                const RgbImage back = decode_png_rgb8(png.data(), png.size(), "picture");
                ASSERT_EQ(back.width, s.w);
                ASSERT_EQ(back.height, s.h);
                EXPECT_EQ(back.rgb, rgb) << s.w << "x" << s.h << (c == PngCompression::fast ? " fast" : " small");
                // The comparison is the index: fast lands in slot 1 and small in slot 0, which is
                // the order the size check below relies on.
                sizes_out[c == PngCompression::fast] = png.size();
            }
            // Sizes are compared for the ramp at 641x3 and 640x480; noise and tiny pictures leave
            // too little to compress for a dependable difference.
            if (!noise && s.w >= 640) EXPECT_LT(sizes_out[0], sizes_out[1]);
        }
}

TEST(PngEncode, NamesOfTheCompressions) {
    EXPECT_EQ(png_compression_from("fast"), PngCompression::fast);
    EXPECT_EQ(png_compression_from("small"), PngCompression::small);
    EXPECT_THROW(png_compression_from("best"), SettingError);
}

// Rows drawn in the PNG's own layout give the bytes of the same picture
// packed, both ways; a filter byte that is not 0, a size a PNG cannot hold
// and a failed write are refused with a message.
TEST(PngEncode, RowsInThePngLayoutGiveThePackedPicturesBytes) {
    std::mt19937 rng(11);
    struct Size {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {5, 3}, {706, 480}};
    for (Size s : sizes)
        for (PngCompression c : {PngCompression::fast, PngCompression::small}) {
            std::vector<uint8_t> rgb(size_t(s.w) * s.h * 3);
            for (uint8_t& b : rgb) b = uint8_t(rng() % 7 * 37);
            std::vector<uint8_t> rows(3, 0xEE);  // resized and its filter bytes set
            // The pointer is to the first pixel, past the first row's filter byte. Rows are
            // png_row_bytes apart, not w * 3, so the copy below has to step by that or it would
            // overwrite filter bytes.
            uint8_t* px = png_rows_canvas(rows, s.w, s.h);
            ASSERT_EQ(rows.size(), png_row_bytes(s.w) * s.h);
            for (uint32_t y = 0; y < s.h; ++y)
                std::copy_n(rgb.begin() + std::ptrdiff_t(y) * s.w * 3, s.w * 3, px + size_t(y) * png_row_bytes(s.w));
            FILE* f = std::tmpfile();
            std::string err;
            ASSERT_TRUE(encode_png_rows(f, rows.data(), s.w, s.h, c, &err)) << err;
            std::fflush(f);
            std::vector<uint8_t> bytes(size_t(std::ftell(f)));
            std::rewind(f);
            ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
            EXPECT_EQ(bytes, encode(rgb, s.w, s.h, c)) << s.w << "x" << s.h;
            EXPECT_EQ(decode_png_rgb8(bytes.data(), bytes.size(), "rows").rgb, rgb);
        }

    std::vector<uint8_t> rows;
    png_rows_canvas(rows, 4, 3);
    rows[png_row_bytes(4) * 2] = 1;  // the last row's filter: SUB
    FILE* f = std::tmpfile();
    std::string err;
    EXPECT_FALSE(encode_png_rows(f, rows.data(), 4, 3, PngCompression::fast, &err));
    EXPECT_NE(err.find("filter byte"), std::string::npos) << err;
    // The zero width is what gets refused here; the message has to show the size as 0x3.
    EXPECT_FALSE(encode_png_rgb(f, rows.data(), 0, 3, PngCompression::fast, &err));
    EXPECT_NE(err.find("0x3"), std::string::npos) << err;
    std::fclose(f);

    // On Linux this device opens normally and fails writes with "no space"; where it does not
    // exist the check is skipped.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        std::vector<uint8_t> rgb(size_t(640) * 480 * 3);
        // Noise hardly compresses, so about 900 KB must go out, more than stdio would usually
        // buffer, and the failure shows during the call rather than at fclose.
        for (uint8_t& b : rgb) b = uint8_t(rng());
        for (PngCompression c : {PngCompression::fast, PngCompression::small}) {
            // Cleared so that the second form cannot pass on the message left by the first.
            err.clear();
            EXPECT_FALSE(encode_png_rgb(full, rgb.data(), 640, 480, c, &err));
            EXPECT_NE(err.find("write failed: No space left on device"), std::string::npos) << err;
        }
        std::fclose(full);
    }
}
