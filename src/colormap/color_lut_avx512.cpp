// AVX-512 (VBMI) form of the raw-to-colour table's base, equal to
// base_color_lut_ref: 64 raw values a step. A step without a gray level of 0
// takes its colours from the palette's four byte tables by byte permutes, a
// step of zeros only repeats the colour before it, and in a step with both
// the zeros then take the colour before them one by one.
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/avx512_pixels.h"
#include "simd/kernels.h"
#include "tessivar.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

using avx512::lookup256;
using avx512::Table256;

// The colours of 64 gray levels: byte b of each from the palette's byte
// table b, the four byte vectors interleaved into entries. The byte and
// word unpacks work per 128-bit lane, so d[q] holds, in lane l, the entries
// 16 l + 4 q .. 16 l + 4 q + 3; the lane shuffles put them in order.
TESSIVAR_TARGET_AVX512 inline void colours64(__m512i g, const Table256* bytes,
                                             uint32_t* out) {
    const __m512i b0 = lookup256(g, bytes[0]), b1 = lookup256(g, bytes[1]);
    const __m512i b2 = lookup256(g, bytes[2]), b3 = lookup256(g, bytes[3]);
    const __m512i lo01 = _mm512_unpacklo_epi8(b0, b1), hi01 = _mm512_unpackhi_epi8(b0, b1);
    const __m512i lo23 = _mm512_unpacklo_epi8(b2, b3), hi23 = _mm512_unpackhi_epi8(b2, b3);
    const __m512i d0 = _mm512_unpacklo_epi16(lo01, lo23), d1 = _mm512_unpackhi_epi16(lo01, lo23);
    const __m512i d2 = _mm512_unpacklo_epi16(hi01, hi23), d3 = _mm512_unpackhi_epi16(hi01, hi23);
    const __m512i t0 = _mm512_shuffle_i32x4(d0, d1, 0x44), t1 = _mm512_shuffle_i32x4(d2, d3, 0x44);
    const __m512i t2 = _mm512_shuffle_i32x4(d0, d1, 0xEE), t3 = _mm512_shuffle_i32x4(d2, d3, 0xEE);
    _mm512_storeu_si512(out, _mm512_shuffle_i32x4(t0, t1, 0x88));
    _mm512_storeu_si512(out + 16, _mm512_shuffle_i32x4(t0, t1, 0xDD));
    _mm512_storeu_si512(out + 32, _mm512_shuffle_i32x4(t2, t3, 0x88));
    _mm512_storeu_si512(out + 48, _mm512_shuffle_i32x4(t2, t3, 0xDD));
}

TESSIVAR_TARGET_AVX512 void base_avx512(const uint8_t* gray_lut, const uint32_t* palette,
                                        uint32_t* lut) {
    alignas(64) uint8_t planes[4][256];
    for (int i = 0; i < 256; ++i) {
        for (int b = 0; b < 4; ++b) planes[b][i] = static_cast<uint8_t>(palette[i] >> (8 * b));
    }
    Table256 bytes[4];
    for (int b = 0; b < 4; ++b) {
        for (int q = 0; q < 4; ++q) bytes[b].t[q] = _mm512_load_si512(planes[b] + 64 * q);
    }
    uint32_t prev = palette[gray_lut[0]];
    lut[0] = prev;
    static_assert(CE_RAW_LEVELS % 64 == 0, "whole steps");
    for (uint32_t i = 0; i < CE_RAW_LEVELS; i += 64) {
        const __m512i g = _mm512_loadu_si512(gray_lut + i);
        __mmask64 zeros = _mm512_testn_epi8_mask(g, g);
        if (i == 0) zeros &= ~__mmask64{1};  // raw value 0 takes its own level's colour
        if (zeros == 0) {
            colours64(g, bytes, lut + i);
            prev = lut[i + 63];
        } else if (zeros == ~__mmask64{0}) {
            const __m512i c = _mm512_set1_epi32(static_cast<int>(prev));
            for (uint32_t q = 0; q < 64; q += 16) _mm512_storeu_si512(lut + i + q, c);
        } else {
            // The colours of all 64, then each zero, in ascending order, takes
            // the colour before it (so runs carry it on).
            colours64(g, bytes, lut + i);
            for (uint64_t z = zeros; z != 0; z &= z - 1) {
                const uint32_t j = i + static_cast<uint32_t>(__builtin_ctzll(z));
                lut[j] = lut[j - 1];
            }
            prev = lut[i + 63];
        }
    }
}

}  // namespace

void base_color_lut_avx512(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut) {
    base_avx512(gray_lut, palette, lut);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
