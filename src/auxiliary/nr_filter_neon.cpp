// NEON form of the noise-reduction row kernel, byte for byte equal to
// nr_filter_row_ref (and so to nr_filter_plane_ref); SVE processors run
// it too. Plain intrinsics: Highway 1.0.3 has no pairwise widening
// accumulation (UADALP) and no 32- or 48-byte lookups. The Highway body it
// replaced (one output per 16-bit lane, compiled for NEON and SVE) executed
// more instructions at every SVE vector length up to 512 bits under qemu
// (noise reduction at strength 50, 64x48 -> 128x96 scene: this form 680832,
// that body 1181382 on NEON and 2266793 / 1221929 / 699497 with SVE vectors
// of 128 / 256 / 512 bits), so no SVE form is kept.
//
// The 24 window positions around the centre as byte pairs of one output
// (rows 0/1, rows 3/4, row 2 at columns 0/1 and 3/4; ST2 interleaves them),
// so 12 pair vectors cover them, 8 outputs each. Per pair vector:
//  - d = |v - c| (UABD), clamped to K (the first difference from which every
//    weight equals the weight at 39) when that weight is not 0; otherwise
//    an index past the table reads 0, which is then the weight there;
//  - the weight by one TBL over the 16, 32 or 48 table bytes;
//  - UADALP adds w_a + w_b to the 16-bit weight total (at most 25 * 255);
//  - UMULL forms w * v (at most 255 * 255) in 16 bits and UADALP adds each
//    output's two products to its 32-bit sum, the plain form's sum.
// The centre has weight w[0] and starts both. The quotient is the truncated
// IEEE float quotient, equal to the integer quotient (sum < 2^24,
// total < 2^13; proof in nr_filter_pairs.h). Planes narrower than 8
// samples go to the portable kernel.
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "auxiliary/nr_filter_pairs.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_NEON_PATHS
#include <arm_neon.h>

namespace tessivar {
namespace {

// out[2k] = a[k], out[2k + 1] = b[k] for k < count.
void interleave_bytes(const uint8_t* a, const uint8_t* b, uint32_t count, uint8_t* out) {
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const uint8x16x2_t ab{{vld1q_u8(a + k), vld1q_u8(b + k)}};
        vst2q_u8(out + 2 * k, ab);
    }
    for (; k < count; ++k) {
        out[2 * k] = a[k];
        out[2 * k + 1] = b[k];
    }
}

template <int Slices>
inline uint8x16_t lookup(uint8x16_t d, const uint8x16x3_t& t) {
    if constexpr (Slices == 1) {
        return vqtbl1q_u8(t.val[0], d);
    } else if constexpr (Slices == 2) {
        return vqtbl2q_u8(uint8x16x2_t{{t.val[0], t.val[1]}}, d);
    } else {
        return vqtbl3q_u8(t, d);
    }
}

// One pair vector: two window positions of 8 outputs.
template <int Slices, bool Clamp>
inline void tap(const uint8_t* at, uint8x16_t c2, uint8x16_t kmax, const uint8x16x3_t& t,
                uint16x8_t& tot, uint32x4_t& sum_lo, uint32x4_t& sum_hi) {
    const uint8x16_t v = vld1q_u8(at);
    uint8x16_t d = vabdq_u8(v, c2);
    if (Clamp) d = vminq_u8(d, kmax);
    const uint8x16_t w = lookup<Slices>(d, t);
    tot = vpadalq_u8(tot, w);
    sum_lo = vpadalq_u16(sum_lo, vmull_u8(vget_low_u8(w), vget_low_u8(v)));
    sum_hi = vpadalq_u16(sum_hi, vmull_high_u8(w, v));
}

template <int Slices, bool Clamp>
void filter_row(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40, uint32_t flat_k,
                NrBytePlanes& pl, uint8_t* out) {
    const uint32_t count = n + 4;  // window columns of all n outputs
    interleave_bytes(rows[0], rows[1], count, pl.b01);
    interleave_bytes(rows[3], rows[4], count, pl.b34);
    interleave_bytes(rows[2], rows[2] + 1, count, pl.b22);

    uint8_t slice[3][16];
    nr_weight_slices<16>(w40, slice);
    const uint8x16x3_t t{{vld1q_u8(slice[0]), vld1q_u8(slice[1]), vld1q_u8(slice[2])}};
    const uint8x16_t kmax = vdupq_n_u8(static_cast<uint8_t>(flat_k));
    const uint8x8_t w0 = vdup_n_u8(w40[0]);
    const uint32x4_t one = vdupq_n_u32(1);

    // Groups of 8; the last one ends at n and may repeat outputs already
    // written (with the same values).
    for (uint32_t k = 0;; k += 8) {
        if (k + 8 > n) k = n - 8;
        const uint8_t* p01 = pl.b01 + 2 * k;
        const uint8_t* p34 = pl.b34 + 2 * k;
        const uint8_t* p22 = pl.b22 + 2 * k;
        const uint8x16_t x = vld1q_u8(p22 + 4);  // low byte of each pair: the centre
        const uint8x16_t c2 = vtrn1q_u8(x, x);
        const uint8x8_t c = vmovn_u16(vreinterpretq_u16_u8(x));

        // The centre: difference 0, weight w[0].
        uint16x8_t tot = vmovl_u8(w0);
        const uint16x8_t centre = vmull_u8(w0, c);
        uint32x4_t sum_lo = vmovl_u16(vget_low_u16(centre));
        uint32x4_t sum_hi = vmovl_high_u16(centre);
        for (uint32_t dx = 0; dx < 5; ++dx) {
            tap<Slices, Clamp>(p01 + 2 * dx, c2, kmax, t, tot, sum_lo, sum_hi);
            tap<Slices, Clamp>(p34 + 2 * dx, c2, kmax, t, tot, sum_lo, sum_hi);
        }
        tap<Slices, Clamp>(p22, c2, kmax, t, tot, sum_lo, sum_hi);      // columns 0, 1
        tap<Slices, Clamp>(p22 + 6, c2, kmax, t, tot, sum_lo, sum_hi);  // columns 3, 4

        const uint32x4_t tot_lo = vmaxq_u32(vmovl_u16(vget_low_u16(tot)), one);  // 0 / 1
        const uint32x4_t tot_hi = vmaxq_u32(vmovl_high_u16(tot), one);
        const uint32x4_t q_lo =
            vcvtq_u32_f32(vdivq_f32(vcvtq_f32_u32(sum_lo), vcvtq_f32_u32(tot_lo)));
        const uint32x4_t q_hi =
            vcvtq_u32_f32(vdivq_f32(vcvtq_f32_u32(sum_hi), vcvtq_f32_u32(tot_hi)));
        vst1_u8(out + k, vmovn_u16(vcombine_u16(vmovn_u32(q_lo), vmovn_u32(q_hi))));
        if (k + 8 == n) break;
    }
}

}  // namespace

void nr_filter_row_neon(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                        const uint8_t* wdiff, uint8_t* out) {
    if (n < 8) return nr_filter_row_ref(rows, n, w40, wdiff, out);
    const uint32_t flat_k = nr_flat_tail_start(w40);
    NrBytePlanes planes;
    nr_pair_instance(w40, flat_k, [&](auto slices, auto clamp) {
        filter_row<slices(), clamp()>(rows, n, w40, flat_k, planes, out);
    });
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
