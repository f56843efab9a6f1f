// Alarm region mask: quantisation, mirrored border, 3 x 3 mean, labelling,
// and the whole mask on a real engine including mismatched sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alarm_engine.h"
#include "colorbar/alarm_common.h"
#include "colorbar/colorbar.h"
#include "colorbar/region_mask.h"

namespace {

using alarm_test::Engine;
using alarm_test::Frame;
using alarm_test::make_param;

struct QuantCase {
    uint16_t raw_min, raw_max;
    uint16_t sample, want_level;
};

TEST(QuantizeRaw, FixedPointFactorFollowsTheFrameRange) {
    const QuantCase cases[] = {
        {1000, 1255, 1255, 254}, {1000, 1255, 1000, 0},   {1000, 1255, 1128, 127},
        {1000, 1099, 1099, 99},  {1000, 1099, 1042, 42},  {0, 16383, 16383, 254},
        {0, 16383, 8191, 127},   {5000, 5000, 5000, 0},
        // A sample beyond the 14-bit scale (raw_max is held to 16383).
        {0, 16383, 40000, 254},  {1000, 1099, 65535, 99},
    };
    for (const QuantCase& c : cases) {
        Engine e(32, 32, 32, 32);
        e->raw_min = c.raw_min;
        e->raw_max = c.raw_max;
        Frame f(1024, 1024, 1);
        f.raw_image[0] = c.sample;
        tessivar::quantize_raw(tessivar::kernels_for_call(), e.get(), 0, &f.fd, 1, e->quant_image);
        EXPECT_EQ(e->quant_image[0], c.want_level)
            << c.raw_min << ".." << c.raw_max << " sample " << c.sample;
    }
}

TEST(QuantizeRaw, RegionLevelsAndEnableFlags) {
    Engine e(32, 32, 32, 32);
    e->raw_min = 1000;
    e->raw_max = 1255;  // k = 65280
    Frame f(1024, 1024, 5);
    f.lo_raw = {1010, 500, 1300, 900, 1100};
    f.hi_raw = {1245, 900, 1400, 2000, 1100};
    f.fd.region_lo_raw = f.lo_raw.data();
    f.fd.region_hi_raw = f.hi_raw.data();
    std::memset(e->region_enable, 7, 256);
    tessivar::quantize_raw(tessivar::kernels_for_call(), e.get(), 5, &f.fd, 0, e->quant_image);
    EXPECT_EQ(e->region_lo_level[0], 9);
    EXPECT_EQ(e->region_hi_level[0], 244);
    EXPECT_EQ(e->region_enable[0], 1);
    EXPECT_EQ(e->region_enable[1], 0);   // upper threshold below raw_min
    EXPECT_EQ(e->region_hi_level[1], 255);
    EXPECT_EQ(e->region_enable[2], 0);   // lower threshold above raw_max
    EXPECT_EQ(e->region_lo_level[3], 0);  // clamped to the frame's range
    EXPECT_EQ(e->region_hi_level[3], 254);
    EXPECT_EQ(e->region_enable[3], 1);
    EXPECT_EQ(e->region_lo_level[4], 99);
    EXPECT_EQ(e->region_hi_level[4], 99);
    for (uint32_t r = 5; r < 256; ++r) ASSERT_EQ(e->region_enable[r], 1);

    // Range 100: levels are the offsets from raw_min.
    e->raw_max = 1099;
    f.lo_raw[0] = 1010;
    f.hi_raw[0] = 1089;
    tessivar::quantize_raw(tessivar::kernels_for_call(), e.get(), 1, &f.fd, 0, e->quant_image);
    EXPECT_EQ(e->region_lo_level[0], 10);
    EXPECT_EQ(e->region_hi_level[0], 89);
}

TEST(MirrorBorder, ReflectsAboutTheEdgePixels) {
    const uint8_t src[3 * 4] = {1, 2, 3, 4,
                                5, 6, 7, 8,
                                9, 10, 11, 12};
    uint8_t dst[5 * 6];
    std::memset(dst, 0xEE, sizeof dst);
    tessivar::add_mirror_border(src, 3, 4, dst);
    const uint8_t want[5 * 6] = {6, 5, 6, 7, 8, 7,
                                 2, 1, 2, 3, 4, 3,
                                 6, 5, 6, 7, 8, 7,
                                 10, 9, 10, 11, 12, 11,
                                 6, 5, 6, 7, 8, 7};
    for (int i = 0; i < 30; ++i) EXPECT_EQ(dst[i], want[i]) << "at " << i;
}

std::vector<uint8_t> border_and_smooth(const std::vector<uint8_t>& img, uint16_t rows,
                                       uint16_t cols) {
    std::vector<uint8_t> bordered((rows + 2) * (cols + 2));
    std::vector<uint8_t> out(rows * cols, 0xEE);
    tessivar::add_mirror_border(img.data(), rows, cols, bordered.data());
    tessivar::smooth_3x3_ref(bordered.data(), rows, cols, out.data());
    return out;
}

TEST(Smooth3x3, OneBrightPixelIsDilutedOverItsMirroredNeighbourhood) {
    const uint16_t n = 6;
    std::vector<uint8_t> img(n * n, 0);
    img[1 * n + 1] = 255;
    std::vector<uint8_t> out = border_and_smooth(img, n, n);
    std::vector<uint8_t> want(n * n, 0);
    want[0] = 113;
    want[1] = want[2] = want[n] = want[2 * n] = 56;
    want[n + 1] = want[n + 2] = want[2 * n + 1] = want[2 * n + 2] = 28;
    EXPECT_EQ(out, want);

    std::vector<uint8_t> corner(n * n, 0);
    corner[0] = 255;
    out = border_and_smooth(corner, n, n);
    std::vector<uint8_t> want2(n * n, 0);
    want2[0] = want2[1] = want2[n] = want2[n + 1] = 28;
    EXPECT_EQ(out, want2);

    std::vector<uint8_t> flat(n * n, 255);
    EXPECT_EQ(border_and_smooth(flat, n, n), flat);  // the largest sum, no clamping
}

TEST(LabelRegions, HighestEnabledMatchingRegionWins) {
    Engine e(32, 32, 32, 32);
    Frame f(1024, 1024, 3);
    std::vector<uint8_t> smoothed(1024, 0);
    smoothed[0] = 50;
    smoothed[1] = 100;
    smoothed[2] = 150;
    smoothed[3] = 200;
    std::memset(e->region_enable, 1, 256);
    e->region_lo_level[0] = 40;  e->region_hi_level[0] = 160;
    e->region_lo_level[1] = 90;  e->region_hi_level[1] = 110;
    e->region_lo_level[2] = 140; e->region_hi_level[2] = 255;
    e->region_enable[2] = 0;
    tessivar::label_regions(tessivar::kernels_for_call(), e.get(), 3, smoothed.data(), &f.fd);
    EXPECT_EQ(f.region_map[0], 1);
    EXPECT_EQ(f.region_map[1], 2);  // regions 0 and 1 match: the later wins
    EXPECT_EQ(f.region_map[2], 1);  // region 2 is disabled
    EXPECT_EQ(f.region_map[3], 0);
    EXPECT_EQ(f.region_map[4], 0);  // every other pixel rewritten to 0
    EXPECT_EQ(f.region_map[1023], 0);
}

// A 32 x 32 raw frame: background 1000 with a 10 x 10 block of 1100 at rows
// and columns 10..19, enlarged to 64 x 64.
struct BlockFrame {
    Engine e{32, 32, 64, 64};
    Frame f{32 * 32, 64 * 64, 1};
    CE_ColorParam param = make_param(0, 255, 1);

    explicit BlockFrame(uint8_t mode) {
        e->alarm_mode = mode;
        e->src_pixels = 32 * 32;
        e->dst_pixels = 64 * 64;
        e->raw_min = 1000;
        e->raw_max = 1100;  // range 101, k = 65536
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                f.raw_image[y * 32 + x] = (y >= 10 && y < 20 && x >= 10 && x < 20) ? 1100 : 1000;
    }
    int32_t run() { return tessivar::build_region_mask(tessivar::kernels_for_call(), e.get(), &param, &f.fd); }
};

TEST(RegionMask, AboveThresholdMarksTheWarmBlockAtOutputSize) {
    BlockFrame b(1);
    b.f.hi_raw[0] = 1050;  // host form of mode 1: threshold in the upper entry
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_FLOAT_EQ(b.e->scale, 2.0f);
    EXPECT_EQ(b.f.lo_raw[0], 1050);
    EXPECT_EQ(b.f.hi_raw[0], 16383);
    EXPECT_EQ(b.e->region_lo_level[0], 50);
    EXPECT_EQ(b.e->region_hi_level[0], 100);
    // Enlarged, the block is 100 on rows/columns 20..38 with an interpolated
    // edge of 50 on 19 and 39; the 3 x 3 mean then reaches level 50 exactly
    // on rows 19 and 39 and stays below it further out.
    EXPECT_EQ(b.f.region_map[30 * 64 + 30], 1);
    EXPECT_EQ(b.f.region_map[20 * 64 + 20], 1);
    EXPECT_EQ(b.f.region_map[19 * 64 + 30], 1);  // (3 * 50 + 3 * 100) / 9 = 50: in
    EXPECT_EQ(b.f.region_map[18 * 64 + 30], 0);
    EXPECT_EQ(b.f.region_map[5 * 64 + 5], 0);
    uint32_t marked = 0;
    for (uint8_t v : b.f.region_map) marked += v == 1;
    EXPECT_GT(marked, 20u * 20u);
    EXPECT_LT(marked, 24u * 24u);
}

TEST(RegionMask, ModeOneWithThresholdZeroMarksEveryPixel) {
    BlockFrame b(1);
    b.f.hi_raw[0] = 0;
    ASSERT_EQ(b.run(), CE_OK);
    EXPECT_EQ(b.f.lo_raw[0], 0);
    EXPECT_EQ(b.f.hi_raw[0], 16383);
    for (uint8_t v : b.f.region_map) ASSERT_EQ(v, 1);
}

TEST(RegionMask, NoRegionsGiveAnEmptyMapAndAllFlagsSet) {
    BlockFrame b(3);
    b.param.region_total = 0;
    std::memset(b.e->region_enable, 0, 256);
    ASSERT_EQ(b.run(), CE_OK);
    for (uint8_t v : b.f.region_map) ASSERT_EQ(v, 0);
    for (uint32_t r = 0; r < 256; ++r) ASSERT_EQ(b.e->region_enable[r], 1);
}

TEST(RegionMask, MoreThan128RegionsUseTheFirst128) {
    Engine e(32, 32, 32, 32);
    e->alarm_mode = 3;
    e->src_pixels = e->dst_pixels = 1024;
    e->raw_min = 1000;
    e->raw_max = 1100;
    Frame f(1024, 1024, 200);
    for (uint32_t i = 0; i < 200; ++i) {
        f.lo_raw[i] = 1000;
        f.hi_raw[i] = 1100;
    }
    for (auto& v : f.raw_image) v = 1050;
    CE_ColorParam param = make_param(0, 255, 200);
    // region_lo_level sits just before region_hi_level: both are 128 bytes.
    std::memset(e->region_hi_level, 0xCC, 128);
    ASSERT_EQ(tessivar::build_region_mask(tessivar::kernels_for_call(), e.get(), &param, &f.fd), CE_OK);
    for (uint8_t v : f.region_map) ASSERT_EQ(v, 128);
    EXPECT_EQ(e->region_hi_level[0], 100);
    EXPECT_EQ(e->region_enable[128], 1);
}

// Sizes where the output is not the source enlarged by one factor: the mask
// stays inside the engine's output-size buffers (scaled_gray, which follows
// them in the work memory, keeps its content).
TEST(RegionMask, MismatchedSizesStayInsideTheOutputBuffers) {
    struct Sizes { uint32_t sw, sh; int32_t dw, dh; };
    const Sizes cases[] = {
        {128, 128, 32, 32},   // source larger than the output
        {32, 64, 64, 64},     // enlarged height would exceed the output
        {32, 32, 48, 40},     // factor 1.5, output shorter than 48 rows
        {40, 32, 64, 96},     // enlarged frame does not reach the bottom rows
        {100, 32, 64, 64},    // factor below 1 with fewer source than output pixels
    };
    for (const Sizes& s : cases) {
        SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
        Engine e(s.sw, s.sh, s.dw, s.dh);
        ASSERT_TRUE(e.ok());
        e->alarm_mode = 1;
        e->src_pixels = s.sw * s.sh;
        e->dst_pixels = static_cast<uint32_t>(s.dw * s.dh);
        e->raw_min = 1000;
        e->raw_max = 2000;
        std::memset(e->scaled_gray, 0x3C, e->dst_pixels);
        Frame f(e->src_pixels, e->dst_pixels, 1);
        for (uint32_t i = 0; i < e->src_pixels; ++i) f.raw_image[i] = 1000 + (i % 1001);
        f.hi_raw[0] = 1500;
        CE_ColorParam param = make_param(0, 255, 1);
        ASSERT_EQ(tessivar::build_region_mask(tessivar::kernels_for_call(), e.get(), &param, &f.fd), CE_OK);
        for (uint32_t i = 0; i < e->dst_pixels; ++i) ASSERT_EQ(e->scaled_gray[i], 0x3C);
        for (uint8_t v : f.region_map) ASSERT_LE(v, 1);
    }
}

}  // namespace
