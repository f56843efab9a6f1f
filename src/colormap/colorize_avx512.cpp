// AVX-512 (VBMI) forms of the gray picture, byte for byte equal to
// colorize_gray_normal_ref and colorize_gray_fast_chroma_ref (even widths). Instead of gathering
// palette entries, each pixel's Y, U and V come from the split palette's
// 256-byte tables by byte permutes: vpermi2b looks up 128 entries, two of
// them and a blend on bit 7 of the gray level the whole table, 64 pixels
// per step. Pair sums (vpmaddubsw with ones) are interleaved into chroma
// byte order by vpermt2w; the three-row ring and the six-sample means
// follow the AVX2 form (t / 6 = (t * 10923) >> 16 for t <= 1530).
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // gcc 12's own AVX-512 headers
#endif

namespace tessivar {
namespace {

constexpr uint32_t kPairs = 512;  // pairs per column block

struct Table256 {
    __m512i t[4];
};

TESSIVAR_TARGET_AVX512 inline Table256 load_table(const uint8_t* p) {
    Table256 r;
    for (int i = 0; i < 4; ++i) r.t[i] = _mm512_loadu_si512(p + 64 * i);
    return r;
}

TESSIVAR_TARGET_AVX512 inline __m512i lookup256(__m512i idx, const Table256& tab) {
    const __m512i lo = _mm512_permutex2var_epi8(tab.t[0], idx, tab.t[1]);
    const __m512i hi = _mm512_permutex2var_epi8(tab.t[2], idx, tab.t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(idx), lo, hi);
}

// Y bytes of n pixels (n even) and, per chroma byte, the 16-bit sum of the
// pair's two U (or V) samples.
TESSIVAR_TARGET_AVX512 void row_sums_avx512(const uint8_t* g, uint32_t n, const Table256& yt,
                                            const Table256& ut, const Table256& vt,
                                            const uint8_t* planes, uint8_t* y, uint16_t* s) {
    const __m512i ones = _mm512_set1_epi8(1);
    // s[2p] = U sum of pair p, s[2p + 1] = V sum: words of U (0..31) and V (32..63).
    alignas(64) uint16_t order[64];
    for (int j = 0; j < 64; ++j) order[j] = static_cast<uint16_t>((j % 2 ? 32 : 0) + j / 2);
    const __m512i ilo = _mm512_load_si512(order);
    const __m512i ihi = _mm512_load_si512(order + 32);
    uint32_t k = 0;
    for (; k + 64 <= n; k += 64) {
        const __m512i gi = _mm512_loadu_si512(g + k);
        _mm512_storeu_si512(y + k, lookup256(gi, yt));
        const __m512i us = _mm512_maddubs_epi16(lookup256(gi, ut), ones);
        const __m512i vs = _mm512_maddubs_epi16(lookup256(gi, vt), ones);
        _mm512_storeu_si512(s + k, _mm512_permutex2var_epi16(us, ilo, vs));
        _mm512_storeu_si512(s + k + 32, _mm512_permutex2var_epi16(us, ihi, vs));
    }
    const uint8_t* const yb = planes;
    const uint8_t* const ub = planes + 256;
    const uint8_t* const vb = planes + 512;
    for (; k < n; k += 2) {
        const uint8_t a = g[k], b = g[k + 1];
        y[k] = yb[a];
        y[k + 1] = yb[b];
        s[k] = static_cast<uint16_t>(ub[a] + ub[b]);
        s[k + 1] = static_cast<uint16_t>(vb[a] + vb[b]);
    }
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
TESSIVAR_TARGET_AVX512 size_t fast_chroma_avx512(uint8_t* y, uint8_t* uv, size_t pixels,
                                               const uint8_t* g, const uint8_t* planes) {
    const Table256 yt = load_table(planes), ut = load_table(planes + 256),
                   vt = load_table(planes + 512);
    const __m512i ones = _mm512_set1_epi8(1);
    alignas(64) uint16_t order[64];
    for (int j = 0; j < 64; ++j) order[j] = static_cast<uint16_t>((j % 2 ? 32 : 0) + j / 2);
    const __m512i ilo = _mm512_load_si512(order);
    const __m512i ihi = _mm512_load_si512(order + 32);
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

}  // namespace

void colorize_gray_fast_chroma_avx512(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                      uint32_t height, const uint8_t* g,
                                      const uint32_t* palette) {
    // The byte tables on the stack: this mode has no work plane for them.
    alignas(64) uint8_t planes[768];
    split_palette(palette, planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = fast_chroma_avx512(y_plane, uv_plane, pixels, g, planes);
    colorize_gray_fast_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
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
