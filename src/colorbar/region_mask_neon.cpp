// NEON forms of two region-mask stages (also run on SVE processors, which
// all have NEON), in plain intrinsics: Highway 1.0.3 has neither widening
// adds nor byte lookups in tables larger than 16 entries.
//
// Smoothing: 16 outputs a step. The three-row sums come from widening adds
// (at most 765), the nine-sample sums s (at most 2295) from the sums of
// columns x, x + 1 and x + 2, and s / 9 as
// (s * 7282) >> 16 (SQDMULH by 3641 doubles the product), exact for every
// s < 32768: 7282 = (65536 + 2) / 9, so s * 7282 / 65536 = (s / 9) *
// (1 + 2^-15), which for s = 9q + r (r <= 8) stays below q + 1 exactly when
// 9q + r < 2^15.
//
// Labelling: the labels of all 256 smoothed values looked up in one 256-byte
// table with four 64-byte TBL/TBX lookups per 16 pixels, whatever the
// number of regions.
#include "colorbar/region_mask.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {

namespace {

// Outputs 0..15 from columns 0..17 of three rows: the three-row sums of
// columns 0..15 (v0, v1) and 2..17 (w0, w1), columns 1..8 and 9..16 by EXT.
inline void smooth_16(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* out) {
    const uint8x16_t a = vld1q_u8(r0), b = vld1q_u8(r1), c = vld1q_u8(r2);
    const uint8x16_t d = vld1q_u8(r0 + 2), e = vld1q_u8(r1 + 2), f = vld1q_u8(r2 + 2);
    const uint16x8_t v0 = vaddw_u8(vaddl_u8(vget_low_u8(a), vget_low_u8(b)), vget_low_u8(c));
    const uint16x8_t v1 = vaddw_high_u8(vaddl_high_u8(a, b), c);
    const uint16x8_t w0 = vaddw_u8(vaddl_u8(vget_low_u8(d), vget_low_u8(e)), vget_low_u8(f));
    const uint16x8_t w1 = vaddw_high_u8(vaddl_high_u8(d, e), f);
    const uint16x8_t s0 = vaddq_u16(vaddq_u16(v0, vextq_u16(v0, v1, 1)), w0);
    const uint16x8_t s1 = vaddq_u16(vaddq_u16(v1, vextq_u16(w0, w1, 7)), w1);
    const int16x8_t m0 = vqdmulhq_n_s16(vreinterpretq_s16_u16(s0), 3641);
    const int16x8_t m1 = vqdmulhq_n_s16(vreinterpretq_s16_u16(s1), 3641);
    vst1q_u8(out, vuzp1q_u8(vreinterpretq_u8_s16(m0), vreinterpretq_u8_s16(m1)));
}

}  // namespace

void smooth_3x3_neon(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst) {
    const uint32_t h = rows;
    const uint32_t w = cols;
    const uint32_t stride = w + 2;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* r0 = src + size_t(y) * stride;
        const uint8_t* r1 = r0 + stride;
        const uint8_t* r2 = r1 + stride;
        uint8_t* out = dst + size_t(y) * w;
        // Steps of 16 (reading columns up to x + 17 <= w + 1), then one step
        // ending at the last column (its outputs recomputed equal); single
        // columns only when w < 16.
        uint32_t x = 0;
        if (w >= 16) {
            for (; x + 16 <= w; x += 16) smooth_16(r0 + x, r1 + x, r2 + x, out + x);
            if (x < w) smooth_16(r0 + w - 16, r1 + w - 16, r2 + w - 16, out + w - 16);
            x = w;
        }
        for (; x < w; ++x) {
            const uint32_t sum = r0[x] + r0[x + 1] + r0[x + 2] + r1[x] + r1[x + 1] + r1[x + 2] +
                                 r2[x] + r2[x + 1] + r2[x + 2];
            out[x] = static_cast<uint8_t>(sum / 9);
        }
    }
}

// m[i] = table[s[i]]. TBL gives 0 and TBX keeps the destination for an index
// past 63, so with the index lowered by 64 per quarter exactly one quarter
// answers for every value.
void label_lookup_neon(const uint8_t* table, const uint8_t* s, uint32_t n, uint8_t* m) {
    const uint8x16x4_t q0 = vld1q_u8_x4(table);
    const uint8x16x4_t q1 = vld1q_u8_x4(table + 64);
    const uint8x16x4_t q2 = vld1q_u8_x4(table + 128);
    const uint8x16x4_t q3 = vld1q_u8_x4(table + 192);
    const uint8x16_t step = vdupq_n_u8(64);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8x16_t v = vld1q_u8(s + i);
        uint8x16_t r = vqtbl4q_u8(q0, v);
        v = vsubq_u8(v, step);
        r = vqtbx4q_u8(r, q1, v);
        v = vsubq_u8(v, step);
        r = vqtbx4q_u8(r, q2, v);
        v = vsubq_u8(v, step);
        r = vqtbx4q_u8(r, q3, v);
        vst1q_u8(m + i, r);
    }
    for (; i < n; ++i) m[i] = table[s[i]];
}

}  // namespace tessivar
#endif  // TESSIVAR_HAVE_NEON_PATHS
