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
#include <cstring>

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

TESSIVAR_TARGET_AVX2 size_t pair_chroma_span_avx2(uint8_t* y, uint8_t* uv, size_t pixels,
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

// Value source: eight values as read, clamped (below lo becomes lo, then
// above hi becomes hi) and written back; returns the clamped values.
TESSIVAR_TARGET_AVX2 inline __m256i clamp_values8(int32_t* at, __m256i x, __m256i vlo,
                                                  __m256i vhi) {
    const __m256i c = _mm256_min_epi32(_mm256_max_epi32(x, vlo), vhi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), c);
    return c;
}

// The gray masks of 32 values as read (x[0..3], 16 pairs): per pixel 0xFF
// where its pair's mean, truncated toward zero, lies below the threshold t.
// trunc((a + b) / 2) < t is floor((a + b) / 2) < t for t >= 1 and
// ceil((a + b) / 2) < t for t <= 0 (CeilMean); both means are formed
// without 32-bit overflow, as (a & b) + ((a ^ b) >> 1) and
// (a | b) - ((a ^ b) >> 1), on the pairs' first and second values set side
// by side (eight pairs a vector), and each pair's 16-bit mask covers its
// two pixels.
template <bool CeilMean>
TESSIVAR_TARGET_AVX2 inline __m256i gray_masks32(const __m256i* x, __m256i vt) {
    __m256i m[2];
    for (int h = 0; h < 2; ++h) {
        const __m256 x0 = _mm256_castsi256_ps(x[2 * h]), x1 = _mm256_castsi256_ps(x[2 * h + 1]);
        // Per 128-bit lane: pairs 0, 1 of x0's lane, then pairs 0, 1 of x1's.
        const __m256i a = _mm256_castps_si256(_mm256_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i b = _mm256_castps_si256(_mm256_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i half = _mm256_srai_epi32(_mm256_xor_si256(a, b), 1);
        const __m256i mean = CeilMean ? _mm256_sub_epi32(_mm256_or_si256(a, b), half)
                                      : _mm256_add_epi32(_mm256_and_si256(a, b), half);
        m[h] = _mm256_cmpgt_epi32(vt, mean);
    }
    // 16-bit masks, lane 0: pairs 0, 1 of x[0], x[1], x[2], x[3]; lane 1:
    // pairs 2, 3 of each. Dwords (two pairs each) into pixel order.
    return _mm256_permutevar8x32_epi32(_mm256_packs_epi32(m[0], m[1]),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Four vectors of eight 32-bit palette indices to 32 bytes in order, each
// held to 0 .. 255.
TESSIVAR_TARGET_AVX2 inline __m256i pack_indices32(const __m256i* v) {
    // The in-lane packs leave dword (lane l, source q) at 4 l + q.
    const __m256i cap = _mm256_set1_epi16(255);
    const __m256i ab = _mm256_min_epu16(_mm256_packus_epi32(v[0], v[1]), cap);
    const __m256i cd = _mm256_min_epu16(_mm256_packus_epi32(v[2], v[3]), cap);
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// A pair's colour from two scalar loads: one 64-bit word per palette index
// and place in the pair, four 16-bit fields (Y of the first pixel << 8,
// U << 7, V << 7, Y of the second << 8), so that first[a] + second[b]
// holds Y_a, (U_a + U_b) >> 1, (V_a + V_b) >> 1 and Y_b in its fields' high
// bytes (1, 3, 5, 7). The sums stay below 2^16 (510 << 7).
struct PairWords {
    alignas(64) uint64_t first[256];
    alignas(64) uint64_t second[256];

    explicit PairWords(const uint8_t* planes) {
        for (int i = 0; i < 256; ++i) {
            const uint64_t uv = uint64_t{planes[256 + i]} << 23 | uint64_t{planes[512 + i]} << 39;
            first[i] = uv | uint64_t{planes[i]} << 8;
            second[i] = uv | uint64_t{planes[i]} << 56;
        }
    }
};

// Where pair j (0 .. 15) of a step keeps its summed word: words 4i, 4i + 1
// hold pairs 2i, 2i + 1 and words 4i + 2, 4i + 3 pairs 8 + 2i, 9 + 2i, so
// that each 128-bit lane of a vector load of four words holds two pairs of
// one half of the step.
constexpr int pair_word(int j) { return (j & 7) / 2 * 4 + (j & 8) / 4 + (j & 1); }

// Y and chroma bytes of 16 pairs from their 16 summed pair words.
TESSIVAR_TARGET_AVX2 inline void pair_words_to_bytes(const uint64_t* w, __m256i* y32,
                                                     __m256i* uv32) {
    // Per lane, the Y bytes of the lane's two pairs to dword 0 (vectors 0
    // and 2) or 1 (vectors 1 and 3), their chroma bytes to dword 2 or 3.
    const __m256i even = _mm256_setr_epi8(1, 7, 9, 15, -1, -1, -1, -1, 3, 5, 11, 13, -1, -1, -1, -1,
                                          1, 7, 9, 15, -1, -1, -1, -1, 3, 5, 11, 13, -1, -1, -1, -1);
    const __m256i odd = _mm256_setr_epi8(-1, -1, -1, -1, 1, 7, 9, 15, -1, -1, -1, -1, 3, 5, 11, 13,
                                         -1, -1, -1, -1, 1, 7, 9, 15, -1, -1, -1, -1, 3, 5, 11, 13);
    __m256i q[4];
    for (int i = 0; i < 4; ++i) {
        q[i] = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(w + 4 * i)),
                                   i % 2 == 0 ? even : odd);
    }
    const __m256i a = _mm256_or_si256(q[0], q[1]), b = _mm256_or_si256(q[2], q[3]);
    *y32 = _mm256_unpacklo_epi64(a, b);
    *uv32 = _mm256_unpackhi_epi64(a, b);
}

// Steps per block of the value source: 12 to 16 ran about 4 % faster than
// 8 on Zen 3 (noise at 640x480), fewer block turns for the same work.
constexpr int kValueSteps = 12;

// The steps of a block left for the loads: where each starts, its palette
// indices and gray masks and, once the loads are done, its pair words.
struct ValueBlock {
    alignas(32) uint8_t idx[kValueSteps][32];
    alignas(32) uint8_t masks[kValueSteps][32];
    alignas(32) uint64_t words[kValueSteps][16];
    size_t at[kValueSteps];
    int left = 0;
};

// The pair words of a block's steps, two 64-bit loads per pair.
inline void load_pair_words(ValueBlock& b, const PairWords& pw) {
    for (int s = 0; s < b.left; ++s) {
        for (int i = 0; i < 4; ++i) {
            // Eight indices a load, taken apart by byte moves of the low
            // two bytes and a shift (the asm keeps q where its second byte
            // can be moved as it is, and the shifts from being merged).
            uint64_t q;
            __builtin_memcpy(&q, b.idx[s] + 8 * i, 8);
            for (int j = 0; j < 4; ++j) {
                asm("" : "+Q"(q));
                b.words[s][pair_word(4 * i + j)] = pw.first[q & 0xFF] + pw.second[(q >> 8) & 0xFF];
                q >>= 16;
            }
        }
    }
}

// The pictures of a block's steps from their pair words (with Copy, the
// steps' gray bytes also to gc).
template <bool Copy>
TESSIVAR_TARGET_AVX2 inline void finish_value_block(const ValueBlock& b, const uint8_t* g,
                                                    uint8_t* gc, uint8_t* y, uint8_t* uv) {
    const __m256i gray_chroma = _mm256_set1_epi8(static_cast<char>(128));
    for (int s = 0; s < b.left; ++s) {
        const size_t p = b.at[s];
        __m256i cy, cuv;
        pair_words_to_bytes(b.words[s], &cy, &cuv);
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.masks[s]));
        const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + p));
        if (Copy) store32(gc + p, gy);
        store32(y + p, _mm256_blendv_epi8(cy, gy, mask));
        store32(uv + p, _mm256_blendv_epi8(cuv, gray_chroma, mask));
    }
}

// Value source, 32 values a step: the colour of the clamped values, or the
// gray frame with neutral chroma for pairs whose mean lies below the
// threshold. A step whose indices lie in at most four of the sixteen table
// slices (smooth images) looks its bytes up by vpshufb at once. The others
// (noisy images, where a step spans every slice and sixteen slices of three
// tables cost more than the loads) keep their indices for two 64-bit loads
// per pair once their block of steps is done, and their pictures are formed
// from the summed words one block later, when the scalar stores of those
// words have left the store queue (a vector load over stores still in
// flight waits for them). A block whose steps all missed the byte tables
// has the next block try its first step only: a noisy image then skips the
// test, and a step that passes it brings the test back for the others.
// With Copy, every step's 32 gray bytes, loaded for the picture anyway, are
// also stored to gc. Returns the pixels done.
template <bool CeilMean, bool Copy>
TESSIVAR_TARGET_AVX2 size_t value_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                       uint8_t* gc, int32_t* v, const PaletteTables& pt, const PairWords& pw,
                                       int32_t lo, int32_t hi, int32_t threshold) {
    const __m256i vlo = _mm256_set1_epi32(lo), vhi = _mm256_set1_epi32(hi);
    const __m256i vt = _mm256_set1_epi32(threshold);
    const __m256i gray_chroma = _mm256_set1_epi8(static_cast<char>(128));
    ValueBlock blocks[2];  // this block and the one before it
    int cur = 0;
    bool probe_all = true;  // every step of this block tries the byte tables
    size_t k = 0;
    while (k + 32 <= pixels) {
        ValueBlock& b = blocks[cur];
        int steps = 0;
        int left = 0;  // b.left, in a register while the block fills
        for (; steps < kValueSteps && k + 32 <= pixels; ++steps, k += 32) {
            __m256i x[4], ix[4];
            for (int q = 0; q < 4; ++q) {
                x[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k + 8 * q));
            }
            const __m256i mask = gray_masks32<CeilMean>(x, vt);
            for (int q = 0; q < 4; ++q) {
                ix[q] = _mm256_sub_epi32(clamp_values8(v + k + 8 * q, x[q], vlo, vhi), vlo);
            }
            const __m256i bi = pack_indices32(ix);
            if (probe_all || steps == 0) {
                __m256i t[3];
                const uint32_t ref = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bi)));
                if (lookup_bytes_few<3>(pt.t, bi, ref, t)) {
                    const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
                    if (Copy) store32(gc + k, gy);
                    store32(y + k, _mm256_blendv_epi8(t[0], gy, mask));
                    store32(uv + k, _mm256_blendv_epi8(pair_chroma(pair_sums16(t[1]), pair_sums16(t[2])),
                                                       gray_chroma, mask));
                    probe_all = true;
                    continue;
                }
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.idx[left]), bi);
            _mm256_store_si256(reinterpret_cast<__m256i*>(b.masks[left]), mask);
            b.at[left++] = k;
        }
        b.left = left;
        probe_all = left < steps;
        load_pair_words(b, pw);
        cur ^= 1;
        finish_value_block<Copy>(blocks[cur], g, gc, y, uv);  // the block before this one
        blocks[cur].left = 0;
    }
    finish_value_block<Copy>(blocks[cur ^ 1], g, gc, y, uv);
    return k;
}
}  // namespace

void colorize_gray_pair_chroma_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                                    uint32_t height, const uint8_t* g, const uint32_t* palette) {
    // The byte tables on the stack: this mode has no work plane for them.
    alignas(32) uint8_t planes[768];
    split_palette(palette, planes);
    const PaletteTables pt(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k = pair_chroma_span_avx2(y_plane, uv_plane, pixels, g, pt);
    colorize_gray_pair_chroma_row_ref(g + k, static_cast<uint32_t>(pixels - k), palette,
                                      y_plane + k, uv_plane + k);
}

void colorize_gray_normal_avx2(uint8_t* y_plane, uint8_t* uv_plane, uint32_t width,
                               uint32_t height, const uint8_t* g, const uint32_t* palette,
                               uint8_t* planes) {
    split_palette(palette, planes);
    if (height == 0) return;
    normal_chroma_avx2(y_plane, uv_plane, width, height, g, planes);
}

namespace {

// Both value entry points: with a non-null gc, the gray frame is copied to
// gc on the way.
template <bool Copy>
void value_frame_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height, const uint8_t* g,
                      uint8_t* gc, int32_t* v, const uint32_t* palette, int32_t lo, int32_t hi,
                      int32_t threshold) {
    alignas(32) uint8_t planes[768];
    split_palette(palette, planes);
    const PaletteTables pt(planes);
    const PairWords pw(planes);
    const size_t pixels = size_t(width) * height;
    const size_t k =
        threshold <= 0 ? value_avx2<true, Copy>(y, uv, pixels, g, gc, v, pt, pw, lo, hi, threshold)
                       : value_avx2<false, Copy>(y, uv, pixels, g, gc, v, pt, pw, lo, hi, threshold);
    if (Copy) std::memcpy(gc + k, g + k, pixels - k);
    colorize_value_row_ref(g + k, v + k, static_cast<uint32_t>(pixels - k), palette, lo, hi,
                           threshold, y + k, uv + k);
}

}  // namespace

void colorize_value_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                         const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                         int32_t hi, int32_t threshold) {
    value_frame_avx2<false>(y, uv, width, height, g, nullptr, v, palette, lo, hi, threshold);
}

void colorize_value_copy_avx2(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                              const uint8_t* g, uint8_t* g_copy, int32_t* v,
                              const uint32_t* palette, int32_t lo, int32_t hi,
                              int32_t threshold) {
    value_frame_avx2<true>(y, uv, width, height, g, g_copy, v, palette, lo, hi, threshold);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
