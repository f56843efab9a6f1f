// Fast form of the bilinear scaler, byte for byte equal to
// bilinear_scale_ref.
//
// Every float expression of the scalar form is kept, in its order and
// precision; only where and how often each is evaluated changes:
//  - x, fx, 1 - fx, x0 and x1 depend on the output column alone and y, fy,
//    1 - fy, y0, y1 and the destination row start on the output row alone,
//    so they are tabled once per column block and once per row;
//  - the first product of each term, sample * (1 - fy) or sample * fy,
//    depends on the source sample and the output row only, so it is formed
//    once per source sample of the two rows used (rows A and B below) and
//    then picked up by the columns that read that sample;
//  - the second products and the three additions run in the row kernels:
//    a plain loop here, eight lanes at a time in bilinear_scale_avx2.cpp.
// The column tables live on the stack in blocks of kBlock columns, so any
// width fits without allocation.
//
// The fast form handles enlargements (factor >= 1) of images with at least
// two rows whose destination rows start on whole, exactly representable
// positions and do not overlap; everything else (one-row tables, shrinking,
// odd row starts) goes to the scalar form, which is cheap for those cases.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "imaging/imaging.h"

namespace tessivar {
namespace bilinear {

void blend_row_fast(const ColumnTables& t, uint32_t k0, uint32_t n, const float* a,
                    const float* b, uint8_t* out) {
    for (uint32_t k = k0; k < n; ++k) out[k] = blend_one(t, k, a, b);
}

void weigh_row_fast(const uint8_t* src, uint32_t n, float w, float* dst) {
    for (uint32_t c = 0; c < n; ++c) dst[c] = static_cast<float>(src[c]) * w;
}

}  // namespace bilinear

using namespace bilinear;

void bilinear_scale_fast(Kernels kernels, const uint8_t* src, float factor, uint16_t rows,
                         uint16_t cols, uint8_t* dst, size_t dst_capacity) {
    if (src == nullptr || dst == nullptr || !(factor >= 1.0f) || !std::isfinite(factor) ||
        rows < 2) {
        bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
        return;
    }
    const float rows_f = static_cast<float>(rows) * factor;
    const float cols_f = static_cast<float>(cols) * factor;
    if (!(rows_f < 65536.0f) || !(cols_f < 65536.0f)) {
        bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
        return;
    }
    const uint32_t out_rows = static_cast<uint16_t>(static_cast<uint32_t>(rows_f));
    const uint32_t out_cols = static_cast<uint16_t>(static_cast<uint32_t>(cols_f));
    if (out_rows == 0 || out_cols == 0) return;

    // Destination row starts: whole, exact when j is added, and in
    // ascending non-overlapping order; otherwise the scalar form decides
    // which write lands where.
    {
        double prev_end = -1.0;
        for (uint32_t i = 0; i < out_rows; ++i) {
            const float rb = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
            if (rb != std::floor(rb) || rb + static_cast<float>(out_cols) > 16777216.0f ||
                static_cast<double>(rb) < prev_end) {
                bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
                return;
            }
            prev_end = static_cast<double>(rb) + out_cols;
        }
    }

#if TESSIVAR_HAVE_AVX2_PATHS
    const bool avx2 = kernels.avx2();
#else
    (void)kernels;
#endif
    const float y_last = static_cast<float>(rows - 1);
    const float x_last = static_cast<float>(cols - 1);

    ColumnTables t;
    float row_a[kBlock + 2 + kPad];
    float row_b[kBlock + 2 + kPad];
    uint8_t out_row[kBlock];

    for (uint32_t j0 = 0; j0 < out_cols; j0 += kBlock) {
        const uint32_t n = out_cols - j0 < kBlock ? out_cols - j0 : kBlock;
        int32_t abs_x0[kBlock] = {};
        int32_t abs_x1[kBlock] = {};
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t j = j0 + k;
            const float x = static_cast<float>(j) / factor;
            const float fx =
                static_cast<float>(static_cast<double>(x) - std::floor(static_cast<double>(x)));
            float xc = x;
            if (xc < 0.0f) xc = 0.0f;
            if (xc > x_last) xc = x_last;
            abs_x0[k] = static_cast<int32_t>(std::floor(static_cast<double>(xc)));
            abs_x1[k] = static_cast<int32_t>(std::ceil(static_cast<double>(xc)));
            t.fx[k] = fx;
            t.gx[k] = 1.0f - fx;
        }
        // Source columns used by the block: x0 and x1 never decrease with j.
        const int32_t s_lo = abs_x0[0];
        const uint32_t span = static_cast<uint32_t>(abs_x1[n - 1] - s_lo + 1);
        if (span > kBlock + 2) {  // cannot happen for factor >= 1; stay safe
            bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
            return;
        }
        for (uint32_t k = 0; k < n; ++k) {
            t.x0[k] = abs_x0[k] - s_lo;
            t.x1[k] = abs_x1[k] - s_lo;
        }
        t.all_ok = true;
        for (uint32_t g = 0; g < (n + 7) / 8; ++g) {
            const uint32_t k0 = g * 8;
            bool ok = k0 + 8 <= n;
            for (uint32_t m = k0; m < k0 + 8 && m < n; ++m) {
                t.r0[m] = t.x0[m] - t.x0[k0];
                t.r1[m] = t.x1[m] - t.x1[k0];
                if (t.r0[m] < 0 || t.r0[m] > 7 || t.r1[m] < 0 || t.r1[m] > 7) ok = false;
            }
            t.group_ok[g] = ok ? 1 : 0;
            if (!ok && k0 + 8 <= n) t.all_ok = false;
        }
        // Whole-number factors: how far the tables follow the pattern.
        t.period = 0;
        t.periodic = 0;
        if ((factor == 2.0f || factor == 4.0f) && t.fx[0] == 0.0f) {
            const uint32_t kf = factor == 2.0f ? 2 : 4;
            uint32_t k = 0;
            for (; k < n; ++k) {
                const uint32_t m = k % kf;
                if (t.x0[k] != int32_t(k / kf) || t.x1[k] != int32_t(k / kf + (m != 0)) ||
                    t.fx[k] != t.fx[m] || t.gx[k] != t.gx[m]) {
                    break;
                }
            }
            t.period = kf;
            t.periodic = k;
        }
        std::memset(row_a + span, 0, sizeof(float) * kPad);
        std::memset(row_b + span, 0, sizeof(float) * kPad);

        for (uint32_t i = 0; i < out_rows; ++i) {
            const float y = static_cast<float>(i) / factor;
            const float rb = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
            const float fy =
                static_cast<float>(static_cast<double>(y) - std::floor(static_cast<double>(y)));
            float yc = y;
            if (yc < 0.0f) yc = 0.0f;
            if (yc > y_last) yc = y_last;
            const uint32_t y0 = static_cast<uint32_t>(std::floor(static_cast<double>(yc)));
            const uint32_t y1 = static_cast<uint32_t>(std::ceil(static_cast<double>(yc)));
            const float gy = 1.0f - fy;
            const uint8_t* s0 = src + y0 * cols + static_cast<uint32_t>(s_lo);
            const uint8_t* s1 = src + y1 * cols + static_cast<uint32_t>(s_lo);

            const uint64_t start = static_cast<uint64_t>(rb) + j0;
            if (start >= dst_capacity) break;  // later rows start further on
            const bool whole = start + n <= dst_capacity;
            uint8_t* target = whole ? dst + start : out_row;

#if TESSIVAR_HAVE_AVX2_PATHS
            if (avx2) {
                weigh_row_avx2(s0, span, gy, row_a);
                // fy == 0 (exactly): the B terms are +0 and change nothing.
                const bool with_b = fy != 0.0f;
                // The scalar tails still read B: give them the same zeros.
                if (with_b) {
                    weigh_row_avx2(s1, span, fy, row_b);
                } else {
                    std::memset(row_b, 0, sizeof(float) * span);
                }
                blend_row_avx2(t, n, row_a, row_b, with_b, target);
            } else
#endif
            {
                weigh_row_fast(s0, span, gy, row_a);
                weigh_row_fast(s1, span, fy, row_b);
                blend_row_fast(t, 0, n, row_a, row_b, target);
            }
            if (!whole) std::memcpy(dst + start, out_row, dst_capacity - start);
        }
    }
}

}  // namespace tessivar
