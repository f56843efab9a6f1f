// Fast forms of the gray-source picture without alarm, byte for byte equal
// to the plain forms in colorize_frame.cpp (even widths; odd widths stay on
// the plain forms).
//
// One 64-bit table entry per gray level carries U (bits 0..15), V (16..31)
// and Y (32..39), so one lookup per pixel yields all three and the U and V
// sums of a pair are one 32-bit addition (no carry: each sum stays below
// 2^16). The normal chroma path keeps the pair sums of three consecutive
// rows in a small ring on the stack (column blocks bound its size), so each
// pixel is looked up once instead of up to four times; the six-sample means
// are then formed from three pair sums.
#include <cstdint>
#include <cstring>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "simd/dispatch.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace tessivar {
namespace {

constexpr uint32_t kPairs = 512;  // pairs per column block

// Table lookups run fastest as plain scalar loads; auto-vectorised forms
// emulate gathers through vector registers and run slower.
#if defined(__clang__)
#define TESSIVAR_SCALAR_LOOKUPS
#define TESSIVAR_NO_VECTORIZE _Pragma("clang loop vectorize(disable) interleave(disable)")
#elif defined(__GNUC__)
#define TESSIVAR_SCALAR_LOOKUPS __attribute__((optimize("no-tree-vectorize")))
#define TESSIVAR_NO_VECTORIZE
#else
#define TESSIVAR_SCALAR_LOOKUPS
#define TESSIVAR_NO_VECTORIZE
#endif

void build_table(const uint32_t* palette, uint64_t* t) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = palette[i];
        t[i] = uint64_t{entry_u(e)} | uint64_t{entry_v(e)} << 16 | uint64_t{entry_y(e)} << 32;
    }
}

// Y bytes of `pairs` pairs and their U/V pair sums.
TESSIVAR_SCALAR_LOOKUPS inline void pair_sums(const uint8_t* __restrict g, const uint64_t* __restrict t, uint32_t pairs,
                      uint8_t* __restrict y, uint32_t* __restrict s) {
    TESSIVAR_NO_VECTORIZE
    for (uint32_t k = 0; k < pairs; ++k) {
        const uint64_t e0 = t[g[2 * k]];
        const uint64_t e1 = t[g[2 * k + 1]];
        y[2 * k] = static_cast<uint8_t>(e0 >> 32);
        y[2 * k + 1] = static_cast<uint8_t>(e1 >> 32);
        s[k] = static_cast<uint32_t>(e0 + e1);
    }
}

inline void chroma_of_two(const uint32_t* __restrict s, uint32_t pairs, uint8_t* __restrict uv) {
    for (uint32_t k = 0; k < pairs; ++k) {
        uv[2 * k] = static_cast<uint8_t>((s[k] & 0xFFFF) / 2);
        uv[2 * k + 1] = static_cast<uint8_t>((s[k] >> 16) / 2);
    }
}

inline void chroma_of_six(const uint32_t* __restrict a, const uint32_t* __restrict b,
                          const uint32_t* __restrict c, uint32_t pairs, uint8_t* __restrict uv) {
    for (uint32_t k = 0; k < pairs; ++k) {
        const uint32_t t = a[k] + b[k] + c[k];
        uv[2 * k] = static_cast<uint8_t>((t & 0xFFFF) / 6);
        uv[2 * k + 1] = static_cast<uint8_t>((t >> 16) / 6);
    }
}

#if TESSIVAR_HAVE_AVX2_PATHS
// Eight palette entries of eight pixels (four pairs), gathered by gray level.
TESSIVAR_TARGET_AVX2 inline __m256i gather8(const uint32_t* palette, const uint8_t* g) {
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g)));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(palette), idx, 4);
}

// The low dword of each 128-bit lane, both lanes side by side (8 bytes).
TESSIVAR_TARGET_AVX2 inline __m128i low_dwords(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4)));
}

// Luma bytes of eight entries: byte 2 of each entry (bits 23..16), or byte
// 0 (bits 7..0) with LowLuma.
template <bool LowLuma>
TESSIVAR_TARGET_AVX2 inline __m128i luma8(__m256i e) {
    const __m256i m = LowLuma ? _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                              : _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return low_dwords(_mm256_shuffle_epi8(e, m));
}

// U and V of the first and of the second pixel of each pair, in chroma byte
// order (U, V of pair 0, U, V of pair 1, ...): 8 bytes each.
TESSIVAR_TARGET_AVX2 inline void chroma8(__m256i e, __m128i* first, __m128i* second) {
    const __m256i ma = _mm256_setr_epi8(3, 1, 11, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        3, 1, 11, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i mb = _mm256_setr_epi8(7, 5, 15, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        7, 5, 15, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    *first = low_dwords(_mm256_shuffle_epi8(e, ma));
    *second = low_dwords(_mm256_shuffle_epi8(e, mb));
}

// (a + b) >> 1 per byte, truncated, without widening.
TESSIVAR_TARGET_AVX2 inline __m128i half_sum8(__m128i a, __m128i b) {
    const __m128i x = _mm_srli_epi16(_mm_xor_si128(a, b), 1);
    return _mm_add_epi8(_mm_and_si128(a, b), _mm_and_si128(x, _mm_set1_epi8(0x7F)));
}

template <bool LowLuma>
TESSIVAR_TARGET_AVX2 inline void pair_average8(__m256i e, uint8_t* y, uint8_t* uv) {
    __m128i a, b;
    chroma8(e, &a, &b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y), luma8<LowLuma>(e));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(uv), half_sum8(a, b));
}

// 32 pixels from their four gathered entry vectors: the 32 luma bytes in
// order, and the 32 pair sums (one 16-bit U or V sum per chroma byte) in
// two vectors of 16.
template <bool LowLuma>
TESSIVAR_TARGET_AVX2 inline void decode32(const __m256i e[4], __m256i* y32, __m256i* s_lo,
                                          __m256i* s_hi) {
    const __m256i ym = LowLuma
        ? _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
        : _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i t01 = _mm256_unpacklo_epi32(_mm256_shuffle_epi8(e[0], ym), _mm256_shuffle_epi8(e[1], ym));
    const __m256i t23 = _mm256_unpacklo_epi32(_mm256_shuffle_epi8(e[2], ym), _mm256_shuffle_epi8(e[3], ym));
    *y32 = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(t01, t23),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    // Per lane: U0 U1 V0 V1 U2 U3 V2 V3 as 16-bit, summed in pairs by pmaddwd.
    const __m256i um = _mm256_setr_epi8(3, -1, 7, -1, 1, -1, 5, -1, 11, -1, 15, -1, 9, -1, 13, -1,
                                        3, -1, 7, -1, 1, -1, 5, -1, 11, -1, 15, -1, 9, -1, 13, -1);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i m[4];
    for (int k = 0; k < 4; ++k) m[k] = _mm256_madd_epi16(_mm256_shuffle_epi8(e[k], um), ones);
    *s_lo = _mm256_permute4x64_epi64(_mm256_packus_epi32(m[0], m[1]), 0xD8);
    *s_hi = _mm256_permute4x64_epi64(_mm256_packus_epi32(m[2], m[3]), 0xD8);
}

// Chroma bytes (sum / 2, truncated) of 32 pair sums.
TESSIVAR_TARGET_AVX2 inline __m256i halve32(__m256i s_lo, __m256i s_hi) {
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_srli_epi16(s_lo, 1), _mm256_srli_epi16(s_hi, 1)), 0xD8);
}

TESSIVAR_TARGET_AVX2 inline void store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

TESSIVAR_TARGET_AVX2 void fast_chroma_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                           const uint32_t* palette) {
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
    for (; k < pixels; k += 2) {
        const uint32_t e1 = palette[g[k]], e2 = palette[g[k + 1]];
        y[k] = entry_y(e1);
        y[k + 1] = entry_y(e2);
        uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
        uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
    }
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

// Entries of 8 alarm-picture pixels: gray level + 256 x the palette chosen
// by the first label of each pair (1: alarm palette 0, 2: alarm palette 1).
TESSIVAR_TARGET_AVX2 inline __m256i alarm_entries8(const uint32_t* combined, const uint8_t* g,
                                                   const uint8_t* labels, size_t at) {
    __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(labels + at)));
    f = _mm256_shuffle_epi32(f, _MM_SHUFFLE(2, 2, 0, 0));  // first label of each pair
    const __m256i sel = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(1)), _mm256_set1_epi32(256)),
        _mm256_and_si256(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(2)), _mm256_set1_epi32(512)));
    const __m256i idx = _mm256_add_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + at))), sel);
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(combined), idx, 4);
}

// Alarm style 0: colour palette, alarm palette 0 (label 1) or 1 (label 2),
// chosen by the first label of each pair, through one 768-entry table.
TESSIVAR_TARGET_AVX2 void alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels,
                                            const uint8_t* g, const uint8_t* labels,
                                            const uint32_t* combined) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const __m256i e[4] = {alarm_entries8(combined, g, labels, k), alarm_entries8(combined, g, labels, k + 8),
                              alarm_entries8(combined, g, labels, k + 16), alarm_entries8(combined, g, labels, k + 24)};
        __m256i y32, s_lo, s_hi;
        decode32<true>(e, &y32, &s_lo, &s_hi);
        store32(y + k, y32);
        store32(uv + k, halve32(s_lo, s_hi));
    }
    for (; k + 8 <= pixels; k += 8) pair_average8<true>(alarm_entries8(combined, g, labels, k), y + k, uv + k);
    for (; k < pixels; k += 2) {
        const uint32_t f = labels[k];
        const uint32_t base = f == 1 ? 256 : (f == 2 ? 512 : 0);
        const uint32_t e1 = combined[base + g[k]], e2 = combined[base + g[k + 1]];
        y[k] = entry_y_low(e1);
        y[k + 1] = entry_y_low(e2);
        uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
        uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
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
#endif

}  // namespace

void colorize_gray_normal_fast(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    // The split tables stay part of the result, as in the plain form.
    for (int i = 0; i < 256; ++i) {
        planes[i] = entry_y(palette[i]);
        planes[256 + i] = entry_u(palette[i]);
        planes[512 + i] = entry_v(palette[i]);
    }
    // No rows, no picture: the row-pair ring below would start on row 0.
    if (height == 0) return;
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return normal_chroma_avx2(y_plane, uv_plane, width, height, g, palette);
#endif
    uint64_t t[256];
    build_table(palette, t);

    const uint32_t all_pairs = width / 2;
    uint32_t ring[3][kPairs];
    for (uint32_t p0 = 0; p0 < all_pairs; p0 += kPairs) {
        const uint32_t n = all_pairs - p0 < kPairs ? all_pairs - p0 : kPairs;
        const uint32_t x0 = 2 * p0;
        pair_sums(g + x0, t, n, y_plane + x0, ring[0]);
        for (uint32_t r = 0; r < height; ++r) {
            const size_t row = size_t(r) * width + x0;
            if (r + 1 < height) {
                pair_sums(g + row + width, t, n, y_plane + row + width, ring[(r + 1) % 3]);
            }
            if (r == 0 || r + 1 == height) {
                chroma_of_two(ring[r % 3], n, uv_plane + row);
            } else {
                chroma_of_six(ring[(r + 2) % 3], ring[r % 3], ring[(r + 1) % 3], n,
                              uv_plane + row);
            }
        }
    }
}

TESSIVAR_SCALAR_LOOKUPS void colorize_gray_fast_chroma_fast(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) return fast_chroma_avx2(y_plane, uv_plane, size_t(width) * height, g, palette);
#endif
    uint64_t t[256];
    build_table(palette, t);
    const size_t pairs = size_t(width / 2) * height;
    uint8_t* __restrict y = y_plane;
    uint8_t* __restrict uv = uv_plane;
    TESSIVAR_NO_VECTORIZE
    for (size_t k = 0; k < pairs; ++k) {
        const uint64_t e0 = t[g[2 * k]];
        const uint64_t e1 = t[g[2 * k + 1]];
        y[2 * k] = static_cast<uint8_t>(e0 >> 32);
        y[2 * k + 1] = static_cast<uint8_t>(e1 >> 32);
        const uint32_t s = static_cast<uint32_t>(e0 + e1);
        uv[2 * k] = static_cast<uint8_t>((s & 0xFFFF) >> 1);
        uv[2 * k + 1] = static_cast<uint8_t>((s >> 16) >> 1);
    }
}

}  // namespace tessivar

namespace tessivar {

bool colorize_alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm) {
#if TESSIVAR_HAVE_AVX2_PATHS
    if (!cpu_has_avx2()) return false;
    uint32_t combined[768];
    // Alarm palette 1 is read only when some pixel carries label 2: a host
    // with one alarm region provides one alarm palette.
    const bool second = std::memchr(labels, 2, pixels) != nullptr;
    for (int i = 0; i < 256; ++i) {
        combined[i] = color[i];
        combined[256 + i] = alarm[i];
        combined[512 + i] = second ? alarm[256 + i] : 0;
    }
    alarm_style0_avx2(y, uv, pixels, g, labels, combined);
    return true;
#else
    (void)y, (void)uv, (void)pixels, (void)g, (void)labels, (void)color, (void)alarm;
    return false;
#endif
}

}  // namespace tessivar

namespace tessivar {

void colorize_value_fast(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold) {
    const size_t pixels = size_t(width) * height;
    size_t k = 0;
#if TESSIVAR_HAVE_AVX2_PATHS
    if (cpu_has_avx2()) k = value_avx2(y, uv, pixels, g, v, palette, lo, hi, threshold);
#endif
    for (; k + 1 < pixels; k += 2) {
        const int64_t mean = (int64_t{v[k]} + v[k + 1]) / 2;
        int32_t a = v[k] < lo ? lo : v[k];
        a = a > hi ? hi : a;
        int32_t b = v[k + 1] < lo ? lo : v[k + 1];
        b = b > hi ? hi : b;
        v[k] = a;
        v[k + 1] = b;
        if (mean < threshold) {
            y[k] = g[k];
            y[k + 1] = g[k + 1];
            uv[k] = 128;
            uv[k + 1] = 128;
        } else {
            int64_t i1 = int64_t{a} - lo, i2 = int64_t{b} - lo;
            i1 = i1 < 0 ? 0 : (i1 > 255 ? 255 : i1);
            i2 = i2 < 0 ? 0 : (i2 > 255 ? 255 : i2);
            const uint32_t e1 = palette[i1], e2 = palette[i2];
            y[k] = entry_y(e1);
            y[k + 1] = entry_y(e2);
            uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
            uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
        }
    }
}

}  // namespace tessivar
