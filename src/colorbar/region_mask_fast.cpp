// Fast forms of the smoothing and labelling stages of the alarm region
// mask, byte for byte equal to smooth_3x3_reference and
// label_regions_reference.
//
// smooth_3x3: the vertical three-row sums of a block of columns are formed
// once (16-bit, at most 765) and the horizontal sums of three of them give
// the nine-sample sum; loops the compiler vectorises (the division by 9 of
// a sum below 2296 becomes a multiply-high).
// label_regions: the label of a smoothed value depends on the value alone,
// so with few regions every region is tested on a block of pixels with
// vector compares (ascending, later regions overwrite), and with many
// regions a 256-entry label table is built once and looked up.
#include <cstdint>
#include <cstring>

#include "colorbar/alarm_common.h"
#include "simd/dispatch.h"

namespace tessivar {
namespace {

constexpr uint32_t kCols = 1024;        // columns per block of smooth_3x3
constexpr uint32_t kPixels = 4096;      // pixels per block of label_regions
constexpr uint32_t kCompareRegions = 16;

#define TESSIVAR_ALWAYS_INLINE inline __attribute__((always_inline))

TESSIVAR_ALWAYS_INLINE void vertical_sums(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
                          const uint8_t* __restrict r2, uint32_t n, uint16_t* __restrict v) {
    for (uint32_t x = 0; x < n; ++x) v[x] = uint16_t(r0[x] + r1[x] + r2[x]);
}

TESSIVAR_ALWAYS_INLINE void horizontal_means(const uint16_t* __restrict v, uint32_t n, uint8_t* __restrict out) {
    for (uint32_t x = 0; x < n; ++x) {
        out[x] = static_cast<uint8_t>(uint16_t(v[x] + v[x + 1] + v[x + 2]) / 9);
    }
}

TESSIVAR_ALWAYS_INLINE void smooth_body(const uint8_t* src, uint32_t h, uint32_t w,
                                        uint8_t* dst) {
    const uint32_t stride = w + 2;
    uint16_t v[kCols + 2];
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* r0 = src + size_t(y) * stride;
        for (uint32_t x0 = 0; x0 < w; x0 += kCols) {
            const uint32_t n = w - x0 < kCols ? w - x0 : kCols;
            vertical_sums(r0 + x0, r0 + stride + x0, r0 + 2 * stride + x0, n + 2, v);
            horizontal_means(v, n, dst + size_t(y) * w + x0);
        }
    }
}

// Labels of n pixels by ascending region tests (later regions overwrite).
TESSIVAR_ALWAYS_INLINE void label_body(const uint8_t* __restrict s, uint32_t n,
                                       const uint8_t* lo, const uint8_t* span,
                                       const uint8_t* label, uint32_t active,
                                       uint8_t* __restrict m) {
    for (uint32_t i = 0; i < n; ++i) m[i] = 0;
    for (uint32_t a = 0; a < active; ++a) {
        const uint8_t l = lo[a], sp = span[a], lb = label[a];
        // lo <= s <= hi  as one unsigned compare: s - lo <= hi - lo.
        for (uint32_t i = 0; i < n; ++i) {
            m[i] = static_cast<uint8_t>(uint8_t(s[i] - l) <= sp ? lb : m[i]);
        }
    }
}

#if TESSIVAR_HAVE_AVX2_PATHS
TESSIVAR_TARGET_AVX2 void smooth_avx2(const uint8_t* src, uint32_t h, uint32_t w, uint8_t* dst) {
    smooth_body(src, h, w, dst);
}
TESSIVAR_TARGET_AVX2 void label_avx2(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                     const uint8_t* span, const uint8_t* label, uint32_t active,
                                     uint8_t* m) {
    label_body(s, n, lo, span, label, active, m);
}
#endif

}  // namespace

void smooth_3x3_fast(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return smooth_avx2(src, rows, cols, dst);
#endif
    smooth_body(src, rows, cols, dst);
}

void label_regions_fast(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                        CE_FrameData* frame) {
    const uint32_t pixels = engine->dst_pixels;
    uint8_t* map = frame->region_map;
    if (regions > kMaxRegions) regions = kMaxRegions;

    // Regions that can match at all, in ascending order.
    uint8_t lo[kMaxRegions], span[kMaxRegions], label[kMaxRegions];
    uint32_t active = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        const uint8_t l = engine->region_lo_level[r];
        const uint8_t h = engine->region_hi_level[r];
        if (!engine->region_enable[r] || l > h) continue;
        lo[active] = l;
        span[active] = static_cast<uint8_t>(h - l);
        label[active] = static_cast<uint8_t>(r + 1);
        ++active;
    }

    if (active > kCompareRegions) {
        uint8_t table[256];
        std::memset(table, 0, sizeof table);
        for (uint32_t a = 0; a < active; ++a) {
            for (uint32_t s = lo[a]; s <= uint32_t(lo[a]) + span[a]; ++s) table[s] = label[a];
        }
        for (uint32_t i = 0; i < pixels; ++i) map[i] = table[smoothed[i]];
        return;
    }
#if TESSIVAR_HAVE_AVX2_PATHS
    const bool avx2 = cpu_has_avx2();
#endif
    for (uint32_t i0 = 0; i0 < pixels; i0 += kPixels) {
        const uint32_t n = pixels - i0 < kPixels ? pixels - i0 : kPixels;
#if TESSIVAR_HAVE_AVX2_PATHS
        if (avx2) {
            label_avx2(smoothed + i0, n, lo, span, label, active, map + i0);
            continue;
        }
#endif
        label_body(smoothed + i0, n, lo, span, label, active, map + i0);
    }
}

void smooth_3x3(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst) {
    if (use_fast_paths()) {
        smooth_3x3_fast(src, rows, cols, dst);
    } else {
        smooth_3x3_reference(src, rows, cols, dst);
    }
}

void label_regions(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                   CE_FrameData* frame) {
    if (use_fast_paths()) {
        label_regions_fast(engine, regions, smoothed, frame);
    } else {
        label_regions_reference(engine, regions, smoothed, frame);
    }
}

}  // namespace tessivar
