// Per-frame statistics and the frame range against plain loops, over frame
// shapes that reach every part of the vector forms: lengths around the
// vector width, padded rows, rows long enough to fold the sum's lanes, the
// extreme sample values and the maximum in the first, a middle and the last
// place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tessivar_host/frame_stats.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_testing/sample.h"

using namespace tessivar_host;

namespace {

struct Shape {
    uint32_t w, h, pad;  // pad: samples after each row
    enum { first, middle, last } hot;
    uint16_t low, high;  // values lie in low..high
};

std::vector<uint16_t> frame(const Shape& s) {
    const size_t stride = size_t(s.w) + s.pad;
    std::vector<uint16_t> px(stride * s.h, 0);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < s.h; ++y)
        for (size_t x = 0; x < stride; ++x) {
            state = state * 1103515245u + 12345u;
            // The padding holds values outside the frame's range.
            px[y * stride + x] = x < s.w ? uint16_t(s.low + (state >> 8) % (uint32_t(s.high - s.low))) : 0;
        }
    const size_t hot = s.hot == Shape::first ? 0 : s.hot == Shape::last ? size_t(s.w) * s.h - 1 : size_t(s.w) * s.h / 2;
    px[(hot / s.w) * stride + hot % s.w] = s.high;
    px[(s.h - 1) * stride + s.w - 1] = s.high;  // a later pixel with the maximum too
    return px;
}

FrameStats plain(const std::vector<uint16_t>& px, const Shape& s) {
    FrameStats f;
    f.min = 65535;
    uint64_t sum = 0;
    bool found = false;
    const size_t stride = size_t(s.w) + s.pad;
    for (uint32_t y = 0; y < s.h; ++y)
        for (uint32_t x = 0; x < s.w; ++x) {
            const uint16_t v = px[y * stride + x];
            sum += v;
            f.min = std::min(f.min, v);
            f.max = std::max(f.max, v);
        }
    for (uint32_t y = 0; y < s.h && !found; ++y)
        for (uint32_t x = 0; x < s.w && !found; ++x)
            if (px[y * stride + x] == f.max) f.hot_x = x, f.hot_y = y, found = true;
    f.mean = double(sum) / (double(s.w) * s.h);
    return f;
}

const Shape kShapes[] = {
    {1, 1, 0, Shape::first, 0, 1},          {7, 3, 0, Shape::middle, 100, 200},
    {8, 4, 0, Shape::last, 0, 65535},       {15, 5, 1, Shape::middle, 65000, 65535},
    {16, 2, 3, Shape::first, 1, 2},         {17, 9, 5, Shape::last, 17000, 21000},
    {64, 48, 8, Shape::middle, 0, 65535},   {40000, 2, 7, Shape::middle, 60000, 65535},
};

}  // namespace

TEST(FrameStats, MatchesPlainLoopsOverEveryShape) {
    for (const Shape& s : kShapes) {
        const std::vector<uint16_t> px = frame(s);
        const FrameStats want = plain(px, s);
        std::vector<uint32_t> hist;
        const FrameStats got = frame_stats(px.data(), s.w, s.h, size_t(s.w) + s.pad, nullptr, &hist);
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " pad " << s.pad);
        EXPECT_EQ(got.min, want.min);
        EXPECT_EQ(got.max, want.max);
        EXPECT_EQ(got.hot_x, want.hot_x);
        EXPECT_EQ(got.hot_y, want.hot_y);
        EXPECT_DOUBLE_EQ(got.mean, want.mean);
        EXPECT_FALSE(got.min_celsius.has_value());
        // The whole buffer as one run of samples: frame_range against a loop.
        uint16_t lo = 65535, hi = 0, a, b;
        for (uint16_t v : px) lo = std::min(lo, v), hi = std::max(hi, v);
        frame_range(px.data(), px.size(), &a, &b);
        EXPECT_EQ(a, lo);
        EXPECT_EQ(b, hi);
    }
}

TEST(FrameStats, KeptBuffersGiveTheSameAsFreshOnes) {
    const Calibration cal = tessivar_testing::sample_calibration();
    std::vector<uint32_t> hist;
    const Shape wide{64, 48, 8, Shape::middle, 16000, 23000};
    for (const Shape& s : {kShapes[5], wide, kShapes[5]}) {  // the range grows, then shrinks
        const std::vector<uint16_t> px = frame(s);
        std::vector<uint16_t> packed;
        for (uint32_t y = 0; y < s.h; ++y)
            packed.insert(packed.end(), px.begin() + y * (size_t(s.w) + s.pad), px.begin() + y * (size_t(s.w) + s.pad) + s.w);
        const FrameStats fresh = frame_stats(packed.data(), s.w, s.h, &cal);
        const FrameStats kept = frame_stats(px.data(), s.w, s.h, size_t(s.w) + s.pad, &cal, &hist);
        EXPECT_EQ(*kept.mean_celsius, *fresh.mean_celsius);
        EXPECT_EQ(*kept.max_celsius, *fresh.max_celsius);
    }
}
