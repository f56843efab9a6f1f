// Bilinear resampling of an 8-bit single-channel image by one factor that
// applies to both dimensions. Output pixel (i, j) samples the source at
// (i / factor, j / factor): the grids are aligned at their top-left corners
// and positions past the last source row or column repeat it.
//
// The arithmetic is fixed: float throughout, except that the fractional
// parts and the floor/ceiling of the sample coordinates are taken in double.
// Float-to-integer conversions truncate toward zero. This plain scalar form
// is the reference that any faster form must match bit for bit.
#include <cmath>
#include <cstdint>

#include "imaging/imaging.h"
#include "simd/kernel_table.h"
#include "simd/kernels.h"

namespace tessivar {
namespace {

// A non-negative float stored as an unsigned 16-bit number (truncated, then
// taken modulo 65536).
uint16_t to_u16(float v) {
    if (v < 4294967296.0f) return static_cast<uint16_t>(static_cast<uint32_t>(v));
    // Floats this large are whole numbers, so the remainder is exact.
    return static_cast<uint16_t>(std::fmod(static_cast<double>(v), 65536.0));
}

// A non-negative float truncated to an unsigned 32-bit index; values past
// the 32-bit range give an index no destination can hold.
uint64_t to_index(float v) {
    if (v < 18446744073709551616.0f) return static_cast<uint64_t>(v);
    return UINT64_MAX;
}

}  // namespace

void bilinear_scale_ref(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                              uint8_t* dst, size_t dst_capacity) {
    // Only positive, finite factors resample; anything else writes nothing.
    if (src == nullptr || dst == nullptr || !(factor > 0.0f) || !std::isfinite(factor)) return;

    uint16_t out_rows;
    uint16_t out_cols;
    if (rows == 1) {
        // One-row tables round their new length half away from zero (the
        // product is positive here, so 0.5 is added).
        out_rows = 1;
        out_cols = to_u16(static_cast<float>(cols) * factor + 0.5f);
    } else {
        out_rows = to_u16(static_cast<float>(rows) * factor);
        out_cols = to_u16(static_cast<float>(cols) * factor);
    }
    if (out_rows == 0 || out_cols == 0) return;
    // A non-empty output implies a non-empty source, so rows, cols >= 1.

    const float y_last = static_cast<float>(rows - 1);
    const float x_last = static_cast<float>(cols - 1);

    for (uint32_t i = 0; i < out_rows; ++i) {
        const float y = static_cast<float>(i) / factor;
        // The destination row starts at the source offset of row i times
        // the factor, not at i * out_cols.
        const float row_base = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
        // Row starts never decrease with i, and positions within a row never
        // decrease with j: once a position falls outside the destination,
        // every later one does too, so the walk stops there. This bounds the
        // work by the destination, whatever output size the factor implies.
        if (to_index(row_base) >= dst_capacity) break;

        const float fy = static_cast<float>(static_cast<double>(y) - std::floor(static_cast<double>(y)));
        float yc = y;
        if (yc < 0.0f) yc = 0.0f;
        if (yc > y_last) yc = y_last;
        const uint32_t y0 = static_cast<uint32_t>(std::floor(static_cast<double>(yc)));
        const uint32_t y1 = static_cast<uint32_t>(std::ceil(static_cast<double>(yc)));

        for (uint32_t j = 0; j < out_cols; ++j) {
            const float x = static_cast<float>(j) / factor;
            const float fx = static_cast<float>(static_cast<double>(x) - std::floor(static_cast<double>(x)));
            float xc = x;
            if (xc < 0.0f) xc = 0.0f;
            if (xc > x_last) xc = x_last;
            const uint32_t x0 = static_cast<uint32_t>(std::floor(static_cast<double>(xc)));
            const uint32_t x1 = static_cast<uint32_t>(std::ceil(static_cast<double>(xc)));

            const float p00 = static_cast<float>(src[y0 * cols + x0]);
            const float p01 = static_cast<float>(src[y0 * cols + x1]);
            const float p10 = static_cast<float>(src[y1 * cols + x0]);
            const float p11 = static_cast<float>(src[y1 * cols + x1]);

            const float gy = 1.0f - fy;
            const float gx = 1.0f - fx;
            float v = p00 * gy * gx;
            v = v + p01 * gy * fx;
            v = v + p10 * fy * gx;
            v = v + p11 * fy * fx;

            const uint64_t t = to_index(row_base + static_cast<float>(j));
            if (t >= dst_capacity) break;  // this and the rest of the row fall outside
            // Truncated, neither rounded nor clamped.
            dst[t] = static_cast<uint8_t>(static_cast<int32_t>(v));
        }
    }
}

void bilinear_scale(Kernels k, const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                    uint8_t* dst, size_t dst_capacity) {
    k.forms().bilinear_scale(k, src, factor, rows, cols, dst, dst_capacity);
}

}  // namespace tessivar
