// SSE4 forms of the region-mask stages, as the AVX2 forms: the quantisation
// in 16-bit lanes (pmulhuw) where that is exact, the labelling with every
// region's test in registers and the in-place smoothing of the fused mask
// with shared column sums.
#include "colorbar/region_mask.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>
#endif

namespace tessivar {

#if TESSIVAR_HAVE_SSE4_PATHS
namespace {

// 16 samples in 16-bit lanes, as the AVX2 form does (exact when every one is
// at least raw_min, raw_min <= top and k <= 65536); false, and nothing
// written, when one lies below raw_min.
template <bool Whole>
TESSIVAR_TARGET_SSE4 inline bool quantize16(const uint16_t* raw, __m128i vmin, __m128i vtop,
                                            __m128i vk, uint8_t* q) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 8));
    const __m128i below = _mm_or_si128(_mm_subs_epu16(vmin, v0), _mm_subs_epu16(vmin, v1));
    if (!_mm_testz_si128(below, below)) return false;
    __m128i a0 = _mm_sub_epi16(_mm_min_epu16(v0, vtop), vmin);
    __m128i a1 = _mm_sub_epi16(_mm_min_epu16(v1, vtop), vmin);
    if (!Whole) {
        a0 = _mm_mulhi_epu16(a0, vk);
        a1 = _mm_mulhi_epu16(a1, vk);
    }
    const __m128i low = _mm_set1_epi16(0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                     _mm_packus_epi16(_mm_and_si128(a0, low), _mm_and_si128(a1, low)));
    return true;
}

template <bool Whole>
TESSIVAR_TARGET_SSE4 uint32_t quantize_steps(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                             uint32_t top, uint32_t k, uint8_t* q) {
    const __m128i vmin = _mm_set1_epi16(static_cast<short>(raw_min));
    const __m128i vtop = _mm_set1_epi16(static_cast<short>(top));
    const __m128i vk = _mm_set1_epi16(static_cast<short>(k));
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        if (!quantize16<Whole>(raw + j, vmin, vtop, vk, q + j)) {
            quantize_u16_ref(raw + j, 16, raw_min, top, k, q + j);
        }
    }
    return j;
}

}  // namespace

TESSIVAR_TARGET_SSE4 void quantize_u16_sse4(const uint16_t* raw, uint32_t n, uint32_t raw_min,
                                            uint32_t raw_max, uint32_t k, uint8_t* q) {
    const uint32_t top = raw_max < 65535 ? raw_max : 65535;
    uint32_t j = 0;
    if (raw_min <= top && k <= 65536) {
        j = k == 65536 ? quantize_steps<true>(raw, n, raw_min, top, k, q)
                       : quantize_steps<false>(raw, n, raw_min, top, k, q);
    }
    quantize_u16_ref(raw + j, n - j, raw_min, raw_max, k, q + j);
}

// The AVX2 form's steps at 128 bits, 32 pixels a step, on the same region
// counts. On Zen 3 (EPYC, family 25 model 1), 640x480 pixels in blocks of
// 4096 (bench/kernel_ab.cpp): 1.3-1.45 times faster than the body compiled
// for SSE4.1 with 2 regions, 1.2 with 4, 1.3 with 8 and 16.
TESSIVAR_TARGET_SSE4 void label_span_sse4(const uint8_t* s, uint32_t n, const uint8_t* lo,
                                          const uint8_t* span, const uint8_t* label,
                                          uint32_t active, uint8_t* m) {
    if (active <= 1 || active > kCompareRegions) {
        return region_mask_body::label(s, n, lo, span, label, active, m);
    }
    __m128i low[kCompareRegions], top[kCompareRegions], lab[kCompareRegions];
    for (uint32_t a = 0; a < active; ++a) {
        low[a] = _mm_set1_epi8(static_cast<char>(lo[a] ^ 0x80));
        top[a] = _mm_set1_epi8(static_cast<char>(span[a] ^ 0x80));
        lab[a] = _mm_set1_epi8(static_cast<char>(label[a]));
    }
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        __m128i m0 = _mm_andnot_si128(_mm_cmpgt_epi8(_mm_sub_epi8(v0, low[0]), top[0]), lab[0]);
        __m128i m1 = _mm_andnot_si128(_mm_cmpgt_epi8(_mm_sub_epi8(v1, low[0]), top[0]), lab[0]);
        for (uint32_t a = 1; a < active; ++a) {
            m0 = _mm_blendv_epi8(lab[a], m0, _mm_cmpgt_epi8(_mm_sub_epi8(v0, low[a]), top[a]));
            m1 = _mm_blendv_epi8(lab[a], m1, _mm_cmpgt_epi8(_mm_sub_epi8(v1, low[a]), top[a]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + i), m0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + i + 16), m1);
    }
    region_mask_body::label(s + i, n - i, lo, span, label, active, m + i);
}

namespace {

// 8 bytes widened to 16-bit lanes.
TESSIVAR_TARGET_SSE4 inline __m128i widen8(const uint8_t* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Vertical three-row sums (at most 765) of columns c .. c + 7.
TESSIVAR_TARGET_SSE4 inline __m128i column_sums(const uint8_t* r0, const uint8_t* r1,
                                                const uint8_t* r2, uint32_t c) {
    return _mm_add_epi16(_mm_add_epi16(widen8(r0 + c), widen8(r1 + c)), widen8(r2 + c));
}

// 8 means (16-bit lanes) from the left, middle and right column sums. The
// nine-sample sum is below 2296, where (s * 7282) >> 16 equals s / 9.
TESSIVAR_TARGET_SSE4 inline __m128i means(__m128i left, __m128i mid, __m128i right) {
    const __m128i s = _mm_add_epi16(_mm_add_epi16(left, mid), right);
    return _mm_mulhi_epu16(s, _mm_set1_epi16(7282));
}

// Lane 7 of prev then lanes 0..6 of cur, and lanes 1..7 of cur then lane 0
// of next: the sums one column to the left and to the right.
TESSIVAR_TARGET_SSE4 inline __m128i shift_left(__m128i prev, __m128i cur) {
    return _mm_alignr_epi8(cur, prev, 14);
}
TESSIVAR_TARGET_SSE4 inline __m128i shift_right(__m128i cur, __m128i next) {
    return _mm_alignr_epi8(next, cur, 2);
}

TESSIVAR_TARGET_SSE4 inline void store_means(__m128i left, __m128i mid, __m128i right,
                                             uint8_t* out) {
    const __m128i m = means(left, mid, right);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(m, m));
}

}  // namespace

// The AVX2 form's steps at 128 bits: each block of 8 column sums is formed
// once and shared with its neighbours by lane shifts. Column -1 reads as
// column 1, column w as column w - 2; the last 8 outputs come from one step
// ending at column w - 1 (recomputing some outputs equal). Reads never pass
// column w - 1. Widths below 16 take the portable body. On Zen 3 (EPYC,
// family 25 model 1) a 640x480 mask takes 44 us against 61 us for the
// portable body compiled for SSE4.1, 1.4 times faster.
TESSIVAR_TARGET_SSE4 void smooth_mirrored_sse4(const uint8_t* src, uint32_t h, uint32_t w,
                                               uint32_t y0, uint32_t y1, uint8_t* dst) {
    if (w < 16) return region_mask_body::smooth_mirrored(src, h, w, y0, y1, dst);
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* r0 = src + size_t(y == 0 ? 1 : y - 1) * w;
        const uint8_t* r1 = src + size_t(y) * w;
        const uint8_t* r2 = src + size_t(y + 1 == h ? h - 2 : y + 1) * w;
        uint8_t* out = dst + size_t(y) * w;
        __m128i cur = column_sums(r0, r1, r2, 0);
        // Lane 7 of prev is column -1, i.e. column 1.
        __m128i prev = _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(cur, 1)));
        uint32_t x = 0;
        // Two steps a turn, one store.
        for (; x + 24 <= w; x += 16) {
            const __m128i n1 = column_sums(r0, r1, r2, x + 8);
            const __m128i n2 = column_sums(r0, r1, r2, x + 16);
            const __m128i a = means(shift_left(prev, cur), cur, shift_right(cur, n1));
            const __m128i b = means(shift_left(cur, n1), n1, shift_right(n1, n2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
            prev = n1;
            cur = n2;
        }
        if (x + 16 <= w) {
            const __m128i next = column_sums(r0, r1, r2, x + 8);
            store_means(shift_left(prev, cur), cur, shift_right(cur, next), out + x);
            prev = cur;
            cur = next;
            x += 8;
        }
        // 8 <= w - x < 16: outputs x..x+7 unless the last step covers them
        // (their right sums then start at column x + 1 <= w - 8).
        if (x + 8 < w) {
            store_means(shift_left(prev, cur), cur, column_sums(r0, r1, r2, x + 1), out + x);
        }
        const uint32_t e = w - 8;
        const __m128i mid = column_sums(r0, r1, r2, e);
        // Column w reads as column w - 2 (lane 6 of mid).
        const __m128i edge = _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(mid, 6)));
        store_means(column_sums(r0, r1, r2, e - 1), mid, shift_right(mid, edge), out + e);
    }
}
#endif

}  // namespace tessivar
