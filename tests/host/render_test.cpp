// The stream renderer shared by the tool and the Python module: settings
// that cannot work, engine refusals carrying their result code, and the
// state it keeps between frames.
#include <gtest/gtest.h>

#include "tessivar.h"
#include "tessivar_host/render.h"
#include "tessivar_host/result_text.h"
#include "tessivar_testing/sample.h"

using namespace tessivar_host;

namespace {

// The declared raw range, 4000 to 5260, is exactly what ramp_pixels produces; keep the two in step
// when changing either.
StreamInfo ramp_stream(uint32_t w = 64, uint32_t h = 48) {
    StreamInfo s;
    s.name = "ramp";
    s.width = w;
    s.height = h;
    s.raw_low = 4000;
    s.raw_high = 4000 + 63 * 20;
    return s;
}

// The column value repeats after 64 columns, so a wider frame stays inside the declared range:
// column 63 holds 5260 and column 64 starts again at 4000.
std::vector<uint16_t> ramp_pixels(uint32_t w, uint32_t h) {
    std::vector<uint16_t> px;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px.push_back(uint16_t(4000 + (x % 64) * 20));
    return px;
}

}  // namespace

TEST(Renderer, RefusesSettingsThatCannotWork) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(RenderSettings&);
    } cases[] = {
        {"clip", [](RenderSettings& s) { s.clip = 50; }},
        {"damping", [](RenderSettings& s) { s.damping = 1; }},
        {"scale", [](RenderSettings& s) { s.scale = 17; }},
        {"span", [](RenderSettings& s) { s.span_low = Level{5000, false}; }},
        {"span", [](RenderSettings& s) { s.span_low = Level{5000, false}; s.span_high = Level{4500, false}; }},
        {"Celsius", [](RenderSettings& s) { s.alarms.push_back({AlarmSpec::above, {30, true}, {}}); }},
        {"calibration", [](RenderSettings& s) { s.alarms.push_back({AlarmSpec::dew, {}, {}}); }},
        {"raw counts", [](RenderSettings& s) { s.alarms.push_back({AlarmSpec::above, {-1, false}, {}}); }},
        {"alarm style", [](RenderSettings& s) { s.alarm_style = 2; }},
        {"noise", [](RenderSettings& s) { s.nr = 256; }},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh defaults, so the edit is the one thing that can cause the
        // refusal.
        RenderSettings s;
        c.edit(s);
        try {
            // The constructor itself has to refuse, before a frame is rendered. An exception of an
            // unrelated type would pass the handler by and fail the test.
            Renderer r(ramp_stream(), s);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const SettingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(palette_by_name("sepia"), SettingError);
    EXPECT_THROW(alarm_palette_from("#12345"), SettingError);
}

TEST(Renderer, EngineRefusalCarriesItsResultCode) {
    RenderSettings s;
    // Scale 16 has to get past the settings check, which refuses 17 in the test above, so that the
    // engine is what turns the size down: 4000 * 16 = 64000 per side.
    s.scale = 16;
    try {
        Renderer r(ramp_stream(4000, 4000), s);
        ADD_FAILURE() << "a 64000x64000 output was accepted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), CE_ERR_MEM_LIMIT);
        EXPECT_NE(std::string(e.what()).find(result_text(CE_ERR_MEM_LIMIT)), std::string::npos) << e.what();
    }
}

TEST(Renderer, OddWidthDropsTheLastColumnAndDampingCarriesOver) {
    RenderSettings s;
    s.damping = 0.5;
    Renderer r(ramp_stream(65, 48), s);
    EXPECT_EQ(r.width(), 64u);
    std::vector<uint16_t> a = ramp_pixels(65, 48), b = a;
    // The shift moves the ramp to 4600..5860, so a table built from this frame alone differs from
    // one that still carries part of the first frame.
    for (uint16_t& v : b) v = uint16_t(v + 600);
    FrameResult first, second, again;
    std::vector<uint8_t> lut1, lut2, lut3;
    r.render(a.data(), &first, &lut1);
    r.render(b.data(), &second, &lut2);
    // A renderer that has seen no earlier frame gives the undamped table for the same pixels.
    // Rendering a before b on the other one is what makes the two tables differ.
    Renderer fresh(ramp_stream(65, 48), s);
    fresh.render(b.data(), &again, &lut3);
    EXPECT_EQ(first.yuv.size(), 64u * 48 * 2);
    EXPECT_NE(lut2, lut3) << "the second frame's table is blended with the first";
    // Frames must have the stream's input size, 65x48. Even one that already has the cropped
    // output width of 64 is refused.
    RawFrame wrong{64, 48, ramp_pixels(64, 48)};
    EXPECT_THROW(r.render(wrong, &again, &lut3), Error);
}

// Dead pixels (raw 0, no temperature) neither stretch the span nor turn the
// bar's labels into raw counts: the picture keeps the spread of the pixels
// that have a temperature, and every label is one, in the unit asked for.
TEST(Renderer, PixelsWithoutATemperatureLeaveTheSpanToThoseThatHaveOne) {
    const Calibration cal = tessivar_testing::sample_calibration();
    const uint32_t w = 64, h = 48;
    std::vector<uint16_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(17220 + (i * 7) % 780);
    std::vector<uint16_t> dead = px;
    for (size_t i = 0; i < 5; ++i) dead[i * 301] = 0;
    StreamInfo info;
    info.name = "camera";
    info.width = w;
    info.height = h;
    info.raw_low = 0;
    info.raw_high = 17999;
    info.calibration = cal;
    Renderer r(info, RenderSettings{});
    FrameResult clean, with_dead;
    std::vector<uint8_t> lut_clean, lut_dead;
    r.render(px.data(), &clean, &lut_clean);
    const BarLabels want = r.bar_labels(lut_clean, TemperatureUnit::fahrenheit);
    r.render(dead.data(), &with_dead, &lut_dead);
    // The same picture where the pixels have a temperature; the dead ones
    // at the cold end.
    size_t differ = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) differ += clean.yuv[i] != with_dead.yuv[i];
    EXPECT_LT(differ, 5u * 9);  // the dead pixels and their smoothed neighbours at most
    const BarLabels got = r.bar_labels(lut_dead, TemperatureUnit::fahrenheit);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.bottom, want.bottom);
    for (const std::string* l : {&got.top, &got.middle, &got.bottom}) EXPECT_EQ(l->back(), 'F') << *l;
    EXPECT_EQ(r.bar_labels(lut_dead, TemperatureUnit::kelvin).top.back(), 'K');
    EXPECT_EQ(r.bar_labels(lut_dead).top.back(), 'C');
}
