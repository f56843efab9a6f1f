// AVX2 forms of the region-mask stages in intrinsics: the quantisation in
// 16-bit lanes where that is exact, the labelling and the mirrored smoothing.
#include "colorbar/region_mask.h"

#if TESSIVAR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_AVX2_PATHS
namespace {

// 32 samples in 16-bit lanes, where every one is at least raw_min: with
// raw_min <= top = min(raw_max, 65535) and k <= 65536, a = min(v, top) -
// raw_min < 65536 and a * k < 2^32, so (a * k) >> 16 is the high half of
// the 16-bit product (a itself for k = 65536), exact. False, and nothing
// written, when a sample lies below raw_min (its difference wraps around
// in 32 bits).
template <bool Whole>
TESSIVAR_TARGET_AVX2 inline bool quantize32(const uint16_t* raw, __m256i vmin, __m256i vtop,
                                            __m256i vk, uint8_t* q) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 16));
    const __m256i below = _mm256_or_si256(_mm256_subs_epu16(vmin, v0), _mm256_subs_epu16(vmin, v1));
    if (!_mm256_testz_si256(below, below)) return false;
    __m256i a0 = _mm256_sub_epi16(_mm256_min_epu16(v0, vtop), vmin);
    __m256i a1 = _mm256_sub_epi16(_mm256_min_epu16(v1, vtop), vmin);
    if (!Whole) {
        a0 = _mm256_mulhi_epu16(a0, vk);
        a1 = _mm256_mulhi_epu16(a1, vk);
    }
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i b = _mm256_packus_epi16(_mm256_and_si256(a0, low), _mm256_and_si256(a1, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_permute4x64_epi64(b, 0xD8));
    return true;
}

template <bool Whole>
TESSIVAR_TARGET_AVX2 uint32_t quantize_steps(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                             uint32_t top, uint32_t k, uint8_t* q) {
    const __m256i vmin = _mm256_set1_epi16(static_cast<short>(raw_min));
    const __m256i vtop = _mm256_set1_epi16(static_cast<short>(top));
    const __m256i vk = _mm256_set1_epi16(static_cast<short>(k));
    uint32_t j = 0;
    for (; j + 32 <= n; j += 32) {
        if (!quantize32<Whole>(raw + j, vmin, vtop, vk, q + j)) {
            quantize_u16_ref(raw + j, 32, raw_min, top, k, q + j);
        }
    }
    return j;
}

}  // namespace

// 16-bit arithmetic where it is exact (see quantize32), else the plain body
// compiled 256 bits wide (32-bit products).
TESSIVAR_TARGET_AVX2 void quantize_u16_avx2(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                            uint32_t raw_max, uint32_t k, uint8_t* q) {
    const uint32_t top = raw_max < 65535 ? raw_max : 65535;
    uint32_t j = 0;
    if (raw_min <= top && k <= 65536) {
        j = k == 65536 ? quantize_steps<true>(raw, n, raw_min, top, k, q)
                       : quantize_steps<false>(raw, n, raw_min, top, k, q);
    }
    quantize_u16_ref(raw + j, n - j, raw_min, raw_max, k, q + j);
}

// Labels of 64 pixels a step with every region's test in registers: the
// compiled body makes one pass over the labels per region, this form loads
// the values and stores the labels once. lo <= s <= lo + span is one signed
// compare, (s - lo) ^ 0x80 > span ^ 0x80 being s - lo > span unsigned, and
// (s - lo) ^ 0x80 is s - (lo ^ 0x80). On Zen 3 (EPYC, family 25 model 1),
// 640x480 pixels in blocks of 4096 (bench/kernel_ab.cpp): 1.5-1.6 times
// faster than the body compiled for AVX2 with 2 regions, 1.8 with 4, 1.7
// with 8 and 1.6-1.75 with 16. One region (the hand loop measured 5-9 %
// slower there) and more than kCompareRegions (which label_plan looks up in
// a table instead) take the portable body.
TESSIVAR_TARGET_AVX2 void label_span_avx2(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                          const uint8_t* span, const uint8_t* label,
                                          uint32_t active, uint8_t* m) {
    if (active <= 1 || active > kCompareRegions) {
        return region_mask_body::label(s, n, lo, span, label, active, m);
    }
    __m256i low[kCompareRegions], top[kCompareRegions], lab[kCompareRegions];
    for (uint32_t a = 0; a < active; ++a) {
        low[a] = _mm256_set1_epi8(static_cast<char>(lo[a] ^ 0x80));
        top[a] = _mm256_set1_epi8(static_cast<char>(span[a] ^ 0x80));
        lab[a] = _mm256_set1_epi8(static_cast<char>(label[a]));
    }
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
        // Outside region 0: label 0; later regions overwrite where they hold.
        __m256i m0 = _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_sub_epi8(v0, low[0]), top[0]),
                                         lab[0]);
        __m256i m1 = _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_sub_epi8(v1, low[0]), top[0]),
                                         lab[0]);
        for (uint32_t a = 1; a < active; ++a) {
            m0 = _mm256_blendv_epi8(lab[a], m0,
                                    _mm256_cmpgt_epi8(_mm256_sub_epi8(v0, low[a]), top[a]));
            m1 = _mm256_blendv_epi8(lab[a], m1,
                                    _mm256_cmpgt_epi8(_mm256_sub_epi8(v1, low[a]), top[a]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + i), m0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + i + 32), m1);
    }
    region_mask_body::label(s + i, n - i, lo, span, label, active, m + i);
}

namespace {

// 16 bytes widened to 16-bit lanes.
TESSIVAR_TARGET_AVX2 inline __m256i widen16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Vertical three-row sums (at most 765) of columns c .. c + 15.
TESSIVAR_TARGET_AVX2 inline __m256i column_sums(const uint8_t* r0, const uint8_t* r1,
                                                const uint8_t* r2, uint32_t c) {
    return _mm256_add_epi16(_mm256_add_epi16(widen16(r0 + c), widen16(r1 + c)), widen16(r2 + c));
}

// Lanes 1..15 of cur then lane 0 of next: the sums one column to the right.
TESSIVAR_TARGET_AVX2 inline __m256i shift_right(__m256i cur, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(cur, next, 0x21), cur, 2);
}

// Lane 15 of prev then lanes 0..14 of cur: the sums one column to the left.
TESSIVAR_TARGET_AVX2 inline __m256i shift_left(__m256i prev, __m256i cur) {
    return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 14);
}

// 16 means (16-bit lanes) from the left, middle and right column sums. The
// nine-sample sum is below 2296, where (s * 7282) >> 16 equals s / 9.
TESSIVAR_TARGET_AVX2 inline __m256i means(__m256i left, __m256i mid, __m256i right) {
    const __m256i s = _mm256_add_epi16(_mm256_add_epi16(left, mid), right);
    return _mm256_mulhi_epu16(s, _mm256_set1_epi16(7282));
}

TESSIVAR_TARGET_AVX2 inline void store_means(__m256i left, __m256i mid, __m256i right,
                                             uint8_t* out) {
    const __m256i m = means(left, mid, right);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_packus_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1)));
}

}  // namespace

// Each block of 16 column sums is formed once and shared with its
// neighbours by lane shifts. Column -1 reads as column 1, column w as
// column w - 2; the last 16 outputs come from one step ending at column
// w - 1 (recomputing some outputs equal). Reads never pass column w - 1.
// Widths below 32 take the portable body.
TESSIVAR_TARGET_AVX2 void smooth_mirrored_avx2(const uint8_t* src, uint32_t h, uint32_t w,
                                               uint32_t y0, uint32_t y1, uint8_t* dst) {
    if (w < 32) return region_mask_body::smooth_mirrored(src, h, w, y0, y1, dst);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* r0 = src + size_t(y == 0 ? 1 : y - 1) * w;
        const uint8_t* r1 = src + size_t(y) * w;
        const uint8_t* r2 = src + size_t(y + 1 == h ? h - 2 : y + 1) * w;
        uint8_t* out = dst + size_t(y) * w;
        __m256i cur = column_sums(r0, r1, r2, 0);
        // Lane 15 of prev is column -1, i.e. column 1.
        __m256i prev = _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_castsi256_si128(cur), 2));
        uint32_t x = 0;
        // Two steps a turn, sharing the lane shift between them, one store.
        for (; x + 48 <= w; x += 32) {
            const __m256i n1 = column_sums(r0, r1, r2, x + 16);
            const __m256i n2 = column_sums(r0, r1, r2, x + 32);
            const __m256i t = _mm256_permute2x128_si256(cur, n1, 0x21);
            const __m256i a = means(shift_left(prev, cur), cur, _mm256_alignr_epi8(t, cur, 2));
            const __m256i b = means(_mm256_alignr_epi8(n1, t, 14), n1, shift_right(n1, n2));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
            prev = n1;
            cur = n2;
        }
        if (x + 32 <= w) {
            const __m256i next = column_sums(r0, r1, r2, x + 16);
            store_means(shift_left(prev, cur), cur, shift_right(cur, next), out + x);
            prev = cur;
            cur = next;
            x += 16;
        }
        // 16 <= w - x < 32: outputs x..x+15 unless the last step covers them
        // (their right sums then start at column x + 1 <= w - 16).
        if (x + 16 < w) {
            store_means(shift_left(prev, cur), cur, column_sums(r0, r1, r2, x + 1), out + x);
        }
        const uint32_t e = w - 16;
        const __m256i mid = column_sums(r0, r1, r2, e);
        // Column w reads as column w - 2 (lane 14 of mid).
        const __m256i edge =
            _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(mid, 1), 12));
        store_means(column_sums(r0, r1, r2, e - 1), mid, shift_right(mid, edge), out + e);
    }
}
#endif

}  // namespace tessivar
