// NEON row kernel of the tabled bilinear scaler (also run on SVE
// processors, which all have NEON), in plain intrinsics, for the factors
// without an integer form: A and B rows, then 8 output columns per step as
// two groups of 4 whose source columns are gathered from one load with TBL.
// The products and sums are separate instructions (no fused multiply-add),
// in the order of the scalar form.

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {
namespace bilinear {
namespace {

struct F8 {
    float32x4_t lo, hi;
};

inline F8 widen8(uint8x8_t b, float32x4_t w) {
    const uint16x8_t h = vmovl_u8(b);
    return {vmulq_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(h))), w),
            vmulq_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(h))), w)};
}

// Truncated toward zero, then narrowed with saturation (the values are
// 0..255 already).
inline uint8x8_t narrow8(float32x4_t lo, float32x4_t hi) {
    const uint16x8_t h = vcombine_u16(vqmovun_s32(vcvtq_s32_f32(lo)), vqmovun_s32(vcvtq_s32_f32(hi)));
    return vqmovn_u16(h);
}

inline float32x4_t term4(float32x4_t a0, float32x4_t a1, float32x4_t b0, float32x4_t b1,
                         float32x4_t gx, float32x4_t fx, bool with_b) {
    float32x4_t v = vmulq_f32(a0, gx);
    v = vaddq_f32(v, vmulq_f32(a1, fx));
    if (with_b) {
        v = vaddq_f32(v, vmulq_f32(b0, gx));
        v = vaddq_f32(v, vmulq_f32(b1, fx));
    }
    return v;
}

// First products of one source row segment: dst[c] = float(src[c]) * w.
void weigh_row(const uint8_t* src, uint32_t n, float w, float* dst) {
    const float32x4_t wv = vdupq_n_f32(w);
    uint32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const F8 f = widen8(vld1_u8(src + c), wv);
        vst1q_f32(dst + c, f.lo);
        vst1q_f32(dst + c + 4, f.hi);
    }
    for (; c < n; ++c) dst[c] = static_cast<float>(src[c]) * w;
}

// Byte indices that gather the floats at r (0..3) of a 4-float load.
inline uint8x16_t float_index(int32x4_t r) {
    const uint32x4_t u = vreinterpretq_u32_s32(r);
    return vreinterpretq_u8_u32(vaddq_u32(vmulq_n_u32(u, 0x04040404u), vdupq_n_u32(0x03020100u)));
}

inline float32x4_t gather4(const float* p, uint8x16_t idx) {
    return vreinterpretq_f32_u8(vqtbl1q_u8(vreinterpretq_u8_f32(vld1q_f32(p)), idx));
}

// Output columns k .. k + 3 when their x0 (and x1) lie within 4 source
// columns.
template <bool WithB>
inline float32x4_t group4(const ColumnTables& t, uint32_t k, const float* a, const float* b) {
    const int32_t b0 = t.x0[k], b1 = t.x1[k];
    const uint8x16_t i0 = float_index(vsubq_s32(vld1q_s32(t.x0 + k), vdupq_n_s32(b0)));
    const uint8x16_t i1 = float_index(vsubq_s32(vld1q_s32(t.x1 + k), vdupq_n_s32(b1)));
    const float32x4_t fx = vld1q_f32(t.fx + k), gx = vld1q_f32(t.gx + k);
    const float32x4_t a0 = gather4(a + b0, i0), a1 = gather4(a + b1, i1);
    float32x4_t c0 = a0, c1 = a1;
    if (WithB) {
        c0 = gather4(b + b0, i0);
        c1 = gather4(b + b1, i1);
    }
    return term4(a0, a1, c0, c1, gx, fx, WithB);
}

inline bool group4_ok(const ColumnTables& t, uint32_t k) {
    return t.x0[k + 3] - t.x0[k] <= 3 && t.x1[k + 3] - t.x1[k] <= 3;
}

template <bool WithB>
void group_row(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
               uint8_t* out) {
    weigh_row(r.s0, r.span, r.gy, a);
    if (WithB) weigh_row(r.s1, r.span, r.fy, b);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        if (!group4_ok(t, k) || !group4_ok(t, k + 4)) {
            for (uint32_t j = k; j < k + 8; ++j) out[j] = blend_direct(t, j, r);
            continue;
        }
        vst1_u8(out + k, narrow8(group4<WithB>(t, k, a, b), group4<WithB>(t, k + 4, a, b)));
    }
    for (; k < n; ++k) out[k] = blend_direct(t, k, r);
}

}  // namespace

void scale_row_neon(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                    uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    const bool with_b = r.fy != 0.0f;
    with_b ? group_row<true>(t, n, r, a, b, out) : group_row<false>(t, n, r, a, b, out);
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
