// Shared helpers of the plugin tests: GStreamer set-up with the elements
// registered statically, synthetic frames, and the reference picture made
// with the engine's C interface directly.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "register.h"
#include "tessivar.h"
#include "tessivar_host/agc.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/rawmap.h"

namespace gsttest {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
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

    CE_CreateParam p{};
    p.src_width = ew;
    p.src_height = h;
    p.dst_width = int32_t(dw);
    p.dst_height = int32_t(dh);
    CE_MemTab tab[2] = {};
    EXPECT_EQ(CE_GetMemSize(&p, tab), CE_OK);
    EXPECT_EQ(CE_AllocMemTab(tab, 2), CE_OK);
    CE_Engine* e = nullptr;
    EXPECT_EQ(CE_Create(&p, tab, &e), CE_OK);
    auto set = [&](int32_t key, int32_t v) {
        CE_ConfigItem item{key, v};
        EXPECT_EQ(CE_SetConfig(e, CE_CFG_SINGLE, &item, sizeof item), CE_OK);
    };
    std::vector<uint32_t> alarm_pal(2 * 256, rgb_to_yuv(Rgb{255, 0, 0}));
    if (o.above >= 0) {
        set(CE_KEY_ALARM_MODE, 1);
        set(CE_KEY_ALARM_STYLE, 0);
    }
    if (o.nr > 0) set(CE_KEY_NR_STRENGTH, o.nr);
    std::vector<uint8_t> lut_copy = lut, region(size_t(dw) * dh), li(128), hi_i(128), lg(128), hg(128), bar(256 * 60);
    std::vector<uint16_t> lr(128), hr(128);
    std::vector<uint32_t> gray_pal(256), color_lut(16384);
    if (o.above >= 0) lr[0] = hr[0] = uint16_t(o.above);
    CE_ColorParam cp{};
    cp.alarm_enable = o.above >= 0;
    cp.bar_upper = 255;
    cp.region_total = o.above >= 0 ? 1 : 0;
    cp.bar_raw_low = agc.bar_low();
    cp.bar_raw_high = agc.bar_high();
    cp.frame_width = uint16_t(ew);
    cp.frame_height = uint16_t(h);
    CE_FrameData fd{};
    fd.gray_lut = lut_copy.data();
    fd.gray_image = gray.data();
    fd.region_map = region.data();
    fd.region_lo_index = li.data();
    fd.region_hi_index = hi_i.data();
    fd.region_lo_gray = lg.data();
    fd.region_hi_gray = hg.data();
    fd.region_lo_raw = lr.data();
    fd.region_hi_raw = hr.data();
    fd.raw_image = mapped.data();
    fd.gray_palette = gray_pal.data();
    fd.color_palette = pal.data();
    fd.alarm_palettes = o.above >= 0 ? alarm_pal.data() : nullptr;
    std::vector<uint8_t> yuv(size_t(dw) * dh * 2);
    CE_ColorMapOut mo{};
    mo.yuv_out = yuv.data();
    mo.bar_image = bar.data();
    mo.color_lut = color_lut.data();
    EXPECT_EQ(CE_ColorBarCalc_Process(e, &cp, &fd), CE_OK);
    EXPECT_EQ(CE_ColorMap_Process(e, &cp, &fd, &mo), CE_OK);
    if (o.nr > 0) {
        std::vector<uint8_t> out(yuv.size());
        EXPECT_EQ(CE_YUVNR_Process(e, yuv.data(), out.data()), CE_OK);
        yuv.swap(out);
    }
    CE_FreeMemTab(tab, 2);
    return yuv;
}

inline std::string data_dir() {
    const char* env = std::getenv("TESSIVAR_DATA_DIR");
    return env && *env ? env : TESSIVAR_DATA_DIR;
}

inline bool file_exists(const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR); }

}  // namespace gsttest
