// NV16 to RGB/BGR/RGBx/BGRx: the integer matrix against the engine's
// double-precision expression over every YUV triple, and the vector form
// against the plain one on random pictures of odd sizes and strides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "tessivar_host/palette.h"
#include "tessivar_host/yuv_rgb.h"

using namespace tessivar_host;

namespace {

uint8_t channel_double(double x) {
    if (x < 0.0) return 0;
    if (x >= 255.0) return 255;
    return uint8_t(std::round(x));
}

}  // namespace

TEST(YuvRgb, IntegerMatrixMatchesTheDoubleExpressionEverywhere) {
    size_t wrong = 0;
    for (int Y = 0; Y < 256; ++Y)
        for (int U = 0; U < 256; ++U)
            for (int V = 0; V < 256; ++V) {
                const double y = Y, u = U - 128.0, v = V - 128.0;
                const Rgb want{channel_double(v * 1.375 + y), channel_double((y - u * 0.34375) - v * 0.703125),
                               channel_double(u * 1.734375 + y)};
                wrong += !(yuv_to_rgb(uint8_t(Y), uint8_t(U), uint8_t(V)) == want);
            }
    EXPECT_EQ(wrong, 0u);
}

TEST(YuvRgb, FastFormsMatchThePlainFormOnRandomPictures) {
    std::mt19937 rng(21);
    // Widths below, at and past each step (16, 32), with 16-pixel and plain
    // remainders, and odd ones (the plain form throughout).
    const uint32_t widths[] = {1, 2, 3, 4, 6, 14, 16, 30, 32, 33, 34, 48, 62, 64, 66, 80, 94, 96, 130, 640, 641, 1282};
    struct Form {
        YuvRgbForm form;
        const char* name;
        std::vector<PixelFormat> orders;
    };
    const std::vector<PixelFormat> triple = {PixelFormat::rgb, PixelFormat::bgr},
                                   quad = {PixelFormat::rgbx, PixelFormat::bgrx};
    const Form forms[] = {{YuvRgbForm::sse, "sse RGB/BGR", triple},
                          {YuvRgbForm::sse, "sse RGBx/BGRx", quad},
                          {YuvRgbForm::avx2, "avx2 RGB/BGR", triple},
                          {YuvRgbForm::avx2, "avx2 RGBx/BGRx", quad}};
    for (const Form& form : forms) {
        if (!yuv_rgb_form_runs(form.form)) {
            std::printf("[ forms ] NV16 to RGB %s: skipped, not on this processor\n", form.name);
            continue;
        }
        std::printf("[ forms ] NV16 to RGB %s: ran\n", form.name);
        for (uint32_t w : widths)
            for (uint32_t h : {1u, 3u, 17u})
                for (PixelFormat f : form.orders) {
                    // Padded planes and a padded output, with guard bytes after each row.
                    const size_t ys = w + 7, uvs = w + 5, os = size_t(w) * pixel_bytes(f) + 9;
                    std::vector<uint8_t> Y(ys * h), UV(uvs * h);
                    for (auto& b : Y) b = uint8_t(rng());
                    for (auto& b : UV) b = uint8_t(rng());
                    const Nv16View in{Y.data(), ys, UV.data(), uvs, w, h};
                    std::vector<uint8_t> plain(os * h, 0xA5), fast(os * h, 0xA5), best(os * h, 0xA5);
                    nv16_to_rgb_plain(in, plain.data(), os, f);
                    nv16_to_rgb(in, fast.data(), os, f, form.form);
                    ASSERT_EQ(plain, fast) << form.name << " " << w << "x" << h << " format " << int(f);
                    // The padding after each row is left alone.
                    for (uint32_t r = 0; r < h; ++r)
                        for (size_t k = size_t(w) * pixel_bytes(f); k < os; ++k) ASSERT_EQ(fast[r * os + k], 0xA5);
                    nv16_to_rgb(in, best.data(), os, f);
                    ASSERT_EQ(plain, best) << w << "x" << h << " format " << int(f);
                }
    }
}

TEST(YuvRgb, ByteOrdersAndTheOddLastPixel) {
    // One pair (Y 100, 200; U 90; V 170) and a lone last pixel without V.
    const uint8_t Y[3] = {100, 200, 50}, UV[3] = {90, 170, 200};
    const Nv16View in{Y, 3, UV, 3, 3, 1};
    uint8_t rgb[9], bgrx[12];
    nv16_to_rgb(in, rgb, 9, PixelFormat::rgb);
    nv16_to_rgb(in, bgrx, 12, PixelFormat::bgrx);
    for (int x = 0; x < 3; ++x) {
        const int u = UV[x & ~1], v = x == 2 ? 128 : UV[1];
        const Rgb c = yuv_to_rgb(Y[x], uint8_t(u), uint8_t(v));
        EXPECT_EQ(rgb[3 * x], c.r);
        EXPECT_EQ(rgb[3 * x + 1], c.g);
        EXPECT_EQ(rgb[3 * x + 2], c.b);
        EXPECT_EQ(bgrx[4 * x], c.b);
        EXPECT_EQ(bgrx[4 * x + 1], c.g);
        EXPECT_EQ(bgrx[4 * x + 2], c.r);
        EXPECT_EQ(bgrx[4 * x + 3], 255);
    }
}
