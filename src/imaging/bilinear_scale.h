// Steps of the tabled bilinear scaler (bilinear_scale_fast.cpp, the integer
// form in bilinear_scale_pow2.cpp) and their per-instruction-set forms
// (bilinear_scale_<set>.cpp, bilinear_scale_pow2_<set>.cpp), which the table
// of forms (simd/kernel_table.h) picks.
#ifndef TESSIVAR_BILINEAR_SCALE_H
#define TESSIVAR_BILINEAR_SCALE_H

#include <cstddef>
#include <cstdint>

#include "simd/kernels.h"

namespace tessivar {
namespace bilinear {

constexpr uint32_t kBlock = 512;  // output columns per table block
constexpr uint32_t kPad = 16;     // slack after the A/B rows for vector loads

// Per-column tables of one block. fx, gx, x0 and x1 are filled for every
// form, the rest only for the SSE4 (q0, q1, quad_ok) and AVX2 (o0, o1,
// row_bytes, octs_ok, safe) row kernels. Every array starts on a 64-byte
// boundary (the sizes keep it so), wherever the caller's stack puts the
// tables: vector loads of a group then never split a cache line, which on
// Zen 3 cost the AVX2 kernels about a sixth of their time.
struct alignas(64) ColumnTables {
    float fx[kBlock];
    float gx[kBlock];     // 1 - fx
    int32_t x0[kBlock];   // relative to the block's first source column
    int32_t x1[kBlock];
    // SSE4: per column the byte indices (4 each) that take its x0 and x1
    // float from 4-float loads at the x0 and x1 of its group of 4, and 1 per
    // group of 4 whose columns all lie within those loads.
    uint8_t q0[4 * kBlock];
    uint8_t q1[4 * kBlock];
    uint8_t quad_ok[kBlock / 4];
    // AVX2: per column the byte indices (4 each) that take its x0 and x1
    // source byte, zero-extended to 32 bits, from the 16 source bytes at the
    // x0 of its group of 8 (0x80 clears a byte).
    uint8_t o0[4 * kBlock];
    uint8_t o1[4 * kBlock];
    uint32_t row_bytes;  // source bytes from the block's first column to the row's end
    bool octs_ok;        // every whole group of 8 lies within its 16 bytes
    uint32_t safe;       // columns 0 .. safe - 1: groups of 8 whose 16 bytes lie in the row
};

static_assert(offsetof(ColumnTables, gx) % 64 == 0 && offsetof(ColumnTables, o0) % 64 == 0 &&
                  offsetof(ColumnTables, o1) % 64 == 0,
              "column tables on 64-byte boundaries");

// Set-up of a chunk of output rows: y0, y1, fy and the destination offset
// of the row's first column.
constexpr uint32_t kRowChunk = 32;
struct RowSetup {
    uint32_t y0[kRowChunk];
    uint32_t y1[kRowChunk];
    float fy[kRowChunk];
    uint32_t start[kRowChunk];
};

// AVX2: per output column of a block its x0 and x1 samples as floats, for
// the two source rows last used (consecutive output rows share their source
// rows, so each is picked out once per block). The driver empties it at
// each block (row[] null).
struct alignas(64) SampleRows {
    const uint8_t* row[2];  // the source row of each slot, from the block's first column
    alignas(64) float x0[2][kBlock];
    float x1[2][kBlock];
};
static_assert(offsetof(SampleRows, x1) % 64 == 0, "sample rows on 64-byte boundaries");

// One output row of one block: the two source rows (from the block's first
// source column), their weights and how many source columns the block reads.
struct RowJob {
    const uint8_t* s0;  // row y0
    const uint8_t* s1;  // row y1
    float gy;           // 1 - fy
    float fy;
    uint32_t span;      // source columns s0[0 .. span - 1] (and s1) the block reads
    SampleRows* samples;  // AVX2 only
};

// One output sample: v = ((A[x0]*gx + A[x1]*fx) + B[x0]*gx) + B[x1]*fx with
// A[c] = src_row0[c] * gy and B[c] = src_row1[c] * fy.
inline uint8_t blend_one(const ColumnTables& t, uint32_t k, const float* a, const float* b) {
    float v = a[t.x0[k]] * t.gx[k];
    v = v + a[t.x1[k]] * t.fx[k];
    v = v + b[t.x0[k]] * t.gx[k];
    v = v + b[t.x1[k]] * t.fx[k];
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// The same sample straight from the source rows (no A/B rows needed).
inline uint8_t blend_direct(const ColumnTables& t, uint32_t k, const RowJob& r) {
    const float p00 = static_cast<float>(r.s0[t.x0[k]]);
    const float p01 = static_cast<float>(r.s0[t.x1[k]]);
    const float p10 = static_cast<float>(r.s1[t.x0[k]]);
    const float p11 = static_cast<float>(r.s1[t.x1[k]]);
    float v = p00 * r.gy * t.gx[k];
    v = v + p01 * r.gy * t.fx[k];
    v = v + p10 * r.fy * t.gx[k];
    v = v + p11 * r.fy * t.fx[k];
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// Portable row kernels, also the tails of the set forms (the tabled steps
// have no plain form of their own: the plain form is the whole call,
// bilinear_scale_ref): output columns k0 .. n - 1 of a block, and first
// products dst[c] = float(src[c]) * w of n samples.
void blend_row_fast(const ColumnTables& t, uint32_t k0, uint32_t n, const float* a,
                    const float* b, uint8_t* out);
void weigh_row_fast(const uint8_t* src, uint32_t n, float w, float* dst);

// The steps of the fractional factors, one form per set in the table of
// forms (simd/kernel_table.h):
//
// scale_columns: fx, gx, x0 and x1 (less lo, the block's first source
// column) of output columns j0 .. j0 + n - 1, as the scalar set-up gives
// them.
void scale_columns_fast(float factor, float x_last, uint32_t j0, uint32_t n, uint32_t lo,
                        ColumnTables* t);
void scale_columns_avx512(float factor, float x_last, uint32_t j0, uint32_t n, uint32_t lo,
                          ColumnTables* t);
// scale_rows: rows i0 .. i0 + m - 1 (m <= kRowChunk), as the scalar set-up
// gives them.
void scale_rows_fast(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                     RowSetup* rs);
void scale_rows_avx2(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                     RowSetup* rs);
void scale_rows_avx512(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                       RowSetup* rs);
// scale_groups: the set's own tables of a block's n columns (row_bytes:
// source bytes from the block's first column to the row's end); none for
// the sets without (null in the table).
void scale_groups_sse4(ColumnTables* t, uint32_t n, uint32_t row_bytes);
void scale_groups_avx2(ColumnTables* t, uint32_t n, uint32_t row_bytes);
// scale_row: output columns 0 .. n - 1 of one block row into out. a and b
// are scratch rows of kBlock + 2 + kPad floats whose slack past r.span
// holds finite values (the AVX2 form uses r.samples instead; the NEON form
// also runs on SVE processors).
void scale_row_fast(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out);
void scale_row_sse4(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out);
void scale_row_avx2(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out);
void scale_row_avx512(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                      uint8_t* out);
void scale_row_neon(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out);

// ---- Whole power-of-two factors (bilinear_scale_pow2.cpp) -------------------
//
// For K = 2, 4 and 8 every float step of the plain form is exact: the
// weights are multiples of 1/K, each term sample * w_y * w_x is a multiple
// of 1/K^2 below 256 (at most 14 significant bits) and so is every partial
// sum. The sample is therefore S / K^2 with the integer
//   S = wy0 * ((K - m) * s0[x0] + m * s0[x1]) + wy1 * ((K - m) * s1[x0] + m * s1[x1]),
// m = j % K, and its truncation is S >> (2 log2 K). The forms below compute
// S in 16-bit integers (S <= 255 * K^2 = 16320).

// One output row of a power-of-two factor: source rows s0 and s1 blended
// with the integer weights wy0 + wy1 = K; wy1 == 0 means s0 alone (then
// s1 == s0). `readable` bytes from s1 on (and so from s0 on) lie in the
// source image: vector loads may read that far past the row, but no output
// uses a byte past column cols - 1.
struct Pow2Row {
    const uint8_t* s0;
    const uint8_t* s1;
    uint32_t cols;      // source columns; the row has K * cols outputs
    uint32_t readable;  // >= cols
    uint32_t wy0, wy1;
};

// Output row i of a rows x cols image (rows >= 2) scaled by K = 1 << shift:
// y = i / K, the rows past K * (rows - 1) clamped to the last.
inline Pow2Row pow2_row(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                        uint32_t i) {
    const uint32_t k = 1u << shift;
    const uint32_t my = i & (k - 1);
    uint32_t y0 = i >> shift;
    Pow2Row r;
    r.cols = cols;
    if (y0 >= rows - 1 || my == 0) {
        // A whole source row, or a position past the last row, where y0 ==
        // y1 and the two weights add up to K.
        if (y0 > rows - 1) y0 = rows - 1;
        r.wy0 = k;
        r.wy1 = 0;
    } else {
        r.wy0 = k - my;
        r.wy1 = my;
    }
    r.s0 = src + size_t(y0) * cols;
    r.s1 = r.wy1 != 0 ? r.s0 + cols : r.s0;
    r.readable = static_cast<uint32_t>(size_t(rows) * cols - size_t(r.s1 - src));
    return r;
}

// Output columns k0 .. n - 1 (n <= K * cols) of one row, K = 1 << shift:
// the rows of the portable form, scale_pow2_fast (the set forms end a row
// on padded source bytes instead, see pad_source).
void scale_pow2_row_fast(const Pow2Row& r, uint32_t shift, uint32_t k0, uint32_t n,
                         uint8_t* out);

// Source bytes of a vector step that would read past the row's last column
// (or past the readable bytes): columns c .. cols - 1 copied into p (size
// bytes), the rest repeating column cols - 1. Outputs past the last column
// then blend it with itself, as the clamped positions do.
constexpr uint32_t kPow2PadBytes = 80;  // covers the widest step's loads
void pad_source(const uint8_t* s, uint32_t c, uint32_t cols, uint8_t* p, uint32_t size);

// Byte indices of the (column, next column) pairs of a vector step of
// `bytes` outputs (16, 32 or 64) for the factor k: 16-bit word w of the
// low half (lo) stands for output 16 * (w / 8) + w % 8, of the high half
// (hi) for output 16 * (w / 8) + 8 + w % 8, so that a pack of lo and hi
// within each 128-bit lane gives the outputs in order. Indices count from
// the step's first source column, less lane_base * (w / 8) (the source
// offset of each 128-bit lane in forms that load the lanes separately).
void pow2_pair_indices(uint32_t k, uint32_t bytes, uint32_t lane_base, uint8_t* lo, uint8_t* hi);

// The same for the last step of a whole row, which ends on the row's last
// output and loads its source bytes so that they end on the row's last
// column: indices from the load's start, `offset` (the step's first
// column less the load's start) added, and the clamped outputs (the last
// k - 1, past column k * (cols - 1)) pairing the last column with itself.
void pow2_end_indices(uint32_t k, uint32_t bytes, uint32_t lane_base, uint32_t offset,
                      uint8_t* lo, uint8_t* hi);

// The (k - m, m) * wy byte pairs of those words (m = the output's phase,
// the same in both halves), for the unsigned-by-signed multiply-adds.
void pow2_pair_weights(uint32_t k, uint32_t bytes, uint32_t wy, uint8_t* w);

// Output rows 0 .. out_rows - 1 of the image scaled by 1 << shift (shift 1
// to 3, rows >= 2), row i at i * out_cols, nothing at or past dst_capacity:
// the portable form (plain rows) and one per set, each through the one row
// loop below.
void scale_pow2_fast(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity);
void scale_pow2_sse4(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity);
void scale_pow2_avx2(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity);
void scale_pow2_avx512(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                       uint8_t* dst, size_t dst_capacity);
void scale_pow2_neon(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity);

// The rows a capacity lets through: rows 0 .. full - 1 whole, then row
// `full` with its first `part` columns (part < out_cols, possibly 0).
inline void pow2_extent(uint32_t out_rows, uint32_t out_cols, size_t dst_capacity,
                        uint32_t* full, uint32_t* part) {
    const size_t whole = dst_capacity / out_cols;
    if (whole >= out_rows) {
        *full = out_rows;
        *part = 0;
    } else {
        *full = static_cast<uint32_t>(whole);
        *part = static_cast<uint32_t>(dst_capacity - whole * out_cols);
    }
}

// The row loop of every power-of-two form: each output row the capacity
// lets through (whole, then the part of the next) handed to Row with its
// first n outputs and the form's own constants `tables`, built once per
// image. Always inlined, so that Row inlines into the form's own loop.
using Pow2RowFn = void (*)(const Pow2Row& r, uint32_t n, const void* tables, uint8_t* out);
template <Pow2RowFn Row>
TESSIVAR_ALWAYS_INLINE void scale_pow2_rows(const uint8_t* src, uint32_t rows, uint32_t cols,
                                            uint32_t shift, uint8_t* dst, size_t dst_capacity,
                                            const void* tables) {
    const uint32_t out_cols = cols << shift;
    uint32_t full = 0, part = 0;
    pow2_extent(rows << shift, out_cols, dst_capacity, &full, &part);
    for (uint32_t i = 0; i < full + (part != 0); ++i) {
        Row(pow2_row(src, rows, cols, shift, i), i < full ? out_cols : part, tables,
            dst + size_t(i) * out_cols);
    }
}

}  // namespace bilinear

// The factors 1, 2, 4 and 8 in integers, byte for byte equal to
// bilinear_scale_ref; false (nothing written) for anything else, which
// the tabled float form takes.
bool bilinear_scale_pow2(Kernels k, const uint8_t* src, float factor, uint16_t rows,
                         uint16_t cols, uint8_t* dst, size_t dst_capacity);

}  // namespace tessivar

#endif  // TESSIVAR_BILINEAR_SCALE_H
