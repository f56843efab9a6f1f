// AVX-512 forms of the region-mask stages: the portable bodies compiled 512
// bits wide, and the mirrored smoothing in intrinsics.
#include "colorbar/region_mask.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_AVX512_PATHS
TESSIVAR_TARGET_AVX512 void quantize_u16_avx512(const uint16_t* raw, uint32_t n,
                                                uint32_t raw_min, uint32_t raw_max, uint32_t k,
                                                uint8_t* q) {
    quantize_u16_ref(raw, n, raw_min, raw_max, k, q);
}

TESSIVAR_TARGET_AVX512 void label_span_avx512(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                              const uint8_t* span, const uint8_t* label,
                                              uint32_t active, uint8_t* m) {
    region_mask_body::label(s, n, lo, span, label, active, m);
}

namespace {

// 32 bytes widened to 16-bit lanes.
TESSIVAR_TARGET_AVX512 inline __m512i widen32(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Vertical three-row sums (at most 765) of columns c .. c + 31.
TESSIVAR_TARGET_AVX512 inline __m512i column_sums32(const uint8_t* r0, const uint8_t* r1,
                                                    const uint8_t* r2, uint32_t c) {
    const __m512i a = _mm512_add_epi16(widen32(r0 + c), widen32(r1 + c));
    return _mm512_add_epi16(a, widen32(r2 + c));
}

// 32 means from the left, middle and right column sums ((s * 7282) >> 16
// is s / 9 for the nine-sample sums, all below 2296).
TESSIVAR_TARGET_AVX512 inline void store_means32(__m512i left, __m512i mid, __m512i right,
                                                 uint8_t* out) {
    const __m512i s = _mm512_add_epi16(_mm512_add_epi16(left, mid), right);
    const __m512i m = _mm512_mulhi_epu16(s, _mm512_set1_epi16(7282));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, m));
}

}  // namespace

// As smooth_mirrored_avx2, 32 columns a step: each block of column sums is
// formed once, its neighbours' lanes shifted in by two-register permutes.
// Widths below 64 take the AVX2 form.
TESSIVAR_TARGET_AVX512 void smooth_mirrored_avx512(const uint8_t* src, uint32_t h, uint32_t w,
                                                   uint32_t y0, uint32_t y1, uint8_t* dst) {
    if (w < 64) return smooth_mirrored_avx2(src, h, w, y0, y1, dst);
    // Lane i of a permute of (a, b): a[idx] below 32, b[idx - 32] from 32.
    alignas(64) uint16_t up[32], down[32];
    for (uint16_t i = 0; i < 32; ++i) {
        up[i] = uint16_t(i + 1);     // one column to the right: cur[1..31], next[0]
        down[i] = uint16_t(i + 31);  // one column to the left: prev[31], cur[0..30]
    }
    const __m512i to_right = _mm512_load_si512(up);
    const __m512i to_left = _mm512_load_si512(down);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* r0 = src + size_t(y == 0 ? 1 : y - 1) * w;
        const uint8_t* r1 = src + size_t(y) * w;
        const uint8_t* r2 = src + size_t(y + 1 == h ? h - 2 : y + 1) * w;
        uint8_t* out = dst + size_t(y) * w;
        __m512i cur = column_sums32(r0, r1, r2, 0);
        // Lane 31 of prev is column -1, i.e. column 1.
        __m512i prev = _mm512_permutexvar_epi16(_mm512_set1_epi16(1), cur);
        uint32_t x = 0;
        for (; x + 64 <= w; x += 32) {
            const __m512i next = column_sums32(r0, r1, r2, x + 32);
            store_means32(_mm512_permutex2var_epi16(prev, to_left, cur), cur,
                          _mm512_permutex2var_epi16(cur, to_right, next), out + x);
            prev = cur;
            cur = next;
        }
        // 32 <= w - x < 64: outputs x..x+31 unless the last step covers them
        // (their right sums then start at column x + 1 <= w - 32).
        if (x + 32 < w) {
            store_means32(_mm512_permutex2var_epi16(prev, to_left, cur), cur,
                          column_sums32(r0, r1, r2, x + 1), out + x);
        }
        const uint32_t e = w - 32;
        const __m512i mid = column_sums32(r0, r1, r2, e);
        // Column w reads as column w - 2 (lane 30 of mid).
        const __m512i edge = _mm512_permutexvar_epi16(_mm512_set1_epi16(30), mid);
        store_means32(column_sums32(r0, r1, r2, e - 1), mid,
                      _mm512_permutex2var_epi16(mid, to_right, edge), out + e);
    }
}
#endif

}  // namespace tessivar
