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

#include "lib_fixtures.h"
#include "tessivar.h"

namespace rel {

// A heap block of exactly n elements (std::vector allocates exactly its size).
template <typename T>
using Buf = std::vector<T>;

// Source and destination sizes of an engine.
struct EngineSize {
    uint32_t sw, sh, dw, dh;
};

// The shared engine owner with exactly sized blocks.
struct Engine : tessivar_test::EngineOwner {
    CE_Engine* const handle;

    Engine(uint32_t sw, uint32_t sh, int32_t dw, int32_t dh)
        : EngineOwner(sw, sh, dw, dh, tessivar_test::Blocks::exact, 0xA5), handle(get()) {}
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
struct Frame : tessivar_test::FrameRecord, tessivar_test::OutputRecord {

    // src/dst: engine sizes; regions: per-region array length (at least 1,
    // entry 0 serves the single-region modes); palettes: alarm palettes.
    Frame(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t frame_w, uint32_t frame_h,
          size_t regions = 1, size_t palettes = 2)
    {
        gray_lut.resize(CE_RAW_LEVELS);
        gray_image.resize(size_t{frame_w} * frame_h);
        region_map.resize(size_t{dw} * dh);
        lo_index.resize(regions);
        hi_index.resize(regions);
        lo_gray.resize(regions);
        hi_gray.resize(regions);
        lo_raw.resize(regions);
        hi_raw.resize(regions);
        raw_image.resize(size_t{sw} * sh);
        value_image.resize(size_t{dw} * dh);
        gray_palette.resize(CE_PALETTE_ENTRIES);
        color_palette.resize(CE_PALETTE_ENTRIES);
        alarm_palettes.resize(palettes * CE_PALETTE_ENTRIES);
        color_lut.resize(CE_RAW_LEVELS);
        yuv.resize(2 * size_t{dw} * dh);
        bar.resize(CE_PALETTE_ENTRIES * CE_BAR_ROW_BYTES);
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
        FrameRecord::wire();
        std::memset(&out, 0, sizeof out);
        OutputRecord::wire();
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
