// NEON forms of the region-mask stages (also run on SVE processors, which
// all have NEON), in plain intrinsics: Highway 1.0.3 has neither widening
// adds nor byte lookups in tables larger than 16 entries.
//
// Quantisation: in 16-bit lanes with a widening multiply (gcc vectorises the
// plain loop in 32-bit lanes, 1.4 times the instructions).
//
// Smoothing in place: 16 outputs a step. The three-row sums come from
// widening adds (at most 765), the nine-sample sums s (at most 2295) from
// the sums of columns x - 1, x and x + 1, and s / 9 as (s * 7282) >> 16
// (SQDMULH by 3641 doubles the product), exact for every s < 32768: 7282 = (65536 + 2) / 9, so s * 7282 / 65536 = (s / 9) *
// (1 + 2^-15), which for s = 9q + r (r <= 8) stays below q + 1 exactly when
// 9q + r < 2^15.
//
// Labelling from two regions on: the labels of all 256 smoothed values
// looked up in one 256-byte table with four 64-byte TBL/TBX lookups per 16
// pixels, whatever the number of regions (one region takes the compares of
// the portable body, with fewer instructions).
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

// The three-row sums of 16 columns.
struct Sums16 {
    uint16x8_t lo, hi;
};
inline Sums16 sums_16(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2) {
    const uint8x16_t a = vld1q_u8(r0), b = vld1q_u8(r1), c = vld1q_u8(r2);
    return {vaddw_u8(vaddl_u8(vget_low_u8(a), vget_low_u8(b)), vget_low_u8(c)),
            vaddw_high_u8(vaddl_high_u8(a, b), c)};
}

// Outputs x..x+15 from the column sums of x-1..x+16: `left` holds x-8..x-1,
// `v` x..x+15, `right` x+16..x+23 (only lanes 7 and 0 are read).
inline void mean_16(uint16x8_t left, Sums16 v, uint16x8_t right, uint8_t* out) {
    const uint16x8_t s0 =
        vaddq_u16(vaddq_u16(vextq_u16(left, v.lo, 7), v.lo), vextq_u16(v.lo, v.hi, 1));
    const uint16x8_t s1 =
        vaddq_u16(vaddq_u16(vextq_u16(v.lo, v.hi, 7), v.hi), vextq_u16(v.hi, right, 1));
    const int16x8_t m0 = vqdmulhq_n_s16(vreinterpretq_s16_u16(s0), 3641);
    const int16x8_t m1 = vqdmulhq_n_s16(vreinterpretq_s16_u16(s1), 3641);
    vst1q_u8(out, vuzp1q_u8(vreinterpretq_u8_s16(m0), vreinterpretq_u8_s16(m1)));
}

}  // namespace

// Each block of 16 column sums is formed once and shared by its neighbours
// (by EXT), so a step loads three rows and widens once. Column -1 reads as
// column 1 (lane 1 of the first block), column w as column w - 2; the last
// outputs come from one step ending at column w - 1 (recomputing some
// outputs equal). Widths below 32 take the portable body.
void smooth_mirrored_neon(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                          uint8_t* dst) {
    if (w < 32) return region_mask_body::smooth_mirrored(src, h, w, y0, y1, dst);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* r0 = src + size_t(y == 0 ? 1 : y - 1) * w;
        const uint8_t* r1 = src + size_t(y) * w;
        const uint8_t* r2 = src + size_t(y + 1 == h ? h - 2 : y + 1) * w;
        uint8_t* out = dst + size_t(y) * w;
        Sums16 v = sums_16(r0, r1, r2);
        uint16x8_t left = vdupq_laneq_u16(v.lo, 1);
        uint32_t x = 0;
        // Two steps a turn, so that no sums are moved between registers.
        for (; x + 48 <= w; x += 32) {
            const Sums16 n1 = sums_16(r0 + x + 16, r1 + x + 16, r2 + x + 16);
            mean_16(left, v, n1.lo, out + x);
            const Sums16 n2 = sums_16(r0 + x + 32, r1 + x + 32, r2 + x + 32);
            mean_16(v.hi, n1, n2.lo, out + x + 16);
            left = n1.hi;
            v = n2;
        }
        if (x + 32 <= w) {
            const Sums16 n1 = sums_16(r0 + x + 16, r1 + x + 16, r2 + x + 16);
            mean_16(left, v, n1.lo, out + x);
            left = v.hi;
            v = n1;
            x += 16;
        }
        // x >= 16 and x + 16 <= w here: outputs x..x+15 if the last step
        // does not reach them (it reads columns x-1..x+16 <= w-1).
        if (x + 16 < w) smooth_16(r0 + x - 1, r1 + x - 1, r2 + x - 1, out + x);
        // Outputs w-16..w-1: the sums of columns w-17..w-2 are those of
        // every output's left neighbour.
        const uint32_t e = w - 16;
        const Sums16 a = sums_16(r0 + e - 1, r1 + e - 1, r2 + e - 1);
        const Sums16 b = sums_16(r0 + e, r1 + e, r2 + e);
        const uint16x8_t s0 = vaddq_u16(vaddq_u16(a.lo, b.lo), vextq_u16(b.lo, b.hi, 1));
        const uint16x8_t s1 = vaddq_u16(vaddq_u16(a.hi, b.hi),
                                        vextq_u16(b.hi, vdupq_laneq_u16(a.hi, 7), 1));
        const int16x8_t m0 = vqdmulhq_n_s16(vreinterpretq_s16_u16(s0), 3641);
        const int16x8_t m1 = vqdmulhq_n_s16(vreinterpretq_s16_u16(s1), 3641);
        vst1q_u8(out + e, vuzp1q_u8(vreinterpretq_u8_s16(m0), vreinterpretq_u8_s16(m1)));
    }
}

// Quantisation, 16 samples a step, in 16-bit lanes: with raw_min < 65536
// the 32-bit difference is d + 0xFFFF0000 * (v < raw_min) for d its low 16
// bits, so bits 16..23 of its product by k < 65536 are byte 2 of d * k
// (UMULL, the four bytes picked by one TBL) minus k where the sample lies
// below raw_min (MLA of the all-ones compare mask, narrowed). k = 65536
// keeps the low byte of d. Other arguments take the plain loop.
void quantize_u16_neon(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                       uint32_t k, uint8_t* q) {
    if (raw_min > 0xFFFF || k > 65536) return quantize_u16_ref(raw, n, raw_min, raw_max, k, q);
    const uint16x8_t vmax = vdupq_n_u16(uint16_t(raw_max > 0xFFFF ? 0xFFFF : raw_max));
    const uint16x8_t vmin = vdupq_n_u16(uint16_t(raw_min));
    const uint32_t steps = n / 16;
    const uint16_t* p = raw;
    uint8_t* o = q;
    if (k == 65536) {
        for (uint32_t i = 0; i < steps; ++i, p += 16, o += 16) {
            const uint16x8x2_t r = vld1q_u16_x2(p);
            const uint16x8_t d0 = vsubq_u16(vminq_u16(r.val[0], vmax), vmin);
            const uint16x8_t d1 = vsubq_u16(vminq_u16(r.val[1], vmax), vmin);
            vst1q_u8(o, vuzp1q_u8(vreinterpretq_u8_u16(d0), vreinterpretq_u8_u16(d1)));
        }
    } else {
        const uint16x4_t vk = vdup_n_u16(uint16_t(k));
        const uint16x8_t vk8 = vdupq_n_u16(uint16_t(k));
        const uint8x16_t kb = vdupq_n_u8(uint8_t(k));
        static const uint8_t kPick[16] = {2,  6,  10, 14, 18, 22, 26, 30,
                                          34, 38, 42, 46, 50, 54, 58, 62};  // byte 2 of each
        const uint8x16_t pick = vld1q_u8(kPick);
        for (uint32_t i = 0; i < steps; ++i, p += 16, o += 16) {
            const uint16x8x2_t r = vld1q_u16_x2(p);
            const uint16x8_t v0 = vminq_u16(r.val[0], vmax), v1 = vminq_u16(r.val[1], vmax);
            const uint16x8_t d0 = vsubq_u16(v0, vmin), d1 = vsubq_u16(v1, vmin);
            uint8x16x4_t pr;
            pr.val[0] = vreinterpretq_u8_u32(vmull_u16(vget_low_u16(d0), vk));
            pr.val[1] = vreinterpretq_u8_u32(vmull_high_u16(d0, vk8));
            pr.val[2] = vreinterpretq_u8_u32(vmull_u16(vget_low_u16(d1), vk));
            pr.val[3] = vreinterpretq_u8_u32(vmull_high_u16(d1, vk8));
            const uint8x16_t hb = vqtbl4q_u8(pr, pick);
            const uint8x16_t borrow = vuzp1q_u8(vreinterpretq_u8_u16(vcltq_u16(v0, vmin)),
                                                vreinterpretq_u8_u16(vcltq_u16(v1, vmin)));
            vst1q_u8(o, vmlaq_u8(hb, borrow, kb));
        }
    }
    quantize_u16_ref(p, n - steps * 16, raw_min, raw_max, k, o);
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
