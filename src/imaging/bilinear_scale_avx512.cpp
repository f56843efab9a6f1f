// AVX-512 row kernel of the tabled bilinear scaler, 16 lanes.
//  - Factors 2 and 4 (the block follows the period, see find_period): the
//    first products are formed in registers from the source bytes (no A/B
//    rows), 16 source columns give 16K output columns, phase 0 (fx == 0,
//    gx == 1) reduces to A[x0] + B[x0], and a masked step ends the row.
//  - Any other factor >= 1: A and B rows as in the portable form, then 16
//    output columns per step, their source columns gathered from one
//    unaligned load with vpermps.
// Columns the vector steps leave (the clamped last columns) are done one
// by one from the source rows.
#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // gcc 12's own AVX-512 headers
#endif

namespace tessivar {
namespace bilinear {
namespace {

TESSIVAR_TARGET_AVX512 inline __m512 load16(const uint8_t* p) {
    return _mm512_cvtepi32_ps(
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// The first `count` (0 .. 16) bytes; the rest of the lanes read 0.
TESSIVAR_TARGET_AVX512 inline __m512 load16_n(const uint8_t* p, int32_t count) {
    const __mmask16 m = count >= 16 ? __mmask16(0xFFFF)
                        : count <= 0 ? __mmask16(0)
                                     : __mmask16((1u << count) - 1);
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, p)));
}

// Output columns K * (c + i) + m, i = 0..15, of one step, packed in order.
// The factor-K phases m >= 1 keep the full expression; for m == 0,
// A*1 = A, A'*0 = +0 and adding +0 to a non-negative sum leaves it, so
// only A + B remains. With fy == 0 the B terms are +0 and are skipped.
template <int K, bool WithB>
struct PeriodStep {
    __m512 gy, fy, fx[K], gx[K];

    TESSIVAR_TARGET_AVX512 explicit PeriodStep(const ColumnTables& t, const RowJob& r) {
        gy = _mm512_set1_ps(r.gy);
        fy = _mm512_set1_ps(r.fy);
        for (int m = 0; m < K; ++m) {
            fx[m] = _mm512_set1_ps(t.fx[m]);
            gx[m] = _mm512_set1_ps(t.gx[m]);
        }
    }

    // s0, s0n: source row y0 at columns c.. and c + 1..; s1, s1n: row y1.
    TESSIVAR_TARGET_AVX512 inline __m512i bytes(__m512 s0, __m512 s0n, __m512 s1,
                                                __m512 s1n) const {
        const __m512 a0 = _mm512_mul_ps(s0, gy);
        const __m512 a1 = _mm512_mul_ps(s0n, gy);
        __m512 b0 = a0, b1 = a1;
        if (WithB) {
            b0 = _mm512_mul_ps(s1, fy);
            b1 = _mm512_mul_ps(s1n, fy);
        }
        __m512i q[K];
        q[0] = _mm512_cvttps_epi32(WithB ? _mm512_add_ps(a0, b0) : a0);
        for (int m = 1; m < K; ++m) {
            __m512 v = _mm512_mul_ps(a0, gx[m]);
            v = _mm512_add_ps(v, _mm512_mul_ps(a1, fx[m]));
            if (WithB) {
                v = _mm512_add_ps(v, _mm512_mul_ps(b0, gx[m]));
                v = _mm512_add_ps(v, _mm512_mul_ps(b1, fx[m]));
            }
            q[m] = _mm512_cvttps_epi32(v);  // 0..255, truncated
        }
        if (K == 4) {
            // Per 128-bit lane a 4 x 4 byte matrix (phase x column), transposed.
            const __m512i p01 = _mm512_packus_epi32(q[0], q[1 % K]);
            const __m512i p23 = _mm512_packus_epi32(q[2 % K], q[3 % K]);
            const __m512i b8 = _mm512_packus_epi16(p01, p23);
            const __m512i tr = _mm512_broadcast_i32x4(
                _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
            return _mm512_shuffle_epi8(b8, tr);
        }
        // K == 2: words (q0 x4, q1 x4) per 128-bit lane to bytes, then the
        // two phases interleaved within each 8-byte half.
        const __m512i p01 = _mm512_packus_epi32(q[0], q[1 % K]);
        const __m256i b8 = _mm512_cvtepi16_epi8(p01);
        const __m256i tr = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                            0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
        return _mm512_castsi256_si512(_mm256_shuffle_epi8(b8, tr));
    }
};

// Output columns 0 .. t.periodic - 1 of a periodic block.
template <int K, bool WithB>
TESSIVAR_TARGET_AVX512 void periodic_row(const ColumnTables& t, const RowJob& r, uint8_t* out) {
    const PeriodStep<K, WithB> step(t, r);
    const uint32_t periodic = t.periodic;
    uint32_t k = 0;
    // Within the period the last column of a step reads source column
    // c + 16 <= span - 1, so the full loads stay inside the rows.
    for (; k + 16 * K <= periodic; k += 16 * K) {
        const uint32_t c = k / K;
        const __m512 s0 = load16(r.s0 + c), s0n = load16(r.s0 + c + 1);
        __m512 s1 = s0, s1n = s0n;
        if (WithB) {
            s1 = load16(r.s1 + c);
            s1n = load16(r.s1 + c + 1);
        }
        const __m512i b = step.bytes(s0, s0n, s1, s1n);
        if (K == 4) {
            _mm512_storeu_si512(out + k, b);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_castsi512_si256(b));
        }
    }
    if (k < periodic) {
        const uint32_t c = k / K;
        const int32_t avail = static_cast<int32_t>(r.span) - static_cast<int32_t>(c);
        const __m512 s0 = load16_n(r.s0 + c, avail), s0n = load16_n(r.s0 + c + 1, avail - 1);
        __m512 s1 = s0, s1n = s0n;
        if (WithB) {
            s1 = load16_n(r.s1 + c, avail);
            s1n = load16_n(r.s1 + c + 1, avail - 1);
        }
        const __m512i b = step.bytes(s0, s0n, s1, s1n);
        const uint32_t left = periodic - k;  // < 16 K
        if (K == 4) {
            _mm512_mask_storeu_epi8(out + k, (uint64_t{1} << left) - 1, b);
        } else {
            _mm256_mask_storeu_epi8(out + k, (uint32_t{1} << left) - 1,
                                    _mm512_castsi512_si256(b));
        }
    }
}

// First products of one source row segment: dst[c] = float(src[c]) * w.
TESSIVAR_TARGET_AVX512 void weigh_row(const uint8_t* src, uint32_t n, float w, float* dst) {
    const __m512 wv = _mm512_set1_ps(w);
    uint32_t c = 0;
    for (; c + 16 <= n; c += 16) _mm512_storeu_ps(dst + c, _mm512_mul_ps(load16(src + c), wv));
    if (c < n) {
        const __mmask16 m = __mmask16((1u << (n - c)) - 1);
        _mm512_mask_storeu_ps(dst + c, m,
                              _mm512_mul_ps(load16_n(src + c, static_cast<int32_t>(n - c)), wv));
    }
}

// Any factor >= 1: 16 output columns per step. Their x0 (and x1) lie
// within 16 source columns unless rounding stretches a step by one; such a
// step is done one column at a time.
template <bool WithB>
TESSIVAR_TARGET_AVX512 void group_row(const ColumnTables& t, uint32_t n, const RowJob& r,
                                      float* a, float* b, uint8_t* out) {
    weigh_row(r.s0, r.span, r.gy, a);
    if (WithB) weigh_row(r.s1, r.span, r.fy, b);
    for (uint32_t k = 0; k < n; k += 16) {
        const uint32_t cnt = n - k < 16 ? n - k : 16;
        const __mmask16 m = cnt == 16 ? __mmask16(0xFFFF) : __mmask16((1u << cnt) - 1);
        const int32_t b0 = t.x0[k];
        const int32_t b1 = t.x1[k];
        if (t.x0[k + cnt - 1] - b0 > 15 || t.x1[k + cnt - 1] - b1 > 15) {
            for (uint32_t j = k; j < k + cnt; ++j) out[j] = blend_direct(t, j, r);
            continue;
        }
        const __m512i r0 = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(m, t.x0 + k),
                                            _mm512_set1_epi32(b0));
        const __m512i r1 = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(m, t.x1 + k),
                                            _mm512_set1_epi32(b1));
        const __m512 fx = _mm512_maskz_loadu_ps(m, t.fx + k);
        const __m512 gx = _mm512_maskz_loadu_ps(m, t.gx + k);
        // Loads reach b0 + 15 <= span + 14, inside the rows' slack.
        const __m512 a0 = _mm512_permutexvar_ps(r0, _mm512_loadu_ps(a + b0));
        const __m512 a1 = _mm512_permutexvar_ps(r1, _mm512_loadu_ps(a + b1));
        __m512 v = _mm512_mul_ps(a0, gx);
        v = _mm512_add_ps(v, _mm512_mul_ps(a1, fx));
        if (WithB) {
            const __m512 c0 = _mm512_permutexvar_ps(r0, _mm512_loadu_ps(b + b0));
            const __m512 c1 = _mm512_permutexvar_ps(r1, _mm512_loadu_ps(b + b1));
            v = _mm512_add_ps(v, _mm512_mul_ps(c0, gx));
            v = _mm512_add_ps(v, _mm512_mul_ps(c1, fx));
        }
        // 0..255, truncated; the saturating narrowing keeps it.
        _mm_mask_storeu_epi8(out + k, m, _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(v)));
    }
}

}  // namespace

TESSIVAR_TARGET_AVX512
void scale_row_avx512(const ColumnTables& t, uint32_t n, const RowJob& r, float* a, float* b,
                      uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    const bool with_b = r.fy != 0.0f;
    if (t.period == 4 || t.period == 2) {
        if (t.period == 4) {
            with_b ? periodic_row<4, true>(t, r, out) : periodic_row<4, false>(t, r, out);
        } else {
            with_b ? periodic_row<2, true>(t, r, out) : periodic_row<2, false>(t, r, out);
        }
        for (uint32_t k = t.periodic; k < n; ++k) out[k] = blend_direct(t, k, r);
        return;
    }
    with_b ? group_row<true>(t, n, r, a, b, out) : group_row<false>(t, n, r, a, b, out);
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
