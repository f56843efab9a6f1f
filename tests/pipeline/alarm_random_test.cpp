// Random alarm inputs through both colour operations, with every host
// buffer exactly as long as its record says plus a guard tail: no call may
// write outside them, and the results stay within their documented ranges.
// (A sanitizer build also catches reads outside.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "alarm_engine.h"
#include "tessivar.h"

namespace {

constexpr size_t kGuard = 64;

template <typename T>
struct Guarded {
    std::vector<T> v;
    size_t n;
    T mark;
    Guarded(size_t count, T marker) : v(count + kGuard, marker), n(count), mark(marker) {}
    T* data() { return v.data(); }
    bool intact() const {
        return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(n), v.end(),
                           [&](T x) { return x == mark; });
    }
};

TEST(AlarmRandom, RandomInputsStayInsideEveryBuffer) {
    std::mt19937 rng(20261222);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    for (int iter = 0; iter < 300; ++iter) {
        const uint32_t sw = pick(32, 40), sh = pick(32, 40);
        const int32_t dw = static_cast<int32_t>(pick(32, 90));
        const int32_t dh = static_cast<int32_t>(pick(32, 90));
        SCOPED_TRACE(testing::Message() << "iteration " << iter << ": " << sw << "x" << sh
                                        << " -> " << dw << "x" << dh);
        alarm_test::Engine e(sw, sh, dw, dh);
        ASSERT_TRUE(e.ok());
        e.set_config(CE_KEY_ALARM_MODE, static_cast<int32_t>(pick(0, 10)));
        e.set_config(CE_KEY_ALARM_STYLE, static_cast<int32_t>(pick(0, 2)));

        const uint32_t src = sw * sh, dst = static_cast<uint32_t>(dw * dh);
        const uint32_t total = pick(0, 3) == 0 ? pick(129, 255) : pick(0, 6);
        const uint32_t slots = std::max<uint32_t>(total, 1);

        Guarded<uint8_t> lut(16384, 0xA5), gray(src, 0xA5), map(dst, 0xA5);
        Guarded<uint8_t> lo_index(slots, 0xA5), hi_index(slots, 0xA5);
        Guarded<uint8_t> lo_gray(slots, 0xA5), hi_gray(slots, 0xA5);
        Guarded<uint16_t> lo_raw(slots, 0xA5A5), hi_raw(slots, 0xA5A5), raw(src, 0xA5A5);
        Guarded<uint32_t> gray_pal(256, 0xA5A5A5A5), color_pal(256, 0xA5A5A5A5);
        Guarded<uint32_t> alarm_pal(256 * 128, 0xA5A5A5A5);
        Guarded<uint8_t> yuv(2 * dst, 0xA5), bar(256 * 60, 0xA5);
        Guarded<uint32_t> color_lut(16384, 0xA5A5A5A5);

        for (uint32_t i = 0; i < 16384; ++i)
            lut.v[i] = static_cast<uint8_t>(pick(0, 4) == 0 ? 0 : pick(0, 255));
        const uint32_t base = pick(0, 16000), spread = pick(0, 3000);
        for (uint32_t i = 0; i < src; ++i) {
            raw.v[i] = static_cast<uint16_t>(pick(0, 50) == 0 ? pick(0, 65535)
                                                              : std::min(base + pick(0, spread), 16383u));
            gray.v[i] = static_cast<uint8_t>(pick(0, 255));
        }
        for (uint32_t r = 0; r < slots; ++r) {
            const uint32_t choice = pick(0, 5);
            lo_raw.v[r] = static_cast<uint16_t>(choice == 0 ? 0 : choice == 1 ? pick(0, 65535) : base + pick(0, spread));
            hi_raw.v[r] = static_cast<uint16_t>(choice == 2 ? 16383 : choice == 3 ? pick(0, 65535) : base + pick(0, spread));
        }
        for (uint32_t i = 0; i < 256; ++i) color_pal.v[i] = rng();
        for (uint32_t i = 0; i < 256 * 128; ++i) alarm_pal.v[i] = rng();

        CE_FrameData fd;
        std::memset(&fd, 0, sizeof fd);
        fd.gray_lut = lut.data();
        fd.gray_image = gray.data();
        fd.region_map = map.data();
        fd.region_lo_index = lo_index.data();
        fd.region_hi_index = hi_index.data();
        fd.region_lo_gray = lo_gray.data();
        fd.region_hi_gray = hi_gray.data();
        fd.region_lo_raw = lo_raw.data();
        fd.region_hi_raw = hi_raw.data();
        fd.raw_image = raw.data();
        fd.gray_palette = gray_pal.data();
        fd.color_palette = color_pal.data();
        fd.alarm_palettes = alarm_pal.data();

        CE_ColorParam p = alarm_test::make_param(static_cast<uint8_t>(pick(0, 255)),
                                                 static_cast<uint8_t>(pick(0, 255)),
                                                 static_cast<uint8_t>(total));
        if (pick(0, 2) != 0 && p.bar_lower > p.bar_upper) std::swap(p.bar_lower, p.bar_upper);
        p.bar_raw_low = static_cast<uint16_t>(pick(0, 16383));
        p.bar_raw_high = static_cast<uint16_t>(pick(p.bar_raw_low, 16383));
        p.bar_stretch = static_cast<uint8_t>(pick(0, 2));
        p.bar_mode = static_cast<uint8_t>(pick(1, 2));
        p.mid_raw_low = static_cast<uint16_t>(pick(p.bar_raw_low, p.bar_raw_high));
        p.mid_raw_high = static_cast<uint16_t>(pick(p.mid_raw_low, p.bar_raw_high));
        p.source = static_cast<uint8_t>(pick(0, 1));
        p.value_span = static_cast<uint16_t>(pick(0, 300));
        p.frame_width = static_cast<uint16_t>(sw);
        p.frame_height = static_cast<uint16_t>(sh);

        const int32_t bar_rc = CE_ColorBarCalc_Process(e.get(), &p, &fd);
        EXPECT_TRUE(bar_rc == CE_OK || bar_rc == CE_ERR_MODE || bar_rc == CE_ERR_PARAM) << bar_rc;
        if (bar_rc == CE_OK) {
            const uint32_t regions = std::min<uint32_t>(total, 128);
            for (uint32_t i = 0; i < dst; ++i) ASSERT_LE(map.v[i], regions);
            EXPECT_LE(fd.region_count, regions);
            // The map's labels name alarm palettes the host provides (128).
            CE_ColorMapOut out{yuv.data(), bar.data(), color_lut.data(), 0};
            const int32_t map_rc = CE_ColorMap_Process(e.get(), &p, &fd, &out);
            EXPECT_TRUE(map_rc == CE_OK || map_rc == CE_ERR_MODE) << map_rc;
            EXPECT_LE(out.bar_rows, 256u);
        }
        EXPECT_TRUE(lut.intact());
        EXPECT_TRUE(map.intact());
        EXPECT_TRUE(lo_index.intact() && hi_index.intact() && lo_gray.intact() && hi_gray.intact());
        EXPECT_TRUE(lo_raw.intact() && hi_raw.intact());
        EXPECT_TRUE(gray_pal.intact());
        EXPECT_TRUE(yuv.intact());
        EXPECT_TRUE(bar.intact());
        EXPECT_TRUE(color_lut.intact());
        if (HasFailure()) return;
    }
}

}  // namespace
