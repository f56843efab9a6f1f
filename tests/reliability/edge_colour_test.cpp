// The colour pipeline at every edge its callers can reach: each case runs
// CE_ColorBarCalc_Process and CE_ColorMap_Process (and the noise reduction
// on the picture) with every host buffer allocated on its own at exactly the
// length the frame and output records promise. Under the address sanitizer
// an access one element outside any of them fails the case; in every build
// the calls must return one of the library's codes and report a colour bar
// that fits the 256 rows the output record provides.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

// One row of the test table. The engine size and the gray frame size are separate on purpose, so a
// case can hand the colour map a frame that does not match its engine. The two callbacks edit the
// default parameters and the default frame; nullptr leaves the defaults as they are.
struct Case {
    std::string name;
    rel::EngineSize size;  // source and destination of the engine
    int32_t mode, style;
    size_t regions;        // region_total and per-region array length (>= 1)
    // Cast to 16 bits for the parameter record, so a size above 65535 would no longer agree with
    // the buffer built from the same numbers.
    uint32_t fw, fh;       // gray_image size for the colour map
    std::function<void(CE_ColorParam&)> param;
    std::function<void(rel::Frame&)> frame;
};

// Accepts an explicit list rather than any negative number, so a stray value fails the case. A
// return code that is added to the library has to be added here too.
bool known_code(int32_t rc) {
    for (int32_t c : {0, -1, -2, -3, -5, -9, -12, -13, -18, -19, -20, -21, -22, -100})
        if (rc == c) return true;
    return false;
}

// Runs one case with its own engine and its own frame, so thresholds or settings changed by one
// combination cannot reach the next. An error code from the list ends the run as a pass: the edge
// cases may be refused, but only with a known code.
void run_case(const Case& c, uint8_t alarm_enable, uint8_t source) {
    SCOPED_TRACE(testing::Message() << c.name << " alarm " << int{alarm_enable} << " source "
                                    << int{source} << " mode " << c.mode << " style " << c.style);
    const auto& s = c.size;
    rel::Engine engine(s.sw, s.sh, static_cast<int32_t>(s.dw), static_cast<int32_t>(s.dh));
    ASSERT_NE(engine.handle, nullptr);
    engine.set(CE_KEY_ALARM_MODE, c.mode);
    engine.set(CE_KEY_ALARM_STYLE, c.style);
    engine.set(CE_KEY_NR_STRENGTH, 40);
    // Keeps the per-region arrays at one element or more even if a case asks for 0 regions;
    // region_total below still takes the case's own number.
    const size_t regions = c.regions ? c.regions : 1;
    rel::Frame f(s.sw, s.sh, s.dw, s.dh, c.fw, c.fh, regions, regions < 2 ? 2 : regions);
    CE_ColorParam p = rel::plain_param(static_cast<uint16_t>(c.fw), static_cast<uint16_t>(c.fh));
    p.alarm_enable = alarm_enable;
    p.source = source;
    // Eight bits wide: 255 regions is the largest count a case can ask for, and 256 would arrive
    // as 0.
    p.region_total = static_cast<uint8_t>(c.regions);
    // The callbacks come after all defaults, so their values win, and before wire(), which is the
    // last step before the library calls.
    if (c.param) c.param(p);
    if (c.frame) c.frame(f);
    f.wire();
    // Neither the parameters nor the frame are reset between the passes, so the second one starts
    // from whatever the first left in them.
    for (int frame = 0; frame < 2; ++frame) {  // the second frame sees rewritten thresholds
        const int32_t bar = CE_ColorBarCalc_Process(engine.handle, &p, &f.fd);
        ASSERT_TRUE(known_code(bar)) << bar;
        // The colour map is not called after a failed bar calculation.
        if (bar != CE_OK) return;
        const int32_t map = CE_ColorMap_Process(engine.handle, &p, &f.fd, &f.out);
        ASSERT_TRUE(known_code(map)) << map;
        // Checked before the return code is looked at, so the row count must fit even when the
        // colour map reports an error.
        EXPECT_LE(f.out.bar_rows, 256u);
        if (map != CE_OK) return;
        std::vector<uint8_t> nr(f.yuv.size());
        ASSERT_EQ(CE_YUVNR_Process(engine.handle, f.yuv.data(), nr.data()), CE_OK);
    }
}

void set_flat(rel::Frame& f, uint16_t v) {
    for (auto& r : f.raw_image) r = v;
}

// Builds the whole table. The first part repeats each edge for modes 1 to 9 in both styles, 18
// times in all; the later parts fix mode and style and vary the colour-map input or the stretch
// points.
std::vector<Case> cases() {
    const rel::EngineSize x2{40, 32, 80, 64}, same{40, 32, 40, 32};
    std::vector<Case> list;
    for (int32_t mode = 1; mode <= 9; ++mode) {
        for (int32_t style = 0; style <= 1; ++style) {
            list.push_back({"thresholds of 0", x2, mode, style, 2, 40, 32, nullptr, [](rel::Frame& f) {
                                f.lo_raw[0] = f.hi_raw[0] = 0;
                                f.lo_raw[1] = 0;
                                f.hi_raw[1] = 16383;
                            }});
            list.push_back({"raw_max 0", x2, mode, style, 1, 40, 32, nullptr, [](rel::Frame& f) {
                                set_flat(f, 0);
                                f.lo_raw[0] = 0;
                                f.hi_raw[0] = 0;
                            }});
            list.push_back({"flat frame inside the regions (raw span 0)", x2, mode, style, 3, 40, 32,
                            nullptr, [](rel::Frame& f) {
                                // Every sample is 5000, between the lower thresholds 4000, 4001,
                                // 4002 and the common upper one 6000, so each region holds the
                                // whole frame while its raw maximum equals its minimum.
                                set_flat(f, 5000);
                                for (size_t r = 0; r < 3; ++r) {
                                    f.lo_raw[r] = static_cast<uint16_t>(4000 + r);
                                    f.hi_raw[r] = 6000;
                                }
                            }});
            list.push_back({"thresholds and raw samples above 16383", x2, mode, style, 2, 40, 32, nullptr,
                            [](rel::Frame& f) {
                                for (size_t i = 0; i < f.raw_image.size(); ++i)
                                    f.raw_image[i] = static_cast<uint16_t>(i % 3 ? 20000 + i : 65535);
                                f.lo_raw[0] = 30000;
                                f.hi_raw[0] = 65535;
                                // The second region straddles the limit: 16383 is its lower
                                // threshold, 16384 its upper one.
                                f.lo_raw[1] = 16383;
                                f.hi_raw[1] = 16384;
                            }});
            list.push_back({"bar_lower above bar_upper", x2, mode, style, 2, 40, 32,
                            [](CE_ColorParam& p) {
                                p.bar_lower = 200;
                                p.bar_upper = 10;
                            },
                            nullptr});
            list.push_back({"lower threshold above the upper one, falling gray table", x2, mode, style, 2,
                            40, 32, nullptr, [](rel::Frame& f) {
                                // With gray falling as raw rises, the swapped thresholds are in
                                // order again in gray: raw 6500 gives 255 - 101 = 154 and raw 4100
                                // gives 255 - 64 = 191.
                                for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i)
                                    f.gray_lut[i] = static_cast<uint8_t>(255 - (i >> 6));
                                f.lo_raw[0] = 6500;
                                f.hi_raw[0] = 4100;
                            }});
            list.push_back({"more than 128 regions", x2, mode, style, 200, 40, 32, nullptr, nullptr});
            list.push_back({"255 regions, all inside", x2, mode, style, 255, 40, 32, nullptr,
                            [](rel::Frame& f) {
                                // Nested ranges: region 0 is 4000..7000 and region 254 is
                                // 5016..5984, so no range is inverted and each lies inside the one
                                // before.
                                for (size_t r = 0; r < 255; ++r) {
                                    f.lo_raw[r] = static_cast<uint16_t>(4000 + r * 4);
                                    f.hi_raw[r] = static_cast<uint16_t>(7000 - r * 4);
                                }
                            }});
            list.push_back({"odd widths", {33, 33, 33, 33}, mode, style, 2, 33, 33, nullptr, nullptr});
            list.push_back({"odd widths enlarged", {33, 32, 99, 96}, mode, style, 2, 33, 32,
                            [](CE_ColorParam& p) { p.fast_chroma = 1; }, nullptr});
            // The width shrinks from 64 to 40 while the height grows from 48 to 100.
            list.push_back({"output not an enlargement of the source", {64, 48, 40, 100}, mode, style, 2,
                            64, 48, nullptr, nullptr});
            // The factors are 2.5 across and 2.1875 down.
            list.push_back({"non-integer enlargement", {40, 32, 100, 70}, mode, style, 2, 40, 32, nullptr,
                            nullptr});
            // Gives styles 2 and 3, next to the 0 and 1 used elsewhere.
            list.push_back({"bad alarm style", x2, mode, style + 2, 2, 40, 32, nullptr, nullptr});
        }
    }
    for (int32_t mode : {0, 10, 255}) list.push_back({"bad alarm mode", x2, mode, 0, 2, 40, 32, nullptr, nullptr});

    // Colour-map edges (both sources, alarm on and off, are run for each case).
    for (uint16_t span : {0, 1, 256, 257, 1000, 65535}) {
        // With value_max 300, value_max - value_span + 1 is 301 for span 0, 45 for 256, 44 for 257
        // and negative from 1000 on.
        list.push_back({"value_span " + std::to_string(span), x2, 1, 0, 1, 40, 32,
                        [span](CE_ColorParam& p) {
                            p.value_span = span;
                            p.value_max = 300;
                        },
                        nullptr});
    }
    list.push_back({"value_max - value_span + 1 outside 16 bits", same, 1, 0, 1, 40, 32,
                    [](CE_ColorParam& p) {
                        // 40000 - 100 + 1 = 39901, above the largest signed 16-bit value, 32767.
                        // The samples lie between -20000 and 59999, so they can fall on either
                        // side of it.
                        p.value_max = 40000;
                        p.value_span = 100;
                        p.value_threshold = 0;
                    },
                    [](rel::Frame& f) {
                        for (size_t i = 0; i < f.value_image.size(); ++i)
                            f.value_image[i] = static_cast<int32_t>(i * 997 % 80000) - 20000;
                    }});
    list.push_back({"extreme values", same, 1, 0, 1, 40, 32,
                    [](CE_ColorParam& p) { p.value_threshold = 0; },
                    [](rel::Frame& f) {
                        // Neighbours differ by 2^32 - 1, which no 32-bit signed subtraction can
                        // hold.
                        for (size_t i = 0; i < f.value_image.size(); ++i)
                            f.value_image[i] = i % 2 ? INT32_MAX : INT32_MIN;
                    }});
    list.push_back({"frame_width 0", x2, 1, 0, 1, 0, 32, nullptr, nullptr});
    list.push_back({"frame_width 0 and height 0", x2, 1, 0, 1, 0, 0, nullptr, nullptr});
    list.push_back({"gray frame shorter than the output", same, 1, 0, 1, 50, 2, nullptr, nullptr});
    // 96 rows doubled are 192, against 64 in the output.
    list.push_back({"gray frame taller than the output after scaling", x2, 1, 1, 1, 40, 96, nullptr,
                    nullptr});
    list.push_back({"gray frame much wider than the output", x2, 1, 1, 1, 4000, 1, nullptr, nullptr});
    list.push_back({"one-pixel gray frame", x2, 1, 0, 1, 1, 1, nullptr, nullptr});

    // Gray stretch: raw points in and out of order, at and beyond the scale.
    const struct { uint16_t r0, r1, r2, r3; uint8_t lo, up; } stretches[] = {
        {0, 0, 0, 0, 0, 255},          {0, 100, 200, 300, 0, 255},  {5000, 4000, 3000, 2000, 0, 255},
        {16383, 16383, 16383, 16383, 0, 255}, {1, 16383, 16383, 65535, 0, 255},
        {65535, 65535, 65535, 65535, 10, 20}, {3000, 4000, 5000, 6000, 200, 10},
        {3000, 4000, 5000, 6000, 100, 100}, {3000, 3000, 9000, 9000, 0, 3}};
    // Each set of points runs in mode 5, style 1. The gray table set below jumps both ways: raw 19
    // gives 90 and raw 20 gives 0, and at raw 1924 the 8-bit value wraps from 255 to 4.
    for (const auto& st : stretches) {
        // The test below recognises these cases by the leading words "gray stretch", so the name
        // must keep them.
        list.push_back({"gray stretch " + std::to_string(st.r0) + "/" + std::to_string(st.r1) + "/" +
                            std::to_string(st.r2) + "/" + std::to_string(st.r3) + " bar " +
                            std::to_string(st.lo) + ".." + std::to_string(st.up),
                        x2, 5, 1, 1, 40, 32,
                        [st](CE_ColorParam& p) {
                            // Stretch mode needs both bar_mode 2 and bar_stretch 1 here, as in the
                            // pipeline test.
                            p.bar_mode = 2;
                            p.bar_stretch = 1;
                            p.bar_raw_low = st.r0;
                            p.mid_raw_low = st.r1;
                            p.mid_raw_high = st.r2;
                            p.bar_raw_high = st.r3;
                            p.bar_lower = st.lo;
                            p.bar_upper = st.up;
                        },
                        [](rel::Frame& f) {
                            // A table with steps and plateaus, non-monotone in places.
                            for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i)
                                f.gray_lut[i] = static_cast<uint8_t>((i / 37) * 5 + (i % 512 < 20 ? 90 : 0));
                        }});
    }
    return list;
}

// Crosses every case with three alarm settings and three sources. A failed ASSERT inside run_case
// leaves only that call, so the remaining combinations still run.
TEST(EdgeColour, EveryCaseStaysInsideItsBuffers) {
    for (const auto& c : cases())
        for (uint8_t alarm : {0, 1, 2})
            for (uint8_t source : {0, 1, 2}) {
                // The gray stretch needs source 0; the stretch cases are run only there.
                if (c.name.rfind("gray stretch", 0) == 0 && source != 0) continue;
                run_case(c, alarm, source);
            }
}

}  // namespace
