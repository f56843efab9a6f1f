// Every fast form of the mask stages against the plain forms, byte for
// byte: raw range scan, quantisation, 3 x 3 smoothing and region labelling
// on random inputs and odd sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "colorbar/raw_range.h"
#include "colorbar/region_mask.h"
#include "engine/engine.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace {

TEST(RegionMaskFast, SmoothingMatchesReference) {
    // Widths around the vector widths (16 to 64 bytes) and the 1024-column blocks.
    const uint16_t sizes[][2] = {{2, 2},    {3, 5},   {7, 31},   {32, 33}, {3, 62},
                                 {2, 63},   {4, 65},  {17, 1030}, {5, 2049}, {480, 640}};
    uint32_t seed = 3;
    for (const auto& s : sizes) {
        const uint16_t rows = s[0], cols = s[1];
        const auto bordered = tessivar_test::random_bytes(size_t(rows + 2) * (cols + 2), seed++);
        std::vector<uint8_t> ref(size_t(rows) * cols + 16, 0x5A);
        tessivar::smooth_3x3_ref(bordered.data(), rows, cols, ref.data());
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            std::vector<uint8_t> fast(ref.size(), 0x5A);
            tessivar::smooth_3x3(form.kernels, bordered.data(), rows, cols, fast.data());
            ASSERT_EQ(ref, fast) << rows << "x" << cols << " " << form.name;
        }
    }
}

TEST(RegionMaskFast, LabellingMatchesReference) {
    std::mt19937 rng(11);
    // Region counts on both sides of the switch between compares and table.
    for (uint32_t regions : {0u, 1u, 2u, 5u, 16u, 17u, 40u, 128u, 200u}) {
        for (int trial = 0; trial < 3; ++trial) {
            uint8_t enable[256], lo[128], hi[128];
            for (auto& e : enable) e = rng() % 4 != 0;
            for (int r = 0; r < 128; ++r) {
                lo[r] = uint8_t(rng());
                hi[r] = uint8_t(rng() % 3 == 0 ? rng() : lo[r] + rng() % 40);  // some lo > hi
            }
            CE_Engine engine{};
            engine.region_enable = enable;
            engine.region_lo_level = lo;
            engine.region_hi_level = hi;
            engine.dst_pixels = 5003 + trial * 4096;  // not a multiple of any block
            const auto smoothed = tessivar_test::random_bytes(engine.dst_pixels, rng());
            std::vector<uint8_t> ref(engine.dst_pixels + 8, 0xCC);
            CE_FrameData f{};
            f.region_map = ref.data();
            tessivar::label_regions_ref(&engine, regions, smoothed.data(), &f);
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                std::vector<uint8_t> fast(ref.size(), 0xCC);
                f.region_map = fast.data();
                tessivar::label_regions(form.kernels, &engine, regions, smoothed.data(), &f);
                ASSERT_EQ(ref, fast) << regions << " regions, trial " << trial << " " << form.name;
            }
        }
    }
}

// A lone extreme at every position of a frame longer than four of the
// widest vectors: no lane or unrolled step of a scan may be skipped.
TEST(RegionMaskFast, RangeScanSeesEveryPosition) {
    const uint32_t n = 300;
    for (uint32_t pos = 0; pos < n; ++pos) {
        std::vector<uint16_t> raw(n, 5000);
        raw[pos] = 16000;
        raw[(pos * 7 + 3) % n] = 100;
        for (const auto& form : tessivar_test::all_kernel_forms()) {
            uint16_t lo = 0x3FFF, hi = 0;
            tessivar::min_max_u16(form.kernels, raw.data(), n, &lo, &hi);
            ASSERT_EQ(lo, 100) << pos << " " << form.name;
            ASSERT_EQ(hi, 16000) << pos << " " << form.name;
        }
    }
}

TEST(RegionMaskFast, RangeScanAndQuantisationMatchPlainLoops) {
    std::mt19937 rng(5);
    for (uint32_t n : {1u, 15u, 16u, 17u, 1023u, 19200u}) {
        std::vector<uint16_t> raw(n);
        for (auto& v : raw) v = uint16_t(rng() % 20000);  // some above the 14-bit scale
        uint16_t lo = 0x3FFF, hi = 0;
        for (uint16_t v : raw) {
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        }
        for (const auto& form : tessivar_test::all_kernel_forms()) {
            uint16_t flo = 0x3FFF, fhi = 0;
            tessivar::min_max_u16(form.kernels, raw.data(), n, &flo, &fhi);
            EXPECT_EQ(lo, flo) << form.name;
            EXPECT_EQ(hi, fhi) << form.name;
        }
        // Including a raw_min above some samples: the 32-bit wrap must match.
        for (uint32_t raw_min : {0u, uint32_t(lo), 9000u}) {
            const uint32_t raw_max = 16383;
            for (uint32_t k : {65536u, 65280u, 1020u, 4567u}) {
                std::vector<uint8_t> ref(n), fast(n);
                for (uint32_t j = 0; j < n; ++j) {
                    const uint32_t v = raw[j] > raw_max ? raw_max : raw[j];
                    ref[j] = uint8_t(((v - raw_min) * k) >> 16);
                }
                for (const auto& form : tessivar_test::all_kernel_forms()) {
                    tessivar::quantize_u16(form.kernels, raw.data(), n, raw_min, raw_max, k,
                                           fast.data());
                    ASSERT_EQ(ref, fast) << n << " " << raw_min << " " << k << " " << form.name;
                }
            }
        }
    }
}

}  // namespace
