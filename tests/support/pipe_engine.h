// Test helper for the colour pipeline: a real engine of given sizes (blocks
// from the library's own memory-table protocol) and the host buffers of one
// frame, each pre-filled with a marker so that untouched bytes can be told.
#ifndef TESSIVAR_TESTS_PIPE_ENGINE_H
#define TESSIVAR_TESTS_PIPE_ENGINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tessivar.h"
#include "lib_fixtures.h"
#include "test_engine.h"

namespace pipe_test {

constexpr uint8_t kMark8 = 0xEE;
constexpr uint32_t kMark32 = 0xDEADBEEF;

using Engine = test_support::Engine;

// Host buffers of one frame without alarm (the alarm pointers stay null).
struct Frame : tessivar_test::FrameRecord {
    Frame(uint32_t src_pixels, uint32_t frame_pixels, uint32_t dst_pixels) {
        gray_lut.assign(CE_RAW_LEVELS, 0);
        gray_image.assign(frame_pixels, 0);
        raw_image.assign(src_pixels, 0);
        value_image.assign(dst_pixels, 0);
        gray_palette.assign(256, kMark32);
        color_palette.assign(256, 0);
        wire();
    }
};

// Output buffers of CE_ColorMap_Process.
struct Output : tessivar_test::OutputRecord {
    explicit Output(uint32_t dst_pixels) {
        yuv.assign(2 * size_t{dst_pixels}, kMark8);
        bar.assign(256 * CE_BAR_ROW_BYTES, kMark8);
        color_lut.assign(CE_RAW_LEVELS, kMark32);
        // The names the tests use for the table.
        wire();
        out.bar_rows = kMark32;
    }
    std::vector<uint32_t>& lut = color_lut;
};

// Copies `src` into the storage of `dst` (which the frame record points
// to); assigning a new vector would leave the record pointing at freed memory.
template <typename T>
void copy_into(std::vector<T>& dst, const std::vector<T>& src) {
    ASSERT_EQ(dst.size(), src.size());
    std::copy(src.begin(), src.end(), dst.begin());
}

// A packed YUV entry.
constexpr uint32_t entry(uint32_t u, uint32_t y, uint32_t v) {
    return (u << 24) | (y << 16) | (v << 8) | y;
}

// The gray entry of level g (as in the library's default gray palette).
constexpr uint32_t gray(uint32_t g) { return 0x80008000u + g * 0x00010001u; }

inline CE_ColorParam plain_param() {
    CE_ColorParam p;
    std::memset(&p, 0, sizeof p);
    p.bar_upper = 255;
    return p;
}

}  // namespace pipe_test

#endif  // TESSIVAR_TESTS_PIPE_ENGINE_H
