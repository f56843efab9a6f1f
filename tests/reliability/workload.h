// A deterministic frame workload over the whole per-frame API, shared by the
// concurrency, allocation and soak tests. A FrameSpec (from a seed) fixes the
// configuration, colour parameters and contents of one frame; FrameJob holds
// its buffers, prepared before the calls so that running a frame does nothing
// but call the library and hash what it wrote.
#ifndef TESSIVAR_RELIABILITY_WORKLOAD_H
#define TESSIVAR_RELIABILITY_WORKLOAD_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "reliability_support.h"

namespace rel {

struct FrameSpec {
    uint64_t seed;
    int32_t alarm_mode, alarm_style, nr_strength;
    CE_ColorParam param;
    size_t regions;
};

// Parameters inside the documented ranges, so every result is defined and
// two engines given the same frame must agree bit for bit.
inline FrameSpec make_spec(uint64_t seed, const EngineSize& es, bool weak_nr_only = true) {
    Lcg g(seed);
    FrameSpec s;
    s.seed = seed;
    s.alarm_mode = static_cast<int32_t>(1 + g.below(9));
    s.alarm_style = static_cast<int32_t>(g.below(2));
    // Strengths of 105 and above reuse the weights of an earlier call.
    s.nr_strength = static_cast<int32_t>(g.below(weak_nr_only ? 105 : 256));
    CE_ColorParam& p = s.param;
    std::memset(&p, 0, sizeof p);
    p.alarm_enable = static_cast<uint8_t>(g.below(3) ? 1 : 0);
    p.source = static_cast<uint8_t>(g.below(4) == 0 ? 1 : 0);
    p.bar_mode = static_cast<uint8_t>(g.below(2) ? 2 : 0);
    p.bar_stretch = static_cast<uint8_t>(g.below(2));
    p.bar_lower = static_cast<uint8_t>(g.below(40));
    p.bar_upper = static_cast<uint8_t>(215 + g.below(41));
    p.fast_chroma = static_cast<uint8_t>(g.below(2));
    s.regions = s.alarm_mode == 9 ? 1 + g.below(6) : 1 + g.below(2);
    p.region_total = static_cast<uint8_t>(s.regions);
    p.bar_raw_low = static_cast<uint16_t>(3000 + g.below(500));
    p.mid_raw_low = static_cast<uint16_t>(p.bar_raw_low + 200 + g.below(600));
    p.mid_raw_high = static_cast<uint16_t>(p.mid_raw_low + 200 + g.below(600));
    p.bar_raw_high = static_cast<uint16_t>(p.mid_raw_high + 200 + g.below(2000));
    p.value_span = static_cast<uint16_t>(1 + g.below(256));
    p.value_max = static_cast<uint16_t>(p.value_span + g.below(500));
    p.value_threshold = static_cast<uint16_t>(g.below(400));
    p.frame_width = static_cast<uint16_t>(es.sw);
    p.frame_height = static_cast<uint16_t>(es.sh);
    return s;
}

struct FrameJob {
    FrameSpec plan;
    EngineSize size;
    Frame frame;
    std::vector<uint8_t> nr_out, mask, image;
    std::vector<int8_t> delta;
    int32_t codes[5] = {};

    FrameJob(const FrameSpec& s, const EngineSize& es)
        : plan(s), size(es), frame(es.sw, es.sh, es.dw, es.dh, es.sw, es.sh, s.regions,
                                   s.regions < 2 ? 2 : s.regions),
          nr_out(2 * size_t{es.dw} * es.dh), mask(size_t{es.sw} * es.sh),
          image(size_t{es.sw} * es.sh), delta(size_t{es.sw} * es.sh) {
        fill();
    }

    // (Re)writes every input buffer from the seed; the outputs are cleared.
    void fill() {
        Lcg g(plan.seed ^ 0xC0FFEEull);
        Frame& f = frame;
        // A non-decreasing raw-to-gray table over part of the scale.
        const uint32_t lo = 2500 + g.below(800), hi = lo + 2500 + g.below(5000);
        for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i)
            f.gray_lut[i] = i <= lo ? 0 : (i >= hi ? 255 : static_cast<uint8_t>((i - lo) * 255u / (hi - lo)));
        const uint32_t base = 3000 + g.below(1500), spread = 500 + g.below(4000);
        for (auto& r : f.raw_image) r = static_cast<uint16_t>(base + g.below(spread));
        // A smooth gray frame with noise, so chroma and the filter see structure.
        for (size_t i = 0; i < f.gray_image.size(); ++i)
            f.gray_image[i] = static_cast<uint8_t>((i % size.sw) * 3 + (i / size.sw) * 2 + g.below(16));
        for (auto& v : f.value_image) v = static_cast<int32_t>(g.below(900)) - 100;
        for (uint32_t i = 0; i < CE_PALETTE_ENTRIES; ++i)
            f.color_palette[i] = (g.below(256) << 24) | (i << 16) | (g.below(256) << 8) | i;
        for (size_t i = 0; i < f.alarm_palettes.size(); ++i)
            f.alarm_palettes[i] = (g.below(256) << 24) | (g.below(256) << 16) | (g.below(256) << 8) |
                                  g.below(256);
        for (size_t r = 0; r < plan.regions; ++r) {
            const uint16_t a = static_cast<uint16_t>(base + g.below(spread));
            const uint16_t b = static_cast<uint16_t>(a + g.below(1500));
            f.lo_raw[r] = a;
            f.hi_raw[r] = b;
        }
        for (auto* v : {&f.lo_index, &f.hi_index, &f.lo_gray, &f.hi_gray, &f.region_map})
            std::memset(v->data(), 0, v->size());
        std::memset(f.gray_palette.data(), 0, f.gray_palette.size() * 4);
        std::memset(f.color_lut.data(), 0, f.color_lut.size() * 4);
        std::memset(f.yuv.data(), 0, f.yuv.size());
        std::memset(f.bar.data(), 0, f.bar.size());
        std::memset(nr_out.data(), 0, nr_out.size());
        for (size_t i = 0; i < mask.size(); ++i) {
            mask[i] = static_cast<uint8_t>(g.below(256));
            delta[i] = static_cast<int8_t>(g.below(256));
            image[i] = static_cast<uint8_t>(g.below(256));
        }
        f.wire();
    }

    // Configures the engine and runs the frame through every per-frame call.
    // Allocates nothing itself.
    void run(CE_Engine* engine) {
        CE_ConfigItem items[3] = {{CE_KEY_ALARM_MODE, plan.alarm_mode},
                                  {CE_KEY_ALARM_STYLE, plan.alarm_style},
                                  {CE_KEY_NR_STRENGTH, plan.nr_strength}};
        for (auto& it : items) CE_SetConfig(engine, CE_CFG_SINGLE, &it, 8);
        codes[0] = CE_ColorBarCalc_Process(engine, &plan.param, &frame.fd);
        codes[1] = CE_ColorMap_Process(engine, &plan.param, &frame.fd, &frame.out);
        codes[2] = CE_YUVNR_Process(engine, frame.yuv.data(), nr_out.data());
        codes[3] = CE_ImageEnhance_Process(engine, mask.data(), delta.data(), image.data());
        codes[4] = static_cast<int32_t>(frame.out.bar_rows);
    }

    // FNV-1a over every byte the calls may have written.
    uint64_t digest() const {
        uint64_t h = 1469598103934665603ull;
        auto add = [&h](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        const Frame& f = frame;
        add(codes, sizeof codes);
        add(&f.fd, 3);  // upper_index, lower_index, region_count
        add(f.gray_lut.data(), f.gray_lut.size());
        add(f.region_map.data(), f.region_map.size());
        for (const auto* v : {&f.lo_index, &f.hi_index, &f.lo_gray, &f.hi_gray}) add(v->data(), v->size());
        add(f.lo_raw.data(), f.lo_raw.size() * 2);
        add(f.hi_raw.data(), f.hi_raw.size() * 2);
        add(f.value_image.data(), f.value_image.size() * 4);
        add(f.gray_palette.data(), f.gray_palette.size() * 4);
        add(f.color_lut.data(), f.color_lut.size() * 4);
        add(f.yuv.data(), f.yuv.size());
        add(f.bar.data(), f.bar.size());
        add(nr_out.data(), nr_out.size());
        add(image.data(), image.size());
        return h;
    }
};

}  // namespace rel

#endif  // TESSIVAR_RELIABILITY_WORKLOAD_H
