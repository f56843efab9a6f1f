// Fast form of the 5x5 range-weighted noise-reduction pass, byte for byte
// equal to nr_filter_plane_reference. Integer arithmetic only.
//
// Per output row the five window rows are copied, with their mirrored edge
// samples, into padded stack rows, so no window position needs a bounds
// test. Two ways of evaluating the window:
//  - portable: one 511-entry table gives the weight straight from v - c
//    (no absolute value, no clamp);
//  - AVX2 (chosen at run time): rows 0/1 and 2/3 of the window are
//    interleaved as 16-bit pairs (one 32-bit lane per sample holds the two
//    window samples above each other) and row 4 as horizontal pairs, so one
//    pmaddwd forms w_a * v_a + w_b * v_b for eight output samples; 13 pair
//    vectors cover the 25 taps (the last pair's second weight is masked to
//    0). The weight of each 16-bit lane is a pshufb lookup in 16-entry
//    slices of the weight table, indexed by the difference clamped to the
//    first difference K from which all weights equal the weight at 39 (so
//    the default strengths need a single slice). The weighted sum and the
//    weight total are the same integers as in the scalar form; the quotient
//    is estimated in float (approximate reciprocal) and corrected to the
//    exact truncated integer quotient.
#include <cstdint>
#include <cstring>

#include "auxiliary/auxiliary.h"
#include "simd/dispatch.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace tessivar {
namespace {

constexpr uint32_t kBlock = 512;     // output columns per block
constexpr uint32_t kRowPad = 16;     // slack after a padded row for vector loads
constexpr int64_t kRadius = 2;


// row[k] = in_row[nr_mirror(x0 - 2 + k)] for k = 0 .. count - 1.
void pad_row(const uint8_t* in_row, int64_t width, int64_t x0, uint32_t count, uint8_t* row) {
    const int64_t first = x0 - kRadius;
    uint32_t k = 0;
    for (; k < count && first + k < 0; ++k) row[k] = in_row[nr_mirror(first + k, width)];
    // Straight copy while the positions lie inside the row.
    int64_t inside = width - (first + k);
    if (inside > static_cast<int64_t>(count - k)) inside = count - k;
    if (inside > 0) {
        std::memcpy(row + k, in_row + first + k, static_cast<size_t>(inside));
        k += static_cast<uint32_t>(inside);
    }
    for (; k < count; ++k) row[k] = in_row[nr_mirror(first + k, width)];
}

#if TESSIVAR_HAVE_AVX2_PATHS
// Difference K from which every weight equals the weight at 39.
uint32_t flat_tail_start(const uint8_t* w) {
    uint32_t k = 39;
    while (k > 0 && w[k - 1] == w[39]) --k;
    return k;
}
#endif

// One output sample from the padded rows (window column k .. k + 4).
inline uint8_t sample_plain(const uint8_t* const rows[5], uint32_t k, const uint8_t* wdiff) {
    const uint32_t c = rows[2][k + 2];
    const uint8_t* wc = wdiff + 255 - c;  // wc[v] = weight of |v - c|
    uint32_t sum = 0;
    uint32_t total = 0;
    for (int r = 0; r < 5; ++r) {
        const uint8_t* p = rows[r] + k;
        for (int dx = 0; dx < 5; ++dx) {
            const uint32_t v = p[dx];
            const uint32_t w = wc[v];
            total += w;
            sum += w * v;
        }
    }
    return static_cast<uint8_t>(sum / (total > 0 ? total : 1u));
}

#if TESSIVAR_HAVE_AVX2_PATHS
// Weights of the 16-bit lanes of d, zero-extended. d is either clamped to
// K <= 39 or, when the weights from K on are all 0, any 0 .. 255: every
// index at or past the last slice then reads 0 (bit 7 set) or a 0 entry.
template <int Slices>
TESSIVAR_TARGET_AVX2 inline __m256i lookup_weights(__m256i d, __m256i t0, __m256i t1,
                                                   __m256i t2) {
    // Index bytes: bit 7 set gives 0. The high byte of every lane gets it.
    const __m256i base = _mm256_set1_epi16(static_cast<short>(0x8070));
    __m256i w = _mm256_shuffle_epi8(t0, _mm256_adds_epu8(d, base));
    if (Slices >= 2) {
        const __m256i i1 = _mm256_adds_epu8(_mm256_sub_epi8(d, _mm256_set1_epi16(0x0010)), base);
        w = _mm256_or_si256(w, _mm256_shuffle_epi8(t1, i1));
    }
    if (Slices >= 3) {
        const __m256i i2 = _mm256_adds_epu8(_mm256_sub_epi8(d, _mm256_set1_epi16(0x0020)), base);
        w = _mm256_or_si256(w, _mm256_shuffle_epi8(t2, i2));
    }
    return w;
}

// One pair vector: eight samples' two window positions, weighted and added.
template <int Slices, bool Clamp>
TESSIVAR_TARGET_AVX2 inline void nr_tap(const uint32_t* at, __m256i c2, __m256i kmax, __m256i t0,
                                        __m256i t1, __m256i t2, bool second_unused,
                                        __m256i& sum, __m256i& tot) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(v, c2));
    if (Clamp) d = _mm256_min_epu16(d, kmax);
    __m256i w = lookup_weights<Slices>(d, t0, t1, t2);
    if (second_unused) w = _mm256_and_si256(w, _mm256_set1_epi32(0x0000FFFF));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(w, v));
    tot = _mm256_add_epi16(tot, w);
}

struct PairPlanes {
    uint32_t p01[kBlock + kRowPad];  // rows 0 and 1 of the window, per column
    uint32_t p23[kBlock + kRowPad];  // rows 2 and 3
    uint32_t p44[kBlock + kRowPad];  // row 4, columns k and k + 1
};

// Interleaves two padded rows into 16-bit pairs: out[k] = a[k] | b[k] << 16.
TESSIVAR_TARGET_AVX2
void interleave_rows(const uint8_t* a, const uint8_t* b, uint32_t count, uint32_t* out) {
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m256i lo = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(va, vb));
        const __m256i hi = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(va, vb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 8), hi);
    }
    for (; k < count; ++k) out[k] = uint32_t(a[k]) | uint32_t(b[k]) << 16;
}

template <int Slices, bool Clamp>
TESSIVAR_TARGET_AVX2 void filter_block_avx2(const uint8_t* const rows[5], uint32_t n,
                                            const uint8_t* w40, uint32_t flat_k,
                                            const uint8_t* wdiff, PairPlanes& pl,
                                            uint8_t* out) {
    const uint32_t groups = n / 8;
    if (groups > 0) {
        const uint32_t count = groups * 8 + 4;  // window columns the groups read
        interleave_rows(rows[0], rows[1], count, pl.p01);
        interleave_rows(rows[2], rows[3], count, pl.p23);
        interleave_rows(rows[4], rows[4] + 1, count, pl.p44);

        alignas(32) uint8_t slice[3][32];
        for (int s = 0; s < 3; ++s) {
            for (int i = 0; i < 16; ++i) {
                const uint32_t d = static_cast<uint32_t>(16 * s + i);
                const uint8_t v = w40[d <= 39 ? d : 39];
                slice[s][i] = v;
                slice[s][16 + i] = v;
            }
        }
        const __m256i t0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[0]));
        const __m256i t1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[1]));
        const __m256i t2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(slice[2]));
        const __m256i kmax = _mm256_set1_epi16(static_cast<short>(flat_k));
        const __m256i low_half = _mm256_set1_epi32(0x0000FFFF);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i one = _mm256_set1_epi32(1);

        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t k = g * 8;
            // Centre sample in both halves of every lane.
            const __m256i c = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pl.p23 + k + 2)), low_half);
            const __m256i c2 = _mm256_or_si256(c, _mm256_slli_epi32(c, 16));

            __m256i sum = zero;
            __m256i tot = zero;
            for (uint32_t dx = 0; dx < 5; ++dx) {
                nr_tap<Slices, Clamp>(pl.p01 + k + dx, c2, kmax, t0, t1, t2, false, sum, tot);
            }
            for (uint32_t dx = 0; dx < 5; ++dx) {
                nr_tap<Slices, Clamp>(pl.p23 + k + dx, c2, kmax, t0, t1, t2, false, sum, tot);
            }
            nr_tap<Slices, Clamp>(pl.p44 + k, c2, kmax, t0, t1, t2, false, sum, tot);
            nr_tap<Slices, Clamp>(pl.p44 + k + 2, c2, kmax, t0, t1, t2, false, sum, tot);
            nr_tap<Slices, Clamp>(pl.p44 + k + 4, c2, kmax, t0, t1, t2, true, sum, tot);

            __m256i total = _mm256_add_epi32(_mm256_and_si256(tot, low_half),
                                             _mm256_srli_epi32(tot, 16));
            total = _mm256_max_epi32(total, one);
            // Quotient estimate from the approximate reciprocal (relative
            // error below 2^-11, so below 0.13 on a quotient of at most 255):
            // off by at most one, then made exact with the remainder.
            __m256i q = _mm256_cvttps_epi32(
                _mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_rcp_ps(_mm256_cvtepi32_ps(total))));
            const __m256i r = _mm256_sub_epi32(sum, _mm256_mullo_epi32(q, total));
            q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, r));  // r < 0: q - 1
            q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(total, one)));
            const __m128i q16 =
                _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(q16, q16));
        }
    }
    for (uint32_t k = groups * 8; k < n; ++k) out[k] = sample_plain(rows, k, wdiff);
}
#endif

}  // namespace

void nr_filter_plane_fast(const CE_Engine* engine, uint32_t width, uint32_t height,
                          const uint8_t* in, uint8_t* out, bool portable_only) {
    if (width == 0 || height == 0) return;

    const uint8_t* w40 = engine->nr_weights;
    // wdiff[255 + v - c] = weight of |v - c| clamped to 39.
    uint8_t wdiff[511];
    for (int i = 0; i < 511; ++i) {
        int d = i - 255;
        if (d < 0) d = -d;
        wdiff[i] = w40[d > 39 ? 39 : d];
    }

#if TESSIVAR_HAVE_AVX2_PATHS
    const bool avx2 = !portable_only && cpu_has_avx2();
    const uint32_t flat_k = flat_tail_start(w40);
    const int slices = flat_k < 16 ? 1 : (flat_k < 32 ? 2 : 3);
    PairPlanes planes;
#else
    (void)portable_only;
#endif

    const int64_t w = width;
    const int64_t h = height;
    // Column blocks outside, rows inside: each padded source row of a block
    // is made once and kept while the window still needs it (a small cache
    // tagged with the source row).
    constexpr int kSlots = 8;
    uint8_t padded[kSlots][kBlock + 4 + kRowPad];
    for (int64_t x0 = 0; x0 < w; x0 += kBlock) {
        const uint32_t n = static_cast<uint32_t>(w - x0 < kBlock ? w - x0 : kBlock);
        int64_t tag[kSlots];
        for (auto& t : tag) t = -1;
        for (int64_t y = 0; y < h; ++y) {
            int64_t need[5];
            for (int i = 0; i < 5; ++i) need[i] = nr_mirror(y - kRadius + i, h);
            const uint8_t* rows[5];
            for (int i = 0; i < 5; ++i) {
                int slot = -1;
                for (int k = 0; k < kSlots && slot < 0; ++k) {
                    if (tag[k] == need[i]) slot = k;
                }
                if (slot < 0) {
                    // A slot whose row the current window does not use.
                    for (int k = 0; k < kSlots && slot < 0; ++k) {
                        bool used = false;
                        for (int j = 0; j < 5; ++j) used = used || tag[k] == need[j];
                        if (!used) slot = k;
                    }
                    // n + 5 columns: the window of the last sample plus the
                    // one extra column the horizontal pairs of row 4 read.
                    pad_row(in + need[i] * w, w, x0, n + 5, padded[slot]);
                    std::memset(padded[slot] + n + 5, 0, kRowPad - 1);
                    tag[slot] = need[i];
                }
                rows[i] = padded[slot];
            }
            uint8_t* dst = out + y * w + x0;
#if TESSIVAR_HAVE_AVX2_PATHS
            if (avx2) {
                // With a zero tail the differences need no clamp.
                const bool clamp = w40[39] != 0;
                if (slices == 1) {
                    if (clamp) filter_block_avx2<1, true>(rows, n, w40, flat_k, wdiff, planes, dst);
                    else filter_block_avx2<1, false>(rows, n, w40, flat_k, wdiff, planes, dst);
                } else if (slices == 2) {
                    if (clamp) filter_block_avx2<2, true>(rows, n, w40, flat_k, wdiff, planes, dst);
                    else filter_block_avx2<2, false>(rows, n, w40, flat_k, wdiff, planes, dst);
                } else {
                    if (clamp) filter_block_avx2<3, true>(rows, n, w40, flat_k, wdiff, planes, dst);
                    else filter_block_avx2<3, false>(rows, n, w40, flat_k, wdiff, planes, dst);
                }
                continue;
            }
#endif
            for (uint32_t k = 0; k < n; ++k) dst[k] = sample_plain(rows, k, wdiff);
        }
    }
}

void nr_filter_plane(const CE_Engine* engine, uint32_t width, uint32_t height,
                     const uint8_t* in, uint8_t* out) {
    if (use_fast_paths()) {
        nr_filter_plane_fast(engine, width, height, in, out);
    } else {
        nr_filter_plane_reference(engine, width, height, in, out);
    }
}

}  // namespace tessivar
