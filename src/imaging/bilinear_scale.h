// Row kernels of the tabled bilinear scaler (bilinear_scale_fast.cpp) and
// its per-instruction-set forms (bilinear_scale_<set>.cpp).
#ifndef TESSIVAR_BILINEAR_SCALE_H
#define TESSIVAR_BILINEAR_SCALE_H

#include <cstdint>
#include <cstring>

namespace tessivar {
namespace bilinear {

constexpr uint32_t kBlock = 512;  // output columns per table block
constexpr uint32_t kPad = 16;     // slack after the A/B rows for vector loads

// Per-column tables of one block. fx, gx, x0 and x1 are filled for every
// form; r0, r1, group_ok and all_ok only for the AVX2 row kernels.
struct ColumnTables {
    float fx[kBlock];
    float gx[kBlock];     // 1 - fx
    int32_t x0[kBlock];   // relative to the block's first source column
    int32_t x1[kBlock];
    int32_t r0[kBlock];   // x0 relative to the x0 of the column's group of 8
    int32_t r1[kBlock];
    uint8_t group_ok[kBlock / 8];  // 1 when the group's r0/r1 lie in 0..7
    bool all_ok;                   // every whole group of the block is ok
    // 2 or 4 when the block follows that factor's pattern up to the last
    // source column; the block's columns past it (if any) are the clamped
    // last ones. Else 0.
    uint32_t period;
};

// Set-up of a chunk of output rows: y0, y1, fy and the destination offset
// of the row's first column.
constexpr uint32_t kRowChunk = 32;
struct RowSetup {
    uint32_t y0[kRowChunk];
    uint32_t y1[kRowChunk];
    float fy[kRowChunk];
    uint32_t start[kRowChunk];
};

// One output row of one block: the two source rows (from the block's first
// source column), their weights and how many source columns the block reads.
struct RowJob {
    const uint8_t* s0;  // row y0
    const uint8_t* s1;  // row y1
    float gy;           // 1 - fy
    float fy;
    uint32_t span;      // source columns s0[0 .. span - 1] (and s1) the block reads
};

// Source bytes of the last step of a periodic row, which reads 9 columns
// from c on: columns c .. span - 1 copied into p0/p1 (zeroed, 16 bytes),
// the column after the last repeating it. That gives the clamped last
// columns (x0 == x1, fx = m / K) from the same expression as the others.
inline void pad_last_step(const RowJob& r, uint32_t c, uint8_t* p0, uint8_t* p1) {
    const uint32_t avail = r.span - c;  // >= 1
    const uint32_t take = avail < 9 ? avail : 9;
    std::memset(p0, 0, 16);
    std::memset(p1, 0, 16);
    std::memcpy(p0, r.s0 + c, take);
    std::memcpy(p1, r.s1 + c, take);
    if (avail < 9) {
        p0[avail] = p0[avail - 1];
        p1[avail] = p1[avail - 1];
    }
}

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

// Plain row kernels, the tails of the fast ones: output columns k0 .. n - 1
// of a block, and first products dst[c] = float(src[c]) * w of n samples.
void blend_row_fast(const ColumnTables& t, uint32_t k0, uint32_t n, const float* a,
                    const float* b, uint8_t* out);
void weigh_row_fast(const uint8_t* src, uint32_t n, float w, float* dst);

// AVX2 row kernels. With with_b false (fy == 0) the B terms are skipped;
// b must then hold zeros for the tails.
void blend_row_avx2(const ColumnTables& t, uint32_t n, const float* a, const float* b,
                    bool with_b, uint8_t* out);
void weigh_row_avx2(const uint8_t* src, uint32_t n, float w, float* dst);

// AVX2 whole block row, the same contract as scale_row_avx512: factors 2
// and 4 from the source bytes, other factors through the row kernels above.
void scale_row_avx2(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out);

// AVX-512: output columns 0 .. n - 1 of one block row into out. a and b
// are scratch rows of kBlock + 2 + kPad floats whose slack past r.span
// holds finite values.
void scale_row_avx512(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                      uint8_t* out);
// NEON (also on SVE processors): the same contract as scale_row_avx512.
void scale_row_neon(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out);
// fx, gx, x0 and x1 (less lo, the block's first source column) of output
// columns j0 .. j0 + n - 1, as the scalar set-up gives them.
void build_columns_avx512(float factor, float x_last, uint32_t j0, uint32_t n, uint32_t lo,
                          ColumnTables* t);
// Rows i0 .. i0 + m - 1 (m <= kRowChunk), as the scalar set-up gives them.
void build_rows_avx512(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                       RowSetup* rs);

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_BILINEAR_SCALE_H
