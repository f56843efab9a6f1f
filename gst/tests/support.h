// Shared helpers of the plugin tests: GStreamer set-up with the elements
// registered statically, synthetic frames, and the reference picture made
// with the engine's C interface directly (through the library tests' owners
// of the engine and of its records).
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib_fixtures.h"  // the engine and record owners of the library tests
#include "register.h"
#include "tessivar.h"
#include "tessivar_host/agc.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/rawmap.h"

namespace gsttest {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Only the system plugins the tests use (linked into a folder of
        // their own), nothing from GST_PLUGIN_PATH, and a registry of this
        // program's own in the build tree.
        g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", TESSIVAR_GST_TEST_PLUGIN_DIR, TRUE);
        g_setenv("GST_PLUGIN_SYSTEM_PATH", TESSIVAR_GST_TEST_PLUGIN_DIR, TRUE);
        g_unsetenv("GST_PLUGIN_PATH_1_0");
        g_unsetenv("GST_PLUGIN_PATH");
        g_setenv("GST_REGISTRY_1_0", TESSIVAR_GST_TEST_REGISTRY, TRUE);
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(tessivar_gst::register_static());
    }
};

// A w x h frame with a diagonal ramp and a stripe pattern, values from base.
inline std::vector<uint16_t> test_frame(uint32_t w, uint32_t h, uint16_t base, uint32_t seed = 0) {
    std::vector<uint16_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px[size_t(y) * w + x] = uint16_t(base + (x * 37 + y * 23 + seed * 11) % 2500 + ((x / 5 + y / 3) % 2) * 300);
    return px;
}

struct RefOptions {
    std::string palette = "iron";
    uint32_t scale = 1;
    int nr = 0;
    int above = -1;  // one solid above-alarm at this mapped (engine) value, -1 for none
};

// The NV16 picture of one frame: mapping and AGC from the host library, then
// the engine's calls with the same settings the element is given.
inline std::vector<uint8_t> reference_nv16(const std::vector<uint16_t>& frame, uint32_t w, uint32_t h,
                                           const RefOptions& o) {
    using namespace tessivar_host;
    const uint32_t ew = w & ~1u, dw = ew * o.scale, dh = h * o.scale;
    std::vector<uint16_t> px;
    for (uint32_t y = 0; y < h; ++y)
        px.insert(px.end(), frame.begin() + size_t(y) * w, frame.begin() + size_t(y) * w + ew);
    uint16_t lo, hi;
    frame_range(px, &lo, &hi);
    const RawMapping map = choose_mapping(lo, hi, MapRequest::automatic);
    const std::vector<uint16_t> mapped = apply_mapping(map, px);
    Agc agc(AgcOptions{});
    std::vector<uint8_t> lut;
    agc.build(mapped, lut);
    const std::vector<uint8_t> gray = apply_lut(lut, mapped);
    const Palette pal = builtin_palette(o.palette);

    tessivar_test::EngineOwner e(ew, h, int32_t(dw), int32_t(dh));
    if (o.above >= 0) {
        e.set(CE_KEY_ALARM_MODE, 1);
        e.set(CE_KEY_ALARM_STYLE, 0);
    }
    if (o.nr > 0) e.set(CE_KEY_NR_STRENGTH, o.nr);
    tessivar_test::FrameRecord fr;
    fr.gray_lut = lut;  // the engine edits its copy
    fr.gray_image = gray;
    fr.region_map.assign(size_t(dw) * dh, 0);
    for (std::vector<uint8_t>* v : {&fr.lo_index, &fr.hi_index, &fr.lo_gray, &fr.hi_gray}) v->assign(128, 0);
    fr.lo_raw.assign(128, 0);
    fr.hi_raw.assign(128, 0);
    if (o.above >= 0) fr.lo_raw[0] = fr.hi_raw[0] = uint16_t(o.above);
    fr.raw_image = mapped;
    fr.gray_palette.assign(256, 0);
    fr.color_palette.assign(pal.begin(), pal.end());
    if (o.above >= 0) fr.alarm_palettes.assign(2 * 256, rgb_to_yuv(Rgb{255, 0, 0}));
    fr.wire();
    tessivar_test::OutputRecord out;
    out.yuv.assign(size_t(dw) * dh * 2, 0);
    out.bar.assign(256 * 60, 0);
    out.color_lut.assign(16384, 0);
    out.wire();
    CE_ColorParam cp{};
    cp.alarm_enable = o.above >= 0;
    cp.bar_upper = 255;
    cp.region_total = o.above >= 0 ? 1 : 0;
    cp.bar_raw_low = agc.bar_low();
    cp.bar_raw_high = agc.bar_high();
    cp.frame_width = uint16_t(ew);
    cp.frame_height = uint16_t(h);
    EXPECT_EQ(CE_ColorBarCalc_Process(e.get(), &cp, &fr.fd), CE_OK);
    EXPECT_EQ(CE_ColorMap_Process(e.get(), &cp, &fr.fd, &out.out), CE_OK);
    if (o.nr > 0) {
        std::vector<uint8_t> nr(out.yuv.size());
        EXPECT_EQ(CE_YUVNR_Process(e.get(), out.yuv.data(), nr.data()), CE_OK);
        return nr;
    }
    return out.yuv;
}

inline std::string data_dir() {
    const char* env = std::getenv("TESSIVAR_DATA_DIR");
    return env && *env ? env : TESSIVAR_DATA_DIR;
}

inline bool file_exists(const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR); }

}  // namespace gsttest
