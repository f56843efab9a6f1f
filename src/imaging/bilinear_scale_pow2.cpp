// The bilinear scaler at the factors 1, 2, 4 and 8 in integers.
//
// At K = 2^s the float arithmetic of bilinear_scale_ref never rounds:
//  - x = j / K and y = i / K are exact, so fx = (j % K) / K and fy are
//    exact, and so are 1 - fx and 1 - fy (multiples of 1/K in 0 .. 1);
//  - sample * (1 - fy) is a multiple of 1/K below 256 and its product with
//    the second weight a multiple of 1/K^2 below 256: at most 8 + 2s <= 14
//    significant bits, exact in float's 24;
//  - the three sums add non-negative multiples of 1/K^2 whose total stays
//    below 256 (the weights add up to 1), so they are exact too;
//  - row starts and destination indices are whole numbers below 2^24.
// The float sample is thus S / K^2 for the integer S of bilinear_scale.h,
// and its truncation toward zero is S >> 2s. tests/imaging/
// bilinear_scale_pow2_test.cpp checks the equality on every byte pair of
// every phase against the plain float form.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "imaging/imaging.h"
#include "simd/kernel_table.h"

namespace tessivar {
namespace bilinear {

void scale_pow2_row_fast(const Pow2Row& r, uint32_t shift, uint32_t k0, uint32_t n,
                         uint8_t* out) {
    const uint32_t k = 1u << shift;
    const uint32_t last = r.cols - 1;
    for (uint32_t j = k0; j < n; ++j) {
        const uint32_t c = j >> shift;
        const uint32_t m = j & (k - 1);
        // Past column K * (cols - 1) both neighbours clamp to the last.
        const uint32_t x0 = c < last ? c : last;
        const uint32_t x1 = c + 1 < last ? c + 1 : last;
        const uint32_t a = (k - m) * r.s0[x0] + m * r.s0[x1];
        const uint32_t b = (k - m) * r.s1[x0] + m * r.s1[x1];
        out[j] = static_cast<uint8_t>((r.wy0 * a + r.wy1 * b) >> (2 * shift));
    }
}

void pad_source(const uint8_t* s, uint32_t c, uint32_t cols, uint8_t* p, uint32_t size) {
    const uint32_t avail = cols - c;  // >= 1
    const uint32_t take = avail < size ? avail : size;
    std::memcpy(p, s + c, take);
    std::memset(p + take, p[take - 1], size - take);
}

void pow2_pair_indices(uint32_t k, uint32_t bytes, uint32_t lane_base, uint8_t* lo, uint8_t* hi) {
    for (uint32_t w = 0; w < bytes / 2; ++w) {
        const uint32_t lane = w / 8, q = w % 8;
        const uint32_t base = lane_base * lane;
        const uint32_t c_lo = (16 * lane + q) / k - base;
        const uint32_t c_hi = (16 * lane + 8 + q) / k - base;
        lo[2 * w] = static_cast<uint8_t>(c_lo);
        lo[2 * w + 1] = static_cast<uint8_t>(c_lo + 1);
        hi[2 * w] = static_cast<uint8_t>(c_hi);
        hi[2 * w + 1] = static_cast<uint8_t>(c_hi + 1);
    }
}

void pow2_end_indices(uint32_t k, uint32_t bytes, uint32_t lane_base, uint32_t offset,
                      uint8_t* lo, uint8_t* hi) {
    pow2_pair_indices(k, bytes, lane_base, lo, hi);
    for (uint32_t w = 0; w < bytes / 2; ++w) {
        const uint32_t lane = w / 8, q = w % 8;
        // The clamped outputs (k <= 8 of them) lie in the high half of the
        // last lane.
        if (16 * lane + 8 + q > bytes - k) hi[2 * w + 1] = hi[2 * w];
        lo[2 * w] = static_cast<uint8_t>(lo[2 * w] + offset);
        lo[2 * w + 1] = static_cast<uint8_t>(lo[2 * w + 1] + offset);
        hi[2 * w] = static_cast<uint8_t>(hi[2 * w] + offset);
        hi[2 * w + 1] = static_cast<uint8_t>(hi[2 * w + 1] + offset);
    }
}

void pow2_pair_weights(uint32_t k, uint32_t bytes, uint32_t wy, uint8_t* w) {
    for (uint32_t i = 0; i < bytes / 2; ++i) {
        const uint32_t m = (i % 8) % k;  // outputs 16L + q and 16L + 8 + q share it
        w[2 * i] = static_cast<uint8_t>(wy * (k - m));
        w[2 * i + 1] = static_cast<uint8_t>(wy * m);
    }
}

namespace {

void portable_row(const Pow2Row& r, uint32_t n, const void* tables, uint8_t* out) {
    scale_pow2_row_fast(r, *static_cast<const uint32_t*>(tables), 0, n, out);
}

}  // namespace

void scale_pow2_fast(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity) {
    scale_pow2_rows<portable_row>(src, rows, cols, shift, dst, dst_capacity, &shift);
}

}  // namespace bilinear

using namespace bilinear;

bool bilinear_scale_pow2(Kernels kernels, const uint8_t* src, float factor, uint16_t rows,
                         uint16_t cols, uint8_t* dst, size_t dst_capacity) {
    uint32_t shift;
    if (factor == 1.0f) {
        shift = 0;
    } else if (factor == 2.0f) {
        shift = 1;
    } else if (factor == 4.0f) {
        shift = 2;
    } else if (factor == 8.0f) {
        shift = 3;
    } else {
        return false;
    }
    // One-row tables round their length; they stay with the plain form.
    if (src == nullptr || dst == nullptr || rows < 2) return false;
    const uint32_t out_rows = uint32_t{rows} << shift;
    const uint32_t out_cols = uint32_t{cols} << shift;
    if (out_cols == 0) return true;  // nothing to write
    // Sizes past 16 bits wrap in the plain form, and destination indices
    // past 2^24 round: both stay with it.
    if (out_rows >= 65536 || out_cols >= 65536 || uint64_t{out_rows} * out_cols > (1u << 24)) {
        return false;
    }
    if (shift == 0) {
        // Weights 1 and 0 everywhere: a copy.
        const size_t n = size_t{rows} * cols;
        std::memcpy(dst, src, n < dst_capacity ? n : dst_capacity);
        return true;
    }
    kernels.forms().scale_pow2(src, rows, cols, shift, dst, dst_capacity);
    return true;
}

}  // namespace tessivar
