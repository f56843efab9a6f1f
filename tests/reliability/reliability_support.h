// Helpers for the reliability tests: engines in host blocks of exactly the
// size asked for, and per-frame buffers each allocated on its own with exactly
// the length the frame record promises, so that under the address sanitizer
// an access one element past (or before) any buffer fails the test.
#ifndef TESSIVAR_RELIABILITY_SUPPORT_H
#define TESSIVAR_RELIABILITY_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tessivar.h"

namespace rel {

// A heap block of exactly n elements (std::vector allocates exactly its size).
template <typename T>
using Buf = std::vector<T>;

// Source and destination sizes of an engine.
struct EngineSize {
    uint32_t sw, sh, dw, dh;
};

struct Engine {
    std::vector<uint8_t> instance, work;
    CE_Engine* handle = nullptr;

    Engine(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh) {
        CE_CreateParam p;
        std::memset(&p, 0, sizeof p);
        p.src_width = sw;
        p.src_height = sh;
        p.dst_width = dw;
        p.dst_height = dh;
        CE_MemTab tab[2];
        if (CE_GetMemSize(&p, tab) != CE_OK) {
            ADD_FAILURE() << "engine sizes refused: " << dw << "x" << dh;
            return;
        }
        instance.assign(tab[0].size, 0xA5);
        work.assign(tab[1].size, 0xA5);
        tab[0].base = instance.data();
        tab[1].base = work.data();
        EXPECT_EQ(CE_Create(&p, tab, &handle), CE_OK);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void set(int32_t key, int32_t value) {
        CE_ConfigItem item{key, value};
        ASSERT_EQ(CE_SetConfig(handle, CE_CFG_SINGLE, &item, 8), CE_OK);
    }
};

inline uint32_t gray_entry(uint32_t level) { return 0x80008000u + (level & 0xFFu) * 0x00010001u; }

// Simple deterministic generator for test data.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : s_(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t next() {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s_ >> 33);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }

private:
    uint64_t s_;
};

// One frame's host buffers at the lengths of the frame record, plus the
// output record's buffers. Sizes follow the engine and the colour parameters.
struct Frame {
    Buf<uint8_t> gray_lut, gray_image, region_map, lo_index, hi_index, lo_gray, hi_gray;
    Buf<uint16_t> lo_raw, hi_raw, raw_image;
    Buf<int32_t> value_image;
    Buf<uint32_t> gray_palette, color_palette, alarm_palettes, color_lut;
    Buf<uint8_t> yuv, bar;
    CE_FrameData fd;
    CE_ColorMapOut out;

    // src/dst: engine sizes; regions: per-region array length (at least 1,
    // entry 0 serves the single-region modes); palettes: alarm palettes.
    Frame(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t frame_w, uint32_t frame_h,
          size_t regions = 1, size_t palettes = 2)
        : gray_lut(CE_RAW_LEVELS), gray_image(size_t{frame_w} * frame_h),
          region_map(size_t{dw} * dh), lo_index(regions), hi_index(regions), lo_gray(regions),
          hi_gray(regions), lo_raw(regions), hi_raw(regions), raw_image(size_t{sw} * sh),
          value_image(size_t{dw} * dh), gray_palette(CE_PALETTE_ENTRIES),
          color_palette(CE_PALETTE_ENTRIES), alarm_palettes(palettes * CE_PALETTE_ENTRIES),
          color_lut(CE_RAW_LEVELS), yuv(2 * size_t{dw} * dh),
          bar(CE_PALETTE_ENTRIES * CE_BAR_ROW_BYTES) {
        for (uint32_t i = 0; i < CE_RAW_LEVELS; ++i) gray_lut[i] = static_cast<uint8_t>(i >> 6);
        for (size_t i = 0; i < gray_image.size(); ++i) gray_image[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < raw_image.size(); ++i)
            raw_image[i] = static_cast<uint16_t>(4000 + (i * 37) % 3000);
        for (size_t i = 0; i < value_image.size(); ++i) value_image[i] = static_cast<int32_t>(i % 400);
        for (uint32_t i = 0; i < CE_PALETTE_ENTRIES; ++i)
            color_palette[i] = (0x40u + i / 2) << 24 | i << 16 | (0xC0u - i / 2) << 8 | i;
        for (size_t i = 0; i < alarm_palettes.size(); ++i)
            alarm_palettes[i] = 0x30u << 24 | static_cast<uint32_t>(255 - i % 256) << 16 | 0xD0u << 8 |
                                static_cast<uint32_t>(255 - i % 256);
        for (size_t r = 0; r < regions; ++r) {
            lo_raw[r] = static_cast<uint16_t>(4500 + 100 * (r % 10));
            hi_raw[r] = static_cast<uint16_t>(5500 + 100 * (r % 10));
        }
        wire();
    }

    // Points the records at the buffers (after any buffer was replaced).
    void wire() {
        std::memset(&fd, 0, sizeof fd);
        fd.gray_lut = gray_lut.data();
        fd.gray_image = gray_image.data();
        fd.region_map = region_map.data();
        fd.region_lo_index = lo_index.data();
        fd.region_hi_index = hi_index.data();
        fd.region_lo_gray = lo_gray.data();
        fd.region_hi_gray = hi_gray.data();
        fd.region_lo_raw = lo_raw.data();
        fd.region_hi_raw = hi_raw.data();
        fd.raw_image = raw_image.data();
        fd.value_image = value_image.data();
        fd.gray_palette = gray_palette.data();
        fd.color_palette = color_palette.data();
        fd.alarm_palettes = alarm_palettes.data();
        std::memset(&out, 0, sizeof out);
        out.yuv_out = yuv.data();
        out.bar_image = bar.data();
        out.color_lut = color_lut.data();
    }
};

// Colour parameters of a plain frame: gray source, full bar, no alarm.
inline CE_ColorParam plain_param(uint16_t frame_w, uint16_t frame_h) {
    CE_ColorParam p;
    std::memset(&p, 0, sizeof p);
    p.bar_upper = 255;
    p.bar_lower = 0;
    p.bar_raw_low = 4000;
    p.bar_raw_high = 7000;
    p.mid_raw_low = 4800;
    p.mid_raw_high = 6200;
    p.value_max = 300;
    p.value_span = 100;
    p.value_threshold = 150;
    p.frame_width = frame_w;
    p.frame_height = frame_h;
    return p;
}

}  // namespace rel

#endif  // TESSIVAR_RELIABILITY_SUPPORT_H
