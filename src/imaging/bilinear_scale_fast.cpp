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
//    then picked up by the columns that read that sample (the AVX2 form
//    instead picks each column's samples out once per source row and forms
//    the product per column: the same float);
//  - the second products and the three additions run in the row kernels:
//    a plain loop here, a vector at a time in bilinear_scale_<set>.cpp.
// The column tables live on the stack in blocks of kBlock columns, so any
// width fits without allocation.
//
// The factors 1, 2, 4 and 8 take the integer form (bilinear_scale_pow2.cpp).
// The fast form handles the other enlargements (factor >= 1) of images with
// at least two rows (destination rows that start at fractional positions, overlap
// or leave gaps included, see the driver); everything else (one-row tables,
// shrinking, destinations past 2^24) goes to the scalar form.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "imaging/imaging.h"
#include "simd/kernel_table.h"

namespace tessivar {
namespace bilinear {

void blend_row_fast(const ColumnTables& t, uint32_t k0, uint32_t n, const float* a,
                    const float* b, uint8_t* out) {
    for (uint32_t k = k0; k < n; ++k) out[k] = blend_one(t, k, a, b);
}

void weigh_row_fast(const uint8_t* src, uint32_t n, float w, float* dst) {
    for (uint32_t c = 0; c < n; ++c) dst[c] = static_cast<float>(src[c]) * w;
}

namespace {

// floor and ceiling of a float in 0 .. 2^31 as whole numbers: truncation
// is the floor there, and the ceiling is one more unless the value is
// whole. Equal to the scalar form's std::floor / std::ceil on doubles,
// without a library call.
inline uint32_t floor_nonneg(float v) { return static_cast<uint32_t>(v); }
inline uint32_t ceil_nonneg(float v) {
    const uint32_t f = static_cast<uint32_t>(v);
    return f + (static_cast<float>(f) < v ? 1u : 0u);
}

// Fractional part, as the scalar form takes it: in double, then to float.
inline float frac_nonneg(float v) {
    return static_cast<float>(static_cast<double>(v) - static_cast<double>(floor_nonneg(v)));
}

}  // namespace

void scale_columns_fast(float factor, float x_last, uint32_t j0, uint32_t n, uint32_t lo,
                        ColumnTables* t) {
    for (uint32_t k = 0; k < n; ++k) {
        const float x = static_cast<float>(j0 + k) / factor;
        const float fx = frac_nonneg(x);
        const float xc = x > x_last ? x_last : x;
        t->x0[k] = static_cast<int32_t>(floor_nonneg(xc) - lo);
        t->x1[k] = static_cast<int32_t>(ceil_nonneg(xc) - lo);
        t->fx[k] = fx;
        t->gx[k] = 1.0f - fx;
    }
}

void scale_rows_fast(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                     RowSetup* rs) {
    for (uint32_t u = 0; u < m; ++u) {
        const uint32_t i = i0 + u;
        const float rb = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
        const float y = static_cast<float>(i) / factor;
        const float yc = y > y_last ? y_last : y;
        rs->start[u] = static_cast<uint32_t>(rb);
        rs->fy[u] = frac_nonneg(y);
        rs->y0[u] = floor_nonneg(yc);
        rs->y1[u] = ceil_nonneg(yc);
    }
}

void scale_row_fast(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out) {
    weigh_row_fast(r.s0, r.span, r.gy, a);
    weigh_row_fast(r.s1, r.span, r.fy, b);
    blend_row_fast(t, 0, n, a, b, out);
}

}  // namespace bilinear

using namespace bilinear;

namespace {


// Columns 0 .. n - 1 of a block row whose positions round along the row:
// row[k] goes to index trunc(rb + float(j0 + k)), and nothing at or past
// capacity, as the scalar form writes them. While the exact position
// rb + j stays within one binade [2^e, 2^(e+1)) (e below 22, rb + j below
// 2^22), float(rb + j) is j plus rb rounded to the binade's spacing: j is a
// multiple of the spacing and a tie goes to the same even neighbour for
// every j. So the index is j plus a constant per binade, and each binade's
// columns are one copy.
void write_rounded_row(float rb, uint32_t j0, uint32_t n, const uint8_t* row, uint8_t* dst,
                       size_t capacity) {
    uint32_t k = 0;
    while (k < n) {
        const uint32_t j = j0 + k;
        const double x = static_cast<double>(rb) + static_cast<double>(j);  // exact
        int e = 0;
        std::frexp(x, &e);
        // Columns k, k + 1, ... whose exact position stays below 2^e.
        const double left = std::ceil(std::ldexp(1.0, e) - x);
        const uint32_t end = left < static_cast<double>(n - k) ? k + static_cast<uint32_t>(left) : n;
        const uint32_t idx = static_cast<uint32_t>(rb + static_cast<float>(j));
        if (idx >= capacity) return;  // and the rest of the row
        const size_t room = capacity - idx;
        const size_t take = end - k < room ? end - k : room;
        std::memcpy(dst + idx, row + k, take);
        if (take < end - k) return;
        k = end;
    }
}

// Tables of output columns j0 .. j0 + n - 1: the set's fx, gx, x0 and x1,
// then its group tables. Returns false when the block reads more source
// columns than the scratch rows hold.
bool build_columns(const KernelTable& f, float factor, float x_last, uint32_t j0, uint32_t n,
                   ColumnTables* t, uint32_t* s_lo, uint32_t* span) {
    // Positions are non-negative, so only the upper clamp can apply.
    const float x_first = static_cast<float>(j0) / factor;
    // (Truncation is the floor of these non-negative positions.)
    const uint32_t lo = static_cast<uint32_t>(x_first > x_last ? x_last : x_first);
    f.scale_columns(factor, x_last, j0, n, lo, t);
    // x0 and x1 never decrease with j.
    *s_lo = lo;
    *span = static_cast<uint32_t>(t->x1[n - 1]) + 1;
    if (*span > kBlock + 2) return false;  // cannot happen for factor >= 1; stay safe
    if (f.scale_groups != nullptr) f.scale_groups(t, n, static_cast<uint32_t>(x_last) + 1 - lo);
    return true;
}

}  // namespace

void bilinear_scale_fast(Kernels kernels, const uint8_t* src, float factor, uint16_t rows,
                         uint16_t cols, uint8_t* dst, size_t dst_capacity) {
    if (src == nullptr || dst == nullptr || !(factor >= 1.0f) || !std::isfinite(factor) ||
        rows < 2) {
        bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
        return;
    }
    // Factors 2, 4 and 8 (and 1) in integers.
    if (bilinear_scale_pow2(kernels, src, factor, rows, cols, dst, dst_capacity)) return;
    const float rows_f = static_cast<float>(rows) * factor;
    const float cols_f = static_cast<float>(cols) * factor;
    if (!(rows_f < 65536.0f) || !(cols_f < 65536.0f)) {
        bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
        return;
    }
    const uint32_t out_rows = static_cast<uint16_t>(static_cast<uint32_t>(rows_f));
    const uint32_t out_cols = static_cast<uint16_t>(static_cast<uint32_t>(cols_f));
    if (out_rows == 0 || out_cols == 0) return;

    // Destination rows. Most are runs of consecutive indices,
    // to_index(rb + j) == trunc(rb) + j for every j of the row: that holds
    // when rb + out_cols is exact in float (rb is then a multiple of the
    // float spacing at rb + out_cols, so every rb + j up to there is exact
    // too, and the bound keeps the spacing at most 1). Run starts may have
    // fractional parts; consecutive runs may leave a gap or overlap.
    // Other rows (rb + j rounds somewhere along the row) are written one
    // index at a time at to_index(rb + j), as the scalar form does. Where
    // rows overlap, the later one's writes must land last; the block order
    // below keeps that.
    bool all_runs = true;
    {
        uint32_t prev_start = 0;
        double top = 0.0;
        for (uint32_t i = 0; i < out_rows; ++i) {
            const float rb = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
            top = static_cast<double>(rb) + static_cast<double>(out_cols);
            if (!(top <= 16777216.0) || static_cast<uint32_t>(rb) < prev_start) {
                bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
                return;
            }
            if (static_cast<double>(static_cast<float>(top)) != top) all_runs = false;
            prev_start = static_cast<uint32_t>(rb);
        }
        // Rounded positions: below 2^22 every rb and rb + j is within 1/8 of
        // its exact value, which the block order argument below needs.
        if (!all_runs && !(top <= 4194304.0)) {
            bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
            return;
        }
    }

    const KernelTable& forms = kernels.forms();
    const float y_last = static_cast<float>(rows - 1);
    const float x_last = static_cast<float>(cols - 1);

    ColumnTables t;
    SampleRows samples;
    float row_a[kBlock + 2 + kPad];
    float row_b[kBlock + 2 + kPad];
    uint8_t out_row[kBlock];

    // Blocks run last to first, rows first to last within a block. Where
    // rows i < i' write the same index t, row i' does so at a column no
    // later than row i's: for runs because run starts never decrease; for
    // rounded positions because the rows' exact positions differ by at
    // least cols * factor >= 1, so a later column of row i' would sit at
    // least 2 - 4/8 past row i's position, past index t. So row i' writes t
    // in the same block (later, rows in order) or in an earlier block (which
    // runs later): its write lands last, as in the scalar form. Within a
    // row the indices strictly increase, so no row writes an index twice.
    const uint32_t blocks = (out_cols + kBlock - 1) / kBlock;
    for (uint32_t bi = blocks; bi-- > 0;) {
        const uint32_t j0 = bi * kBlock;
        const uint32_t n = out_cols - j0 < kBlock ? out_cols - j0 : kBlock;
        uint32_t s_lo = 0;
        uint32_t span = 0;
        if (!build_columns(forms, factor, x_last, j0, n, &t, &s_lo, &span)) {
            bilinear_scale_ref(src, factor, rows, cols, dst, dst_capacity);
            return;
        }
        samples.row[0] = samples.row[1] = nullptr;  // the tables changed
        std::memset(row_a + span, 0, sizeof(float) * kPad);
        std::memset(row_b + span, 0, sizeof(float) * kPad);

        // Row set-up a chunk of rows at a time, so that the divisions of
        // neighbouring rows overlap instead of waiting on each row's kernel.
        RowSetup rs;
        for (uint32_t i0 = 0; i0 < out_rows; i0 += kRowChunk) {
            const uint32_t m = out_rows - i0 < kRowChunk ? out_rows - i0 : kRowChunk;
            forms.scale_rows(factor, y_last, cols, i0, m, &rs);
            for (uint32_t u = 0; u < m; ++u) {
                // rb, only where positions round along the row (then below 2^22).
                float rb = 0.0f;
                bool run = true;
                if (!all_runs) {
                    rb = static_cast<float>(static_cast<uint32_t>((i0 + u) * cols)) * factor;
                    const double top = static_cast<double>(rb) + static_cast<double>(out_cols);
                    run = static_cast<double>(static_cast<float>(top)) == top;
                }
                const uint64_t start =
                    run ? uint64_t{rs.start[u]} + j0
                        : uint64_t{static_cast<uint32_t>(rb + static_cast<float>(j0))};
                if (start >= dst_capacity) {
                    i0 = out_rows;  // later rows start further on
                    break;
                }
                const bool whole = run && start + n <= dst_capacity;
                uint8_t* target = whole ? dst + start : out_row;
                const float fy = rs.fy[u];
                RowJob r;
                r.s0 = src + rs.y0[u] * cols + s_lo;
                r.s1 = src + rs.y1[u] * cols + s_lo;
                r.gy = 1.0f - fy;
                r.fy = fy;
                r.span = span;
                r.samples = &samples;

                forms.scale_row(t, n, r, row_a, row_b, target);
                if (!run) {
                    write_rounded_row(rb, j0, n, out_row, dst, dst_capacity);
                } else if (!whole) {
                    std::memcpy(dst + start, out_row, dst_capacity - start);
                }
            }
        }
    }
}

}  // namespace tessivar
