// The raw-range scan of the colour-bar calculation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "colorbar/colorbar.h"
#include "engine/engine.h"
#include "pipe_engine.h"

using namespace pipe_test;

namespace {

// Small frames of 32 x 32 samples go straight into track_raw_range, and the range it leaves in the
// engine is compared. scan plants 777 and 888 in the engine first, so a call that skips the scan
// is told from one that stores a result. It returns the two values by copy because its engine ends
// with the call.
struct Scan {
    uint16_t raw_min, raw_max;
};

Scan scan(const std::vector<uint16_t>& raw, uint8_t alarm_enable = 1, uint8_t bar_stretch = 1) {
    Engine eng(32, 32, 32, 32);
    Frame f(32 * 32, 32 * 32, 32 * 32);
    f.raw_image = raw;
    f.raw_image.resize(32 * 32, raw.back());
    // The assignment and resize above may move the vector's storage, so the frame's pointer is set
    // again.
    f.fd.raw_image = f.raw_image.data();
    // The direct call bypasses CE_ColorBarCalc_Process, which otherwise stores this count.
    eng->src_pixels = 32 * 32;
    eng->raw_min = 777;
    eng->raw_max = 888;
    CE_ColorParam p = plain_param();
    p.alarm_enable = alarm_enable;
    p.bar_stretch = bar_stretch;
    tessivar::track_raw_range(tessivar::kernels_for_call(), eng.get(), &p, &f.fd);
    return {eng->raw_min, eng->raw_max};
}

}  // namespace

TEST(RawRange, ScanFindsMinimumAndMaximum) {
    struct Case {
        std::vector<uint16_t> raw;  // the rest of the frame repeats the last value
        uint16_t raw_min, raw_max;
    };
    const std::vector<Case> cases = {
        {{5000}, 5000, 5000},
        {{9000, 4000, 6000}, 4000, 9000},
        {{0, 16383, 7}, 0, 16383},
        {{16383}, 16383, 16383},
        {{0}, 0, 0},
        // Above the 14-bit scale: the minimum never exceeds 16383, and the
        // maximum is held to the table's last index.
        {{65535, 20000}, 16383, 16383},
        {{3000, 40000, 3000}, 3000, 16383},
    };
    for (const auto& c : cases) {
        const Scan s = scan(c.raw);
        EXPECT_EQ(s.raw_min, c.raw_min) << c.raw.front();
        EXPECT_EQ(s.raw_max, c.raw_max) << c.raw.front();
    }
}

TEST(RawRange, OnlyAlarmFramesRefreshTheRange) {
    for (uint8_t alarm : {0, 2, 200}) {
        const Scan s = scan({5000, 6000}, alarm);
        EXPECT_EQ(s.raw_min, 777);
        EXPECT_EQ(s.raw_max, 888);
    }
}

TEST(RawRange, ScanCoversEverySourcePixel) {
    std::vector<uint16_t> raw(32 * 32, 8000);
    // The extremes sit on the first and last pixel, so a scan starting late or stopping early
    // would report 8000 instead.
    raw.front() = 1000;
    raw.back() = 12000;
    const Scan s = scan(raw);
    EXPECT_EQ(s.raw_min, 1000);
    EXPECT_EQ(s.raw_max, 12000);
}
