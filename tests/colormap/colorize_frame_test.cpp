// Frame colourisation to NV16 without alarm: gray source (normal and fast
// chroma), value source, other sources, odd widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "pipe_engine.h"
#include "tessivar.h"

using namespace pipe_test;
using tessivar::colorize_frame;

namespace {

// An engine of the given output size with its scaled gray frame, the host's
// buffers and an exactly sized picture.
struct Scene {
    uint32_t w, h, n;
    Engine eng;
    Frame f;
    std::vector<uint8_t> yuv;
    CE_ColorParam p = plain_param();

    Scene(uint32_t width, uint32_t height)
        : w(width), h(height), n(width * height), eng(32, 32, width, height),
          f(32 * 32, n, n), yuv(2 * n, kMark8) {}

    uint8_t* g() { return eng->scaled_gray; }
    int32_t run() { return colorize_frame(tessivar::kernels_for_call(), eng.get(), &p, &f.fd, yuv.data()); }
    uint8_t y(uint32_t r, uint32_t c) const { return yuv[r * w + c]; }
    uint8_t uv(uint32_t r, uint32_t c) const { return yuv[n + r * w + c]; }
};

// Palette with U = i, Y = i, V = 255 - i.
std::vector<uint32_t> ramp_palette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i) p[i] = entry(i, i, 255 - i);
    return p;
}

}  // namespace

// The default gray palette as colour palette: Y = g and neutral chroma, on
// both chroma paths.
TEST(ColorizeGray, DefaultGrayPaletteGivesTheGrayFrame) {
    for (uint32_t w : {96u, 98u}) {
        for (uint8_t fast : {0, 1}) {
            Scene s(w, 32);
            for (uint32_t i = 0; i < 256; ++i) s.f.color_palette[i] = gray(i);
            for (uint32_t i = 0; i < s.n; ++i) s.g()[i] = static_cast<uint8_t>(i * 97 + (i >> 5));
            s.p.fast_chroma = fast;
            ASSERT_EQ(s.run(), CE_OK);
            for (uint32_t i = 0; i < s.n; ++i) {
                ASSERT_EQ(s.yuv[i], s.g()[i]) << w << " " << int(fast) << " " << i;
                ASSERT_EQ(s.yuv[s.n + i], 128) << w << " " << int(fast) << " " << i;
            }
        }
    }
}

// Rows of gray 0 and 60 in turn: the pair-only (fast) chroma of an even row
// is 0, the six-sample chroma of an inner even row (0 + 0 + 4 x 60) / 6 = 40.
TEST(ColorizeGray, FastChromaOnlyAboveWidth96) {
    struct Case {
        uint32_t w;
        uint8_t fast_chroma;
        bool fast;
    };
    const Case cases[] = {{96, 1, false}, {98, 1, true}, {98, 0, false}, {98, 2, false},
                          {128, 1, true}};
    for (const Case& c : cases) {
        Scene s(c.w, 32);
        copy_into(s.f.color_palette, ramp_palette());
        for (uint32_t r = 0; r < 32; ++r) std::memset(s.g() + r * c.w, r % 2 ? 60 : 0, c.w);
        s.p.fast_chroma = c.fast_chroma;
        ASSERT_EQ(s.run(), CE_OK);
        for (uint32_t col = 0; col < c.w; col += 2) {
            EXPECT_EQ(s.uv(2, col), c.fast ? 0 : 40) << c.w << " " << int(c.fast_chroma);
            EXPECT_EQ(s.uv(2, col + 1), c.fast ? 255 : 215) << c.w;
            EXPECT_EQ(s.uv(0, col), 0) << c.w;  // first row: the pair alone either way
            EXPECT_EQ(s.y(3, col), 60);
        }
    }
}

// Six U samples 100 .. 105 (sum 615) give 102; V = 255 - U gives 915 / 6 =
// 152. In the first and the last row the pair alone: 101 and 102 give U 101
// and V (154 + 153) / 2 = 153.
TEST(ColorizeGray, NormalChromaAveragesSixOrTwoSamples) {
    Scene s(32, 32);
    copy_into(s.f.color_palette, ramp_palette());
    std::memset(s.g(), 7, s.n);
    const uint32_t w = 32;
    const uint32_t p = 5 * w + 10;  // the pair at row 5, columns 10 and 11
    s.g()[p + w + 1] = 100;
    s.g()[p - w + 1] = 101;
    s.g()[p + w] = 102;
    s.g()[p - w] = 103;
    s.g()[p] = 104;
    s.g()[p + 1] = 105;
    s.g()[4] = 101;  // row 0, pair at column 4
    s.g()[5] = 102;
    s.g()[31 * w + 30] = 101;  // last row, last pair
    s.g()[31 * w + 31] = 102;
    ASSERT_EQ(s.run(), CE_OK);
    EXPECT_EQ(s.uv(5, 10), 102);
    EXPECT_EQ(s.uv(5, 11), 152);
    EXPECT_EQ(s.y(5, 10), 104);
    EXPECT_EQ(s.y(5, 11), 105);
    EXPECT_EQ(s.uv(0, 4), 101);
    EXPECT_EQ(s.uv(0, 5), 153);
    EXPECT_EQ(s.uv(31, 30), 101);
    EXPECT_EQ(s.uv(31, 31), 153);
    // The palette split lands in the engine's tables.
    EXPECT_EQ(s.eng->yuv_planes[100], 100);
    EXPECT_EQ(s.eng->yuv_planes[256 + 100], 100);
    EXPECT_EQ(s.eng->yuv_planes[512 + 100], 155);
}

namespace {

struct ValuePair {
    int32_t a, b;      // values as the host wrote them
    int32_t ca, cb;    // after the clamp
    bool gray;         // shown gray
    uint8_t ea, eb;    // palette entries when coloured
};

void check_value_pairs(uint16_t value_max, uint16_t span, uint16_t threshold,
                       const std::vector<ValuePair>& pairs) {
    Scene s(32, 32);
    for (uint32_t i = 0; i < 256; ++i) s.f.color_palette[i] = entry(i, 255 - i, (i * 5) & 255);
    for (uint32_t i = 0; i < s.n; ++i) s.g()[i] = static_cast<uint8_t>(i * 3);
    s.p.source = 1;
    s.p.value_max = value_max;
    s.p.value_span = span;
    s.p.value_threshold = threshold;
    // Pairs from the start of the frame on; the rest repeat the first one.
    for (uint32_t k = 0; k < s.n; k += 2) {
        const ValuePair& vp = pairs[k / 2 < pairs.size() ? k / 2 : 0];
        s.f.value_image[k] = vp.a;
        s.f.value_image[k + 1] = vp.b;
    }
    ASSERT_EQ(s.run(), CE_OK);
    for (uint32_t k = 0; k < s.n; k += 2) {
        const ValuePair& vp = pairs[k / 2 < pairs.size() ? k / 2 : 0];
        SCOPED_TRACE(testing::Message() << "pair " << vp.a << ", " << vp.b);
        EXPECT_EQ(s.f.value_image[k], vp.ca);
        EXPECT_EQ(s.f.value_image[k + 1], vp.cb);
        if (vp.gray) {
            EXPECT_EQ(s.yuv[k], s.g()[k]);
            EXPECT_EQ(s.yuv[k + 1], s.g()[k + 1]);
            EXPECT_EQ(s.yuv[s.n + k], 128);
            EXPECT_EQ(s.yuv[s.n + k + 1], 128);
        } else {
            const uint32_t e1 = s.f.color_palette[vp.ea];
            const uint32_t e2 = s.f.color_palette[vp.eb];
            EXPECT_EQ(s.yuv[k], 255 - vp.ea);
            EXPECT_EQ(s.yuv[k + 1], 255 - vp.eb);
            EXPECT_EQ(s.yuv[s.n + k], ((e1 >> 24) + (e2 >> 24)) / 2);
            EXPECT_EQ(s.yuv[s.n + k + 1], (((e1 >> 8) & 255) + ((e2 >> 8) & 255)) / 2);
        }
        if (k > 40) break;  // the repeated pairs are alike
    }
}

}  // namespace

// value_max 300, span 100: values 201 .. 300 take entries 0 .. 99.
TEST(ColorizeValue, ThresholdClampAndPalette) {
    check_value_pairs(300, 100, 250,
                      {
                          {240, 270, 240, 270, false, 39, 69},  // mean 255
                          {100, 350, 201, 300, true, 0, 0},     // mean 225
                          {-1000, 1000, 201, 300, true, 0, 0},  // mean 0, taken before the clamp
                          {250, 250, 250, 250, false, 49, 49},  // mean at the threshold
                          {249, 250, 249, 250, true, 0, 0},     // 249.5 truncated
                          {400, 500, 300, 300, false, 99, 99},
                      });
}

// Threshold 0: the mean truncates toward zero.
TEST(ColorizeValue, MeanTruncatesTowardZero) {
    check_value_pairs(300, 100, 0,
                      {
                          {-1, 0, 201, 201, false, 0, 0},  // mean 0 (-0.5)
                          {-2, 0, 201, 201, true, 0, 0},   // mean -1
                      });
}

// Values whose sum leaves the 32-bit range still give their true mean.
TEST(ColorizeValue, ExtremeValues) {
    check_value_pairs(300, 100, 250,
                      {
                          {INT32_MAX, INT32_MAX, 300, 300, false, 99, 99},
                          {INT32_MIN, INT32_MIN, 201, 201, true, 0, 0},
                      });
}

// Spans outside 1 .. 256 never index outside the palette: above 256 all 256
// entries are used (lowest value shown value_max - 255); span 0 and a lowest
// value that does not fit a signed 16-bit number hold the index to 0 .. 255.
TEST(ColorizeValue, SpansOutsideThePaletteStayInside) {
    check_value_pairs(300, 1000, 0,
                      {
                          {45, 300, 45, 300, false, 0, 255},
                          {0, 100, 45, 100, false, 0, 55},
                      });
    // span 0: lowest 301 above highest 300, every value ends at 300, index -1 -> 0.
    check_value_pairs(300, 0, 0, {{5, 400, 300, 300, false, 0, 0}});
    // value_max 40000, span 100: lowest 39901 read as -25635.
    check_value_pairs(40000, 100, 0,
                      {
                          {-25635, 30000, -25635, 30000, false, 0, 255},
                          {39000, -30000, 39000, -25635, false, 255, 0},
                      });
}

TEST(ColorizeFrame, OtherSourcesWriteNothing) {
    for (uint8_t source : {2, 3, 255}) {
        Scene s(32, 32);
        s.p.source = source;
        for (uint32_t i = 0; i < s.n; ++i) s.f.value_image[i] = 1000000;
        ASSERT_EQ(s.run(), CE_OK);
        EXPECT_EQ(s.yuv, std::vector<uint8_t>(2 * s.n, kMark8));
        EXPECT_EQ(s.f.value_image, std::vector<int32_t>(s.n, 1000000));
    }
}

TEST(ColorizeFrame, NullEngineOrPictureIsRefused) {
    Scene s(32, 32);
    EXPECT_EQ(colorize_frame(tessivar::kernels_for_call(), nullptr, &s.p, &s.f.fd, s.yuv.data()), CE_ERR_NULL);
    EXPECT_EQ(colorize_frame(tessivar::kernels_for_call(), s.eng.get(), &s.p, &s.f.fd, nullptr), CE_ERR_NULL);
    EXPECT_EQ(s.yuv, std::vector<uint8_t>(2 * s.n, kMark8));
}

// Odd widths: pairs within each row, the last pixel of a row on its own
// (Y and U of its own colour). The picture buffer is exactly 2 W H bytes, so
// a write past it would be caught by a memory checker; a second run over a
// differently filled buffer shows that every byte is written.
TEST(ColorizeFrame, OddWidthColoursTheLastColumnAlone) {
    struct Case {
        uint32_t w;
        uint8_t source, fast;
    };
    const Case cases[] = {{33, 0, 0}, {97, 0, 1}, {33, 1, 0}, {97, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.w << " source " << int(c.source)
                                        << " fast " << int(c.fast));
        const uint32_t h = 33;
        Scene s(c.w, h);
        copy_into(s.f.color_palette, ramp_palette());
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t col = 0; col < c.w; ++col) {
                s.g()[r * c.w + col] = static_cast<uint8_t>(r + 2 * col);
                s.f.value_image[r * c.w + col] = static_cast<int32_t>(r + 2 * col);
            }
        s.p.source = c.source;
        s.p.fast_chroma = c.fast;
        s.p.value_max = 255;
        s.p.value_span = 256;  // value v takes entry v
        ASSERT_EQ(s.run(), CE_OK);
        for (uint32_t r = 0; r < h; ++r) {
            const uint32_t last = c.w - 1;
            const uint8_t gl = static_cast<uint8_t>(r + 2 * last);
            EXPECT_EQ(s.y(r, last), gl) << r;
            EXPECT_EQ(s.uv(r, last), gl) << r;  // U = level in the ramp palette
            // The pair before it stays within the row: columns last-2, last-1.
            const uint8_t ga = static_cast<uint8_t>(r + 2 * (last - 2));
            const uint8_t gb = static_cast<uint8_t>(r + 2 * (last - 1));
            EXPECT_EQ(s.y(r, last - 2), ga) << r;
            EXPECT_EQ(s.y(r, last - 1), gb) << r;
            if (c.fast || c.source == 1 || r == 0 || r == h - 1)
                EXPECT_EQ(s.uv(r, last - 2), (ga + gb) / 2) << r;
        }
        const std::vector<uint8_t> first = s.yuv;
        s.yuv.assign(s.yuv.size(), 0x11);
        ASSERT_EQ(s.run(), CE_OK);
        EXPECT_EQ(s.yuv, first);
    }
}
