// Every fast form of the mask stages against the plain forms, byte for
// byte: raw range scan, quantisation, 3 x 3 smoothing (of the mirrored
// border in place), region labelling and the whole mask (fused in the fast
// forms) on random inputs and odd sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "alarm_engine.h"
#include "colorbar/colorbar.h"
#include "colorbar/raw_range.h"
#include "colorbar/region_mask.h"
#include "engine/engine.h"
#include "imaging/imaging.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace {

// The smoothing that reads the mirrored border in place, over any band of
// rows, against the bordered copy smoothed by the plain form.
TEST(RegionMaskFast, MirroredSmoothingMatchesBorderedCopy) {
    // Widths around the vector steps (16 columns a step, 32 the NEON form's
    // least and the AVX2 form's step, 64 its least) and the 1024-column blocks.
    const uint32_t sizes[][2] = {{2, 2},   {3, 5},    {5, 16},  {4, 17},  {6, 31},  {2, 32},
                                 {7, 33},  {3, 47},   {5, 48},  {4, 49},  {9, 63},  {3, 64},
                                 {4, 65},  {3, 66},   {5, 95},  {4, 96},  {3, 97},  {2, 127},
                                 {3, 128}, {5, 129},  {11, 100}, {3, 1030}, {4, 2049},
                                 {120, 160}};
    uint32_t seed = 41;
    for (const auto& s : sizes) {
        const uint32_t h = s[0], w = s[1];
        const auto img = tessivar_test::random_bytes(size_t(h) * w, seed++);
        std::vector<uint8_t> bordered(size_t(h + 2) * (w + 2));
        tessivar::add_mirror_border(img.data(), uint16_t(h), uint16_t(w), bordered.data());
        std::vector<uint8_t> ref(size_t(h) * w + 16, 0x5A);
        tessivar::smooth_3x3_ref(bordered.data(), uint16_t(h), uint16_t(w), ref.data());
        // The whole image at once and in bands of rows (first, middle, last).
        const uint32_t a = h / 3, b = h - h / 4;
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            std::vector<uint8_t> whole(ref.size(), 0x5A), bands(ref.size(), 0x5A);
            tessivar::smooth_mirrored(form.kernels, img.data(), h, w, 0, h, whole.data());
            tessivar::smooth_mirrored(form.kernels, img.data(), h, w, b, h, bands.data());
            tessivar::smooth_mirrored(form.kernels, img.data(), h, w, 0, a, bands.data());
            tessivar::smooth_mirrored(form.kernels, img.data(), h, w, a, b, bands.data());
            ASSERT_EQ(ref, whole) << h << "x" << w << " " << form.name;
            ASSERT_EQ(ref, bands) << h << "x" << w << " " << form.name;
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
            // Starting values from an earlier span carry through the vector steps.
            uint16_t slo = 7, shi = 30000;
            tessivar::min_max_u16(form.kernels, raw.data(), n, &slo, &shi);
            EXPECT_EQ(slo, std::min<uint16_t>(lo, 7)) << form.name;
            EXPECT_EQ(shi, 30000) << form.name;
        }
        // Including a raw_min above some samples: the 32-bit wrap must match;
        // and one past 16 bits (wrapping every sample); raw_max on the scale's
        // top, just above the lowest sample, at and past 16 bits, and below
        // raw_min; factors up to and past 65536.
        for (uint32_t raw_min : {0u, uint32_t(lo), 9000u, 70000u})
        for (uint32_t raw_max : {16383u, uint32_t(lo) + 200, 65535u, 100000u, 5u}) {
            for (uint32_t k : {65536u, 65280u, 1020u, 4567u, 131072u}) {
                std::vector<uint8_t> ref(n), fast(n);
                for (uint32_t j = 0; j < n; ++j) {
                    const uint32_t v = raw[j] > raw_max ? raw_max : raw[j];
                    ref[j] = uint8_t(((v - raw_min) * k) >> 16);
                }
                for (const auto& form : tessivar_test::all_kernel_forms()) {
                    tessivar::quantize_u16(form.kernels, raw.data(), n, raw_min, raw_max, k,
                                           fast.data());
                    ASSERT_EQ(ref, fast) << n << " " << raw_min << " " << raw_max << " " << k
                                         << " " << form.name;
                }
            }
        }
    }
}

// The bytes the fused mask leaves uncleared before enlarging must all be
// written by the scaler: over many size pairs (whole and fractional factors,
// outputs shorter and taller than the enlarged source, rows that leave gaps
// or overlap), clearing a buffer of 0xFF and then scaling into it gives the
// bytes the plain scaler gives into a buffer of zeros; every whole-factor
// enlargement that reaches the output's last row clears nothing, and the
// fractional ones clear only a part.
TEST(RegionMaskFast, ClearedBytesAreTheOnesTheScalerLeaves) {
    uint32_t claimed_whole = 0, partial = 0;
    for (uint32_t sw = 1; sw <= 40; ++sw) {
        for (uint32_t dw = sw + 1; dw <= 3 * sw + 2; ++dw) {
            const uint32_t sh = 1 + (sw * 7 + dw) % 9;
            const float factor = float(dw) / float(sw);
            for (uint32_t dh : {sh, sh * dw / sw, sh * dw / sw + 3}) {
                if (dh == 0) continue;
                const size_t cap = size_t(dw) * dh;
                const auto src = tessivar_test::random_bytes(size_t(sw) * sh, sw * 131 + dw);
                std::vector<uint8_t> want(cap, 0x00), got(cap, 0xFF);
                const size_t cleared = tessivar::clear_unscaled(factor, sh, sw, got.data(), cap);
                ASSERT_LE(cleared, cap);
                tessivar::bilinear_scale_ref(src.data(), factor, uint16_t(sh), uint16_t(sw),
                                             want.data(), cap);
                tessivar::bilinear_scale_ref(src.data(), factor, uint16_t(sh), uint16_t(sw),
                                             got.data(), cap);
                ASSERT_EQ(want, got) << sw << "x" << sh << " -> " << dw << "x" << dh;
                if (sh > 1 && dw % sw == 0 && sh * (dw / sw) >= dh) {
                    EXPECT_EQ(cleared, 0u) << sw << "x" << sh << " -> " << dw << "x" << dh;
                    ++claimed_whole;
                }
                if (cleared > 0 && cleared < cap / 2) ++partial;
            }
        }
    }
    EXPECT_GT(claimed_whole, 50u);
    EXPECT_GT(partial, 50u);
    // The camera sizes the mask enlarges to: 384x288 to 640x480 is covered
    // whole, to 800x600 all but a few gap bytes.
    for (const uint32_t dw : {640u, 800u}) {
        const uint32_t dh = dw * 3 / 4;
        std::vector<uint8_t> buf(size_t(dw) * dh, 0xFF);
        const size_t cleared =
            tessivar::clear_unscaled(float(dw) / 384.0f, 288, 384, buf.data(), buf.size());
        EXPECT_LT(cleared, size_t(dw) * 16) << dw;
    }
}

// The whole mask of every fast form (quantised straight into scaled_quant,
// smoothed over the border in place and labelled per block of rows) against
// the step-by-step plain path: the region map, the smoothed image, the
// quantised (or enlarged) image and the region levels, at copies (scale 1,
// and a source larger than the output), enlargements and odd sizes, with
// the compare and the table labelling; the buffer after the mask's keeps
// its content. scaled_quant starts poisoned: enlargements that cover the
// output (x2, x3, x4; x1.5 and x2 with rows past the output) skip its clear, partial
// ones (40x32 -> 64x96) and ones with gaps (19 -> 54 columns) need it.
TEST(RegionMaskFast, WholeMaskMatchesStepByStep) {
    struct Case { uint32_t sw, sh; int32_t dw, dh; uint8_t regions; };
    const Case cases[] = {
        {640, 480, 640, 480, 3},  {160, 120, 640, 480, 2},  {160, 120, 640, 480, 20},
        {33, 37, 33, 37, 5},      {31, 11, 93, 33, 4},      {16, 16, 32, 32, 1},
        {32, 32, 32, 32, 2},      {1100, 33, 1100, 33, 2},  {1030, 35, 1030, 35, 40},
        {33, 1, 33, 32, 2},       {128, 128, 32, 32, 3},    {40, 32, 64, 96, 2},
        {100, 32, 64, 64, 3},     {32, 32, 48, 40, 0},      {37, 41, 37, 41, 17},
        {641, 481, 641, 481, 128},
        // An enlargement whose rows start at fractional offsets and leave
        // bytes unwritten between them (the clear before the scaler matters),
        // and one whose source rows are cut to the output's capacity yet
        // cover it (no clear needed).
        {19, 12, 54, 34, 2},      {16, 100, 32, 32, 2},
        // Widths the AVX2 smoothing labels in the same pass (64 columns and
        // more, at most two compared regions), and three regions beside them.
        {97, 41, 97, 41, 0},      {67, 17, 131, 33, 2},      {130, 33, 130, 33, 3},
        {64, 32, 64, 32, 1},
    };
    std::mt19937 rng(29);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                        << ", " << int(c.regions) << " regions");
        const uint32_t sp = c.sw * c.sh, dp = static_cast<uint32_t>(c.dw * c.dh);
        const uint16_t raw_min = uint16_t(500 + rng() % 3000);
        const uint16_t raw_max = uint16_t(raw_min + 1 + rng() % 9000);
        std::vector<uint16_t> raw(sp);
        for (auto& v : raw) {
            // Mostly smooth ramps with noise, some samples past the range.
            v = uint16_t(rng() % 16 == 0 ? rng() : raw_min + rng() % (raw_max - raw_min + 1));
        }
        std::vector<uint16_t> lo(c.regions > 0 ? c.regions : 1), hi(lo.size());
        for (size_t r = 0; r < lo.size(); ++r) {
            lo[r] = uint16_t(raw_min + rng() % (raw_max - raw_min + 1));
            hi[r] = uint16_t(rng() % 4 == 0 ? rng() % 16384 : lo[r] + rng() % 2000);
        }
        struct Out { std::vector<uint8_t> map, smoothed, scaled, lo, hi, enable, after; };
        auto run = [&](tessivar::Kernels k) {
            alarm_test::Engine e(c.sw, c.sh, c.dw, c.dh);
            EXPECT_TRUE(e.ok());
            e->alarm_mode = 3;
            e->raw_min = raw_min;
            e->raw_max = raw_max;
            std::memset(e->scaled_gray, 0x3C, dp);
            // Poisoned, so that a form leaving pixels unwritten cannot pass on
            // what an earlier run left in reused memory.
            std::memset(e->smoothed_image, 0xA5, dp);
            std::memset(e->scaled_quant, 0x5A, dp);
            // The levels past the regions are written by no form: poisoned
            // alike in every run, so that the comparison sees only the
            // forms' writes, not what reused memory held.
            std::memset(e->region_lo_level, 0x77, 128);
            std::memset(e->region_hi_level, 0x77, 128);
            alarm_test::Frame f(sp, dp, static_cast<uint32_t>(lo.size()));
            f.raw_image = raw;
            f.lo_raw = lo;
            f.hi_raw = hi;
            f.wire();
            CE_ColorParam param = alarm_test::make_param(0, 255, c.regions);
            EXPECT_EQ(tessivar::build_region_mask(k, e.get(), &param, &f.fd), CE_OK);
            return Out{f.region_map,
                       {e->smoothed_image, e->smoothed_image + dp},
                       {e->scaled_quant, e->scaled_quant + dp},
                       {e->region_lo_level, e->region_lo_level + 128},
                       {e->region_hi_level, e->region_hi_level + 128},
                       {e->region_enable, e->region_enable + 256},
                       {e->scaled_gray, e->scaled_gray + dp}};
        };
        const Out ref = run(tessivar::kPlainKernels);
        for (uint8_t v : ref.after) ASSERT_EQ(v, 0x3C);
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            SCOPED_TRACE(form.name);
            const Out fast = run(form.kernels);
            EXPECT_EQ(ref.map, fast.map);
            EXPECT_EQ(ref.smoothed, fast.smoothed);
            EXPECT_EQ(ref.scaled, fast.scaled);
            EXPECT_EQ(ref.lo, fast.lo);
            EXPECT_EQ(ref.hi, fast.hi);
            EXPECT_EQ(ref.enable, fast.enable);
            EXPECT_EQ(ref.after, fast.after);
        }
    }
}

}  // namespace
