// Test helper: a real engine of given sizes (exact-size blocks from the
// library's own memory-table protocol) and the host-side buffers of one
// frame for the alarm path.
#ifndef TESSIVAR_TESTS_ALARM_ENGINE_H
#define TESSIVAR_TESTS_ALARM_ENGINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tessivar.h"
#include "lib_fixtures.h"
#include "test_engine.h"

namespace alarm_test {

// An engine whose pixel counts are already set as the colour-bar calculation
// sets them, for tests that call internal steps directly.
class Engine : public test_support::Engine {
public:
    Engine(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh) : test_support::Engine(sw, sh, dw, dh) {
        if (ok()) {
            get()->src_pixels = static_cast<uint32_t>(get()->src_width) * get()->src_height;
            get()->dst_pixels = static_cast<uint32_t>(get()->dst_width) * get()->dst_height;
        }
    }
};

// Host buffers of one frame; regions = length of the per-region arrays.
struct Frame : tessivar_test::FrameRecord {
    Frame(uint32_t src_pixels, uint32_t dst_pixels, uint32_t regions, uint32_t alarm_count = 2) {
        gray_lut.assign(16384, 0);
        gray_image.assign(dst_pixels, 0);
        region_map.assign(dst_pixels, 0xEE);
        lo_index.assign(regions, 0xEE);
        hi_index.assign(regions, 0xEE);
        lo_gray.assign(regions, 0xEE);
        hi_gray.assign(regions, 0xEE);
        lo_raw.assign(regions, 0);
        hi_raw.assign(regions, 0);
        raw_image.assign(src_pixels, 0);
        gray_palette.assign(256, 0);
        color_palette.assign(256, 0);
        alarm_palettes.assign(256 * alarm_count, 0);
        wire();
    }
};

// A packed entry with distinct U, Y, V and a luma copy.
constexpr uint32_t entry(uint32_t u, uint32_t y, uint32_t v, uint32_t y2) {
    return (u << 24) | (y << 16) | (v << 8) | y2;
}

inline CE_ColorParam make_param(uint8_t lower, uint8_t upper, uint8_t regions) {
    CE_ColorParam p;
    std::memset(&p, 0, sizeof p);
    p.alarm_enable = 1;
    p.bar_lower = lower;
    p.bar_upper = upper;
    p.region_total = regions;
    return p;
}

}  // namespace alarm_test

#endif  // TESSIVAR_TESTS_ALARM_ENGINE_H
