// CE_ColorBarCalc_Process without alarm: checks, pixel counts and the
// choice of the gray palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "pipe_engine.h"
#include "tessivar.h"

using namespace pipe_test;

namespace {

// Each test builds an Engine for one pair of source and destination sizes and a Frame with the
// caller's buffers, runs CE_ColorBarCalc_Process and compares its status, the gray palette and
// fields of the engine. Palettes hold kMark32 in all 256 entries before a call, which tells an
// untouched entry from a written one. default_gray is the expected ramp wherever no stretch
// applies, entry i being gray(i).
std::vector<uint32_t> default_gray() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i) p[i] = gray(i);
    return p;
}

}  // namespace

TEST(ColorBarDriver, NullArgumentsAreRefused) {
    Engine eng(32, 32, 64, 64);
    Frame f(32 * 32, 32 * 32, 64 * 64);
    const CE_ColorParam p = plain_param();
    EXPECT_EQ(CE_ColorBarCalc_Process(nullptr, &p, &f.fd), CE_ERR_PARAM);
    EXPECT_EQ(CE_ColorBarCalc_Process(eng.get(), nullptr, &f.fd), CE_ERR_PARAM);
    EXPECT_EQ(CE_ColorBarCalc_Process(eng.get(), &p, nullptr), CE_ERR_PARAM);
    EXPECT_EQ(f.gray_palette, std::vector<uint32_t>(256, kMark32));
    EXPECT_EQ(eng->src_pixels, 0u);
}

TEST(ColorBarDriver, DimensionsBelow32AreRefusedBeforeAnythingIsWritten) {
    struct Case {
        uint32_t sw, sh;
        int32_t dw, dh;
    };
    // A destination of 65536 + 16 passes creation and is kept as 16.
    const Case cases[] = {{32, 31, 64, 64}, {31, 32, 64, 64}, {0, 0, 32, 32},
                          {32, 32, 65536 + 16, 64}, {32, 32, 64, 65536 + 31}};
    for (const Case& c : cases) {
        Engine eng(c.sw, c.sh, c.dw, c.dh);
        ASSERT_NE(eng.get(), nullptr);
        Frame f(64 * 64, 64 * 64, 64 * 64);
        CE_ColorParam p = plain_param();
        // Both alarm settings must give the same refusal, so the size check cannot depend on
        // alarm_enable.
        for (uint8_t alarm : {0, 1}) {
            p.alarm_enable = alarm;
            EXPECT_EQ(CE_ColorBarCalc_Process(eng.get(), &p, &f.fd), CE_ERR_FRAME_SIZE)
                << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        }
        EXPECT_EQ(f.gray_palette, std::vector<uint32_t>(256, kMark32));
        // Counts still at zero show that the sizes are checked before the pixel counts are stored.
        EXPECT_EQ(eng->src_pixels, 0u);
        EXPECT_EQ(eng->dst_pixels, 0u);
    }
}

// With the alarm off only the gray palette (and the pixel counts) change.
TEST(ColorBarDriver, AlarmOffWritesOnlyTheGrayPalette) {
    Engine eng(40, 32, 80, 64);
    Frame f(40 * 32, 40 * 32, 80 * 64);
    // Samples start at 100, below the 1234 planted in raw_min, so a range scan run with the alarm
    // off would show.
    for (size_t i = 0; i < f.raw_image.size(); ++i) f.raw_image[i] = static_cast<uint16_t>(100 + i);
    for (size_t i = 0; i < f.gray_lut.size(); ++i) f.gray_lut[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> lut_before = f.gray_lut;
    eng->raw_min = 1234;
    eng->raw_max = 4321;

    // 2 and 255 behave like 0: being nonzero is not enough to turn the alarm on.
    for (uint8_t alarm : {0, 2, 255}) {
        CE_ColorParam p = plain_param();
        p.alarm_enable = alarm;
        // Marked anew on each pass, or the ramp left by the previous pass would satisfy the check.
        f.gray_palette.assign(256, kMark32);
        ASSERT_EQ(CE_ColorBarCalc_Process(eng.get(), &p, &f.fd), CE_OK) << int(alarm);
        EXPECT_EQ(f.gray_palette, default_gray());
        EXPECT_EQ(f.gray_lut, lut_before);
        EXPECT_EQ(eng->raw_min, 1234);
        EXPECT_EQ(eng->raw_max, 4321);
        EXPECT_EQ(eng->src_pixels, 40u * 32u);
        EXPECT_EQ(eng->dst_pixels, 80u * 64u);
    }
}

// The gray stretch is chosen only by bar_mode 2, source 0 and bar_stretch 1.
// The table is that of the stretch example with a bar of 8 entries, whose
// stretched palette starts with 0 and ends with 5.
TEST(ColorBarDriver, GrayStretchSelection) {
    struct Case {
        uint8_t bar_mode, source, bar_stretch;
        bool stretched;
    };
    // The first row meets all three conditions; each later row breaks exactly one of them.
    const Case cases[] = {{2, 0, 1, true},  {2, 0, 2, false}, {2, 0, 0, false},
                          {1, 0, 1, false}, {3, 0, 1, false}, {2, 1, 1, false},
                          {2, 2, 1, false}};
    Engine eng(32, 32, 32, 32);
    Frame f(32 * 32, 32 * 32, 32 * 32);
    for (int x = 10; x <= 16; ++x) f.gray_lut[x] = static_cast<uint8_t>(x - 10);
    for (const Case& c : cases) {
        CE_ColorParam p = plain_param();
        p.bar_mode = c.bar_mode;
        p.source = c.source;
        p.bar_stretch = c.bar_stretch;
        p.bar_lower = 0;
        p.bar_upper = 7;
        // Keep the four raw points in rising order and inside the table, since points out of order
        // give the plain ramp.
        p.bar_raw_low = 11;
        p.mid_raw_low = 13;
        p.mid_raw_high = 14;
        p.bar_raw_high = 16;
        f.gray_palette.assign(256, kMark32);
        ASSERT_EQ(CE_ColorBarCalc_Process(eng.get(), &p, &f.fd), CE_OK);
        if (c.stretched) {
            EXPECT_EQ(f.gray_palette[0], 0x80008000u);
            // The bar entries 0, 0, 1, 2, 3, 4, 4, 5 cover 256 / 8 = 32 palette entries each, so
            // entry 100 falls in bar entry 100 / 32 = 3, whose level is 2.
            EXPECT_EQ(f.gray_palette[100], gray(2));
            EXPECT_EQ(f.gray_palette[255], 0x80058005u);
        } else {
            EXPECT_EQ(f.gray_palette, default_gray())
                << int(c.bar_mode) << " " << int(c.source) << " " << int(c.bar_stretch);
        }
    }
}
