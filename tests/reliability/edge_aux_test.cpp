// Noise reduction and image enhancement at their edges, with frames and
// images of exactly the size the engine promises: odd widths, widths that
// wrap to 1 or 2 at 16 bits, very wide planes, empty sources and a null
// engine. Run under the address sanitizer these show the calls stay inside
// src, dst and the engine's work memory.
#include <gtest/gtest.h>

#include <vector>

#include "reliability_support.h"

namespace {

std::vector<uint8_t> noisy_frame(size_t bytes, uint64_t seed) {
    rel::Lcg g(seed);
    std::vector<uint8_t> f(bytes);
    for (auto& b : f) b = static_cast<uint8_t>(100 + g.below(24));
    return f;
}

// dst is fully written: two runs into differently prefilled buffers agree.
void expect_nr_fills_dst(CE_Engine* engine, const std::vector<uint8_t>& src) {
    std::vector<uint8_t> a(src.size(), 0x00), b(src.size(), 0xFF);
    ASSERT_EQ(CE_YUVNR_Process(engine, src.data(), a.data()), CE_OK);
    ASSERT_EQ(CE_YUVNR_Process(engine, src.data(), b.data()), CE_OK);
    EXPECT_EQ(a, b);
}

TEST(EdgeNoiseReduction, OddAndWrappedWidthsStayInsideTheFrames) {
    // {engine dst width, height}; 65537 and 65538 wrap to 1 and 2.
    const struct { int32_t w, h; uint32_t stored_w; } sizes[] = {
        {33, 32, 33}, {35, 37, 35}, {63, 33, 63}, {32, 33, 32}, {65537, 32, 1}, {65538, 40, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        rel::Engine e(32, 32, s.w, s.h);
        const auto src = noisy_frame(2 * size_t{s.stored_w} * static_cast<uint32_t>(s.h), s.stored_w);
        for (int strength : {0, 50, 104, 200}) {
            e.set(CE_KEY_NR_STRENGTH, strength);
            expect_nr_fills_dst(e.handle, src);
        }
    }
}

TEST(EdgeNoiseReduction, PlanesWiderThanTheSignedWindowRange) {
    // A Y plane of 32770 columns (above 32765) and chroma planes of 16385.
    rel::Engine e(0, 0, 32770, 32);
    const auto src = noisy_frame(2 * size_t{32770} * 32, 7);
    e.set(CE_KEY_NR_STRENGTH, 30);
    expect_nr_fills_dst(e.handle, src);
}

TEST(EdgeNoiseReduction, FirstStrongCallOnANewEngineGivesZeros) {
    rel::Engine e(32, 32, 33, 32);
    const auto src = noisy_frame(2 * 33 * 32, 3);
    std::vector<uint8_t> dst(src.size(), 0x77);
    e.set(CE_KEY_NR_STRENGTH, 105);
    ASSERT_EQ(CE_YUVNR_Process(e.handle, src.data(), dst.data()), CE_OK);
    // Luma and the filtered chroma pairs are 0; the pairs past the (W / 2) x H
    // chroma planes of an odd width pass through from src.
    const size_t n = 33 * 32, filtered_pairs = 16 * 32;
    for (size_t i = 0; i < n + 2 * filtered_pairs; ++i) ASSERT_EQ(dst[i], 0) << i;
    for (size_t i = n + 2 * filtered_pairs; i < 2 * n; ++i) ASSERT_EQ(dst[i], src[i]) << i;
}

TEST(EdgeEnhance, EmptyAndOddSourcesAndNullEngine) {
    const struct { uint32_t w, h; } sizes[] = {{0, 0}, {0, 50}, {1, 1}, {33, 31}, {65536 + 3, 5}};
    for (const auto& s : sizes) {
        rel::Engine e(s.w, s.h, 32, 32);
        const size_t n = size_t{s.w & 0xFFFF} * (s.h & 0xFFFF);
        std::vector<uint8_t> mask(n), image(n);
        std::vector<int8_t> delta(n);
        for (size_t i = 0; i < n; ++i) {
            mask[i] = static_cast<uint8_t>(i * 13);
            delta[i] = static_cast<int8_t>(i * 7);
            image[i] = static_cast<uint8_t>(i * 3);
        }
        // vector::data() of an empty vector may be null; use a dummy then.
        uint8_t dummy_u8 = 0;
        int8_t dummy_s8 = 0;
        EXPECT_EQ(CE_ImageEnhance_Process(e.handle, n ? mask.data() : &dummy_u8,
                                          n ? delta.data() : &dummy_s8,
                                          n ? image.data() : &dummy_u8),
                  CE_OK);
        for (size_t i = 0; i < n; ++i) {
            int expect = static_cast<uint8_t>(i * 3);
            if (mask[i] < 230) expect = std::min(255, std::max(0, expect + delta[i]));
            ASSERT_EQ(image[i], expect) << i;
        }
    }
    uint8_t m = 0, img = 10;
    int8_t d = 1;
    EXPECT_EQ(CE_ImageEnhance_Process(nullptr, &m, &d, &img), CE_ERR_PARAM);
    EXPECT_EQ(img, 10);
}

}  // namespace
