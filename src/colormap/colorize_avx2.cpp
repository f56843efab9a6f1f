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

// Value source, eight values (four pairs) of one vector: sets *gray where
// the pair's mean of the values as read, truncated toward zero, lies below
// the threshold t, writes the clamped values back and returns the palette
// index clamp(v) - lo (held to 0 .. 255 by the packs that follow).
// trunc((a + b) / 2) < t is floor((a + b) / 2) < t for t >= 1 and
// floor((a + b + 1) / 2) < t for t <= 0 (NonPositive), both formed without
// 32-bit overflow as (a >> 1) + (b >> 1) + the carry of the low bits
// (a & b, or a | b with the +1).
template <bool NonPositive>
TESSIVAR_TARGET_AVX2 inline __m256i value_index8(int32_t* at, __m256i vlo, __m256i vhi,
                                                 __m256i vt, __m256i* gray) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i y = _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));  // the pair's other value
    const __m256i carry = _mm256_and_si256(NonPositive ? _mm256_or_si256(x, y) : _mm256_and_si256(x, y),
                                           _mm256_set1_epi32(1));
    const __m256i m = _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(x, 1), _mm256_srai_epi32(y, 1)),
                                       carry);
    *gray = _mm256_cmpgt_epi32(vt, m);
    // Clamp: below lo becomes lo, then above hi becomes hi.
    const __m256i c = _mm256_min_epi32(_mm256_max_epi32(x, vlo), vhi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), c);
    return _mm256_sub_epi32(c, vlo);
}

// Four vectors of eight non-negative 32-bit indices to 32 bytes in order,
// each held to 255.
TESSIVAR_TARGET_AVX2 inline __m256i pack_indices32(const __m256i* v) {
    // The in-lane packs leave dword (lane l, source q) at 4 l + q.
    const __m256i cap = _mm256_set1_epi16(255);
    const __m256i ab = _mm256_min_epu16(_mm256_packus_epi32(v[0], v[1]), cap);
    const __m256i cd = _mm256_min_epu16(_mm256_packus_epi32(v[2], v[3]), cap);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Four vectors of eight 32-bit masks (0 or -1) to 32 byte masks in order.
TESSIVAR_TARGET_AVX2 inline __m256i pack_masks32(const __m256i* v) {
    const __m256i ab = _mm256_packs_epi32(v[0], v[1]);
    const __m256i cd = _mm256_packs_epi32(v[2], v[3]);
    return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(ab, cd),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// A pair's colour from two scalar loads: one 64-bit word per palette index
// and place in the pair, four 16-bit fields (2 Y of the first pixel, U, V,
// 2 Y of the second), so that first[a] + second[b] holds 2 Y_a, U_a + U_b,
// V_a + V_b and 2 Y_b, and one shift of each field by 1 gives the pair's
// four bytes.
struct PairWords {
    alignas(64) uint64_t first[256];
    alignas(64) uint64_t second[256];

    explicit PairWords(const uint8_t* planes) {
        for (int i = 0; i < 256; ++i) {
            const uint64_t uv = uint64_t{planes[256 + i]} << 16 | uint64_t{planes[512 + i]} << 32;
            first[i] = uv | uint64_t{planes[i]} << 1;
            second[i] = uv | uint64_t{planes[i]} << 49;
        }
    }
};

// Y and chroma bytes of 16 pairs from their 16 summed pair words.
TESSIVAR_TARGET_AVX2 inline void pair_words_to_bytes(const uint64_t* w, __m256i* y32,
                                                     __m256i* uv32) {
    __m256i q[4];
    for (int i = 0; i < 4; ++i) {
        q[i] = _mm256_srli_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(w + 4 * i)), 1);
    }
    // Per 128-bit lane, the packs hold pairs (0, 1 | 4, 5) and (2, 3 | 6, 7)
    // of each half as bytes Y_a U V Y_b; the shuffle puts the Y bytes of
    // those four pairs in the low 8 bytes and the chroma bytes in the high.
    const __m256i split = _mm256_setr_epi8(0, 3, 4, 7, 8, 11, 12, 15, 1, 2, 5, 6, 9, 10, 13, 14,
                                           0, 3, 4, 7, 8, 11, 12, 15, 1, 2, 5, 6, 9, 10, 13, 14);
    const __m256i p01 = _mm256_shuffle_epi8(_mm256_packus_epi16(q[0], q[1]), split);
    const __m256i p23 = _mm256_shuffle_epi8(_mm256_packus_epi16(q[2], q[3]), split);
    // Dwords (4 pixels each) now run 0, 2, 4, 6 | 1, 3, 5, 7 across the lanes.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    *y32 = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(p01, p23), order);
    *uv32 = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(p01, p23), order);
}

// Value source, 32 values a step: the colour of the clamped values, or the
// gray frame with neutral chroma for pairs whose mean lies below the
// threshold. A step whose indices lie in at most four of the sixteen table
// slices (smooth images) looks its bytes up by vpshufb at once; the others
// (noisy images, where a step spans every slice and sixteen slices of three
// tables cost more than the loads) keep their indices for a second pass of
// two 64-bit loads per pair, made once a block of steps is done, so that
// the vector reads of the summed words find them stored. Returns the
// pixels done.
template <bool NonPositive>
TESSIVAR_TARGET_AVX2 size_t value_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                       int32_t* v, const PaletteTables& pt, const PairWords& pw,
                                       int32_t lo, int32_t hi, int32_t threshold) {
    constexpr int kSteps = 8;  // steps per block
    const __m256i vlo = _mm256_set1_epi32(lo), vhi = _mm256_set1_epi32(hi);
    const __m256i vt = _mm256_set1_epi32(threshold);
    const __m256i gray_chroma = _mm256_set1_epi8(static_cast<char>(128));
    alignas(32) uint8_t idx[kSteps][32];
    alignas(32) uint8_t masks[kSteps][32];
    alignas(32) uint64_t words[kSteps][16];
    size_t at[kSteps];
    size_t k = 0;
    while (k + 32 <= pixels) {
        int left = 0;  // steps left for the second pass
        for (int s = 0; s < kSteps && k + 32 <= pixels; ++s, k += 32) {
            __m256i ix[4], gray[4];
            for (int q = 0; q < 4; ++q) {
                ix[q] = value_index8<NonPositive>(v + k + 8 * q, vlo, vhi, vt, &gray[q]);
            }
            const __m256i bi = pack_indices32(ix);
            const __m256i mask = pack_masks32(gray);
            __m256i c[3];
            const uint32_t ref = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bi)));
            if (lookup_bytes_few<3>(pt.t, bi, ref, c)) {
                const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
                store32(y + k, _mm256_blendv_epi8(c[0], gy, mask));
                store32(uv + k, _mm256_blendv_epi8(pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])),
                                                   gray_chroma, mask));
            } else {
                _mm256_store_si256(reinterpret_cast<__m256i*>(idx[left]), bi);
                _mm256_store_si256(reinterpret_cast<__m256i*>(masks[left]), mask);
                at[left++] = k;
            }
        }
        for (int s = 0; s < left; ++s) {
            // Eight indices a load, taken apart in registers.
            for (int i = 0; i < 4; ++i) {
                uint64_t q;
                __builtin_memcpy(&q, idx[s] + 8 * i, 8);
                for (int j = 0; j < 4; ++j, q >>= 16) {
                    words[s][4 * i + j] = pw.first[q & 0xFF] + pw.second[(q >> 8) & 0xFF];
                }
            }
        }
        for (int s = 0; s < left; ++s) {
            const size_t p = at[s];
            __m256i cy, cuv;
            pair_words_to_bytes(words[s], &cy, &cuv);
            const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks[s]));
            const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + p));
            store32(y + p, _mm256_blendv_epi8(cy, gy, mask));
            store32(uv + p, _mm256_blendv_epi8(cuv, gray_chroma, mask));
        }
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
    const PairWords pw(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = threshold <= 0
                         ? value_avx2<true>(y, uv, pixels, g, v, pt, pw, lo, hi, threshold)
                         : value_avx2<false>(y, uv, pixels, g, v, pt, pw, lo, hi, threshold);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
