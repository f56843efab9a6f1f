// AVX-512 (VBMI) forms of the gray picture, byte for byte equal to
// colorize_gray_normal_ref and colorize_gray_pair_chroma_ref (even widths). Instead of gathering
// palette entries, each pixel's Y, U and V come from the split palette's
// 256-byte tables by byte permutes: vpermi2b looks up 128 entries, two of
// them and a blend on bit 7 of the gray level the whole table, 64 pixels
// per step. Pair sums (vpmaddubsw with ones) are interleaved into chroma
// byte order by vpermt2w; the three-row ring and the six-sample means
// follow the AVX2 form (t / 6 = (t * 10923) >> 16 for t <= 1530). The value
// source looks its palette indices up in the same tables.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/avx512_pixels.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

constexpr uint32_t kPairs = 512;  // pairs per column block

using avx512::load_table;
using avx512::lookup256;
using avx512::Table256;

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
TESSIVAR_TARGET_AVX512 void row_sums_avx512(const uint8_t* g, uint32_t n, const Table256& yt,
                                            const Table256& ut, const Table256& vt,
                                            const uint8_t* planes, uint8_t* y, uint16_t* s) {
    const __m512i ones = _mm512_set1_epi8(1);
    // s[2p] = U sum of pair p, s[2p + 1] = V sum: words of U (0..31) and V (32..63).
    __m512i ilo, ihi;
    avx512::uv_word_order(&ilo, &ihi);
    uint32_t k = 0;
    for (; k + 64 <= n; k += 64) {
        const __m512i gi = _mm512_loadu_si512(g + k);
        _mm512_storeu_si512(y + k, lookup256(gi, yt));
        const __m512i us = _mm512_maddubs_epi16(lookup256(gi, ut), ones);
        const __m512i vs = _mm512_maddubs_epi16(lookup256(gi, vt), ones);
        _mm512_storeu_si512(s + k, _mm512_permutex2var_epi16(us, ilo, vs));
        _mm512_storeu_si512(s + k + 32, _mm512_permutex2var_epi16(us, ihi, vs));
    }
    split_row_sums(planes, g, k, n, y, s);
}

// Chroma bytes from one (edge rows: / 2) or three (inner rows: / 6) rows of
// pair sums.
template <bool Six>
TESSIVAR_TARGET_AVX512 void chroma_row_avx512(const uint16_t* a, const uint16_t* b,
                                              const uint16_t* c, uint32_t n, uint8_t* uv) {
    const __m512i magic = _mm512_set1_epi16(10923);
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m512i t = _mm512_loadu_si512(b + k);
        if (Six) {
            t = _mm512_add_epi16(t, _mm512_add_epi16(_mm512_loadu_si512(a + k),
                                                     _mm512_loadu_si512(c + k)));
            t = _mm512_mulhi_epu16(t, magic);
        } else {
            t = _mm512_srli_epi16(t, 1);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + k), _mm512_cvtepi16_epi8(t));
    }
    for (; k < n; ++k) {
        uv[k] = static_cast<uint8_t>(Six ? (a[k] + b[k] + c[k]) / 6 : b[k] / 2);
    }
}

TESSIVAR_TARGET_AVX512 void normal_chroma_avx512(uint8_t* y_plane, uint8_t* uv_plane,
                                                 uint32_t width, uint32_t height,
                                                 const uint8_t* g, const uint8_t* planes) {
    const Table256 yt = load_table(planes), ut = load_table(planes + 256),
                   vt = load_table(planes + 512);
    constexpr uint32_t kCols = 2 * kPairs;
    uint16_t ring[3][kCols];
    for (uint32_t x0 = 0; x0 < width; x0 += kCols) {
        const uint32_t n = width - x0 < kCols ? width - x0 : kCols;
        row_sums_avx512(g + x0, n, yt, ut, vt, planes, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                row_sums_avx512(g + row + width, n, yt, ut, vt, planes, y_plane + row + width,
                                ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                chroma_row_avx512<false>(nullptr, ring[r % 3], nullptr, n, uv_plane + row);
            } else {
                chroma_row_avx512<true>(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                                        uv_plane + row);
            }
        }
    }
}

// Fast chroma: each pair's chroma is its own mean, (sum) / 2 truncated.
// Returns the pixels done; the plain row form takes the rest.
TESSIVAR_TARGET_AVX512 size_t pair_chroma_span_avx512(uint8_t* y, uint8_t* uv,
                                                      size_t pixels, const uint8_t* g,
                                                      const uint8_t* planes) {
    const Table256 yt = load_table(planes), ut = load_table(planes + 256),
                   vt = load_table(planes + 512);
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i ilo, ihi;
    avx512::uv_word_order(&ilo, &ihi);
    size_t k = 0;
    for (; k + 64 <= pixels; k += 64) {
        const __m512i gi = _mm512_loadu_si512(g + k);
        _mm512_storeu_si512(y + k, lookup256(gi, yt));
        const __m512i us = _mm512_maddubs_epi16(lookup256(gi, ut), ones);
        const __m512i vs = _mm512_maddubs_epi16(lookup256(gi, vt), ones);
        const __m512i lo = _mm512_srli_epi16(_mm512_permutex2var_epi16(us, ilo, vs), 1);
        const __m512i hi = _mm512_srli_epi16(_mm512_permutex2var_epi16(us, ihi, vs), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + k), _mm512_cvtepi16_epi8(lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + k + 32), _mm512_cvtepi16_epi8(hi));
    }
    return k;
}

// Value source, 64 values (32 pairs) a step, 16 per 32-bit vector: the pair
// mean from the values as read (truncated toward zero without 32-bit
// overflow, as the AVX2 form), the clamped values written back, and the
// palette index clamp(v) - lo, held to 0 .. 255, packed to bytes so that Y,
// U and V come from the split palette's byte tables. Pairs whose mean lies
// below the threshold take the gray level and neutral chroma.
TESSIVAR_TARGET_AVX512 size_t value_avx512(uint8_t* y, uint8_t* uv, size_t pixels,
                                           const uint8_t* g, int32_t* v, const uint8_t* planes,
                                           int32_t lo, int32_t hi, int32_t threshold) {
    const Table256 yt = load_table(planes), ut = load_table(planes + 256),
                   vt = load_table(planes + 512);
    const __m512i vlo = _mm512_set1_epi32(lo), vhi = _mm512_set1_epi32(hi);
    const __m512i vthr = _mm512_set1_epi32(threshold);
    const __m512i one = _mm512_set1_epi32(1), zero = _mm512_setzero_si512();
    const __m512i top = _mm512_set1_epi32(255);
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i gray_chroma = _mm512_set1_epi8(static_cast<char>(128));
    __m512i ilo, ihi;
    avx512::uv_word_order(&ilo, &ihi);
    // Two 32-to-16 and 16-to-8 packs leave dword (lane l, source s) at l * 4
    // + s; this puts source s, lane l back at s * 4 + l.
    alignas(64) int32_t unpack[16];
    for (int j = 0; j < 16; ++j) unpack[j] = (j % 4) * 4 + j / 4;
    const __m512i fix = _mm512_load_si512(unpack);
    size_t k = 0;
    for (; k + 64 <= pixels; k += 64) {
        __m512i idx[4];
        __mmask16 gray[4];
        for (int q = 0; q < 4; ++q) {
            int32_t* const at = v + k + 16 * q;
            const __m512i x = _mm512_loadu_si512(at);
            const __m512i a = _mm512_shuffle_epi32(x, _MM_PERM_CCAA);  // first of pair
            const __m512i b = _mm512_shuffle_epi32(x, _MM_PERM_DDBB);  // second
            // floor((a + b) / 2), then toward zero: +1 for a negative odd sum.
            __m512i m = _mm512_add_epi32(
                _mm512_add_epi32(_mm512_srai_epi32(a, 1), _mm512_srai_epi32(b, 1)),
                _mm512_and_si512(_mm512_and_si512(a, b), one));
            const __m512i odd = _mm512_and_si512(_mm512_xor_si512(a, b), one);
            m = _mm512_mask_add_epi32(m, _mm512_cmplt_epi32_mask(m, zero), m, odd);
            gray[q] = _mm512_cmplt_epi32_mask(m, vthr);
            // Clamp: below lo becomes lo, then above hi becomes hi.
            const __m512i c = _mm512_min_epi32(_mm512_max_epi32(x, vlo), vhi);
            _mm512_storeu_si512(at, c);
            // Held to 255 here; the unsigned pack below holds negatives to 0.
            idx[q] = _mm512_min_epi32(_mm512_sub_epi32(c, vlo), top);
        }
        const __m512i w01 = _mm512_packus_epi32(idx[0], idx[1]);
        const __m512i w23 = _mm512_packus_epi32(idx[2], idx[3]);
        const __m512i bi = _mm512_permutexvar_epi32(fix, _mm512_packus_epi16(w01, w23));
        const __mmask64 shown_gray = static_cast<__mmask64>(gray[0]) |
                                     static_cast<__mmask64>(gray[1]) << 16 |
                                     static_cast<__mmask64>(gray[2]) << 32 |
                                     static_cast<__mmask64>(gray[3]) << 48;
        const __m512i col_y = lookup256(bi, yt);
        const __m512i us = _mm512_maddubs_epi16(lookup256(bi, ut), ones);
        const __m512i vs = _mm512_maddubs_epi16(lookup256(bi, vt), ones);
        const __m512i clo = _mm512_srli_epi16(_mm512_permutex2var_epi16(us, ilo, vs), 1);
        const __m512i chi = _mm512_srli_epi16(_mm512_permutex2var_epi16(us, ihi, vs), 1);
        const __m512i col_uv = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi16_epi8(clo)), _mm512_cvtepi16_epi8(chi), 1);
        _mm512_storeu_si512(y + k, _mm512_mask_blend_epi8(shown_gray, col_y,
                                                          _mm512_loadu_si512(g + k)));
        _mm512_storeu_si512(uv + k, _mm512_mask_blend_epi8(shown_gray, col_uv, gray_chroma));
    }
    return k;
}

}  // namespace

void colorize_value_avx512(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                           const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                           int32_t hi, int32_t threshold) {
    alignas(64) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = value_avx512(y, uv, pixels, g, v, planes, lo, hi, threshold);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

void colorize_gray_pair_chroma_avx512(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                      uint32_t height, const uint8_t* g,
                                      const uint32_t* palette) {
    // The byte tables on the stack: this mode has no work plane for them.
    alignas(64) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = pair_chroma_span_avx512(y_plane, uv_plane, pixels, g, planes);
    colorize_gray_pair_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
                                      y_plane + k, uv_plane + k);
}

void colorize_gray_normal_avx512(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                 uint32_t height, const uint8_t* g, const uint32_t* palette,
                                 uint8_t* planes) {
    split_palette(palette, planes);
    if (height == 0) return;
    normal_chroma_avx512(y_plane, uv_plane, width, height, g, planes);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
