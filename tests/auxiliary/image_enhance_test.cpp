/*
 * Checks CE_ImageEnhance_Process on small engines: each delta is added in place to its image byte
 * and saturated, except where the mask is 230 or more. The engine's source size, the first two
 * AuxEngine arguments, sets how many pixels are handled, and enhance_pixels records that count.
 * The 32 x 32 destination has no part in the expected counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "aux_engine.h"
#include "tessivar.h"

namespace {

using auxtest::AuxEngine;

// One pixel's inputs and the image byte expected after the call. The order here is mask, image,
// delta, while the call takes delta before image.
struct Pixel {
    uint8_t mask;
    uint8_t image;
    int8_t delta;
    uint8_t expected;
};

TEST(ImageEnhance, PixelCases) {
    const Pixel cases[] = {
        {0, 250, 10, 255},     // saturates high
        {0, 5, -10, 0},        // saturates low
        {0, 100, -128, 0},
        {0, 0, 127, 127},
        {0, 128, 127, 255},
        {0, 254, 1, 255},
        {0, 255, 0, 255},
        {0, 255, -1, 254},
        {0, 0, -1, 0},
        {0, 77, 0, 77},
        {0, 200, 55, 255},     // sum exactly 255
        {0, 200, 54, 254},
        {0, 128, -128, 0},     // sum exactly 0
        {229, 100, 20, 120},   // just below the protection level: changes
        {230, 100, 20, 100},   // protected
        {231, 100, -50, 100},
        {255, 0, 127, 0},
        {128, 100, 20, 120},
        {254, 3, -3, 3},
    };
    const uint16_t n = sizeof(cases) / sizeof(cases[0]);
    AuxEngine eng(n, 1, 32, 32);
    std::vector<uint8_t> mask, image;
    std::vector<int8_t> delta;
    for (const Pixel& p : cases) {
        mask.push_back(p.mask);
        image.push_back(p.image);
        delta.push_back(p.delta);
    }
    ASSERT_EQ(CE_ImageEnhance_Process(eng.get(), mask.data(), delta.data(), image.data()), CE_OK);
    EXPECT_EQ(eng.get()->enhance_pixels, n);
    for (uint16_t i = 0; i < n; ++i) {
        EXPECT_EQ(image[i], cases[i].expected)
            << "mask " << int(cases[i].mask) << " image " << int(cases[i].image) << " delta "
            << int(cases[i].delta);
    }
}

TEST(ImageEnhance, AllCombinationsOnTwoDimensionalImage) {
    // Every image value against every delta, across a 256 x 256 source.
    AuxEngine eng(256, 256, 32, 32);
    std::vector<uint8_t> mask(65536), image(65536), before;
    std::vector<int8_t> delta(65536);
    for (int i = 0; i < 65536; ++i) {
        image[i] = uint8_t(i & 255);
        // Each row has one delta: rows 0..127 give 0..127 and rows 128..255 give -128..-1.
        delta[i] = int8_t(i >> 8);
        // Because 7 is odd, each row of 256 pixels holds every mask value once, so 26 pixels per
        // row (230..255) are protected.
        mask[i] = uint8_t((i * 7) % 256);
    }
    // The call overwrites image, so the expected values need this copy of the input.
    before = image;
    ASSERT_EQ(CE_ImageEnhance_Process(eng.get(), mask.data(), delta.data(), image.data()), CE_OK);
    EXPECT_EQ(eng.get()->enhance_pixels, 65536u);
    for (int i = 0; i < 65536; ++i) {
        int s = before[i] + delta[i];
        s = s < 0 ? 0 : (s > 255 ? 255 : s);
        const int expected = mask[i] >= 230 ? before[i] : s;
        ASSERT_EQ(image[i], expected) << i;
    }
}

// The buffers hold 20 entries but the source has 4 * 3 = 12 pixels, so the last 8 must stay at 10.
TEST(ImageEnhance, StopsAtSourcePixelCount) {
    AuxEngine eng(4, 3, 32, 32);
    std::vector<uint8_t> mask(20, 0), image(20, 10);
    std::vector<int8_t> delta(20, 5);
    ASSERT_EQ(CE_ImageEnhance_Process(eng.get(), mask.data(), delta.data(), image.data()), CE_OK);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(image[i], i < 12 ? 15 : 10) << i;
}

TEST(ImageEnhance, EmptySourceTouchesNothing) {
    AuxEngine eng(0, 7, 32, 32);
    // Starting from 99 shows that the call stores a count of 0 rather than leaving the field
    // alone.
    eng.get()->enhance_pixels = 99;
    uint8_t mask = 0, image = 10;
    int8_t delta = 5;
    EXPECT_EQ(CE_ImageEnhance_Process(eng.get(), &mask, &delta, &image), CE_OK);
    EXPECT_EQ(image, 10);
    EXPECT_EQ(eng.get()->enhance_pixels, 0u);
}

TEST(ImageEnhance, NullBufferRecordsCountButChangesNothing) {
    AuxEngine eng(8, 2, 32, 32);
    std::vector<uint8_t> mask(16, 0), image(16, 40);
    std::vector<int8_t> delta(16, 3);
    struct Args {
        const uint8_t* mask;
        const int8_t* delta;
        uint8_t* image;
    } args[] = {
        {mask.data(), nullptr, image.data()},
        {nullptr, delta.data(), image.data()},
        {mask.data(), delta.data(), nullptr},
    };
    for (const Args& a : args) {
        // Reset for each case, so that the 16 stored by the previous case cannot satisfy the check
        // below.
        eng.get()->enhance_pixels = 1234;
        EXPECT_EQ(CE_ImageEnhance_Process(eng.get(), a.mask, a.delta, a.image), CE_ERR_PARAM);
        EXPECT_EQ(eng.get()->enhance_pixels, 16u);
        for (uint8_t v : image) EXPECT_EQ(v, 40);
    }
}

// Without an engine there is nowhere to record a count, so the call returns before its step runs.
TEST(ImageEnhance, NullEngineIsRejected) {
    uint8_t mask = 0, image = 10;
    int8_t delta = 5;
    EXPECT_EQ(CE_ImageEnhance_Process(nullptr, &mask, &delta, &image), CE_ERR_PARAM);
    EXPECT_EQ(image, 10);
}

}  // namespace
