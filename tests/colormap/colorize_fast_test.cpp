// Every fast form of the colourisation against the plain forms, byte for
// byte: colorize_frame and colorize_alarm run with the plain forms and with
// each fast form the machine has, on random frames, palettes and sizes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "pipe_engine.h"
#include "guarded_bytes.h"
#include "kernel_forms.h"
#include "random_bytes.h"

namespace {

std::vector<uint8_t> run(uint16_t w, uint16_t h, uint8_t fast_chroma, const std::vector<uint8_t>& g,
                         const std::vector<uint32_t>& palette, tessivar::Kernels k,
                         std::vector<uint8_t>* planes_out) {
    std::vector<uint8_t> gray(g);
    std::vector<uint8_t> planes(768, 0x11);
    CE_Engine engine{};
    engine.dst_width = w;
    engine.dst_height = h;
    engine.dst_pixels = uint32_t(w) * h;
    engine.scaled_gray = gray.data();
    engine.yuv_planes = planes.data();
    CE_ColorParam param{};
    param.source = 0;
    param.fast_chroma = fast_chroma;
    CE_FrameData frame{};
    frame.color_palette = palette.data();
    std::vector<uint8_t> yuv(2 * size_t(w) * h + 16, 0x77);
    EXPECT_EQ(tessivar::colorize_frame(k, &engine, &param, &frame, yuv.data()), CE_OK);
    *planes_out = planes;
    return yuv;
}

TEST(ColorizeFast, GraySourceMatchesPlainFormsOnBothChromaPaths) {
    std::mt19937 rng(21);
    const uint16_t sizes[][2] = {{32, 32}, {96, 33}, {98, 35}, {640, 480}, {1030, 7},
                                 {2, 1},   {4, 2},   {33, 9},  {1025, 3}};
    for (const auto& s : sizes) {
        std::vector<uint32_t> palette(256);
        for (auto& e : palette) e = rng();
        const auto g = tessivar_test::random_bytes(size_t(s[0]) * s[1], rng());
        for (uint8_t fast_chroma : {0, 1}) {
            std::vector<uint8_t> planes_ref, planes_fast;
            const auto ref =
                run(s[0], s[1], fast_chroma, g, palette, tessivar::kPlainKernels, &planes_ref);
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                const auto fast = run(s[0], s[1], fast_chroma, g, palette, form.kernels, &planes_fast);
                ASSERT_EQ(ref, fast) << s[0] << "x" << s[1] << " fast_chroma " << int(fast_chroma)
                                     << " form " << form.name;
                ASSERT_EQ(planes_ref, planes_fast) << form.name;
            }
        }
    }
}

// Smooth rows put most vector steps on the lookups over a few table
// slices, jumps and spikes on the others; every step kind at every slice.
TEST(ColorizeFast, GraySourceMatchesPlainFormsOnSmoothFrames) {
    std::mt19937 rng(22);
    const uint16_t sizes[][2] = {{640, 48}, {98, 35}, {1030, 7}, {34, 5}, {2050, 3}};
    for (const auto& s : sizes) {
        std::vector<uint32_t> palette(256);
        for (auto& e : palette) e = rng();
        const auto g = tessivar_test::smooth_bytes(size_t(s[0]) * s[1], rng());
        for (uint8_t fast_chroma : {0, 1}) {
            std::vector<uint8_t> planes_ref, planes_fast;
            const auto ref =
                run(s[0], s[1], fast_chroma, g, palette, tessivar::kPlainKernels, &planes_ref);
            for (const auto& form : tessivar_test::fast_kernel_forms()) {
                ASSERT_EQ(ref, run(s[0], s[1], fast_chroma, g, palette, form.kernels, &planes_fast))
                    << s[0] << "x" << s[1] << " fast_chroma " << int(fast_chroma) << " form "
                    << form.name;
            }
        }
    }
}

TEST(ColorizeFast, SixSampleMeanTruncatesLikeTheDivision) {
    // A palette whose U and V take every value, and three rows that mix
    // dark, bright and scattered levels, so that many different six-sample
    // and two-sample sums go through the fast division.
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i << 24 | (255 - i) << 8 | i << 16 | i;
    const uint16_t w = 512, h = 3;
    std::vector<uint8_t> g(size_t(w) * h);
    for (uint32_t c = 0; c < w; ++c) {
        g[c] = uint8_t(c / 2);
        g[w + c] = uint8_t(255 - c / 2);
        g[2 * w + c] = uint8_t((c * 7) / 2);
    }
    std::vector<uint8_t> pr, pf;
    const auto ref = run(w, h, 0, g, palette, tessivar::kPlainKernels, &pr);
    for (const auto& form : tessivar_test::fast_kernel_forms()) {
        EXPECT_EQ(ref, run(w, h, 0, g, palette, form.kernels, &pf)) << form.name;
    }
}

}  // namespace

namespace {

// How the labels of run_alarm lie.
enum class Labels {
    kScattered,  // mostly 0, any label up to top here and there
    kBlobs,      // rectangles of labels 1 .. min(top, 3) on label 0, as regions come
    kStripes,    // runs of 20 to 100 pixels, labels 0 .. top taking turns
};

// colorize_alarm with one form on a frame whose labels run up to `top`,
// laid out as `labels` says, on a random or (with `smooth`) a smooth gray
// frame. Alarm palettes and bands for every label.
std::vector<uint8_t> run_alarm(uint16_t w, uint16_t h, uint8_t style, uint8_t mode, uint32_t top,
                               Labels layout, bool smooth, uint32_t seed, tessivar::Kernels k) {
    std::mt19937 rng(seed);
    const size_t n = size_t(w) * h;
    std::vector<uint8_t> g = smooth ? tessivar_test::smooth_bytes(n, rng())
                                    : tessivar_test::random_bytes(n, rng());
    std::vector<uint8_t> labels(n, 0);
    if (layout == Labels::kBlobs) {
        for (uint32_t label = 1; label <= top && label <= 3; ++label) {
            const uint32_t bw = 1 + rng() % (w / 3 + 1), bh = 1 + rng() % (h / 2 + 1);
            const uint32_t x0 = rng() % w, y0 = rng() % h;
            for (uint32_t r = y0; r < y0 + bh && r < h; ++r) {
                for (uint32_t c = x0; c < x0 + bw && c < w; ++c) {
                    labels[size_t(r) * w + c] = uint8_t(label);
                }
            }
        }
    } else if (layout == Labels::kStripes) {
        uint32_t label = 0;
        for (size_t p = 0; p < n;) {
            const size_t run = 20 + rng() % 81;
            for (size_t q = p; q < p + run && q < n; ++q) labels[q] = uint8_t(label);
            p += run;
            label = label == top ? 0 : label + 1;
        }
    } else {
        for (auto& l : labels) l = uint8_t(rng() % 6 == 0 ? rng() % (top + 1) : 0);
        if (top > 0 && n > 2) labels[n - 2] = uint8_t(top);  // the top label occurs
    }
    const uint32_t regions = top > 8 ? top : 8;
    std::vector<uint32_t> color(256), alarm(256 * regions);
    for (auto& e : color) e = rng();
    for (auto& e : alarm) e = rng();
    std::vector<uint8_t> lo(regions), hi(regions);
    for (uint32_t r = 0; r < regions; ++r) {
        lo[r] = uint8_t(rng() % 120);
        hi[r] = uint8_t(lo[r] + rng() % 100);
    }
    if (rng() % 4 == 0) std::swap(lo[0], hi[0]);  // a band with lo above hi
    CE_Engine engine{};
    engine.dst_width = w;
    engine.dst_height = h;
    engine.dst_pixels = uint32_t(n);
    engine.scaled_gray = g.data();
    engine.alarm_style = style;
    engine.alarm_mode = mode;
    CE_FrameData frame{};
    frame.region_map = labels.data();
    frame.color_palette = color.data();
    frame.alarm_palettes = alarm.data();
    frame.region_lo_gray = lo.data();
    frame.region_hi_gray = hi.data();
    frame.lower_index = uint8_t(rng() % 40);
    frame.upper_index = uint8_t(200 + rng() % 56);
    CE_ColorParam param{};
    std::vector<uint8_t> yuv(2 * n + 16, 0x33);
    CE_ColorMapOut out{};
    out.yuv_out = yuv.data();
    EXPECT_EQ(tessivar::colorize_alarm(k, &engine, &param, &frame, &out), CE_OK);
    return yuv;
}

TEST(ColorizeFast, AlarmPictureMatchesPlainLoop) {
    // Widths below, at and beyond a few vector steps, odd ones (plain form
    // only), every alarm mode (9: a band per region), and labels up to 1 and
    // 2 (the palette tables of the fast forms) and beyond.
    const uint16_t sizes[][2] = {{32, 32}, {640, 48}, {34, 5}, {66, 9}, {130, 3}, {33, 7}, {2, 3}};
    uint32_t seed = 50;
    for (const auto& s : sizes) {
        for (uint8_t style : {0, 1}) {
            for (uint8_t mode = 1; mode <= 9; ++mode) {
                for (uint32_t top : {0u, 1u, 2u, 4u, 128u}) {
                    for (Labels layout : {Labels::kScattered, Labels::kBlobs, Labels::kStripes}) {
                        if (layout != Labels::kScattered && top == 0) continue;
                        const bool smooth = layout != Labels::kScattered;
                        const auto ref = run_alarm(s[0], s[1], style, mode, top, layout, smooth,
                                                   seed, tessivar::kPlainKernels);
                        for (const auto& form : tessivar_test::fast_kernel_forms()) {
                            ASSERT_EQ(ref, run_alarm(s[0], s[1], style, mode, top, layout, smooth,
                                                     seed, form.kernels))
                                << s[0] << "x" << s[1] << " style " << int(style) << " mode "
                                << int(mode) << " top label " << top << " layout "
                                << int(layout) << " form " << form.name;
                        }
                        ++seed;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// A destination height of 65536 is kept as 0: the picture has no rows, so
// neither form may write a byte of it (the host's buffer is 2 x 0 bytes).
TEST(ColorizeFast, OutputWithoutRowsWritesNoPicture) {
    for (const auto& form : tessivar_test::all_kernel_forms()) {
        for (uint8_t fast_chroma : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "form " << form.name << " fast_chroma "
                                            << int(fast_chroma));
            pipe_test::Engine eng(32, 32, 128, 65536);
            ASSERT_EQ(eng->dst_height, 0);
            pipe_test::Frame f(32 * 32, 128 * 32, 0);
            pipe_test::Output o(0);
            o.yuv.assign(4 * 128, pipe_test::kMark8);  // guard room only
            o.out.yuv_out = o.yuv.data();
            CE_ColorParam p = pipe_test::plain_param();
            p.frame_width = 128;
            p.frame_height = 0;
            p.fast_chroma = fast_chroma;
            int32_t rc;
            {
                tessivar_test::ScopedKernels use(form.name);
                rc = CE_ColorMap_Process(eng.get(), &p, &f.fd, &o.out);
            }
            EXPECT_EQ(rc, CE_OK);
            EXPECT_EQ(o.yuv, std::vector<uint8_t>(4 * 128, pipe_test::kMark8));
            EXPECT_EQ(o.out.bar_rows, 256u);
        }
    }
}

}  // namespace

namespace {

struct ValueResult {
    std::vector<uint8_t> yuv;
    std::vector<int32_t> values;
    std::vector<uint8_t> gray;  // scaled_gray afterwards
};

// Values at random, or (with `smooth`) varying smoothly over the shown
// range and beyond it, as a temperature image does. With `copy`, the gray
// frame comes from outside the engine and the picture copies it into
// scaled_gray (filled with a marker before), as the colour map at output
// size has it do; else the picture reads scaled_gray.
ValueResult run_value(uint16_t w, uint16_t h, uint16_t vmax, uint16_t span, uint16_t threshold,
                      uint32_t seed, tessivar::Kernels k, bool smooth = false,
                      bool noisy_runs = false, bool long_noise = false, bool copy = false) {
    std::mt19937 rng(seed);
    const size_t n = size_t(w) * h;
    std::vector<uint8_t> g = tessivar_test::random_bytes(n, rng());
    std::vector<int32_t> values(n);
    const std::vector<uint8_t> walk = tessivar_test::smooth_bytes(n, rng());
    for (size_t i = 0; smooth && i < n; ++i) values[i] = int32_t(vmax) - 320 + 3 * walk[i] / 2;
    // With `noisy_runs`, runs of noise across the shown range in the smooth
    // image: steps the byte tables take and steps the loads take side by side.
    for (size_t i = 0; smooth && noisy_runs && i < n; i += 32 + rng() % 96) {
        for (size_t j = i; j < n && j < i + 40; ++j) values[j] = int32_t(vmax) - 300 + int32_t(rng() % 320);
    }
    // With `long_noise`, noise over several whole blocks of steps between
    // smooth stretches: the byte-table test is skipped for a while and
    // must come back. The noise reaches the extremes, whose pair sums pass
    // 32 bits, and pairs summing to -1, 0 and 1.
    for (size_t i = 0; smooth && long_noise && i < n;) {
        const size_t end = i + 256 + rng() % 800;
        for (; i < n && i < end; ++i) {
            const uint32_t r = rng();
            values[i] = r % 16 == 0 ? ((r >> 4) % 2 ? INT32_MAX : INT32_MIN)
                      : r % 16 == 1 ? int32_t((r >> 4) % 3) - 1
                                    : int32_t(vmax) - 300 + int32_t((r >> 4) % 340);
        }
        i += 32 + rng() % 400;
    }
    for (auto& v : values) {
        if (smooth) break;
        switch (rng() % 6) {
            case 0: v = int32_t(rng()); break;                       // anything, extremes included
            case 1: v = (rng() % 2) ? INT32_MAX : INT32_MIN; break;  // sums beyond 32 bits
            case 2: v = int32_t(rng() % 5) - 2; break;               // pair sums near 0
            default: v = int32_t(rng() % 700) - 200; break;          // around the shown range
        }
    }
    std::vector<uint32_t> palette(256);
    for (auto& e : palette) e = rng();
    std::vector<uint8_t> copied(n, 0x5C);
    CE_Engine engine{};
    engine.dst_width = w;
    engine.dst_height = h;
    engine.dst_pixels = uint32_t(n);
    engine.scaled_gray = copy ? copied.data() : g.data();
    CE_ColorParam param{};
    param.source = 1;
    param.value_max = vmax;
    param.value_span = span;
    param.value_threshold = threshold;
    CE_FrameData frame{};
    frame.color_palette = palette.data();
    frame.value_image = values.data();
    std::vector<uint8_t> yuv(2 * n + 16, 0x44);
    EXPECT_EQ(tessivar::colorize_frame(k, &engine, &param, &frame, yuv.data(),
                                       copy ? g.data() : nullptr),
              CE_OK);
    return {yuv, values, copy ? copied : g};
}

TEST(ColorizeFast, ValueSourceMatchesPlainForm) {
    const uint16_t sizes[][2] = {{32, 32}, {640, 12}, {34, 3}, {33, 5}, {1030, 9}, {386, 17}};
    // Thresholds 0 and 1 tell a mean truncated toward zero from one rounded
    // down or up (pairs summing to -1 and 1).
    const uint16_t params[][3] = {{300, 100, 250}, {300, 256, 0}, {100, 300, 50},
                                  {0, 0, 0},       {65535, 1, 65535}, {200, 256, 199},
                                  {300, 256, 1}};
    uint32_t seed = 90;
    for (const auto& s : sizes) {
        for (const auto& p : params) {
            // Kinds: noise, smooth, smooth with short noisy runs, smooth
            // with noise over whole blocks.
            for (int kind = 0; kind < 4; ++kind) {
                const bool smooth = kind > 0, noisy = kind == 2, long_noise = kind == 3;
                const ValueResult ref = run_value(s[0], s[1], p[0], p[1], p[2], seed,
                                                  tessivar::kPlainKernels, smooth, noisy, long_noise);
                // Every form, and every form copying the gray frame on the
                // way (the plain one included), against the plain form.
                for (const auto& form : tessivar_test::all_kernel_forms()) {
                    for (bool copy : {false, true}) {
                        if (form.name == "plain" && !copy) continue;
                        const ValueResult fast = run_value(s[0], s[1], p[0], p[1], p[2], seed,
                                                           form.kernels, smooth, noisy, long_noise,
                                                           copy);
                        ASSERT_EQ(ref.yuv, fast.yuv) << s[0] << "x" << s[1] << " max " << p[0]
                                                     << " span " << p[1] << " kind " << kind
                                                     << " copy " << copy << " " << form.name;
                        ASSERT_EQ(ref.values, fast.values)
                            << s[0] << "x" << s[1] << " copy " << copy << " " << form.name;
                        ASSERT_EQ(ref.gray, fast.gray)
                            << s[0] << "x" << s[1] << " copy " << copy << " " << form.name;
                    }
                }
            }
            ++seed;
        }
    }
}

}  // namespace

namespace {

using tessivar_test::GuardedBytes;

// The value image, the gray frame and the picture each end at an unreadable
// page: no form reads or writes past them (a last vector step that is not
// cut to the frame would), and every form gives the plain form's picture.
TEST(ColorizeFast, ValueSourceStaysInsideItsBuffers) {
    const uint16_t sizes[][2] = {{34, 3}, {64, 2}, {98, 5}, {640, 7}};
    for (const auto& s : sizes) {
        const size_t n = size_t(s[0]) * s[1];
        std::mt19937 rng(s[0]);
        std::vector<int32_t> values(n);
        for (auto& v : values) v = int32_t(rng() % 700) - 200;
        std::vector<uint8_t> gray = tessivar_test::random_bytes(n, rng());
        std::vector<uint32_t> palette(256);
        for (auto& e : palette) e = rng();
        std::vector<uint8_t> ref;
        for (const auto& form : tessivar_test::all_kernel_forms()) {
            // With `copy`, the gray frame is read from g and copied into a
            // buffer of its own that ends at an unreadable page too.
            for (bool copy : {false, true}) {
                SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " form " << form.name
                                                << " copy " << copy);
                GuardedBytes v(4 * n), g(n), yuv(2 * n), copied(n);
                std::memcpy(v.data(), values.data(), 4 * n);
                std::memcpy(g.data(), gray.data(), n);
                CE_Engine engine{};
                engine.dst_width = s[0];
                engine.dst_height = s[1];
                engine.dst_pixels = uint32_t(n);
                engine.scaled_gray = copy ? copied.data() : g.data();
                CE_ColorParam param{};
                param.source = 1;
                param.value_max = 300;
                param.value_span = 256;
                param.value_threshold = 100;
                CE_FrameData frame{};
                frame.color_palette = palette.data();
                frame.value_image = reinterpret_cast<int32_t*>(v.data());
                ASSERT_EQ(tessivar::colorize_frame(form.kernels, &engine, &param, &frame,
                                                   yuv.data(), copy ? g.data() : nullptr),
                          CE_OK);
                const std::vector<uint8_t> picture(yuv.data(), yuv.data() + 2 * n);
                if (ref.empty()) ref = picture;
                EXPECT_EQ(picture, ref);
                if (copy) EXPECT_EQ(std::vector<uint8_t>(copied.data(), copied.data() + n), gray);
            }
        }
    }
}

}  // namespace
