// CE_ColorMap_Process: checks, frame size and scale, the gray frame at
// output size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "kernel_forms.h"
#include "pipe_engine.h"
#include "random_bytes.h"
#include "tessivar.h"

using namespace pipe_test;

namespace {

CE_ColorParam frame_param(uint16_t w, uint16_t h) {
    CE_ColorParam p = plain_param();
    p.frame_width = w;
    p.frame_height = h;
    return p;
}

// A colour palette whose entries all differ in U, Y and V.
std::vector<uint32_t> test_palette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i) p[i] = entry(i ^ 0x55, 255 - i, (i * 3) & 255);
    return p;
}

std::vector<uint8_t> scaled_gray(const Engine& eng, size_t n) {
    return std::vector<uint8_t>(eng->scaled_gray, eng->scaled_gray + n);
}

}  // namespace

TEST(ColorMapDriver, NullArgumentsAreRefused) {
    Engine eng(32, 32, 32, 32);
    Frame f(32 * 32, 32 * 32, 32 * 32);
    Output o(32 * 32);
    const CE_ColorParam p = frame_param(32, 32);
    EXPECT_EQ(CE_ColorMap_Process(nullptr, &p, &f.fd, &o.out), CE_ERR_PARAM);
    EXPECT_EQ(CE_ColorMap_Process(eng.get(), nullptr, &f.fd, &o.out), CE_ERR_PARAM);
    EXPECT_EQ(CE_ColorMap_Process(eng.get(), &p, nullptr, &o.out), CE_ERR_PARAM);
    EXPECT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, nullptr), CE_ERR_PARAM);
    EXPECT_EQ(o.out.bar_rows, kMark32);
    EXPECT_EQ(o.lut, std::vector<uint32_t>(CE_RAW_LEVELS, kMark32));
    EXPECT_EQ(eng->frame_width, 0);
}

// A frame width of 0 has no scale: refused before anything is written.
TEST(ColorMapDriver, ZeroFrameWidthIsRefused) {
    Engine eng(32, 32, 32, 32);
    Frame f(32 * 32, 32 * 32, 32 * 32);
    Output o(32 * 32);
    for (uint16_t h : {0, 32}) {
        const CE_ColorParam p = frame_param(0, h);
        EXPECT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_ERR_PARAM);
    }
    EXPECT_EQ(eng->frame_width, 0);
    EXPECT_EQ(eng->dst_pixels, 0u);
    EXPECT_EQ(o.out.bar_rows, kMark32);
    EXPECT_EQ(o.yuv, std::vector<uint8_t>(2 * 32 * 32, kMark8));
    EXPECT_EQ(o.lut, std::vector<uint32_t>(CE_RAW_LEVELS, kMark32));
}

TEST(ColorMapDriver, RecordsFrameSizePixelCountsAndScale) {
    struct Case {
        uint16_t fw, fh;
        float scale;
    };
    const Case cases[] = {{64, 48, 1.0f}, {16, 12, 4.0f}, {32, 24, 2.0f}, {128, 96, 0.5f},
                          {48, 36, 64.0f / 48.0f}};
    Engine eng(40, 36, 64, 48);
    for (const Case& c : cases) {
        Frame f(40 * 36, uint32_t{c.fw} * c.fh, 64 * 48);
        Output o(64 * 48);
        const CE_ColorParam p = frame_param(c.fw, c.fh);
        ASSERT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
        EXPECT_EQ(eng->frame_width, c.fw);
        EXPECT_EQ(eng->frame_height, c.fh);
        EXPECT_EQ(eng->src_pixels, 40u * 36u);
        EXPECT_EQ(eng->dst_pixels, 64u * 48u);
        EXPECT_EQ(eng->scale, c.scale);
    }
}

// frame_width equal to dst_width: scale 1.0, the gray frame is copied.
TEST(ColorMapDriver, EqualWidthsCopyTheGrayFrame) {
    Engine eng(32, 32, 34, 32);
    Frame f(32 * 32, 34 * 32, 34 * 32);
    for (size_t i = 0; i < f.gray_image.size(); ++i)
        f.gray_image[i] = static_cast<uint8_t>((i * 131) >> 2);
    copy_into(f.color_palette, test_palette());
    Output o(34 * 32);
    const CE_ColorParam p = frame_param(34, 32);
    ASSERT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
    EXPECT_EQ(scaled_gray(eng, 34 * 32), f.gray_image);
    // The picture's luma comes from that frame.
    for (size_t i = 0; i < 34 * 32; ++i)
        ASSERT_EQ(o.yuv[i], 255 - f.gray_image[i]) << i;
}

// Factor 4: a 16 x 8 horizontal ramp 0, 16, ..., 240 becomes 64 x 32 rows of
// min(4 j, 240) (quarter weights are exact in float).
TEST(ColorMapDriver, SmallerFrameIsEnlarged) {
    Engine eng(32, 32, 64, 32);
    Frame f(32 * 32, 16 * 8, 64 * 32);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) f.gray_image[r * 16 + c] = static_cast<uint8_t>(16 * c);
    Output o(64 * 32);
    const CE_ColorParam p = frame_param(16, 8);
    ASSERT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
    EXPECT_EQ(eng->scale, 4.0f);
    for (int r = 0; r < 32; ++r)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ(eng->scaled_gray[r * 64 + j], j < 60 ? 4 * j : 240) << r << "," << j;
}

// A frame taller than the output after scaling (16 x 16 by 4 into 64 x 32):
// the rows past the output are dropped, nothing after scaled_gray changes.
TEST(ColorMapDriver, TallFrameNeverWritesPastTheScaledBuffer) {
    Engine eng(32, 32, 64, 32);
    // scaled_gray is 2048 bytes, a multiple of 128: the next buffer follows.
    ASSERT_EQ(eng->region_lo_level, eng->scaled_gray + 64 * 32);
    std::memset(eng->region_lo_level, 0x5A, 256);
    Frame f(32 * 32, 16 * 16, 64 * 32);
    for (size_t i = 0; i < f.gray_image.size(); ++i) f.gray_image[i] = 200;
    Output o(64 * 32);
    const CE_ColorParam p = frame_param(16, 16);
    ASSERT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(eng->region_lo_level[i], 0x5A) << i;
    for (int i = 0; i < 64 * 32; ++i) ASSERT_GE(eng->scaled_gray[i], 199) << i;
}

// A frame with fewer pixels than the output at scale <= 1: only its own
// pixels are copied (the gray frame is never read past its size), the rest
// of scaled_gray keeps its content.
TEST(ColorMapDriver, ShortFrameCopiesOnlyItsPixels) {
    Engine eng(32, 32, 32, 32);
    std::memset(eng->scaled_gray, 0x77, 32 * 32);
    Frame f(32 * 32, 32 * 10, 32 * 32);
    for (size_t i = 0; i < f.gray_image.size(); ++i) f.gray_image[i] = static_cast<uint8_t>(i);
    Output o(32 * 32);
    const CE_ColorParam p = frame_param(32, 10);
    ASSERT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
    EXPECT_EQ(scaled_gray(eng, 320), f.gray_image);
    for (int i = 320; i < 32 * 32; ++i) ASSERT_EQ(eng->scaled_gray[i], 0x77) << i;

    // Wider than the output (scale 0.5): the first dst_pixels bytes, unchanged.
    Frame wide(32 * 32, 64 * 64, 32 * 32);
    for (size_t i = 0; i < wide.gray_image.size(); ++i)
        wide.gray_image[i] = static_cast<uint8_t>(i * 7);
    const CE_ColorParam pw = frame_param(64, 64);
    ASSERT_EQ(CE_ColorMap_Process(eng.get(), &pw, &wide.fd, &o.out), CE_OK);
    EXPECT_EQ(scaled_gray(eng, 32 * 32),
              std::vector<uint8_t>(wide.gray_image.begin(), wide.gray_image.begin() + 32 * 32));
}

// At output size the value source copies the gray frame into scaled_gray in
// the picture's own pass. Over a sequence of frames (the whole frame; one
// with fewer rows, copied before the picture, whose rows land over the
// earlier frame's; one refused for want of a picture buffer; a gray-source
// frame; the value source again), every form leaves the same return codes,
// pictures, clamped values and scaled_gray as the plain forms, and
// scaled_gray holds what copying each frame's first pixels would leave.
TEST(ColorMapDriver, ValueSourceLeavesScaledGrayAsACopyWould) {
    struct Step {
        uint16_t rows;
        bool picture;
        uint8_t source;
    };
    const Step steps[] = {{33, true, 1}, {13, true, 1}, {33, false, 1}, {33, true, 0}, {33, true, 1}};
    for (uint16_t w : {64, 66, 33}) {  // 33: the plain forms' odd width
        const uint32_t n = uint32_t{w} * 33;
        struct Run {
            std::vector<int32_t> rc;
            std::vector<std::vector<uint8_t>> yuv, gray;
            std::vector<std::vector<int32_t>> values;
        };
        std::vector<Run> runs;
        for (const auto& form : tessivar_test::all_kernel_forms()) {
            SCOPED_TRACE(testing::Message() << "width " << w << " form " << form.name);
            tessivar_test::ScopedKernels use(form.name);
            Engine eng(32, 32, w, 33);
            std::memset(eng->scaled_gray, 0x77, n);
            std::vector<uint8_t> model(n, 0x77);  // scaled_gray as copies leave it
            Run run;
            uint32_t seed = w;
            for (const Step& st : steps) {
                const uint32_t frame_pixels = uint32_t{w} * st.rows;
                Frame f(32 * 32, frame_pixels, n);
                copy_into(f.gray_image, tessivar_test::random_bytes(frame_pixels, ++seed));
                const auto noise = tessivar_test::random_bytes(n, ~seed);
                for (size_t i = 0; i < n; ++i) f.value_image[i] = 2 * noise[i] - 100;
                copy_into(f.color_palette, test_palette());
                Output o(n);
                if (!st.picture) o.out.yuv_out = nullptr;
                CE_ColorParam p = frame_param(w, st.rows);
                p.source = st.source;
                p.value_max = 300;
                p.value_span = 256;
                p.value_threshold = 100;
                run.rc.push_back(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out));
                run.yuv.push_back(o.yuv);
                run.values.push_back(f.value_image);
                run.gray.push_back(scaled_gray(eng, n));
                std::memcpy(model.data(), f.gray_image.data(), frame_pixels);
                EXPECT_EQ(run.gray.back(), model) << "rows " << st.rows;
            }
            runs.push_back(run);
        }
        for (size_t r = 1; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].rc, runs[0].rc) << "width " << w << " run " << r;
            EXPECT_EQ(runs[r].yuv, runs[0].yuv) << "width " << w << " run " << r;
            EXPECT_EQ(runs[r].values, runs[0].values) << "width " << w << " run " << r;
            EXPECT_EQ(runs[r].gray, runs[0].gray) << "width " << w << " run " << r;
        }
        EXPECT_EQ(runs[0].rc, (std::vector<int32_t>{CE_OK, CE_OK, CE_ERR_NULL, CE_OK, CE_OK}));
    }
}

// A gray frame that shares bytes with the picture buffer or with the value
// image, which the value source writes: with every form the picture,
// values and scaled_gray are those of the same frame in a buffer of its
// own (the frame copied before the picture is written).
TEST(ColorMapDriver, ValueSourceGrayFrameInsideAnOutputIsCopiedFirst) {
    const uint32_t w = 64, h = 34, n = w * h;
    const std::vector<uint8_t> gray_bytes = tessivar_test::random_bytes(n, 5);
    std::vector<int32_t> values(n);
    const auto noise = tessivar_test::random_bytes(n, 6);
    for (size_t i = 0; i < n; ++i) values[i] = 2 * noise[i] - 100;
    CE_ColorParam p = frame_param(w, h);
    p.source = 1;
    p.value_max = 300;
    p.value_span = 256;
    p.value_threshold = 100;
    // 0: the frame in a buffer of its own; 1: inside the picture buffer
    // (3 bytes in); 2: inside the value image (1 byte in).
    struct Result {
        std::vector<uint8_t> yuv, gray;
        std::vector<int32_t> values;
    };
    auto run = [&](int where) {
        Engine eng(32, 32, w, h);
        Frame f(32 * 32, n, n);
        copy_into(f.color_palette, test_palette());
        Output o(n);
        o.yuv.resize(2 * n + 8, kMark8);
        o.out.yuv_out = o.yuv.data();
        copy_into(f.value_image, values);
        if (where == 0) copy_into(f.gray_image, gray_bytes);
        if (where == 1) {
            std::memcpy(o.yuv.data() + 3, gray_bytes.data(), n);
            f.fd.gray_image = o.yuv.data() + 3;
        }
        if (where == 2) f.fd.gray_image = reinterpret_cast<uint8_t*>(f.value_image.data()) + 1;
        EXPECT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_OK);
        return Result{std::vector<uint8_t>(o.yuv.begin(), o.yuv.begin() + 2 * n),
                      scaled_gray(eng, n), f.value_image};
    };
    for (int where : {1, 2}) {
        // In the value image, the frame is its bytes from byte 1 on: the
        // values of both runs are those bytes.
        if (where == 2) {
            std::memcpy(reinterpret_cast<uint8_t*>(values.data()) + 1, gray_bytes.data(), n);
        }
        Result want;
        {
            tessivar_test::ScopedKernels use("plain");
            want = run(0);
        }
        EXPECT_EQ(want.gray, gray_bytes);
        for (const auto& form : tessivar_test::all_kernel_forms()) {
            tessivar_test::ScopedKernels use(form.name);
            const Result got = run(where);
            EXPECT_EQ(got.gray, want.gray) << "where " << where << " form " << form.name;
            EXPECT_EQ(got.yuv, want.yuv) << "where " << where << " form " << form.name;
            EXPECT_EQ(got.values, want.values) << "where " << where << " form " << form.name;
        }
    }
}

// alarm_enable other than 0 and 1: refused after the palette copy; no
// picture, bar or table.
TEST(ColorMapDriver, InvalidAlarmSwitchIsRefused) {
    Engine eng(32, 32, 32, 32);
    Frame f(32 * 32, 32 * 32, 32 * 32);
    for (uint32_t i = 0; i < 256; ++i) f.gray_palette[i] = gray(255 - i);
    f.fd.region_count = 3;
    Output o(32 * 32);
    for (uint8_t alarm : {2, 255}) {
        CE_ColorParam p = frame_param(32, 32);
        p.alarm_enable = alarm;
        EXPECT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_ERR_MODE);
    }
    EXPECT_EQ(eng->region_count, 3);
    EXPECT_EQ(std::vector<uint32_t>(eng->map_palette, eng->map_palette + 256), f.gray_palette);
    EXPECT_EQ(o.out.bar_rows, kMark32);
    EXPECT_EQ(o.bar, std::vector<uint8_t>(256 * CE_BAR_ROW_BYTES, kMark8));
    EXPECT_EQ(o.yuv, std::vector<uint8_t>(2 * 32 * 32, kMark8));
    EXPECT_EQ(o.lut, std::vector<uint32_t>(CE_RAW_LEVELS, kMark32));
}

// A null picture buffer: CE_ERR_NULL after the bar was drawn; no table.
TEST(ColorMapDriver, NullPictureBufferIsReported) {
    Engine eng(32, 32, 32, 32);
    Frame f(32 * 32, 32 * 32, 32 * 32);
    Output o(32 * 32);
    o.out.yuv_out = nullptr;
    const CE_ColorParam p = frame_param(32, 32);
    EXPECT_EQ(CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out), CE_ERR_NULL);
    EXPECT_EQ(o.out.bar_rows, 256u);
    EXPECT_EQ(o.lut, std::vector<uint32_t>(CE_RAW_LEVELS, kMark32));
}
