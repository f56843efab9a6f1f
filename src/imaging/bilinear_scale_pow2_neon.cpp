// NEON form of the power-of-two scaler (also run on SVE processors): 16
// outputs per step. TBL picks each output's column and next column from 16
// source bytes, UMULL/UMLAL weigh them with (K - m) * wy and m * wy, the
// two rows' sums are added in 16 bits and narrowed by 2 log2 K. The index
// and weight tables are the x86 forms' pair tables, split by LD2.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {
namespace bilinear {
namespace {

struct Tables {
    uint8x16x2_t i;           // column and next column of outputs 0 .. 15
    uint8x16x2_t i_end;       // the same for the last step of a whole row
    uint8x16_t w0[9], w1[9];  // their weights by wy = 0 .. 8
};

template <uint32_t Shift, bool Two>
inline void step(const uint8_t* p0, const uint8_t* p1, const uint8x16x2_t& idx, const Tables& t,
                 uint32_t wy0, uint32_t wy1, uint8_t* out) {
    const uint8x16_t s0 = vld1q_u8(p0);
    const uint8x16_t a0 = vqtbl1q_u8(s0, idx.val[0]), a1 = vqtbl1q_u8(s0, idx.val[1]);
    uint16x8_t lo = vmull_u8(vget_low_u8(a0), vget_low_u8(t.w0[wy0]));
    uint16x8_t hi = vmull_high_u8(a0, t.w0[wy0]);
    lo = vmlal_u8(lo, vget_low_u8(a1), vget_low_u8(t.w1[wy0]));
    hi = vmlal_high_u8(hi, a1, t.w1[wy0]);
    if (Two) {
        const uint8x16_t s1 = vld1q_u8(p1);
        const uint8x16_t b0 = vqtbl1q_u8(s1, idx.val[0]), b1 = vqtbl1q_u8(s1, idx.val[1]);
        lo = vmlal_u8(lo, vget_low_u8(b0), vget_low_u8(t.w0[wy1]));
        hi = vmlal_high_u8(hi, b0, t.w0[wy1]);
        lo = vmlal_u8(lo, vget_low_u8(b1), vget_low_u8(t.w1[wy1]));
        hi = vmlal_high_u8(hi, b1, t.w1[wy1]);
    }
    vst1q_u8(out, vcombine_u8(vshrn_n_u16(lo, 2 * Shift), vshrn_n_u16(hi, 2 * Shift)));
}

template <uint32_t Shift, bool Two>
void row(const Pow2Row& r, uint32_t n, const Tables& t, uint8_t* out) {
    constexpr uint32_t kCols = 16 >> Shift;  // source columns per step
    uint32_t k = 0, c = 0;
    // A step uses columns c .. c + kCols (the last output's next column)
    // and loads 16 bytes from c on.
    for (; k + 16 <= n && c + kCols < r.cols && c + 16 <= r.readable; k += 16, c += kCols) {
        step<Shift, Two>(r.s0 + c, r.s1 + c, t.i, t, r.wy0, r.wy1, out + k);
    }
    if (k < n && n - k <= 16 && n == r.cols << Shift && n >= 16 && r.cols >= 16) {
        // The rest of a whole row in one step that ends on its last output
        // (rewriting some outputs with the same values).
        const uint32_t base = r.cols - 16;
        step<Shift, Two>(r.s0 + base, r.s1 + base, t.i_end, t, r.wy0, r.wy1, out + n - 16);
        return;
    }
    for (; k < n; k += 16, c += kCols) {
        uint8_t p0[kPow2PadBytes], p1[kPow2PadBytes], o[16];
        pad_source(r.s0, c, r.cols, p0, kPow2PadBytes);
        if (Two) pad_source(r.s1, c, r.cols, p1, kPow2PadBytes);
        step<Shift, Two>(p0, p1, t.i, t, r.wy0, r.wy1, o);
        std::memcpy(out + k, o, n - k < 16 ? n - k : 16);
    }
}

// One row for the shared row loop (scale_pow2_rows).
template <uint32_t Shift>
void row_of(const Pow2Row& r, uint32_t n, const void* tables, uint8_t* out) {
    const Tables& t = *static_cast<const Tables*>(tables);
    r.wy1 != 0 ? row<Shift, true>(r, n, t, out) : row<Shift, false>(r, n, t, out);
}

template <uint32_t Shift>
void rows_of(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* dst, size_t capacity) {
    Tables t;
    // The pair tables of a 16-output step: words 0..7 (lo) are outputs
    // 0..7, words 0..7 of hi outputs 8..15; LD2 splits the pairs.
    uint8_t pairs[32], w[32];
    pow2_pair_indices(1u << Shift, 16, 0, pairs, pairs + 16);
    t.i = vld2q_u8(pairs);
    pow2_end_indices(1u << Shift, 16, 0, 16 - (16 >> Shift), pairs, pairs + 16);
    t.i_end = vld2q_u8(pairs);
    for (uint32_t wy = 0; wy <= (1u << Shift); ++wy) {
        pow2_pair_weights(1u << Shift, 16, wy, w);
        std::memcpy(w + 16, w, 16);  // the high half's words have the same phases
        const uint8x16x2_t wv = vld2q_u8(w);
        t.w0[wy] = wv.val[0];
        t.w1[wy] = wv.val[1];
    }
    scale_pow2_rows<row_of<Shift>>(src, rows, cols, Shift, dst, capacity, &t);
}

}  // namespace

void scale_pow2_neon(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                     uint8_t* dst, size_t dst_capacity) {
    switch (shift) {
        case 1: rows_of<1>(src, rows, cols, dst, dst_capacity); break;
        case 2: rows_of<2>(src, rows, cols, dst, dst_capacity); break;
        default: rows_of<3>(src, rows, cols, dst, dst_capacity); break;
    }
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
