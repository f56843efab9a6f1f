// AVX2 forms of the alarm picture (even widths), byte for byte equal to
// colorize_alarm_ref. Style 0: the colour palette and alarm palettes 0 and
// 1 in one 768-entry table, one gather per eight pixels by gray level plus
// 256 x the palette the first label of each pair chooses. Style 1 with no
// label above 2 runs the same loop on a table whose alarm halves are the
// alarm palettes composed with the band index tables. With more labels
// (outside the multi-region mode, where one band serves every label): the
// colour entry gathered by gray level, and for pairs with a label f the
// entry 256 (f - 1) + index[gray] of the alarm palettes by a masked
// gather, skipped where eight pixels carry no label.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "engine/engine.h"
#include "simd/avx2_pixels.h"

#if TESSIVAR_HAVE_AVX2_PATHS

namespace tessivar {
namespace {

using namespace avx2;

// Entries of 8 alarm-picture pixels: gray level + 256 x the palette chosen
// by the first label of each pair (1: alarm palette 0, 2: alarm palette 1).
TESSIVAR_TARGET_AVX2 inline __m256i alarm_entries8(const uint32_t* combined, const uint8_t* g,
                                                   const uint8_t* labels, size_t at) {
    __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(labels + at)));
    f = _mm256_shuffle_epi32(f, _MM_SHUFFLE(2, 2, 0, 0));  // first label of each pair
    const __m256i sel = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(1)), _mm256_set1_epi32(256)),
        _mm256_and_si256(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(2)), _mm256_set1_epi32(512)));
    const __m256i idx = _mm256_add_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + at))), sel);
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(combined), idx, 4);
}

TESSIVAR_TARGET_AVX2 uint32_t top_label_span_avx2(const uint8_t* labels, size_t n) {
    __m256i m = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        m = _mm256_max_epu8(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(labels + k)));
    }
    __m128i h = _mm_max_epu8(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_max_epu8(h, _mm_srli_si128(h, 8));
    h = _mm_max_epu8(h, _mm_srli_si128(h, 4));
    h = _mm_max_epu8(h, _mm_srli_si128(h, 2));
    h = _mm_max_epu8(h, _mm_srli_si128(h, 1));
    uint32_t top = static_cast<uint32_t>(_mm_cvtsi128_si32(h)) & 0xFF;
    for (; k < n; ++k) top = labels[k] > top ? labels[k] : top;
    return top;
}

// Alarm style 0: colour palette, alarm palette 0 (label 1) or 1 (label 2),
// chosen by the first label of each pair, through one 768-entry table.
TESSIVAR_TARGET_AVX2 void alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels,
                                            const uint8_t* g, const uint8_t* labels,
                                            const uint32_t* combined) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const __m256i e[4] = {alarm_entries8(combined, g, labels, k), alarm_entries8(combined, g, labels, k + 8),
                              alarm_entries8(combined, g, labels, k + 16), alarm_entries8(combined, g, labels, k + 24)};
        __m256i y32, s_lo, s_hi;
        decode32<true>(e, &y32, &s_lo, &s_hi);
        store32(y + k, y32);
        store32(uv + k, halve32(s_lo, s_hi));
    }
    for (; k + 8 <= pixels; k += 8) pair_average8<true>(alarm_entries8(combined, g, labels, k), y + k, uv + k);
    colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
}

// Entries of 8 style-1 pixels: the colour entry, or for a first label f >= 1
// alarm entry 256 (f - 1) + index[gray].
TESSIVAR_TARGET_AVX2 inline __m256i style1_entries8(const uint32_t* color, const uint32_t* alarm,
                                                    const uint32_t* index, const uint8_t* g,
                                                    const uint8_t* labels, size_t at) {
    __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(labels + at)));
    f = _mm256_shuffle_epi32(f, _MM_SHUFFLE(2, 2, 0, 0));  // first label of each pair
    const __m256i gi = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + at)));
    __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(color), gi, 4);
    const __m256i in_region = _mm256_cmpgt_epi32(f, _mm256_setzero_si256());
    if (!_mm256_testz_si256(in_region, in_region)) {
        const __m256i band = _mm256_i32gather_epi32(reinterpret_cast<const int*>(index), gi, 4);
        const __m256i ai = _mm256_add_epi32(
            _mm256_slli_epi32(_mm256_sub_epi32(f, _mm256_set1_epi32(1)), 8), band);
        e = _mm256_mask_i32gather_epi32(e, reinterpret_cast<const int*>(alarm), ai, in_region, 4);
    }
    return e;
}

TESSIVAR_TARGET_AVX2 void alarm_style1_gather_avx2(uint8_t* y, uint8_t* uv, size_t pixels,
                                                   const uint8_t* g, const uint8_t* labels,
                                                   const uint32_t* color, const uint32_t* alarm,
                                                   const uint32_t* index) {
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const __m256i e[4] = {style1_entries8(color, alarm, index, g, labels, k),
                              style1_entries8(color, alarm, index, g, labels, k + 8),
                              style1_entries8(color, alarm, index, g, labels, k + 16),
                              style1_entries8(color, alarm, index, g, labels, k + 24)};
        __m256i y32, s_lo, s_hi;
        decode32<true>(e, &y32, &s_lo, &s_hi);
        store32(y + k, y32);
        store32(uv + k, halve32(s_lo, s_hi));
    }
    for (; k + 8 <= pixels; k += 8) {
        pair_average8<true>(style1_entries8(color, alarm, index, g, labels, k), y + k, uv + k);
    }
    for (; k + 1 < pixels; k += 2) {
        const uint32_t f = labels[k];
        const uint32_t e1 = f == 0 ? color[g[k]] : alarm[256 * (f - 1) + index[g[k]]];
        const uint32_t e2 = f == 0 ? color[g[k + 1]] : alarm[256 * (f - 1) + index[g[k + 1]]];
        y[k] = entry_y_low(e1);
        y[k + 1] = entry_y_low(e2);
        uv[k] = static_cast<uint8_t>((entry_u(e1) + entry_u(e2)) >> 1);
        uv[k + 1] = static_cast<uint8_t>((entry_v(e1) + entry_v(e2)) >> 1);
    }
}

}  // namespace

uint32_t top_label_avx2(const uint8_t* labels, size_t n) {
    return top_label_span_avx2(labels, n);
}

void colorize_alarm_style1_avx2(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv) {
    const size_t pixels = size_t(engine->dst_width) * engine->dst_height;
    uint8_t* const y = yuv;
    uint8_t* const uv = yuv + engine->dst_pixels;
    const uint8_t* const g = engine->scaled_gray;
    const uint8_t* const labels = frame->region_map;
    uint32_t combined[768];
    if (combine_alarm_style1_palettes(engine, frame, top_label_avx2(labels, pixels), combined)) {
        alarm_style0_avx2(y, uv, pixels, g, labels, combined);
        return;
    }
    if (engine->alarm_mode == 9) return colorize_alarm_ref(engine, frame, yuv);
    colorize_alarm_style1_gather_avx2(engine, frame, yuv, 0);
}

void colorize_alarm_style1_gather_avx2(const CE_Engine* engine, const CE_FrameData* frame,
                                       uint8_t* yuv, size_t from) {
    const size_t pixels = size_t(engine->dst_width) * engine->dst_height;
    // One band for every label: gray level -> palette index.
    const AlarmBand band = alarm_band(frame, false, 0);
    uint32_t index[256];
    for (uint32_t gray = 0; gray < 256; ++gray) {
        index[gray] = band.index(gray);
    }
    alarm_style1_gather_avx2(yuv + from, yuv + engine->dst_pixels + from, pixels - from,
                             engine->scaled_gray + from, frame->region_map + from,
                             frame->color_palette, frame->alarm_palettes, index);
}

void colorize_alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm) {
    uint32_t combined[768];
    combine_alarm_style0_palettes(labels, pixels, color, alarm, combined);
    alarm_style0_avx2(y, uv, pixels, g, labels, combined);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
