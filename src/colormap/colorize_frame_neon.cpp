// NEON forms of the picture without alarm (also run on SVE processors, which
// all have NEON), byte for byte equal to the plain forms in
// colorize_frame.cpp (even widths). Plain intrinsics: Highway's byte lookups
// stop at 16-entry tables.
//
// Instead of looking up palette entries one by one, each pixel's Y, U and V
// come from the split palette's 256-byte tables: one TBL over the first 64
// entries and three TBX over the other quarters (the index XOR 0x40, 0x80,
// 0xC0 lands in 0..63 only in its own quarter), 16 pixels a lookup. LD2
// splits the pixels of each pair, so a pair's chroma is a halving add of
// its two samples (fast chroma), or its U/V sums are widening adds (normal
// chroma: the three-row ring of the AVX2 form, t / 6 as (t * 10924) >> 16,
// SQDMULH by 5462, exact for every t < 8192, here t <= 1530).
//  - value source: 16 values a step; the pair mean truncated toward zero
//    from a halving add (floor, no overflow) plus one for a negative odd sum.
// Leftover pixels go to the plain row forms.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/neon_pixels.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_NEON_PATHS

namespace tessivar {
namespace {

using neon::Table256;
using neon::lookup256;

constexpr uint32_t kPairs = 512;  // pairs per column block

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
void row_sums_neon(const uint8_t* g, uint32_t n, const uint8_t* planes, uint8_t* y,
                   uint16_t* s) {
    const Table256 yt = neon::load_table(planes);
    const uint8_t* const ub = planes + 256;
    const uint8_t* const vb = planes + 512;
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const uint8x16x2_t gi = vld2q_u8(g + k);
        uint8x16x2_t yo;
        yo.val[0] = lookup256(gi.val[0], yt);
        yo.val[1] = lookup256(gi.val[1], yt);
        vst2q_u8(y + k, yo);
        const Table256 ut = neon::load_table(ub);
        const uint8x16_t u0 = lookup256(gi.val[0], ut), u1 = lookup256(gi.val[1], ut);
        const Table256 vt = neon::load_table(vb);
        const uint8x16_t v0 = lookup256(gi.val[0], vt), v1 = lookup256(gi.val[1], vt);
        uint16x8x2_t lo, hi;
        lo.val[0] = vaddl_u8(vget_low_u8(u0), vget_low_u8(u1));
        lo.val[1] = vaddl_u8(vget_low_u8(v0), vget_low_u8(v1));
        hi.val[0] = vaddl_high_u8(u0, u1);
        hi.val[1] = vaddl_high_u8(v0, v1);
        vst2q_u16(s + k, lo);
        vst2q_u16(s + k + 16, hi);
    }
    split_row_sums(planes, g, k, n, y, s);
}

// Chroma bytes from one (edge rows: / 2) or three (inner rows: / 6) rows of
// pair sums.
template <bool Six>
void chroma_row_neon(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint32_t n,
                     uint8_t* uv) {
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        uint16x8_t lo = vld1q_u16(b + k), hi = vld1q_u16(b + k + 8);
        uint8x16_t out;
        if (Six) {
            lo = vaddq_u16(lo, vaddq_u16(vld1q_u16(a + k), vld1q_u16(c + k)));
            hi = vaddq_u16(hi, vaddq_u16(vld1q_u16(a + k + 8), vld1q_u16(c + k + 8)));
            const int16x8_t ql = vqdmulhq_n_s16(vreinterpretq_s16_u16(lo), 5462);
            const int16x8_t qh = vqdmulhq_n_s16(vreinterpretq_s16_u16(hi), 5462);
            out = vuzp1q_u8(vreinterpretq_u8_s16(ql), vreinterpretq_u8_s16(qh));
        } else {
            out = vcombine_u8(vshrn_n_u16(lo, 1), vshrn_n_u16(hi, 1));
        }
        vst1q_u8(uv + k, out);
    }
    for (; k < n; ++k) {
        uv[k] = static_cast<uint8_t>(Six ? (a[k] + b[k] + c[k]) / 6 : b[k] / 2);
    }
}

void normal_chroma_neon(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width, uint32_t height,
                        const uint8_t* g, const uint8_t* planes) {
    constexpr uint32_t kCols = 2 * kPairs;
    uint16_t ring[3][kCols];
    for (uint32_t x0 = 0; x0 < width; x0 += kCols) {
        const uint32_t n = width - x0 < kCols ? width - x0 : kCols;
        row_sums_neon(g + x0, n, planes, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                row_sums_neon(g + row + width, n, planes, y_plane + row + width,
                              ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                chroma_row_neon<false>(nullptr, ring[r % 3], nullptr, n, uv_plane + row);
            } else {
                chroma_row_neon<true>(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                                      uv_plane + row);
            }
        }
    }
}

// Fast chroma: each pair's chroma is its own mean, (sum) / 2 truncated.
// Returns the pixels done; the plain row form takes the rest.
size_t pair_chroma_span_neon(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                             const uint8_t* planes) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const uint8x16x2_t gi = vld2q_u8(g + k);
        const Table256 yt = neon::load_table(planes);
        uint8x16x2_t yo;
        yo.val[0] = lookup256(gi.val[0], yt);
        yo.val[1] = lookup256(gi.val[1], yt);
        vst2q_u8(y + k, yo);
        uint8x16x2_t c;
        const Table256 ut = neon::load_table(planes + 256);
        c.val[0] = vhaddq_u8(lookup256(gi.val[0], ut), lookup256(gi.val[1], ut));
        const Table256 vt = neon::load_table(planes + 512);
        c.val[1] = vhaddq_u8(lookup256(gi.val[0], vt), lookup256(gi.val[1], vt));
        vst2q_u8(uv + k, c);
    }
    return k;
}

// Value source, 16 values (eight pairs) a step. Per pair: the mean of the
// values as read decides gray or colour; the clamped values are written
// back and index the palette (clamped - lo, held to 0..255).
size_t value_neon(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g, int32_t* v,
                  const uint8_t* planes, int32_t lo, int32_t hi, int32_t threshold) {
    const int32x4_t vlo = vdupq_n_s32(lo), vhi = vdupq_n_s32(hi);
    const int32x4_t vthr = vdupq_n_s32(threshold);
    const int32x4_t zero = vdupq_n_s32(0), top = vdupq_n_s32(255);
    const int32x4_t one = vdupq_n_s32(1);
    const uint8x8_t neutral = vdup_n_u8(128);
    size_t k = 0;
    for (; k + 16 <= pixels; k += 16) {
        uint16x4_t gray_half[2];
        uint16x4_t ia[2], ib[2];
        for (int h = 0; h < 2; ++h) {
            int32x4x2_t x = vld2q_s32(v + k + 8 * h);
            const int32x4_t a = x.val[0], b = x.val[1];
            // floor((a + b) / 2), then toward zero: +1 for a negative odd sum.
            int32x4_t m = vhaddq_s32(a, b);
            const int32x4_t odd = vandq_s32(veorq_s32(a, b), one);
            m = vaddq_s32(m, vandq_s32(odd, vreinterpretq_s32_u32(
                                                vshrq_n_u32(vreinterpretq_u32_s32(m), 31))));
            gray_half[h] = vmovn_u32(vcltq_s32(m, vthr));  // mean < threshold
            // Clamp: below lo becomes lo, then above hi becomes hi.
            x.val[0] = vminq_s32(vmaxq_s32(a, vlo), vhi);
            x.val[1] = vminq_s32(vmaxq_s32(b, vlo), vhi);
            vst2q_s32(v + k + 8 * h, x);
            const int32x4_t ja = vminq_s32(vmaxq_s32(vsubq_s32(x.val[0], vlo), zero), top);
            const int32x4_t jb = vminq_s32(vmaxq_s32(vsubq_s32(x.val[1], vlo), zero), top);
            ia[h] = vmovn_u32(vreinterpretq_u32_s32(ja));
            ib[h] = vmovn_u32(vreinterpretq_u32_s32(jb));
        }
        const uint8x8_t mask = vmovn_u16(vcombine_u16(gray_half[0], gray_half[1]));
        // Indices of the eight first pixels (low half) and eight second ones.
        const uint8x16_t idx = vcombine_u8(vmovn_u16(vcombine_u16(ia[0], ia[1])),
                                           vmovn_u16(vcombine_u16(ib[0], ib[1])));
        const uint8x8x2_t gi = vld2_u8(g + k);
        const uint8x16_t cy = lookup256(idx, neon::load_table(planes));
        const uint8x16_t cu = lookup256(idx, neon::load_table(planes + 256));
        const uint8x16_t cv = lookup256(idx, neon::load_table(planes + 512));
        uint8x8x2_t yo, co;
        yo.val[0] = vbsl_u8(mask, gi.val[0], vget_low_u8(cy));
        yo.val[1] = vbsl_u8(mask, gi.val[1], vget_high_u8(cy));
        co.val[0] = vbsl_u8(mask, neutral, vhadd_u8(vget_low_u8(cu), vget_high_u8(cu)));
        co.val[1] = vbsl_u8(mask, neutral, vhadd_u8(vget_low_u8(cv), vget_high_u8(cv)));
        vst2_u8(y + k, yo);
        vst2_u8(uv + k, co);
    }
    return k;
}

}  // namespace

void colorize_gray_pair_chroma_neon(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette) {
    // The byte tables on the stack: this mode has no work plane for them.
    alignas(16) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = pair_chroma_span_neon(y_plane, uv_plane, pixels, g, planes);
    colorize_gray_pair_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
                                      y_plane + k, uv_plane + k);
}

void colorize_gray_normal_neon(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    split_palette(palette, planes);
    if (height == 0) return;
    normal_chroma_neon(y_plane, uv_plane, width, height, g, planes);
}

void colorize_value_neon(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold) {
    alignas(16) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = value_neon(y, uv, pixels, g, v, planes, lo, hi, threshold);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_NEON_PATHS
