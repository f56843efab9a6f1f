// Stages of the alarm region mask, each with its plain form, its fast forms
// and its dispatcher (see simd/kernels.h for the convention).
#ifndef TESSIVAR_REGION_MASK_H
#define TESSIVAR_REGION_MASK_H

#include <cstddef>
#include <cstdint>

#include "colorbar/alarm_common.h"
#include "engine/engine.h"
#include "simd/kernels.h"

namespace tessivar {

// Quantises the first `pixels` raw samples over the frame's raw range to 8
// bits and fills region_enable / region_lo_level / region_hi_level for the
// first `regions` regions (at most kMaxRegions).
void quantize_raw(Kernels k, CE_Engine* engine, uint32_t regions, const CE_FrameData* frame,
                  uint32_t pixels, uint8_t* quant_image);
// The region levels and flags of quantize_raw alone; returns the fixed-point
// factor the samples are quantised with (quantize_u16's k).
uint32_t quantize_levels(CE_Engine* engine, uint32_t regions, const CE_FrameData* frame);

// q[j] = ((min(raw[j], raw_max) - raw_min) * k) >> 16 in unsigned 32-bit
// arithmetic, wrap-around included. The plain form is also the body the
// AVX2 form compiles 256 bits wide.
TESSIVAR_ALWAYS_INLINE void quantize_u16_ref(const uint16_t* __restrict raw, uint32_t n,
                                             uint32_t raw_min, uint32_t raw_max, uint32_t k,
                                             uint8_t* __restrict q) {
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t v = raw[j] > raw_max ? raw_max : raw[j];
        q[j] = static_cast<uint8_t>(((v - raw_min) * k) >> 16);
    }
}
void quantize_u16_sse4(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                       uint32_t k, uint8_t* q);
void quantize_u16_avx2(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                       uint32_t k, uint8_t* q);
void quantize_u16_avx512(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                         uint32_t k, uint8_t* q);
void quantize_u16_neon(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                       uint32_t k, uint8_t* q);  // and SVE
void quantize_u16(Kernels kn, const uint16_t* raw, uint32_t n, uint32_t raw_min,
                  uint32_t raw_max, uint32_t k, uint8_t* q);

// Copies a rows x cols image into the middle of a (rows + 2) x (cols + 2)
// image and mirrors its edges (without repeating the edge pixels).
// rows and cols must be at least 2.
void add_mirror_border(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst);

// 3 x 3 mean (truncated) of a bordered image back to rows x cols. Only the
// plain path smooths the bordered copy: with any fast set the mask is fused
// (every engine's output is at least CE_MIN_DIMENSION wide and high) and
// smooth_mirrored reads the border in place, so this step has no fast forms.
void smooth_3x3_ref(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst);

// Output rows [y0, y1) of smooth_3x3 of the image add_mirror_border would
// make from src (h x w, both at least 2), reading the border in place:
// the same sums without the bordered copy. dst is the whole h x w output.
void smooth_mirrored_fast(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                          uint8_t* dst);
void smooth_mirrored_sse4(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                          uint8_t* dst);
void smooth_mirrored_avx2(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                          uint8_t* dst);
void smooth_mirrored_avx512(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0,
                            uint32_t y1, uint8_t* dst);
void smooth_mirrored_neon(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                          uint8_t* dst);  // and SVE
// smooth_mirrored and label_span of the same rows in one pass (dst and map
// the whole h x w images; lo, span, label and active as label_span takes
// them): false, and nothing written, where the form does not take the
// case (w below 64, more than kFusedRegions active regions).
constexpr uint32_t kFusedRegions = 2;
bool smooth_label_avx2(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                       uint8_t* dst, const uint8_t* lo, const uint8_t* span,
                       const uint8_t* label, uint32_t active, uint8_t* map);
// The form k's table holds (there is no plain form: the plain path smooths
// the bordered copy with smooth_3x3_ref).
void smooth_mirrored(Kernels k, const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0,
                     uint32_t y1, uint8_t* dst);

// Zeroes the bytes of a capacity-byte destination that bilinear_scale of a
// rows x cols source by factor may leave alone (bytes it is sure to write
// are left as they are); returns how many it zeroed.
size_t clear_unscaled(float factor, uint32_t rows, uint32_t cols, uint8_t* dst,
                      size_t capacity);

// Labels every output pixel with the highest enabled region whose levels
// contain its smoothed value (0 = none). The fast form takes its span
// kernel (label_span_<set>) and its label-table lookup (label_lookup_<set>)
// from k's table of forms.
void label_regions_ref(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                       CE_FrameData* frame);
void label_regions_fast(Kernels k, const CE_Engine* engine, uint32_t regions,
                        const uint8_t* smoothed, CE_FrameData* frame);
void label_regions(Kernels k, const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                   CE_FrameData* frame);

// Active regions labelled by compares at most; label_plan looks more up in a
// 256-entry table.
constexpr uint32_t kCompareRegions = 16;

// label_regions_fast split in two, for labelling a block of pixels at a
// time: the active regions (and the label table) once, then any span.
struct LabelPlan {
    uint8_t lo[kMaxRegions], span[kMaxRegions], label[kMaxRegions];
    uint32_t active;
    bool lookup;         // table[s] is the label of s, looked up by lookup_kernel
    uint8_t table[256];
    void (*span_kernel)(const uint8_t*, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                        uint32_t, uint8_t*);
    void (*lookup_kernel)(const uint8_t*, const uint8_t*, uint32_t, uint8_t*);
};
void label_plan(Kernels k, const CE_Engine* engine, uint32_t regions, LabelPlan* plan);
void label_span(const LabelPlan& plan, const uint8_t* smoothed, uint32_t n, uint8_t* map);

// Bodies of the portable fast forms, compiled for the baseline by
// region_mask_fast.cpp and for AVX-512 by region_mask_avx512.cpp; the
// hand-written forms hand them their narrow images and leftover pixels.
namespace region_mask_body {

constexpr uint32_t kCols = 1024;  // columns per block of smooth_mirrored

TESSIVAR_ALWAYS_INLINE void vertical_sums(const uint8_t* __restrict r0,
                                          const uint8_t* __restrict r1,
                                          const uint8_t* __restrict r2, uint32_t n,
                                          uint16_t* __restrict v) {
    for (uint32_t x = 0; x < n; ++x) v[x] = uint16_t(r0[x] + r1[x] + r2[x]);
}

TESSIVAR_ALWAYS_INLINE void horizontal_means(const uint16_t* __restrict v, uint32_t n,
                                             uint8_t* __restrict out) {
    for (uint32_t x = 0; x < n; ++x) {
        out[x] = static_cast<uint8_t>(uint16_t(v[x] + v[x + 1] + v[x + 2]) / 9);
    }
}

// Labels of n pixels by ascending region tests (later regions overwrite);
// the first region's test writes every label, so no pass clears them.
TESSIVAR_ALWAYS_INLINE void label(const uint8_t* __restrict s, uint32_t n, const uint8_t* lo,
                                  const uint8_t* span, const uint8_t* label, uint32_t active,
                                  uint8_t* __restrict m) {
    if (active == 0) {
        for (uint32_t i = 0; i < n; ++i) m[i] = 0;
        return;
    }
    {
        const uint8_t l = lo[0], sp = span[0], lb = label[0];
        for (uint32_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(uint8_t(s[i] - l) <= sp ? lb : 0);
    }
    for (uint32_t a = 1; a < active; ++a) {
        const uint8_t l = lo[a], sp = span[a], lb = label[a];
        // lo <= s <= hi  as one unsigned compare: s - lo <= hi - lo.
        for (uint32_t i = 0; i < n; ++i) {
            m[i] = static_cast<uint8_t>(uint8_t(s[i] - l) <= sp ? lb : m[i]);
        }
    }
}

// smooth_mirrored's body: the vertical sums of a block of columns from the
// three rows (row -1 read as row 1, row h as row h - 2), the two border
// columns (column -1 as column 1, column w as column w - 2) copied from the
// sums, then the horizontal means.
TESSIVAR_ALWAYS_INLINE void smooth_mirrored(const uint8_t* src, uint32_t h, uint32_t w,
                                            uint32_t y0, uint32_t y1, uint8_t* dst) {
    uint16_t v[kCols + 2];  // v[i]: the vertical sum at column x0 - 1 + i
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* r0 = src + size_t(y == 0 ? 1 : y - 1) * w;
        const uint8_t* r1 = src + size_t(y) * w;
        const uint8_t* r2 = src + size_t(y + 1 == h ? h - 2 : y + 1) * w;
        for (uint32_t x0 = 0; x0 < w; x0 += kCols) {
            const uint32_t n = w - x0 < kCols ? w - x0 : kCols;
            const uint32_t lo = x0 == 0 ? 0 : x0 - 1;
            const uint32_t hi = w - x0 > n ? x0 + n + 1 : w;
            vertical_sums(r0 + lo, r1 + lo, r2 + lo, hi - lo, v + (lo + 1 - x0));
            if (x0 == 0) v[0] = v[2];
            if (x0 + n == w) v[n + 1] = v[n - 1];
            horizontal_means(v, n, dst + size_t(y) * w + x0);
        }
    }
}

}  // namespace region_mask_body

// Span kernels of label_regions_fast: the labels of n pixels from the
// active regions' lowest level, level span and label.
void label_span_fast(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                     const uint8_t* label, uint32_t active, uint8_t* m);
void label_span_sse4(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                     const uint8_t* label, uint32_t active, uint8_t* m);
void label_span_avx2(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                     const uint8_t* label, uint32_t active, uint8_t* m);
void label_span_avx512(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                       const uint8_t* label, uint32_t active, uint8_t* m);
// m[i] = table[s[i]] for n pixels, table holding 256 labels; the NEON form
// in region_mask_neon.cpp.
void label_lookup_ref(const uint8_t* table, const uint8_t* s, uint32_t n, uint8_t* m);
void label_lookup_neon(const uint8_t* table, const uint8_t* s, uint32_t n, uint8_t* m);

}  // namespace tessivar

#endif  // TESSIVAR_REGION_MASK_H
