// SSE4 forms of the picture without alarm, byte for byte equal to the plain
// forms in colorize_frame.cpp (even widths), for x86-64 processors without
// AVX2: the AVX2 forms' steps (colorize_frame_avx2.cpp) at 128 bits, 16 pixels a
// step, each pixel's Y, U and V from the split palette's byte tables by
// pshufb (sse4::lookup_bytes) and pair sums by pmaddubsw. Leftover pixels go
// to the plain row forms.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "simd/sse4_pixels.h"

#if TESSIVAR_HAVE_SSE4_PATHS

namespace tessivar {
namespace {

using namespace sse4;

constexpr uint32_t kCols = 1024;  // columns per block of the normal-chroma ring

// The Y, U and V tables of a split palette (planes: Y, U, V bytes).
struct PaletteTables {
    ByteTable ch[3];
    const ByteTable* t[3];

    explicit PaletteTables(const uint8_t* planes) {
        for (int c = 0; c < 3; ++c) {
            fill_byte_table(planes + 256 * c, &ch[c]);
            t[c] = &ch[c];
        }
    }
};

TESSIVAR_TARGET_SSE4 inline void store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

TESSIVAR_TARGET_SSE4 size_t pair_chroma_span_sse4(uint8_t* y, uint8_t* uv, size_t pixels,
                                                  const uint8_t* g, const PaletteTables& pt) {
    size_t k = 0;
    for (; k + 16 <= pixels; k += 16) {
        const __m128i gi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
        __m128i c[3];
        lookup_bytes<3>(pt.t, gi, g[k], c);
        store16(y + k, c[0]);
        store16(uv + k, pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])));
    }
    return k;
}

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
TESSIVAR_TARGET_SSE4 void row_sums_sse4(const uint8_t* g, uint32_t n, const PaletteTables& pt,
                                        const uint8_t* planes, uint8_t* y, uint16_t* s) {
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i gi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
        __m128i c[3];
        lookup_bytes<3>(pt.t, gi, g[k], c);
        store16(y + k, c[0]);
        const __m128i us = pair_sums16(c[1]), vs = pair_sums16(c[2]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k), _mm_unpacklo_epi16(us, vs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k + 8), _mm_unpackhi_epi16(us, vs));
    }
    split_row_sums(planes, g, k, n, y, s);
}

// Chroma bytes from one (edge rows: / 2) or three (inner rows: / 6) rows of
// pair sums. t / 6 = (t * 10923) >> 16 for every t up to 1530.
template <bool Six>
TESSIVAR_TARGET_SSE4 void chroma_row_sse4(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                          uint32_t n, uint8_t* uv) {
    uint32_t k = 0;
    const __m128i magic = _mm_set1_epi16(10923);
    for (; k + 16 <= n; k += 16) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k + 8));
        if (Six) {
            lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k))));
            hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k + 8)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k + 8))));
            lo = _mm_mulhi_epu16(lo, magic);
            hi = _mm_mulhi_epu16(hi, magic);
        } else {
            lo = _mm_srli_epi16(lo, 1);
            hi = _mm_srli_epi16(hi, 1);
        }
        store16(uv + k, _mm_packus_epi16(lo, hi));
    }
    for (; k < n; ++k) {
        uv[k] = static_cast<uint8_t>(Six ? (a[k] + b[k] + c[k]) / 6 : b[k] / 2);
    }
}

TESSIVAR_TARGET_SSE4 void normal_chroma_sse4(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                             uint32_t height, const uint8_t* g,
                                             const uint8_t* planes) {
    const PaletteTables pt(planes);
    uint16_t ring[3][kCols];
    for (uint32_t x0 = 0; x0 < width; x0 += kCols) {
        const uint32_t n = width - x0 < kCols ? width - x0 : kCols;
        row_sums_sse4(g + x0, n, pt, planes, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                row_sums_sse4(g + row + width, n, pt, planes, y_plane + row + width,
                              ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                chroma_row_sse4<false>(nullptr, ring[r % 3], nullptr, n, uv_plane + row);
            } else {
                chroma_row_sse4<true>(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                                      uv_plane + row);
            }
        }
    }
}

// Value source, four values (two pairs) of one vector: the pair mean from
// the values as read (truncated toward zero, without 32-bit overflow), the
// clamped values written back; returns the palette index clamp(v) - lo, held
// to 255 (the unsigned packs that follow hold negatives to 0), and sets
// *gray where the pair's mean lies below the threshold.
TESSIVAR_TARGET_SSE4 inline __m128i value_index4(int32_t* at, __m128i vlo, __m128i vhi, __m128i vt,
                                                 __m128i* gray) {
    const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i a = _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 0, 0));  // first of pair
    const __m128i b = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 1, 1));  // second
    // floor((a + b) / 2), then toward zero: +1 for a negative odd sum.
    __m128i m = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(a, 1), _mm_srai_epi32(b, 1)),
                              _mm_and_si128(_mm_and_si128(a, b), one));
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), one);
    m = _mm_add_epi32(m, _mm_and_si128(odd, _mm_srli_epi32(_mm_cmpgt_epi32(zero, m), 31)));
    *gray = _mm_cmpgt_epi32(vt, m);  // mean < threshold
    // Clamp: below lo becomes lo, then above hi becomes hi.
    const __m128i c = _mm_min_epi32(_mm_max_epi32(x, vlo), vhi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), c);
    return _mm_min_epi32(_mm_sub_epi32(c, vlo), _mm_set1_epi32(255));
}

// Value source, 16 values a step: the colour of the clamped values from the
// palette's byte tables, or the gray frame with neutral chroma for pairs
// whose mean lies below the threshold. Returns the pixels done.
TESSIVAR_TARGET_SSE4 size_t value_sse4(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                       int32_t* v, const PaletteTables& pt, int32_t lo, int32_t hi,
                                       int32_t threshold) {
    const __m128i vlo = _mm_set1_epi32(lo), vhi = _mm_set1_epi32(hi);
    const __m128i vt = _mm_set1_epi32(threshold);
    const __m128i gray_chroma = _mm_set1_epi8(static_cast<char>(128));
    size_t k = 0;
    for (; k + 16 <= pixels; k += 16) {
        __m128i idx[4], gray[4];
        for (int q = 0; q < 4; ++q) idx[q] = value_index4(v + k + 4 * q, vlo, vhi, vt, &gray[q]);
        const __m128i bi = _mm_packus_epi16(_mm_packus_epi32(idx[0], idx[1]),
                                            _mm_packus_epi32(idx[2], idx[3]));
        const __m128i mask = _mm_packs_epi16(_mm_packs_epi32(gray[0], gray[1]),
                                             _mm_packs_epi32(gray[2], gray[3]));
        __m128i c[3];
        lookup_bytes<3>(pt.t, bi, static_cast<uint32_t>(_mm_cvtsi128_si32(bi)), c);
        const __m128i gy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
        store16(y + k, _mm_blendv_epi8(c[0], gy, mask));
        store16(uv + k, _mm_blendv_epi8(pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])),
                                        gray_chroma, mask));
    }
    return k;
}

}  // namespace

void colorize_gray_pair_chroma_sse4(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette) {
    alignas(16) uint8_t planes[768];
    split_palette(palette, planes);
    const PaletteTables pt(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = pair_chroma_span_sse4(y_plane, uv_plane, pixels, g, pt);
    colorize_gray_pair_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
                                      y_plane + k, uv_plane + k);
}

void colorize_gray_normal_sse4(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    split_palette(palette, planes);
    if (height == 0) return;
    normal_chroma_sse4(y_plane, uv_plane, width, height, g, planes);
}

void colorize_value_sse4(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold) {
    alignas(16) uint8_t planes[768];
    split_palette(palette, planes);
    const PaletteTables pt(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = value_sse4(y, uv, pixels, g, v, pt, lo, hi, threshold);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
