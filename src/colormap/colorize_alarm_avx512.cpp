// AVX-512 (VBMI) form of the alarm picture in style 0 (even widths), byte
// for byte equal to colorize_alarm_ref: instead of gathering entries from
// the 768-entry table, Y (entry byte 0), U and V come from nine 256-byte
// tables (colour palette, alarm palettes 0 and 1) by byte permutes, and the
// first label of each pair picks the palette per byte (labels 1 and 2), 64
// pixels a step. Leftover pixels go to the plain span form. Style 1 runs
// the same loop on the alarm palettes composed with the band index tables
// (combine_alarm_style1_palettes) while no label exceeds 2.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "simd/avx512_pixels.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_AVX512_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

using avx512::lookup256;

// tables[channel][palette]: channel 0 Y, 1 U, 2 V; palette 0 colour, 1 and 2
// the alarm palettes of labels 1 and 2.
TESSIVAR_TARGET_AVX512 inline __m512i channel(__m512i gi, const uint8_t (*tables)[256],
                                              __mmask64 m1, __mmask64 m2) {
    __m512i c = lookup256(gi, tables[0]);
    c = _mm512_mask_blend_epi8(m1, c, lookup256(gi, tables[1]));
    return _mm512_mask_blend_epi8(m2, c, lookup256(gi, tables[2]));
}

// From pixel `from` (a multiple of 64) on, the whole steps of 64 pixels up
// to the first whose first labels exceed `top` (labels above 2 are coloured
// from the colour palette where top is 255). Returns where it stopped.
TESSIVAR_TARGET_AVX512 size_t alarm_style0_avx512(uint8_t* y, uint8_t* uv, size_t pixels,
                                                  const uint8_t* g, const uint8_t* labels,
                                                  const uint8_t (*tables)[3][256], size_t from,
                                                  uint32_t top) {
    alignas(64) uint8_t dup[64];
    for (int j = 0; j < 64; ++j) dup[j] = static_cast<uint8_t>(j & ~1);
    const __m512i first = _mm512_load_si512(dup);
    __m512i ilo, ihi;
    avx512::uv_word_order(&ilo, &ihi);
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i top_label = _mm512_set1_epi8(static_cast<char>(top));
    size_t k = from;
    for (; k + 64 <= pixels; k += 64) {
        const __m512i gi = _mm512_loadu_si512(g + k);
        const __m512i f = _mm512_permutexvar_epi8(first, _mm512_loadu_si512(labels + k));
        if (_mm512_cmpgt_epu8_mask(f, top_label) != 0) break;
        const __mmask64 m1 = _mm512_cmpeq_epi8_mask(f, ones);
        const __mmask64 m2 = _mm512_cmpeq_epi8_mask(f, _mm512_set1_epi8(2));
        // Steps inside one palette (the usual case: regions are areas) look
        // up that palette alone.
        __m512i cy, cu, cv;
        if ((m1 | m2) == 0 || m1 == ~__mmask64{0} || m2 == ~__mmask64{0}) {
            const int p = m1 != 0 ? 1 : (m2 != 0 ? 2 : 0);
            cy = lookup256(gi, tables[0][p]);
            cu = lookup256(gi, tables[1][p]);
            cv = lookup256(gi, tables[2][p]);
        } else {
            cy = channel(gi, tables[0], m1, m2);
            cu = channel(gi, tables[1], m1, m2);
            cv = channel(gi, tables[2], m1, m2);
        }
        _mm512_storeu_si512(y + k, cy);
        const __m512i us = _mm512_maddubs_epi16(cu, ones);
        const __m512i vs = _mm512_maddubs_epi16(cv, ones);
        const __m512i lo = _mm512_srli_epi16(_mm512_permutex2var_epi16(us, ilo, vs), 1);
        const __m512i hi = _mm512_srli_epi16(_mm512_permutex2var_epi16(us, ihi, vs), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + k), _mm512_cvtepi16_epi8(lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + k + 32), _mm512_cvtepi16_epi8(hi));
    }
    return k;
}

}  // namespace

namespace {

void split_tables(const uint32_t* combined, uint8_t (*tables)[3][256]) {
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = combined[256 * p + i];
            tables[0][p][i] = static_cast<uint8_t>(e);        // Y, byte 0
            tables[1][p][i] = static_cast<uint8_t>(e >> 24);  // U
            tables[2][p][i] = static_cast<uint8_t>(e >> 8);   // V
        }
    }
}

// Highest first label of the pairs of labels[from .. to).
uint32_t top_first_label(const uint8_t* labels, size_t from, size_t to) {
    uint32_t top = 0;
    for (size_t k = from; k + 1 < to; k += 2) top = labels[k] > top ? labels[k] : top;
    return top;
}

}  // namespace

void colorize_alarm_combined_avx512(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                    const uint8_t* labels, const uint32_t* combined) {
    alignas(64) uint8_t tables[3][3][256];
    split_tables(combined, tables);
    const size_t k = alarm_style0_avx512(y, uv, pixels, g, labels, tables, 0, 255);
    colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
}

void colorize_alarm_style0_avx512(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                  const uint8_t* labels, const uint32_t* color,
                                  const uint32_t* alarm) {
    uint32_t combined[768];
    combine_alarm_style0_palettes(labels, pixels, color, alarm, combined);
    colorize_alarm_combined_avx512(y, uv, pixels, g, labels, combined);
}

// Style 1: byte tables while no first label exceeds 2, the table of alarm
// palette r composed only once a first label r + 1 has been met (so no
// alarm palette and no band is read that the plain form would not read),
// without a separate pass over the labels. A label above 2 (up to 128
// alarm palettes, too many for byte tables) hands the rest of the picture
// to the AVX2 form's masked gathers, or the whole picture to the plain form
// in the multi-region mode.
void colorize_alarm_style1_avx512(const CE_Engine* engine, const CE_FrameData* frame,
                                  uint8_t* yuv) {
    const size_t pixels = size_t(engine->dst_width) * engine->dst_height;
    uint8_t* const y = yuv;
    uint8_t* const uv = yuv + engine->dst_pixels;
    const uint8_t* const g = engine->scaled_gray;
    const uint8_t* const labels = frame->region_map;
    uint32_t combined[768];
    alignas(64) uint8_t tables[3][3][256];
    uint32_t top = 0;
    combine_alarm_style1_palettes(engine, frame, top, combined);
    split_tables(combined, tables);
    const size_t whole = pixels & ~size_t{63};
    size_t k = 0;
    for (;;) {
        k = alarm_style0_avx512(y, uv, pixels, g, labels, tables, k, top);
        // Stopped on a step with a higher first label, or at the leftover.
        const size_t end = k < whole ? k + 64 : pixels;
        const uint32_t t = top_first_label(labels, k, end);
        if (t > 2) {
            if (engine->alarm_mode == CE_ALARM_MULTI_REGION) return colorize_alarm_ref(engine, frame, yuv);
            return colorize_alarm_style1_gather_avx2(engine, frame, yuv, k);
        }
        if (t > top) {
            top = t;
            combine_alarm_style1_palettes(engine, frame, top, combined);
            split_tables(combined, tables);
        }
        if (k >= whole) break;
    }
    colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX512_PATHS
