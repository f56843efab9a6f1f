// AVX2 forms of the picture without alarm, byte for byte equal to the
// plain forms in colorize_frame.cpp (even widths). Palette entries are not
// gathered: each pixel's Y, U and V come from the split palette's three
// 256-byte tables by vpshufb (avx2::lookup_bytes), 32 pixels a step, and
// the U and V of a pair are summed by vpmaddubsw.
//  - fast chroma: each pair's chroma its own mean;
//  - normal chroma: the U/V pair sums of three consecutive rows kept as
//    16-bit lanes in a ring on the stack (column blocks bound its size),
//    the six-sample means formed from three of them (t / 6 as a
//    multiply-high);
//  - value source: 32 values a step, their palette indices packed to bytes
//    and looked up in the same tables.
// Leftover pixels go to the plain row forms.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "simd/avx2_pixels.h"

#if TESSIVAR_HAVE_AVX2_PATHS

namespace tessivar {
namespace {

using namespace avx2;

constexpr uint32_t kPairs = 512;  // pairs per column block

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

TESSIVAR_TARGET_AVX2 size_t fast_chroma_span_avx2(uint8_t* y, uint8_t* uv, size_t pixels,
                                                  const uint8_t* g, const PaletteTables& pt) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const __m256i gi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
        __m256i c[3];
        lookup_bytes<3>(pt.t, gi, g[k], c);
        store32(y + k, c[0]);
        store32(uv + k, pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])));
    }
    return k;
}

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
TESSIVAR_TARGET_AVX2 void row_sums_avx2(const uint8_t* g, uint32_t n, const PaletteTables& pt,
                                        const uint8_t* planes, uint8_t* y, uint16_t* s) {
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i gi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
        __m256i c[3];
        lookup_bytes<3>(pt.t, gi, g[k], c);
        store32(y + k, c[0]);
        store_pair_sums(pair_sums16(c[1]), pair_sums16(c[2]), s + k);
    }
    split_row_sums(planes, g, k, n, y, s);
}

// Chroma bytes from one (edge rows: / 2) or three (inner rows: / 6) rows of
// pair sums. t / 6 = (t * 10923) >> 16 for every t up to 1530.
template <bool Six>
TESSIVAR_TARGET_AVX2 void chroma_row_avx2(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                          uint32_t n, uint8_t* uv) {
    uint32_t k = 0;
    const __m256i magic = _mm256_set1_epi16(10923);
    for (; k + 32 <= n; k += 32) {
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k + 16));
        if (Six) {
            lo = _mm256_add_epi16(lo, _mm256_add_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k))));
            hi = _mm256_add_epi16(hi, _mm256_add_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k + 16)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k + 16))));
            lo = _mm256_mulhi_epu16(lo, magic);
            hi = _mm256_mulhi_epu16(hi, magic);
        } else {
            lo = _mm256_srli_epi16(lo, 1);
            hi = _mm256_srli_epi16(hi, 1);
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + k), packed);
    }
    for (; k < n; ++k) {
        uv[k] = static_cast<uint8_t>(Six ? (a[k] + b[k] + c[k]) / 6 : b[k] / 2);
    }
}

TESSIVAR_TARGET_AVX2 void normal_chroma_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                             uint32_t height, const uint8_t* g,
                                             const uint8_t* planes) {
    const PaletteTables pt(planes);
    constexpr uint32_t kCols = 2 * kPairs;
    uint16_t ring[3][kCols];
    for (uint32_t x0 = 0; x0 < width; x0 += kCols) {
        const uint32_t n = width - x0 < kCols ? width - x0 : kCols;
        row_sums_avx2(g + x0, n, pt, planes, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                row_sums_avx2(g + row + width, n, pt, planes, y_plane + row + width,
                              ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                chroma_row_avx2<false>(nullptr, ring[r % 3], nullptr, n, uv_plane + row);
            } else {
                chroma_row_avx2<true>(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                                      uv_plane + row);
            }
        }
    }
}

// Value source, eight values (four pairs) of one vector: the pair mean from
// the values as read (truncated toward zero, without 32-bit overflow), the
// clamped values written back; returns the palette index clamp(v) - lo, held
// to 255 (the unsigned packs that follow hold negatives to 0), and sets *gray where the pair's mean
// lies below the threshold.
TESSIVAR_TARGET_AVX2 inline __m256i value_index8(int32_t* at, __m256i vlo, __m256i vhi,
                                                 __m256i vt, __m256i* gray) {
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i a = _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 0, 0));  // first of pair
    const __m256i b = _mm256_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 1, 1));  // second
    // floor((a + b) / 2), then toward zero: +1 for a negative odd sum.
    __m256i m = _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 1), _mm256_srai_epi32(b, 1)),
                                 _mm256_and_si256(_mm256_and_si256(a, b), one));
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), one);
    m = _mm256_add_epi32(m, _mm256_and_si256(odd, _mm256_srli_epi32(_mm256_cmpgt_epi32(zero, m), 31)));
    *gray = _mm256_cmpgt_epi32(vt, m);  // mean < threshold
    // Clamp: below lo becomes lo, then above hi becomes hi.
    const __m256i c = _mm256_min_epi32(_mm256_max_epi32(x, vlo), vhi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), c);
    return _mm256_min_epi32(_mm256_sub_epi32(c, vlo), _mm256_set1_epi32(255));
}

// Four vectors of eight 32-bit lanes to 32 bytes in order, saturated to
// 0 .. 255 (or -1 .. 0 for masks with Signed).
template <bool Signed>
TESSIVAR_TARGET_AVX2 inline __m256i pack32(const __m256i* v) {
    // The in-lane packs leave dword (lane l, source q) at 4 l + q.
    const __m256i ab = Signed ? _mm256_packs_epi32(v[0], v[1]) : _mm256_packus_epi32(v[0], v[1]);
    const __m256i cd = Signed ? _mm256_packs_epi32(v[2], v[3]) : _mm256_packus_epi32(v[2], v[3]);
    const __m256i b = Signed ? _mm256_packs_epi16(ab, cd) : _mm256_packus_epi16(ab, cd);
    return _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Value source, 32 values a step: the colour of the clamped values from the
// palette's byte tables, or the gray frame with neutral chroma for pairs
// whose mean lies below the threshold. Returns the pixels done.
TESSIVAR_TARGET_AVX2 size_t value_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                       int32_t* v, const PaletteTables& pt, int32_t lo, int32_t hi,
                                       int32_t threshold) {
    const __m256i vlo = _mm256_set1_epi32(lo), vhi = _mm256_set1_epi32(hi);
    const __m256i vt = _mm256_set1_epi32(threshold);
    const __m256i gray_chroma = _mm256_set1_epi8(static_cast<char>(128));
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        __m256i idx[4], gray[4];
        for (int q = 0; q < 4; ++q) idx[q] = value_index8(v + k + 8 * q, vlo, vhi, vt, &gray[q]);
        const __m256i bi = pack32<false>(idx);
        const __m256i mask = pack32<true>(gray);
        __m256i c[3];
        lookup_bytes<3>(pt.t, bi, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bi))), c);
        const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
        store32(y + k, _mm256_blendv_epi8(c[0], gy, mask));
        store32(uv + k, _mm256_blendv_epi8(pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])),
                                           gray_chroma, mask));
    }
    return k;
}
}  // namespace

void colorize_gray_fast_chroma_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette) {
    // The byte tables on the stack: this mode has no work plane for them.
    alignas(32) uint8_t planes[768];
    split_palette(palette, planes);
    const PaletteTables pt(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = fast_chroma_span_avx2(y_plane, uv_plane, pixels, g, pt);
    colorize_gray_fast_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
                                      y_plane + k, uv_plane + k);
}

void colorize_gray_normal_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    split_palette(palette, planes);
    if (height == 0) return;
    normal_chroma_avx2(y_plane, uv_plane, width, height, g, planes);
}

void colorize_value_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold) {
    alignas(32) uint8_t planes[768];
    split_palette(palette, planes);
    const PaletteTables pt(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = value_avx2(y, uv, pixels, g, v, pt, lo, hi, threshold);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
