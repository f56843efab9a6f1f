// The raw-to-colour table without alarm: base table and value-source head.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "kernel_forms.h"
#include "pipe_engine.h"
#include "tessivar.h"

using namespace pipe_test;

namespace {

class ColorLut : public ::testing::Test {
protected:
    Engine eng{32, 32, 32, 32};
    Frame f{32 * 32, 32 * 32, 32 * 32};
    Output o{32 * 32};

    void SetUp() override {
        for (uint32_t i = 0; i < 256; ++i) f.color_palette[i] = entry(i ^ 0xA5, i, 255 - i);
    }

    void run(uint8_t source = 0, uint16_t span = 0) {
        CE_ColorParam p = plain_param();
        p.source = source;
        p.value_span = span;
        ASSERT_EQ(tessivar::build_color_lut(tessivar::kPlainKernels, eng.get(), &p, &f.fd, &o.out), CE_OK);
    }
};

}  // namespace

// gray_lut[i] = i / 64: raw 0 .. 63 all take color_palette[0], then each
// raw value the colour of its gray level.
TEST_F(ColorLut, BaseTableFollowsTheGrayLevels) {
    for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i) f.gray_lut[i] = static_cast<uint8_t>(i / 64);
    run();
    for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i)
        ASSERT_EQ(o.lut[i], f.color_palette[i / 64]) << i;
}

// A zero run repeats the colour of the last raw value before it; raw 0
// always takes the palette entry of its own level.
TEST_F(ColorLut, ZeroRunsRepeatThePrecedingColour) {
    for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i)
        f.gray_lut[i] = static_cast<uint8_t>(1 + (i * 251) % 255);  // never 0
    for (uint32_t i = 1000; i < 2000; ++i) f.gray_lut[i] = 0;
    f.gray_lut[16383] = 0;
    run();
    for (uint32_t i = 1000; i < 2000; ++i) ASSERT_EQ(o.lut[i], f.color_palette[f.gray_lut[999]]) << i;
    EXPECT_EQ(o.lut[2000], f.color_palette[f.gray_lut[2000]]);
    EXPECT_EQ(o.lut[16383], o.lut[16382]);
    EXPECT_EQ(o.lut[0], f.color_palette[f.gray_lut[0]]);

    f.gray_lut[0] = 0;
    f.gray_lut[1] = 0;
    run();
    EXPECT_EQ(o.lut[0], f.color_palette[0]);
    EXPECT_EQ(o.lut[1], f.color_palette[0]);
    EXPECT_EQ(o.lut[2], f.color_palette[f.gray_lut[2]]);
}

// The value source heads the table with color_palette[0 .. span - 1]; spans
// above 256 use the 256 palette entries.
TEST_F(ColorLut, ValueSourceHead) {
    for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i) f.gray_lut[i] = 200;
    struct Case {
        uint8_t source;
        uint16_t span;
        uint32_t head;
    };
    const Case cases[] = {{1, 50, 50}, {1, 0, 0}, {1, 256, 256}, {1, 300, 256},
                          {1, 65535, 256}, {0, 50, 0}, {2, 50, 0}};
    for (const Case& c : cases) {
        run(c.source, c.span);
        for (uint32_t i = 0; i < c.head; ++i) ASSERT_EQ(o.lut[i], f.color_palette[i]) << i;
        for (uint32_t i = c.head; i < CE_RAW_LEVELS; ++i)
            ASSERT_EQ(o.lut[i], f.color_palette[200]) << "source " << int(c.source) << " span "
                                                      << c.span << " index " << i;
    }
}

// Every fast form of the base table against the plain one, byte for byte:
// random levels with zeros scattered, in runs across and within 64-value
// steps, at raw value 0 and at the end, and all zero; and rising tables as a
// host's automatic gain builds them (zeros below the frame's range, then a
// ramp), with and without zeros inside the ramp.
TEST(ColorLutForms, BaseTableMatchesPlainForm) {
    std::mt19937 rng(77);
    std::vector<uint32_t> palette(256);
    for (auto& e : palette) e = rng();
    for (int variant = 0; variant < 8; ++variant) {
        std::vector<uint8_t> gray(CE_RAW_LEVELS);
        for (auto& g : gray) g = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        switch (variant) {
            case 0: break;                                          // scattered zeros
            case 1: for (uint32_t i = 0; i < 5000; ++i) gray[i] = 0; break;  // leading run
            case 2: for (uint32_t i = 100; i < 16000; ++i) gray[i] = 0; break;
            case 3: for (auto& g : gray) g = 0; break;             // all zero
            case 4: for (auto& g : gray) g = static_cast<uint8_t>(1 + rng() % 255); break;
            case 5: for (auto& g : gray) g = static_cast<uint8_t>(1 + rng() % 255);
                    gray[0] = 0; gray[64] = 0; gray[CE_RAW_LEVELS - 1] = 0; break;
            case 6:
            case 7: {
                const uint32_t lo = 1000 + rng() % 3000, span = 300 + rng() % 9000;
                for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i) {
                    const uint32_t c = i < lo ? 0 : (i - lo > span ? span : i - lo);
                    gray[i] = static_cast<uint8_t>(c * 255 / span);
                    if (variant == 7 && rng() % 50 == 0) gray[i] = 0;
                }
                break;
            }
        }
        std::vector<uint32_t> ref(CE_RAW_LEVELS, 0xDEADBEEF);
        tessivar::base_color_lut_ref(gray.data(), palette.data(), ref.data());
        for (const auto& form : tessivar_test::fast_kernel_forms()) {
            std::vector<uint32_t> lut(CE_RAW_LEVELS, 0x12345678);
            tessivar::base_color_lut(form.kernels, gray.data(), palette.data(), lut.data());
            ASSERT_EQ(ref, lut) << "variant " << variant << " form " << form.name;
        }
    }
}
