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

// The vertical three-row sums (at most 765) of the 32 columns c .. c + 31,
// split by parity: 16-bit word i of e holds column c + 2i, of o column
// c + 2i + 1. The split takes masks and shifts, not shuffles, which on Zen 3
// run on two pipes only and bounded the widening form.
struct Sums {
    __m256i e, o;
};

TESSIVAR_TARGET_AVX2 inline Sums parity_sums(const uint8_t* r0, const uint8_t* r1,
                                              const uint8_t* r2, uint32_t c) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + c));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + c));
    const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + c));
    const __m256i low = _mm256_set1_epi16(0xFF);
    Sums s;
    s.e = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(a0, low), _mm256_and_si256(a1, low)),
                           _mm256_and_si256(a2, low));
    s.o = _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(a0, 8), _mm256_srli_epi16(a1, 8)),
                           _mm256_srli_epi16(a2, 8));
    return s;
}

// Word 15 of prev then words 0..14 of cur.
TESSIVAR_TARGET_AVX2 inline __m256i words_up(__m256i prev, __m256i cur) {
    return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 14);
}

// Words 1..15 of cur then word 0 of next.
TESSIVAR_TARGET_AVX2 inline __m256i words_down(__m256i cur, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(cur, next, 0x21), cur, 2);
}

// Outputs c .. c + 31 from the sums at c and their neighbours: left[i] the
// sum at column c + 2i - 1, right[i] at c + 2i + 2. Even column c + 2i
// takes left + e + o, odd column c + 2i + 1 takes e + o + right. The
// nine-sample sum is below 2296, where (s * 7282) >> 16 equals s / 9.
TESSIVAR_TARGET_AVX2 inline __m256i means32(const Sums& s, __m256i left, __m256i right) {
    const __m256i mid = _mm256_add_epi16(s.e, s.o);
    const __m256i k9 = _mm256_set1_epi16(7282);
    const __m256i even = _mm256_mulhi_epu16(_mm256_add_epi16(mid, left), k9);
    const __m256i odd = _mm256_mulhi_epu16(_mm256_add_epi16(mid, right), k9);
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// Stores 32 means, and with StoreMeansAndLabels<N> the labels of N active
// regions as label_span gives them (ascending region tests, later regions
// overwrite; lo <= s <= hi as s - lo <= hi - lo unsigned). N is fixed so
// that the regions' constants stay in registers.
struct StoreMeans {
    TESSIVAR_TARGET_AVX2 void operator()(__m256i m, uint32_t c) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), m);
    }
    uint8_t* out;
};
template <uint32_t N>
struct StoreMeansAndLabels {
    TESSIVAR_TARGET_AVX2 void operator()(__m256i m, uint32_t c) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), m);
        __m256i l = _mm256_setzero_si256();
        for (uint32_t a = 0; a < N; ++a) {
            const __m256i d = _mm256_sub_epi8(m, lo[a]);
            const __m256i in = _mm256_cmpeq_epi8(_mm256_min_epu8(d, span[a]), d);
            l = _mm256_blendv_epi8(l, label[a], in);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + c), l);
    }
    uint8_t* out;
    uint8_t* map;
    __m256i lo[N > 0 ? N : 1], span[N > 0 ? N : 1], label[N > 0 ? N : 1];
};

// One output row, 32 outputs a step from the parity sums of their own 32 columns; the odd
// sums one column to the left and the even sums one to the right come from
// the neighbouring steps by word shifts. Column -1 reads as column 1,
// column w as column w - 2. The last steps are placed to end on column
// w - 1 (recomputing some outputs equal), their outer neighbours read from
// loads two columns off: reads never pass column w - 1. w is at least 64.
template <typename Store>
TESSIVAR_TARGET_AVX2 inline void smooth_row(const uint8_t* r0, const uint8_t* r1,
                                            const uint8_t* r2, uint32_t w, const Store& store) {
    Sums cur = parity_sums(r0, r1, r2, 0);
    // Word 15 of prev_o is column -1, i.e. column 1.
    __m256i prev_o = _mm256_broadcastw_epi16(_mm256_castsi256_si128(cur.o));
    uint32_t x = 0;
    for (; x + 64 <= w; x += 32) {
        const Sums next = parity_sums(r0, r1, r2, x + 32);
        store(means32(cur, words_up(prev_o, cur.o), words_down(cur.e, next.e)), x);
        prev_o = cur.o;
        cur = next;
    }
    // 32 <= w - x < 64: a step at m <= x whose right sums are loaded from
    // m + 2 (m + 33 <= w - 1), then the last step at w - 32.
    const uint32_t m = x < w - 34 ? x : w - 34;
    {
        const Sums s = parity_sums(r0, r1, r2, m);
        store(means32(s, parity_sums(r0, r1, r2, m - 2).o, parity_sums(r0, r1, r2, m + 2).e), m);
    }
    const uint32_t e = w - 32;
    const Sums s = parity_sums(r0, r1, r2, e);
    // Column w reads as column w - 2: word 15 of s.e.
    const __m256i edge =
        _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(s.e, 1), 14));
    store(means32(s, parity_sums(r0, r1, r2, e - 2).o, words_down(s.e, edge)), e);
}

// Two output rows from four source rows (r0..r2 for the first, r1..r3 for
// the second, dst offsets c and c + w): smooth_row twice, with the sums of
// the shared rows r1 and r2 formed once.
struct SumPair {
    Sums a, b;
};

TESSIVAR_TARGET_AVX2 inline SumPair pair_sums(const uint8_t* r0, const uint8_t* r1,
                                              const uint8_t* r2, const uint8_t* r3, uint32_t c) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + c));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + c));
    const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + c));
    const __m256i a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r3 + c));
    const __m256i te = _mm256_add_epi16(_mm256_and_si256(a1, low), _mm256_and_si256(a2, low));
    const __m256i to = _mm256_add_epi16(_mm256_srli_epi16(a1, 8), _mm256_srli_epi16(a2, 8));
    SumPair p;
    p.a.e = _mm256_add_epi16(te, _mm256_and_si256(a0, low));
    p.a.o = _mm256_add_epi16(to, _mm256_srli_epi16(a0, 8));
    p.b.e = _mm256_add_epi16(te, _mm256_and_si256(a3, low));
    p.b.o = _mm256_add_epi16(to, _mm256_srli_epi16(a3, 8));
    return p;
}

template <typename Store>
TESSIVAR_TARGET_AVX2 inline void smooth_two_rows(const uint8_t* r0, const uint8_t* r1,
                                                 const uint8_t* r2, const uint8_t* r3,
                                                 uint32_t w, const Store& store) {
    SumPair cur = pair_sums(r0, r1, r2, r3, 0);
    __m256i prev_a = _mm256_broadcastw_epi16(_mm256_castsi256_si128(cur.a.o));
    __m256i prev_b = _mm256_broadcastw_epi16(_mm256_castsi256_si128(cur.b.o));
    uint32_t x = 0;
    for (; x + 64 <= w; x += 32) {
        const SumPair next = pair_sums(r0, r1, r2, r3, x + 32);
        store(means32(cur.a, words_up(prev_a, cur.a.o), words_down(cur.a.e, next.a.e)), x);
        store(means32(cur.b, words_up(prev_b, cur.b.o), words_down(cur.b.e, next.b.e)), x + w);
        prev_a = cur.a.o;
        prev_b = cur.b.o;
        cur = next;
    }
    const uint32_t m = x < w - 34 ? x : w - 34;
    {
        const SumPair s = pair_sums(r0, r1, r2, r3, m);
        const SumPair l = pair_sums(r0, r1, r2, r3, m - 2);
        const SumPair r = pair_sums(r0, r1, r2, r3, m + 2);
        store(means32(s.a, l.a.o, r.a.e), m);
        store(means32(s.b, l.b.o, r.b.e), m + w);
    }
    const uint32_t e = w - 32;
    const SumPair s = pair_sums(r0, r1, r2, r3, e);
    const SumPair l = pair_sums(r0, r1, r2, r3, e - 2);
    const __m256i edge_a =
        _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(s.a.e, 1), 14));
    const __m256i edge_b =
        _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(s.b.e, 1), 14));
    store(means32(s.a, l.a.o, words_down(s.a.e, edge_a)), e);
    store(means32(s.b, l.b.o, words_down(s.b.e, edge_b)), e + w);
}

TESSIVAR_TARGET_AVX2 inline const uint8_t* row_at(const uint8_t* src, uint32_t w, uint32_t y) {
    return src + size_t(y) * w;
}

}  // namespace

// Widths below 64 take the portable body.
TESSIVAR_TARGET_AVX2 void smooth_mirrored_avx2(const uint8_t* src, uint32_t h, uint32_t w,
                                               uint32_t y0, uint32_t y1, uint8_t* dst) {
    if (w < 64) return region_mask_body::smooth_mirrored(src, h, w, y0, y1, dst);
    uint32_t y = y0;
    // Two rows at a time (row y + 1 < h, so only the rows beyond are mirrored).
    for (; y + 1 < y1; y += 2) {
        smooth_two_rows(row_at(src, w, y == 0 ? 1 : y - 1), row_at(src, w, y),
                        row_at(src, w, y + 1), row_at(src, w, y + 2 == h ? h - 2 : y + 2), w,
                        StoreMeans{dst + size_t(y) * w});
    }
    if (y < y1) {
        smooth_row(row_at(src, w, y == 0 ? 1 : y - 1), row_at(src, w, y),
                   row_at(src, w, y + 1 == h ? h - 2 : y + 1), w,
                   StoreMeans{dst + size_t(y) * w});
    }
}

namespace {

template <uint32_t N>
TESSIVAR_TARGET_AVX2 void smooth_label_rows(const uint8_t* src, uint32_t h, uint32_t w,
                                            uint32_t y0, uint32_t y1, uint8_t* dst,
                                            const uint8_t* lo, const uint8_t* span,
                                            const uint8_t* label, uint8_t* map) {
    StoreMeansAndLabels<N> store;
    for (uint32_t a = 0; a < N; ++a) {
        store.lo[a] = _mm256_set1_epi8(static_cast<char>(lo[a]));
        store.span[a] = _mm256_set1_epi8(static_cast<char>(span[a]));
        store.label[a] = _mm256_set1_epi8(static_cast<char>(label[a]));
    }
    uint32_t y = y0;
    // Two rows at a time (row y + 1 < h, so only the rows beyond are mirrored).
    for (; y + 1 < y1; y += 2) {
        store.out = dst + size_t(y) * w;
        store.map = map + size_t(y) * w;
        smooth_two_rows(row_at(src, w, y == 0 ? 1 : y - 1), row_at(src, w, y),
                        row_at(src, w, y + 1), row_at(src, w, y + 2 == h ? h - 2 : y + 2), w,
                        store);
    }
    if (y < y1) {
        store.out = dst + size_t(y) * w;
        store.map = map + size_t(y) * w;
        smooth_row(row_at(src, w, y == 0 ? 1 : y - 1), row_at(src, w, y),
                   row_at(src, w, y + 1 == h ? h - 2 : y + 1), w, store);
    }
}

}  // namespace

// The labels of each step formed while its means are in registers.
TESSIVAR_TARGET_AVX2 bool smooth_label_avx2(const uint8_t* src, uint32_t h, uint32_t w,
                                            uint32_t y0, uint32_t y1, uint8_t* dst,
                                            const uint8_t* lo, const uint8_t* span,
                                            const uint8_t* label, uint32_t active,
                                            uint8_t* map) {
    if (w < 64) return false;
    switch (active) {
        case 0: smooth_label_rows<0>(src, h, w, y0, y1, dst, lo, span, label, map); return true;
        case 1: smooth_label_rows<1>(src, h, w, y0, y1, dst, lo, span, label, map); return true;
        case 2: smooth_label_rows<2>(src, h, w, y0, y1, dst, lo, span, label, map); return true;
        default: return false;
    }
}
#endif

}  // namespace tessivar
