// Alarm region mask: the raw frame quantised over its own raw range,
// enlarged to output size, smoothed with a 3 x 3 mean over a mirrored border
// and labelled with the alarm region of every output pixel.
#include <cmath>
#include <cstring>

#include "colorbar/region_mask.h"

#include "colorbar/alarm_common.h"
#include "colorbar/colorbar.h"
#include "imaging/imaging.h"
#include "simd/kernel_table.h"

namespace tessivar {

void quantize_u16(Kernels kn, const uint16_t* raw, uint32_t n, uint32_t raw_min,
                  uint32_t raw_max, uint32_t k, uint8_t* q) {
    kn.forms().quantize_u16(raw, n, raw_min, raw_max, k, q);
}

uint32_t quantize_levels(CE_Engine* engine, uint32_t regions, const CE_FrameData* frame) {
    const uint32_t raw_min = engine->raw_min;
    const uint32_t raw_max = engine->raw_max;

    // Fixed-point factor with 16 fractional bits: maps the frame's range onto
    // at most 255 levels. A range that wraps to 0 in 16 bits (raw samples
    // beyond the 14-bit scale) is taken as its true value 65536.
    uint32_t range = static_cast<uint16_t>(raw_max - raw_min + 1);
    if (range == 0) range = 65536;
    const uint32_t n = range > 255 ? 255 : range;
    const uint32_t k = (n * 65536u) / range;

    std::memset(engine->region_enable, 1, 256);
    if (regions > kMaxRegions) regions = kMaxRegions;
    for (uint32_t r = 0; r < regions; ++r) {
        const uint32_t lo = frame->region_lo_raw[r];
        const uint32_t hi = frame->region_hi_raw[r];
        if (hi < raw_min) engine->region_enable[r] = 0;
        if (lo > raw_max) engine->region_enable[r] = 0;
        const uint32_t lo_level = (((lo > raw_min ? lo : raw_min) - raw_min) * k) >> 16;
        const uint32_t hi_level = (((hi < raw_max ? hi : raw_max) - raw_min) * k) >> 16;
        engine->region_lo_level[r] = static_cast<uint8_t>(lo_level > 255 ? 255 : lo_level);
        engine->region_hi_level[r] = static_cast<uint8_t>(hi_level > 255 ? 255 : hi_level);
    }
    return k;
}

void quantize_raw(Kernels kn, CE_Engine* engine, uint32_t regions, const CE_FrameData* frame,
                  uint32_t pixels, uint8_t* quant_image) {
    const uint32_t k = quantize_levels(engine, regions, frame);
    // Samples beyond the 14-bit scale lie above raw_max (which is held to
    // the scale's top) and quantise as raw_max instead of wrapping.
    quantize_u16(kn, frame->raw_image, pixels, engine->raw_min, engine->raw_max, k, quant_image);
}

void add_mirror_border(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst) {
    const uint32_t h = rows;
    const uint32_t w = cols;
    const uint32_t stride = w + 2;
    for (uint32_t y = 0; y < h; ++y) {
        std::memcpy(dst + (y + 1) * stride + 1, src + y * w, w);
    }
    // Top and bottom rows reflect about the edge rows.
    std::memcpy(dst + 1, dst + 2 * stride + 1, w);
    std::memcpy(dst + (h + 1) * stride + 1, dst + (h - 1) * stride + 1, w);
    // Left and right columns, the two new rows included.
    for (uint32_t y = 0; y < h + 2; ++y) {
        uint8_t* row = dst + y * stride;
        row[0] = row[2];
        row[w + 1] = row[w - 1];
    }
}

void smooth_3x3_ref(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst) {
    const uint32_t h = rows;
    const uint32_t w = cols;
    const uint32_t stride = w + 2;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* r0 = src + y * stride;
        const uint8_t* r1 = r0 + stride;
        const uint8_t* r2 = r1 + stride;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sum = r0[x] + r0[x + 1] + r0[x + 2] + r1[x] + r1[x + 1] + r1[x + 2] +
                                 r2[x] + r2[x + 1] + r2[x + 2];
            dst[y * w + x] = static_cast<uint8_t>(sum / 9);
        }
    }
}

void label_regions_ref(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                             CE_FrameData* frame) {
    const uint32_t pixels = engine->dst_pixels;
    uint8_t* map = frame->region_map;
    std::memset(map, 0, pixels);
    if (regions > kMaxRegions) regions = kMaxRegions;
    const uint8_t* enable = engine->region_enable;
    const uint8_t* lo = engine->region_lo_level;
    const uint8_t* hi = engine->region_hi_level;
    for (uint32_t i = 0; i < pixels; ++i) {
        const uint8_t s = smoothed[i];
        for (uint32_t r = 0; r < regions; ++r) {
            if (enable[r] && lo[r] <= s && s <= hi[r]) map[i] = static_cast<uint8_t>(r + 1);
        }
    }
}

void label_lookup_ref(const uint8_t* table, const uint8_t* s, uint32_t n, uint8_t* m) {
    for (uint32_t i = 0; i < n; ++i) m[i] = table[s[i]];
}

void label_regions(Kernels k, const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                   CE_FrameData* frame) {
    if (k.forms().label_span) return label_regions_fast(k, engine, regions, smoothed, frame);
    label_regions_ref(engine, regions, smoothed, frame);
}

void smooth_mirrored(Kernels k, const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0,
                     uint32_t y1, uint8_t* dst) {
    k.forms().smooth_mirrored(src, h, w, y0, y1, dst);
}

// Zeroes the bytes of dst[0, capacity) that bilinear_scale (rows x cols
// source, factor) may leave alone. The scaler writes output row i as
// out_cols bytes from float(i * cols) * factor, dropping writes at or past
// capacity; row starts never decrease. A row whose start plus out_cols is
// exact in float (at most 2^24) writes exactly [trunc(start), trunc(start) +
// out_cols): such rows count as written, every byte outside them is
// cleared (rows whose positions round along the row, and whatever follows
// a row count past 16 bits or a start past 2^24, included). Returns the
// number of bytes cleared.
size_t clear_unscaled(float factor, uint32_t rows, uint32_t cols, uint8_t* dst, size_t capacity) {
    if (!(factor > 0.0f) || !std::isfinite(factor) || rows == 0 || cols == 0) {
        std::memset(dst, 0, capacity);
        return capacity;
    }
    // Output size as the scaler takes it (one-row sources round their length).
    const float rows_f = rows == 1 ? 1.0f : static_cast<float>(rows) * factor;
    const float cols_f = static_cast<float>(cols) * factor + (rows == 1 ? 0.5f : 0.0f);
    size_t done = 0;     // bytes below `done` are cleared or written
    size_t cleared = 0;
    auto clear_to = [&](size_t end) {
        if (end > capacity) end = capacity;
        if (end > done) {
            std::memset(dst + done, 0, end - done);
            cleared += end - done;
            done = end;
        }
    };
    if (rows_f < 65536.0f && cols_f < 65536.0f) {
        const uint32_t out_rows = static_cast<uint32_t>(rows_f);
        const uint32_t out_cols = static_cast<uint32_t>(cols_f);
        for (uint32_t i = 0; i < out_rows && done < capacity; ++i) {
            const float start_f = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
            const double top = static_cast<double>(start_f) + static_cast<double>(out_cols);
            // Beyond 2^24 the start plus the column would no longer be exact.
            if (!(top <= 16777216.0)) break;
            if (static_cast<double>(static_cast<float>(top)) != top) continue;  // rounds
            const size_t start = static_cast<uint32_t>(start_f);
            clear_to(start);
            if (start + out_cols > done) done = start + out_cols;
        }
    }
    clear_to(capacity);
    return cleared;
}

namespace {

constexpr uint32_t kBlockPixels = 16384;  // smoothed pixels per block of the fused mask

// The fast mask: the same bytes in scaled_quant, smoothed_image and the
// region map as the step-by-step path, without the bordered copy (the
// smoothing reads the border in place) and, without enlargement, without
// quant_image (the samples are quantised straight into scaled_quant, a
// block of rows ahead of the smoothing). Each block of rows is smoothed and
// labelled while it is in cache. quant_image and bordered_image are read by
// no later step.
void fused_region_mask(Kernels k, CE_Engine* engine, uint32_t regions, const CE_FrameData* frame,
                       uint32_t rows, uint32_t pixels, CE_FrameData* out) {
    const uint32_t src_w = engine->src_width;
    const uint32_t w = engine->dst_width;
    const uint32_t h = engine->dst_height;
    const uint32_t dst_pixels = engine->dst_pixels;
    uint8_t* scaled = engine->scaled_quant;
    const bool enlarge = engine->scale > 1.0f && pixels > 0;

    const uint32_t qk = quantize_levels(engine, regions, frame);
    if (enlarge) {
        quantize_u16(k, frame->raw_image, pixels, engine->raw_min, engine->raw_max, qk,
                     engine->quant_image);
        // Output pixels the enlarged source does not reach read level 0; an
        // enlargement whose rows cover the output clears nothing, and one
        // with gaps between its rows clears the gaps alone.
        clear_unscaled(engine->scale, static_cast<uint16_t>(rows), static_cast<uint16_t>(src_w),
                       scaled, dst_pixels);
        bilinear_scale(k, engine->quant_image, engine->scale, static_cast<uint16_t>(rows),
                       static_cast<uint16_t>(src_w), scaled, dst_pixels);
    }

    LabelPlan plan;
    label_plan(k, engine, regions, &plan);
    // The smoothing and the compare labelling in one pass where the form has it.
    const bool fuse = !plan.lookup && k.forms().smooth_label != nullptr;
    const uint32_t block_rows = w >= kBlockPixels ? 1 : kBlockPixels / w;
    uint32_t ready = enlarge ? dst_pixels : 0;  // scaled_quant holds its first `ready` pixels
    for (uint32_t y0 = 0; y0 < h; y0 += block_rows) {
        const uint32_t y1 = h - y0 < block_rows ? h : y0 + block_rows;
        // The block reads scaled_quant up to row y1 (row h - 2 at the bottom).
        const uint32_t need = y1 == h ? dst_pixels : (y1 + 1) * w;
        if (ready < need) {
            const uint32_t q_end = need < pixels ? need : pixels;
            if (ready < q_end) {
                quantize_u16(k, frame->raw_image + ready, q_end - ready, engine->raw_min,
                             engine->raw_max, qk, scaled + ready);
                ready = q_end;
            }
            // Output pixels past the source's read level 0.
            if (ready < need) std::memset(scaled + ready, 0, need - ready);
            ready = need;
        }
        if (fuse && k.forms().smooth_label(scaled, h, w, y0, y1, engine->smoothed_image,
                                           plan.lo, plan.span, plan.label, plan.active,
                                           out->region_map)) {
            continue;
        }
        smooth_mirrored(k, scaled, h, w, y0, y1, engine->smoothed_image);
        label_span(plan, engine->smoothed_image + size_t(y0) * w, (y1 - y0) * w,
                   out->region_map + size_t(y0) * w);
    }
}

}  // namespace

int32_t build_region_mask(Kernels k, CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame) {
    const uint32_t src_w = engine->src_width;
    const uint32_t src_h = engine->src_height;
    const uint32_t dst_w = engine->dst_width;
    const uint32_t dst_h = engine->dst_height;
    const uint32_t dst_pixels = engine->dst_pixels;

    engine->scale = static_cast<float>(dst_w) / static_cast<float>(src_w);
    track_thresholds(engine, frame);

    // quant_image and scaled_quant hold output-size images. When the source
    // has more pixels than the output (the output is not the source enlarged),
    // only the whole source rows that fit are used.
    uint32_t rows = src_h;
    if (src_w == 0) {
        rows = 0;
    } else if (static_cast<uint64_t>(src_w) * src_h > dst_pixels) {
        rows = dst_pixels / src_w;
    }
    const uint32_t pixels = rows * src_w;
    const uint32_t regions = alarm_region_total(param);
    if (k.fast() && dst_w >= 2 && dst_h >= 2 && dst_w * dst_h == dst_pixels) {
        fused_region_mask(k, engine, regions, frame, rows, pixels, frame);
        return CE_OK;
    }
    quantize_raw(k, engine, regions, frame, pixels, engine->quant_image);

    uint8_t* scaled = engine->scaled_quant;
    if (engine->scale > 1.0f && pixels > 0) {
        // Output pixels the enlarged source does not reach (an output that is
        // not exactly the source enlarged) read level 0.
        std::memset(scaled, 0, dst_pixels);
        bilinear_scale(k, engine->quant_image, engine->scale, static_cast<uint16_t>(rows),
                       static_cast<uint16_t>(src_w), scaled, dst_pixels);
    } else {
        const uint32_t copied = pixels < dst_pixels ? pixels : dst_pixels;
        std::memcpy(scaled, engine->quant_image, copied);
        if (copied < dst_pixels) std::memset(scaled + copied, 0, dst_pixels - copied);
    }

    add_mirror_border(scaled, static_cast<uint16_t>(dst_h), static_cast<uint16_t>(dst_w),
                      engine->bordered_image);
    smooth_3x3_ref(engine->bordered_image, static_cast<uint16_t>(dst_h),
                   static_cast<uint16_t>(dst_w), engine->smoothed_image);
    label_regions(k, engine, regions, engine->smoothed_image, frame);
    return CE_OK;
}

}  // namespace tessivar
