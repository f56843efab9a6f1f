// The colour bar beside an alarm picture must show the colours the picture
// shows, and an alarm's band must start at the bar row that stands for its
// threshold, for every AGC and alarm combination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tessivar_host/legend.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/render.h"

using namespace tessivar_host;

namespace {

constexpr uint32_t kW = 256, kH = 128, kBlock = 8;

// Uniform 8x8 blocks, each its own raw value, spread unevenly from 1000 to
// about 9000 so that the equalising AGCs differ from the linear one.
uint16_t block_value(uint32_t k) { return uint16_t(1000 + k * k / 40 + 3 * k); }

std::vector<uint16_t> block_frame() {
    std::vector<uint16_t> px(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) px[size_t(y) * kW + x] = block_value((y / kBlock) * (kW / kBlock) + x / kBlock);
    return px;
}

Rgb legend_row(const FrameResult& r, uint8_t gray) {
    const uint8_t* p = &r.bar[size_t(255 - gray) * 60 + 30];
    return Rgb{p[0], p[1], p[2]};
}

struct AlarmCase {
    const char* name;
    std::vector<std::pair<AlarmSpec::Kind, std::pair<double, double>>> alarms;
    std::vector<std::string> palettes;
};

}  // namespace

TEST(Legend, ShowsThePicturesColoursAndStartsBandsAtTheirThresholds) {
    std::vector<uint16_t> px = block_frame();
    StreamInfo info;
    info.name = "blocks";
    info.width = kW;
    info.height = kH;
    frame_range(px, &info.raw_low, &info.raw_high);

    std::vector<AlarmCase> alarm_cases = {
        {"one above", {{AlarmSpec::above, {6000, 0}}}, {}},
        {"above and below", {{AlarmSpec::above, {6000, 0}}, {AlarmSpec::below, {2500, 0}}}, {}},
        {"three", {{AlarmSpec::between, {3000, 4000}}, {AlarmSpec::above, {7000, 0}}, {AlarmSpec::below, {2200, 0}}}, {}},
        {"palette names", {{AlarmSpec::between, {3000, 5000}}}, {"white-hot"}},
        {"palette names, two", {{AlarmSpec::above, {6000, 0}}, {AlarmSpec::below, {2500, 0}}}, {"rainbow", "white-hot"}},
        {"the most", {}, {}},
    };
    for (int i = 0; i < 127; ++i)
        alarm_cases.back().alarms.push_back({AlarmSpec::between, {1000.0 + 40 * i, 1000.0 + 40 * i + 20}});
    alarm_cases.back().alarms.push_back({AlarmSpec::above, {7000, 0}});

    struct AgcCase {
        const char* name;
        AgcMode mode;
        bool span;
    } agcs[] = {{"linear", AgcMode::linear, false},
                {"heq", AgcMode::heq, false},
                {"plateau", AgcMode::plateau, false},
                {"span", AgcMode::linear, true}};

    // The default alarm colours in order, as the alarm colouring shows them.
    std::vector<Rgb> solid;
    for (Rgb c : {Rgb{255, 0, 0}, Rgb{0, 64, 255}, Rgb{0, 200, 0}}) {
        uint32_t e = solid_palette(c)[0];
        solid.push_back(yuv_to_rgb(uint8_t(e), uint8_t(e >> 24), uint8_t(e >> 8)));
    }
    for (const AgcCase& agc : agcs)
        for (const AlarmCase& ac : alarm_cases)
            for (bool stretched : {false, true})
                for (int style : {0, 1}) {
                    SCOPED_TRACE(std::string(agc.name) + ", " + ac.name + (stretched ? ", stretched" : ", solid") +
                                 ", style " + std::to_string(style));
                    RenderSettings set;
                    set.agc = agc.mode;
                    if (agc.span) {
                        set.span_low = Level{2000, false};
                        set.span_high = Level{8000, false};
                    }
                    set.alarm_stretched = stretched;
                    set.alarm_style = style;
                    std::vector<double> thresholds;
                    for (auto& [kind, t] : ac.alarms) {
                        AlarmSpec a;
                        a.kind = kind;
                        a.a = Level{t.first, false};
                        a.b = Level{t.second, false};
                        set.alarms.push_back(a);
                        thresholds.push_back(t.first);
                        if (kind == AlarmSpec::between) thresholds.push_back(t.second);
                    }
                    for (const std::string& p : ac.palettes) set.alarm_palettes.push_back(alarm_palette_from(p));
                    Renderer renderer(info, set);
                    FrameResult r;
                    std::vector<uint8_t> lut;
                    renderer.render(px.data(), &r, &lut);
                    ASSERT_EQ(r.bar_rows, 256u);
                    std::vector<uint8_t> rgb = nv16_to_rgb(r.yuv, kW, kH);

                    // Every block away from the thresholds (by more than the
                    // alarm mask's quantisation step) shows the colour of its
                    // gray level's bar row; rows that hold a threshold hold
                    // values on both sides and are left to the band check.
                    const double step = (info.raw_high - info.raw_low + 1) / 255.0 + 1;
                    std::vector<bool> threshold_row(256, false);
                    for (double t : thresholds) threshold_row[lut[size_t(t)]] = true;
                    size_t compared = 0;
                    for (uint32_t k = 0; k < (kW / kBlock) * (kH / kBlock); ++k) {
                        const uint16_t v = block_value(k);
                        bool near = false;
                        for (double t : thresholds) near = near || std::abs(v - t) <= step;
                        if (near || threshold_row[lut[v]]) continue;
                        const uint32_t x = (k % (kW / kBlock)) * kBlock + 2, y = (k / (kW / kBlock)) * kBlock + 3;
                        const uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
                        if (!(Rgb{p[0], p[1], p[2]} == legend_row(r, lut[v]))) {
                            ADD_FAILURE() << "picture and bar differ at raw " << v << ", gray " << int(lut[v]);
                            break;
                        }
                        ++compared;
                    }
                    EXPECT_GT(compared, 50u);

                    // Solid alarm colours: the band of "above T" starts at the row
                    // whose label range holds T, that of "below T" ends there.
                    if (!ac.palettes.empty() || ac.alarms.size() > 3 || (style == 0 && ac.alarms.size() > 2)) continue;
                    for (size_t a = 0; a < ac.alarms.size(); ++a) {
                        const AlarmSpec::Kind kind = ac.alarms[a].first;
                        if (kind == AlarmSpec::between) continue;
                        const uint16_t t = uint16_t(ac.alarms[a].second.first);
                        const int g = lut[t];
                        if (g > 0) EXPECT_LE(renderer.label_raw(lut, g), t);  // row 0's label is its top
                        if (g < 255) EXPECT_GT(renderer.label_raw(lut, g + 1), t);
                        const Rgb colour = solid[a];
                        if (kind == AlarmSpec::above) {
                            EXPECT_EQ(legend_row(r, uint8_t(g)), colour) << "above " << t << " at row " << g;
                            EXPECT_EQ(legend_row(r, 255), colour);
                            if (g > 0) EXPECT_FALSE(legend_row(r, uint8_t(g - 1)) == colour) << "above " << t;
                        } else {
                            EXPECT_EQ(legend_row(r, uint8_t(g)), colour) << "below " << t << " at row " << g;
                            EXPECT_EQ(legend_row(r, 0), colour);
                            if (g < 255) EXPECT_FALSE(legend_row(r, uint8_t(g + 1)) == colour) << "below " << t;
                        }
                    }
                }
}
