// AVX2 row kernel of the tabled bilinear scaler (the factors without an
// integer form). Per block, each source row a row of the block uses is
// picked out once into its x0 and x1 samples per output column, as floats
// (SampleRows): the 16 source bytes at the x0 of a group of 8 columns (for
// factor >= 1 they hold every x0 and x1 of the group) broadcast to both
// 128-bit lanes, each column's byte picked and zero-extended by an in-lane
// PSHUFB with the block's tabled indices, then converted. Consecutive output
// rows share their source rows, so an output row usually finds both ready
// and only runs the plain form's products and sums, in its order, eight
// columns a step from aligned loads:
//   (((p00 * gy) * gx + (p01 * gy) * fx) + (p10 * fy) * gx) + (p11 * fy) * fx.
// sample * gy is the same float whether formed per source column (the A and
// B rows of the other forms) or per output column. Lane-crossing permutes
// (VPERMPS), which the earlier form gathered weighted rows with, are two
// micro-ops at one per two cycles on Zen 2 and Zen 3 and bounded it.
#include <cstring>

#include "imaging/bilinear_scale.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>

namespace tessivar {
namespace bilinear {
namespace {

TESSIVAR_TARGET_AVX2 inline __m256i bytes16(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

TESSIVAR_TARGET_AVX2 inline __m256 pick(__m256i src, const uint8_t* idx) {
    return _mm256_cvtepi32_ps(
        _mm256_shuffle_epi8(src, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx))));
}

// The x0 and x1 samples of columns 0 .. n - 1 of source row s (from the
// block's first column) into g0 and g1.
TESSIVAR_TARGET_AVX2 void pick_row(const ColumnTables& t, uint32_t n, const uint8_t* s, float* g0,
                                   float* g1) {
    uint32_t k = 0;
    if (t.octs_ok) {
        const uint32_t safe = t.safe < n ? t.safe : n & ~7u;
        for (; k + 8 <= safe; k += 8) {
            const __m256i b = bytes16(s + t.x0[k]);
            _mm256_storeu_ps(g0 + k, pick(b, t.o0 + 4 * k));
            _mm256_storeu_ps(g1 + k, pick(b, t.o1 + 4 * k));
        }
        if (k + 8 <= n) {
            // Groups whose 16 bytes would pass the row's end: their bases
            // lie within the row's last 16 bytes, so a 32-byte copy from the
            // first of them holds what each reads.
            const uint32_t base = static_cast<uint32_t>(t.x0[k]);
            const uint32_t take = t.row_bytes - base < 32 ? t.row_bytes - base : 32;
            uint8_t c[32] = {};
            std::memcpy(c, s + base, take);
            for (; k + 8 <= n; k += 8) {
                const __m256i b = bytes16(c + (static_cast<uint32_t>(t.x0[k]) - base));
                _mm256_storeu_ps(g0 + k, pick(b, t.o0 + 4 * k));
                _mm256_storeu_ps(g1 + k, pick(b, t.o1 + 4 * k));
            }
        }
    }
    for (; k < n; ++k) {
        g0[k] = static_cast<float>(s[t.x0[k]]);
        g1[k] = static_cast<float>(s[t.x1[k]]);
    }
}

// The slot holding source row s, filled first if no slot does (into the
// one that does not hold `keep`).
TESSIVAR_TARGET_AVX2 uint32_t slot_of(const ColumnTables& t, uint32_t n, SampleRows* sr,
                                      const uint8_t* s, const uint8_t* keep) {
    if (sr->row[0] == s) return 0;
    if (sr->row[1] == s) return 1;
    const uint32_t i = sr->row[0] == keep && keep != nullptr ? 1 : 0;
    pick_row(t, n, s, sr->x0[i], sr->x1[i]);
    sr->row[i] = s;
    return i;
}

// Columns k .. k + 7 as truncated int32 (0..255). With fy == 0 the B terms
// are +0 and adding +0 to the non-negative partial sum leaves it unchanged,
// so they are skipped.
template <bool WithB>
TESSIVAR_TARGET_AVX2 inline __m256i blend8(const ColumnTables& t, uint32_t k, const float* a0,
                                           const float* a1, const float* b0, const float* b1,
                                           __m256 gy, __m256 fy) {
    const __m256 fx = _mm256_loadu_ps(t.fx + k);
    const __m256 gx = _mm256_loadu_ps(t.gx + k);
    __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(a0 + k), gy), gx);
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(a1 + k), gy), fx));
    if (WithB) {
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(b0 + k), fy), gx));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(b1 + k), fy), fx));
    }
    return _mm256_cvttps_epi32(v);
}

template <bool WithB>
TESSIVAR_TARGET_AVX2 void row(const ColumnTables& t, uint32_t n, const RowJob& r, uint8_t* out) {
    SampleRows* sr = r.samples;
    const uint32_t ia = slot_of(t, n, sr, r.s0, WithB ? r.s1 : nullptr);
    const uint32_t ib = WithB ? slot_of(t, n, sr, r.s1, r.s0) : ia;
    const float* a0 = sr->x0[ia];
    const float* a1 = sr->x1[ia];
    const float* b0 = sr->x0[ib];
    const float* b1 = sr->x1[ib];
    const __m256 gy = _mm256_set1_ps(r.gy), fy = _mm256_set1_ps(r.fy);
    uint32_t k = 0;
    // 32 columns per step: four groups packed into one 32-byte store.
    for (; k + 32 <= n; k += 32) {
        const __m256i q0 = blend8<WithB>(t, k, a0, a1, b0, b1, gy, fy);
        const __m256i q1 = blend8<WithB>(t, k + 8, a0, a1, b0, b1, gy, fy);
        const __m256i q2 = blend8<WithB>(t, k + 16, a0, a1, b0, b1, gy, fy);
        const __m256i q3 = blend8<WithB>(t, k + 24, a0, a1, b0, b1, gy, fy);
        const __m256i w01 = _mm256_packus_epi32(q0, q1);  // lanes: 0-3 8-11 | 4-7 12-15
        const __m256i w23 = _mm256_packus_epi32(q2, q3);
        const __m256i b8 = _mm256_packus_epi16(w01, w23);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permutevar8x32_epi32(b8, order));
    }
    for (; k + 8 <= n; k += 8) {
        const __m256i q = blend8<WithB>(t, k, a0, a1, b0, b1, gy, fy);
        const __m128i w16 =
            _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(w16, w16));
    }
    for (; k < n; ++k) {
        float v = a0[k] * r.gy * t.gx[k];
        v = v + a1[k] * r.gy * t.fx[k];
        if (WithB) {
            v = v + b0[k] * r.fy * t.gx[k];
            v = v + b1[k] * r.fy * t.fx[k];
        }
        out[k] = static_cast<uint8_t>(static_cast<int32_t>(v));
    }
}

}  // namespace

void scale_groups_avx2(ColumnTables* t, uint32_t n, uint32_t row_bytes) {
    t->row_bytes = row_bytes;
    t->octs_ok = true;
    t->safe = 0;
    for (uint32_t g = 0; g < n / 8; ++g) {
        const uint32_t k0 = g * 8;
        const int32_t base = t->x0[k0];
        // x0 and x1 never decrease, so x1 of the last column is the furthest.
        if (t->x1[k0 + 7] - base > 15) t->octs_ok = false;
        if (static_cast<uint32_t>(base) + 16 <= row_bytes) t->safe = k0 + 8;
        for (uint32_t m = k0; m < k0 + 8; ++m) {
            t->o0[4 * m] = static_cast<uint8_t>((t->x0[m] - base) & 15);
            t->o1[4 * m] = static_cast<uint8_t>((t->x1[m] - base) & 15);
            for (uint32_t b = 1; b < 4; ++b) t->o0[4 * m + b] = t->o1[4 * m + b] = 0x80;
        }
    }
}

// The row set-up of scale_rows_fast eight rows a step: the same float
// division, products and truncations. i * cols is an unsigned 32-bit
// product, converted as its two 16-bit halves (each exact, one rounding in
// their sum); starts lie below 2^24 (the driver checks), so the signed
// truncation takes them.
TESSIVAR_TARGET_AVX2
void scale_rows_avx2(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                     RowSetup* rs) {
    const __m256 f = _mm256_set1_ps(factor);
    const __m256 last = _mm256_set1_ps(y_last);
    const __m256i colsv = _mm256_set1_epi32(static_cast<int32_t>(cols));
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    uint32_t u = 0;
    for (; u + 8 <= m; u += 8) {
        const __m256i i = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(i0 + u)), iota);
        const __m256i p = _mm256_mullo_epi32(i, colsv);
        const __m256 pf = _mm256_add_ps(
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(p, 16)), _mm256_set1_ps(65536.0f)),
            _mm256_cvtepi32_ps(_mm256_and_si256(p, low16)));
        const __m256 rb = _mm256_mul_ps(pf, f);
        const __m256 y = _mm256_div_ps(_mm256_cvtepi32_ps(i), f);
        // The fractional part of a non-negative float is exact in float.
        const __m256 fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(y)));
        const __m256 yc = _mm256_min_ps(y, last);
        const __m256i y0 = _mm256_cvttps_epi32(yc);
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(y0), yc, _CMP_LT_OQ));
        const __m256i y1 = _mm256_sub_epi32(y0, up);  // up is -1 where the ceiling is one more
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rs->start + u), _mm256_cvttps_epi32(rb));
        _mm256_storeu_ps(rs->fy + u, fy);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rs->y0 + u), y0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rs->y1 + u), y1);
    }
    if (u < m) {
        RowSetup tail;
        scale_rows_fast(factor, y_last, cols, i0 + u, m - u, &tail);
        for (uint32_t v = 0; v < m - u; ++v) {
            rs->start[u + v] = tail.start[v];
            rs->fy[u + v] = tail.fy[v];
            rs->y0[u + v] = tail.y0[v];
            rs->y1[u + v] = tail.y1[v];
        }
    }
}

TESSIVAR_TARGET_AVX2
void scale_row_avx2(const ColumnTables& t, uint32_t n, const RowJob& r, float*, float*,
                    uint8_t* out) {
    // fy == 0 (exactly): the B terms are +0 and change nothing.
    r.fy != 0.0f ? row<true>(t, n, r, out) : row<false>(t, n, r, out);
}

}  // namespace bilinear
}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
