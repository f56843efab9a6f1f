// Fast form of the bilinear scaler, byte for byte equal to
// bilinear_scale_reference.
//
// Every float expression of the scalar form is kept, in its order and
// precision; only where and how often each is evaluated changes:
//  - x, fx, 1 - fx, x0 and x1 depend on the output column alone and y, fy,
//    1 - fy, y0, y1 and the destination row start on the output row alone,
//    so they are tabled once per column block and once per row;
//  - the first product of each term, sample * (1 - fy) or sample * fy,
//    depends on the source sample and the output row only, so it is formed
//    once per source sample of the two rows used (rows A and B below) and
//    then picked up by the columns that read that sample;
//  - the second products and the three additions run eight lanes at a time
//    (AVX2, chosen at run time) or in a plain loop elsewhere; for the
//    factors 2 and 4 the column pattern repeats, and eight source columns
//    give 16 or 32 output columns without lane permutes.
// The column tables live on the stack in blocks of kBlock columns, so any
// width fits without allocation.
//
// The fast form handles enlargements (factor >= 1) of images with at least
// two rows whose destination rows start on whole, exactly representable
// positions and do not overlap; everything else (one-row tables, shrinking,
// odd row starts) goes to the scalar form, which is cheap for those cases.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/imaging.h"
#include "simd/dispatch.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace tessivar {
namespace {

constexpr uint32_t kBlock = 512;  // output columns per table block
constexpr uint32_t kPad = 16;     // slack after the A/B rows for vector loads

// Per-column tables of one block.
struct ColumnTables {
    float fx[kBlock];
    float gx[kBlock];     // 1 - fx
    int32_t x0[kBlock];   // relative to the block's first source column
    int32_t x1[kBlock];
    int32_t r0[kBlock];   // x0 relative to the x0 of the column's group of 8
    int32_t r1[kBlock];
    uint8_t group_ok[kBlock / 8];  // 1 when the group's r0/r1 lie in 0..7
    bool all_ok;                   // every whole group of the block is ok
    uint32_t period;               // 2 or 4 when the block follows that pattern, else 0
    uint32_t periodic;             // columns from the block start that follow it
};

// One output sample: v = ((A[x0]*gx + A[x1]*fx) + B[x0]*gx) + B[x1]*fx with
// A[c] = src_row0[c] * gy and B[c] = src_row1[c] * fy.
inline uint8_t blend_one(const ColumnTables& t, uint32_t k, const float* a, const float* b) {
    float v = a[t.x0[k]] * t.gx[k];
    v = v + a[t.x1[k]] * t.fx[k];
    v = v + b[t.x0[k]] * t.gx[k];
    v = v + b[t.x1[k]] * t.fx[k];
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

void blend_row_plain(const ColumnTables& t, uint32_t n, const float* a, const float* b,
                     uint8_t* out) {
    for (uint32_t k = 0; k < n; ++k) out[k] = blend_one(t, k, a, b);
}

#if TESSIVAR_HAVE_AVX2_PATHS
// Eight columns of one group: for factor >= 1 the eight x0 (and x1) of a
// group span at most eight source columns, so one unaligned load and one
// lane permute gather them. With fy == 0 the B terms are +0 and adding +0
// to the non-negative partial sum leaves it unchanged, so they are skipped.
template <bool WithB>
TESSIVAR_TARGET_AVX2 inline __m256i blend_group(const ColumnTables& t, uint32_t k, const float* a,
                                                const float* b) {
    const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.r0 + k));
    const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.r1 + k));
    const int32_t b0 = t.x0[k];
    const int32_t b1 = t.x1[k];
    const __m256 fx = _mm256_loadu_ps(t.fx + k);
    const __m256 gx = _mm256_loadu_ps(t.gx + k);
    const __m256 a0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + b0), r0);
    const __m256 a1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + b1), r1);
    __m256 v = _mm256_mul_ps(a0, gx);
    v = _mm256_add_ps(v, _mm256_mul_ps(a1, fx));
    if (WithB) {
        const __m256 c0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(b + b0), r0);
        const __m256 c1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(b + b1), r1);
        v = _mm256_add_ps(v, _mm256_mul_ps(c0, gx));
        v = _mm256_add_ps(v, _mm256_mul_ps(c1, fx));
    }
    return _mm256_cvttps_epi32(v);  // 0..255, truncated
}

template <bool WithB>
TESSIVAR_TARGET_AVX2 void blend_row_avx2_t(const ColumnTables& t, uint32_t k, uint32_t n,
                                           const float* a, const float* b, uint8_t* out) {
    // k: first column (a multiple of 8) still to do.
    if (t.all_ok) {
        // 32 columns per step: four groups packed into one 32-byte store.
        for (; k + 32 <= n; k += 32) {
            const __m256i q0 = blend_group<WithB>(t, k, a, b);
            const __m256i q1 = blend_group<WithB>(t, k + 8, a, b);
            const __m256i q2 = blend_group<WithB>(t, k + 16, a, b);
            const __m256i q3 = blend_group<WithB>(t, k + 24, a, b);
            const __m256i w01 = _mm256_packus_epi32(q0, q1);  // lanes: 0-3 8-11 | 4-7 12-15
            const __m256i w23 = _mm256_packus_epi32(q2, q3);
            const __m256i b8 = _mm256_packus_epi16(w01, w23);
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                                _mm256_permutevar8x32_epi32(b8, order));
        }
    }
    for (; k + 8 <= n; k += 8) {
        if (!t.group_ok[k / 8]) {
            for (uint32_t m = k; m < k + 8; ++m) out[m] = blend_one(t, m, a, b);
            continue;
        }
        const __m256i q = blend_group<WithB>(t, k, a, b);
        const __m128i w16 =
            _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(w16, w16));
    }
    for (; k < n; ++k) out[k] = blend_one(t, k, a, b);
}

// Whole-number factors K = 2 and 4 (the engine's usual enlargements): when
// the block's tables follow the pattern x0 = k / K, x1 = x0 + (k % K != 0),
// fx = fx[k % K] with fx[0] == 0, eight consecutive source columns serve
// 8K output columns with plain loads and no lane permutes. For phase 0 the
// x1 term reads the next column instead of the same one; its weight fx is
// +0 there, so the term is +0 either way.
template <int K, bool WithB>
TESSIVAR_TARGET_AVX2 uint32_t blend_periodic_t(const ColumnTables& t, uint32_t periodic,
                                               const float* a, const float* b, uint8_t* out) {
    __m256 fx[K], gx[K];
    for (int m = 0; m < K; ++m) {
        fx[m] = _mm256_set1_ps(t.fx[m]);
        gx[m] = _mm256_set1_ps(t.gx[m]);
    }
    uint32_t k = 0;
    for (; k + 8 * K <= periodic; k += 8 * K) {
        const uint32_t c = k / K;
        const __m256 a0 = _mm256_loadu_ps(a + c), a1 = _mm256_loadu_ps(a + c + 1);
        __m256 b0 = a0, b1 = a1;
        if (WithB) {
            b0 = _mm256_loadu_ps(b + c);
            b1 = _mm256_loadu_ps(b + c + 1);
        }
        __m256i q[K];
        for (int m = 0; m < K; ++m) {
            __m256 v = _mm256_mul_ps(a0, gx[m]);
            v = _mm256_add_ps(v, _mm256_mul_ps(a1, fx[m]));
            if (WithB) {
                v = _mm256_add_ps(v, _mm256_mul_ps(b0, gx[m]));
                v = _mm256_add_ps(v, _mm256_mul_ps(b1, fx[m]));
            }
            q[m] = _mm256_cvttps_epi32(v);  // output columns K * (c + i) + m
        }
        if (K == 4) {
            // Per lane a 4 x 4 byte matrix (phase x column), transposed.
            const __m256i p01 = _mm256_packus_epi32(q[0], q[1]);
            const __m256i p23 = _mm256_packus_epi32(q[2 % K], q[3 % K]);
            const __m256i bytes = _mm256_packus_epi16(p01, p23);
            const __m256i tr = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_shuffle_epi8(bytes, tr));
        } else {
            const __m256i p01 = _mm256_packus_epi32(q[0], q[1 % K]);
            const __m256i bytes = _mm256_packus_epi16(p01, p01);
            const __m256i tr = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1,
                                                0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i sh = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(bytes, tr), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(sh));
        }
    }
    return k;
}

TESSIVAR_TARGET_AVX2
void blend_row_avx2(const ColumnTables& t, uint32_t n, const float* a, const float* b,
                    bool with_b, uint8_t* out) {
    uint32_t k = 0;
    if (t.period == 4) {
        k = with_b ? blend_periodic_t<4, true>(t, t.periodic, a, b, out)
                   : blend_periodic_t<4, false>(t, t.periodic, a, b, out);
    } else if (t.period == 2) {
        k = with_b ? blend_periodic_t<2, true>(t, t.periodic, a, b, out)
                   : blend_periodic_t<2, false>(t, t.periodic, a, b, out);
    }
    if (with_b) {
        blend_row_avx2_t<true>(t, k, n, a, b, out);
    } else {
        blend_row_avx2_t<false>(t, k, n, a, b, out);
    }
}

// First products of one source row segment: dst[c] = float(src[c]) * w.
TESSIVAR_TARGET_AVX2
void weigh_row_avx2(const uint8_t* src, uint32_t n, float w, float* dst) {
    const __m256 wv = _mm256_set1_ps(w);
    uint32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + c));
        const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(p));
        _mm256_storeu_ps(dst + c, _mm256_mul_ps(f, wv));
    }
    for (; c < n; ++c) dst[c] = static_cast<float>(src[c]) * w;
}
#endif

void weigh_row_plain(const uint8_t* src, uint32_t n, float w, float* dst) {
    for (uint32_t c = 0; c < n; ++c) dst[c] = static_cast<float>(src[c]) * w;
}

}  // namespace

void bilinear_scale_fast(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                         uint8_t* dst, size_t dst_capacity, bool portable_only) {
    if (src == nullptr || dst == nullptr || !(factor >= 1.0f) || !std::isfinite(factor) ||
        rows < 2) {
        bilinear_scale_reference(src, factor, rows, cols, dst, dst_capacity);
        return;
    }
    const float rows_f = static_cast<float>(rows) * factor;
    const float cols_f = static_cast<float>(cols) * factor;
    if (!(rows_f < 65536.0f) || !(cols_f < 65536.0f)) {
        bilinear_scale_reference(src, factor, rows, cols, dst, dst_capacity);
        return;
    }
    const uint32_t out_rows = static_cast<uint16_t>(static_cast<uint32_t>(rows_f));
    const uint32_t out_cols = static_cast<uint16_t>(static_cast<uint32_t>(cols_f));
    if (out_rows == 0 || out_cols == 0) return;

    // Destination row starts: whole, exact when j is added, and in
    // ascending non-overlapping order; otherwise the scalar form decides
    // which write lands where.
    {
        double prev_end = -1.0;
        for (uint32_t i = 0; i < out_rows; ++i) {
            const float rb = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
            if (rb != std::floor(rb) || rb + static_cast<float>(out_cols) > 16777216.0f ||
                static_cast<double>(rb) < prev_end) {
                bilinear_scale_reference(src, factor, rows, cols, dst, dst_capacity);
                return;
            }
            prev_end = static_cast<double>(rb) + out_cols;
        }
    }

#if TESSIVAR_HAVE_AVX2_PATHS
    const bool avx2 = !portable_only && cpu_has_avx2();
#else
    (void)portable_only;
#endif
    const float y_last = static_cast<float>(rows - 1);
    const float x_last = static_cast<float>(cols - 1);

    ColumnTables t;
    float row_a[kBlock + 2 + kPad];
    float row_b[kBlock + 2 + kPad];
    uint8_t out_row[kBlock];

    for (uint32_t j0 = 0; j0 < out_cols; j0 += kBlock) {
        const uint32_t n = out_cols - j0 < kBlock ? out_cols - j0 : kBlock;
        int32_t abs_x0[kBlock] = {};
        int32_t abs_x1[kBlock] = {};
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t j = j0 + k;
            const float x = static_cast<float>(j) / factor;
            const float fx =
                static_cast<float>(static_cast<double>(x) - std::floor(static_cast<double>(x)));
            float xc = x;
            if (xc < 0.0f) xc = 0.0f;
            if (xc > x_last) xc = x_last;
            abs_x0[k] = static_cast<int32_t>(std::floor(static_cast<double>(xc)));
            abs_x1[k] = static_cast<int32_t>(std::ceil(static_cast<double>(xc)));
            t.fx[k] = fx;
            t.gx[k] = 1.0f - fx;
        }
        // Source columns used by the block: x0 and x1 never decrease with j.
        const int32_t s_lo = abs_x0[0];
        const uint32_t span = static_cast<uint32_t>(abs_x1[n - 1] - s_lo + 1);
        if (span > kBlock + 2) {  // cannot happen for factor >= 1; stay safe
            bilinear_scale_reference(src, factor, rows, cols, dst, dst_capacity);
            return;
        }
        for (uint32_t k = 0; k < n; ++k) {
            t.x0[k] = abs_x0[k] - s_lo;
            t.x1[k] = abs_x1[k] - s_lo;
        }
        t.all_ok = true;
        for (uint32_t g = 0; g < (n + 7) / 8; ++g) {
            const uint32_t k0 = g * 8;
            bool ok = k0 + 8 <= n;
            for (uint32_t m = k0; m < k0 + 8 && m < n; ++m) {
                t.r0[m] = t.x0[m] - t.x0[k0];
                t.r1[m] = t.x1[m] - t.x1[k0];
                if (t.r0[m] < 0 || t.r0[m] > 7 || t.r1[m] < 0 || t.r1[m] > 7) ok = false;
            }
            t.group_ok[g] = ok ? 1 : 0;
            if (!ok && k0 + 8 <= n) t.all_ok = false;
        }
        // Whole-number factors: how far the tables follow the pattern.
        t.period = 0;
        t.periodic = 0;
        if ((factor == 2.0f || factor == 4.0f) && t.fx[0] == 0.0f) {
            const uint32_t kf = factor == 2.0f ? 2 : 4;
            uint32_t k = 0;
            for (; k < n; ++k) {
                const uint32_t m = k % kf;
                if (t.x0[k] != int32_t(k / kf) || t.x1[k] != int32_t(k / kf + (m != 0)) ||
                    t.fx[k] != t.fx[m] || t.gx[k] != t.gx[m]) {
                    break;
                }
            }
            t.period = kf;
            t.periodic = k;
        }
        std::memset(row_a + span, 0, sizeof(float) * kPad);
        std::memset(row_b + span, 0, sizeof(float) * kPad);

        for (uint32_t i = 0; i < out_rows; ++i) {
            const float y = static_cast<float>(i) / factor;
            const float rb = static_cast<float>(static_cast<uint32_t>(i * cols)) * factor;
            const float fy =
                static_cast<float>(static_cast<double>(y) - std::floor(static_cast<double>(y)));
            float yc = y;
            if (yc < 0.0f) yc = 0.0f;
            if (yc > y_last) yc = y_last;
            const uint32_t y0 = static_cast<uint32_t>(std::floor(static_cast<double>(yc)));
            const uint32_t y1 = static_cast<uint32_t>(std::ceil(static_cast<double>(yc)));
            const float gy = 1.0f - fy;
            const uint8_t* s0 = src + y0 * cols + static_cast<uint32_t>(s_lo);
            const uint8_t* s1 = src + y1 * cols + static_cast<uint32_t>(s_lo);

            const uint64_t start = static_cast<uint64_t>(rb) + j0;
            if (start >= dst_capacity) break;  // later rows start further on
            const bool whole = start + n <= dst_capacity;
            uint8_t* target = whole ? dst + start : out_row;

#if TESSIVAR_HAVE_AVX2_PATHS
            if (avx2) {
                weigh_row_avx2(s0, span, gy, row_a);
                // fy == 0 (exactly): the B terms are +0 and change nothing.
                const bool with_b = fy != 0.0f;
                // The scalar tails still read B: give them the same zeros.
                if (with_b) {
                    weigh_row_avx2(s1, span, fy, row_b);
                } else {
                    std::memset(row_b, 0, sizeof(float) * span);
                }
                blend_row_avx2(t, n, row_a, row_b, with_b, target);
            } else
#endif
            {
                weigh_row_plain(s0, span, gy, row_a);
                weigh_row_plain(s1, span, fy, row_b);
                blend_row_plain(t, n, row_a, row_b, target);
            }
            if (!whole) std::memcpy(dst + start, out_row, dst_capacity - start);
        }
    }
}

void bilinear_scale(const uint8_t* src, float factor, uint16_t rows, uint16_t cols,
                    uint8_t* dst, size_t dst_capacity) {
    if (use_fast_paths()) {
        bilinear_scale_fast(src, factor, rows, cols, dst, dst_capacity);
    } else {
        bilinear_scale_reference(src, factor, rows, cols, dst, dst_capacity);
    }
}

}  // namespace tessivar
