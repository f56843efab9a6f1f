// AVX2 forms of the picture without alarm, byte for byte equal to the
// plain forms in colorize_frame.cpp (even widths).
//  - fast chroma: 32 pixels per step from four palette gathers;
//  - normal chroma: the U/V pair sums of three consecutive rows kept as
//    16-bit lanes in a ring on the stack (column blocks bound its size),
//    the six-sample means formed from three of them (t / 6 as a
//    multiply-high);
//  - value source: eight values per step.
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

TESSIVAR_TARGET_AVX2 void fast_chroma_span_avx2(uint8_t* y, uint8_t* uv, size_t pixels,
                                                const uint8_t* g, const uint32_t* palette) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const __m256i e[4] = {gather8(palette, g + k), gather8(palette, g + k + 8),
                              gather8(palette, g + k + 16), gather8(palette, g + k + 24)};
        __m256i y32, s_lo, s_hi;
        decode32<false>(e, &y32, &s_lo, &s_hi);
        store32(y + k, y32);
        store32(uv + k, halve32(s_lo, s_hi));
    }
    for (; k + 8 <= pixels; k += 8) pair_average8<false>(gather8(palette, g + k), y + k, uv + k);
    colorize_gray_fast_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette, y + k,
                                      uv + k);
}

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
TESSIVAR_TARGET_AVX2 void row_sums_avx2(const uint8_t* g, uint32_t n, const uint32_t* palette,
                                        uint8_t* y, uint16_t* s) {
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i e[4] = {gather8(palette, g + k), gather8(palette, g + k + 8),
                              gather8(palette, g + k + 16), gather8(palette, g + k + 24)};
        __m256i y32, s_lo, s_hi;
        decode32<false>(e, &y32, &s_lo, &s_hi);
        store32(y + k, y32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + k), s_lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + k + 16), s_hi);
    }
    for (; k + 8 <= n; k += 8) {
        const __m256i e = gather8(palette, g + k);
        __m128i a, b;
        chroma8(e, &a, &b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + k), luma8<false>(e));
        const __m128i sum = _mm_add_epi16(_mm_cvtepu8_epi16(a), _mm_cvtepu8_epi16(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k), sum);
    }
    for (; k < n; k += 2) {
        const uint32_t e1 = palette[g[k]], e2 = palette[g[k + 1]];
        y[k] = entry_y(e1);
        y[k + 1] = entry_y(e2);
        s[k] = static_cast<uint16_t>(entry_u(e1) + entry_u(e2));
        s[k + 1] = static_cast<uint16_t>(entry_v(e1) + entry_v(e2));
    }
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
                                             const uint32_t* palette) {
    constexpr uint32_t kCols = 2 * kPairs;
    uint16_t ring[3][kCols];
    for (uint32_t x0 = 0; x0 < width; x0 += kCols) {
        const uint32_t n = width - x0 < kCols ? width - x0 : kCols;
        row_sums_avx2(g + x0, n, palette, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                row_sums_avx2(g + row + width, n, palette, y_plane + row + width, ring[(r + 1) % 3]);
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

// Value source, eight values (four pairs) per step: the pair mean from the
// values as read (truncated toward zero, without 32-bit overflow), the
// clamped values written back, the colour of the clamped values or the
// gray frame with neutral chroma for pairs whose mean lies below the
// threshold.
TESSIVAR_TARGET_AVX2 size_t value_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                       int32_t* v, const uint32_t* palette, int32_t lo, int32_t hi,
                                       int32_t threshold) {
    const __m256i vlo = _mm256_set1_epi32(lo), vhi = _mm256_set1_epi32(hi);
    const __m256i vt = _mm256_set1_epi32(threshold);
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi32(255);
    const __m256i gray_chroma = _mm256_set1_epi8(static_cast<char>(128));
    const __m256i bytes_of_lanes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t k = 0;
    for (; k + 8 <= pixels; k += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k));
        const __m256i a = _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 0, 0));  // first of pair
        const __m256i b = _mm256_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 1, 1));  // second
        // floor((a + b) / 2), then toward zero: +1 for a negative odd sum.
        __m256i m = _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 1), _mm256_srai_epi32(b, 1)),
                                     _mm256_and_si256(_mm256_and_si256(a, b), one));
        const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), one);
        m = _mm256_add_epi32(m, _mm256_and_si256(odd, _mm256_srli_epi32(_mm256_cmpgt_epi32(zero, m), 31)));
        const __m256i gray = _mm256_cmpgt_epi32(vt, m);  // mean < threshold
        // Clamp: below lo becomes lo, then above hi becomes hi.
        const __m256i c = _mm256_min_epi32(_mm256_max_epi32(x, vlo), vhi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + k), c);
        const __m256i idx = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(c, vlo), zero), top);
        const __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), idx, 4);
        __m128i ca, cb;
        chroma8(e, &ca, &cb);
        const __m128i col_y = luma8<false>(e);
        const __m128i col_uv = half_sum8(ca, cb);
        const __m128i mask = low_dwords(_mm256_shuffle_epi8(gray, bytes_of_lanes));
        const __m128i gy = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + k));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + k), _mm_blendv_epi8(col_y, gy, mask));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + k),
                         _mm_blendv_epi8(col_uv, _mm256_castsi256_si128(gray_chroma), mask));
    }
    return k;
}
}  // namespace

void colorize_gray_fast_chroma_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette) {
    fast_chroma_span_avx2(y_plane, uv_plane, size_t(width) * height, g, palette);
}

void colorize_gray_normal_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    split_palette(palette, planes);
    if (height == 0) return;
    normal_chroma_avx2(y_plane, uv_plane, width, height, g, palette);
}

void colorize_value_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold) {
    const size_t pixels = size_t(width) * height;
    const size_t k = value_avx2(y, uv, pixels, g, v, palette, lo, hi, threshold);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
