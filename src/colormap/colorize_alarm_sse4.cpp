// SSE4 form of the alarm picture (even widths), byte for byte equal to
// colorize_alarm_ref: style 0, and style 1 when no label exceeds 2, through
// the 768-entry table of colorize_alarm_style0_span_ref. Without gathers
// the entries are loaded one by one; the unpacking into luma bytes and pair
// chroma (pshufb, pmaddwd, packusdw) and the 16-byte stores replace the
// plain loop's byte work.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "engine/engine.h"
#include "simd/kernels.h"

#if TESSIVAR_HAVE_SSE4_PATHS
#include <immintrin.h>

namespace tessivar {
namespace {

// Entries of four pixels (two pairs) from pixel k on: gray level + 256 x
// the palette chosen by the first label of each pair.
TESSIVAR_TARGET_SSE4 inline __m128i entries4(const uint32_t* combined, const uint8_t* g,
                                             const uint8_t* labels, size_t k) {
    const uint32_t f0 = labels[k], f1 = labels[k + 2];
    const uint32_t b0 = (f0 == 1 ? 256u : 0u) | (f0 == 2 ? 512u : 0u);
    const uint32_t b1 = (f1 == 1 ? 256u : 0u) | (f1 == 2 ? 512u : 0u);
    __m128i e = _mm_cvtsi32_si128(static_cast<int>(combined[b0 + g[k]]));
    e = _mm_insert_epi32(e, static_cast<int>(combined[b0 + g[k + 1]]), 1);
    e = _mm_insert_epi32(e, static_cast<int>(combined[b1 + g[k + 2]]), 2);
    return _mm_insert_epi32(e, static_cast<int>(combined[b1 + g[k + 3]]), 3);
}

// Entries hold U in bits 31..24, V in 15..8 and the luma used here in 7..0.
TESSIVAR_TARGET_SSE4 void alarm_combined_sse4(uint8_t* y, uint8_t* uv, size_t pixels,
                                              const uint8_t* g, const uint8_t* labels,
                                              const uint32_t* combined) {
    const __m128i ym = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // U0 U1 V0 V1 U2 U3 V2 V3 as 16-bit lanes, summed in pairs by pmaddwd.
    const __m128i um = _mm_setr_epi8(3, -1, 7, -1, 1, -1, 5, -1, 11, -1, 15, -1, 9, -1, 13, -1);
    const __m128i ones = _mm_set1_epi16(1);
    size_t k = 0;
    for (; k + 16 <= pixels; k += 16) {
        __m128i e[4], s[4];
        for (int i = 0; i < 4; ++i) {
            e[i] = entries4(combined, g, labels, k + 4 * size_t(i));
            s[i] = _mm_madd_epi16(_mm_shuffle_epi8(e[i], um), ones);
        }
        const __m128i y01 = _mm_unpacklo_epi32(_mm_shuffle_epi8(e[0], ym), _mm_shuffle_epi8(e[1], ym));
        const __m128i y23 = _mm_unpacklo_epi32(_mm_shuffle_epi8(e[2], ym), _mm_shuffle_epi8(e[3], ym));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + k), _mm_unpacklo_epi64(y01, y23));
        // Pair sums (U, V of each pair in chroma order), halved and packed.
        const __m128i lo = _mm_srli_epi16(_mm_packus_epi32(s[0], s[1]), 1);
        const __m128i hi = _mm_srli_epi16(_mm_packus_epi32(s[2], s[3]), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + k), _mm_packus_epi16(lo, hi));
    }
    colorize_alarm_style0_span_ref(y + k, uv + k, pixels - k, g + k, labels + k, combined);
}

// Highest label of n bytes.
TESSIVAR_TARGET_SSE4 uint32_t top_label_sse4(const uint8_t* labels, size_t n) {
    __m128i m = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        m = _mm_max_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + i)));
    }
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    uint32_t top = static_cast<uint32_t>(_mm_cvtsi128_si32(m)) & 0xFF;
    for (; i < n; ++i) top = labels[i] > top ? labels[i] : top;
    return top;
}

}  // namespace

void colorize_alarm_style0_sse4(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm) {
    uint32_t combined[768];
    combine_alarm_style0_palettes(labels, pixels, color, alarm, combined);
    alarm_combined_sse4(y, uv, pixels, g, labels, combined);
}

bool colorize_alarm_style1_sse4(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv) {
    const size_t pixels = size_t(engine->dst_width) * engine->dst_height;
    const uint8_t* labels = frame->region_map;
    uint32_t combined[768];
    if (!combine_alarm_style1_palettes(engine, frame, top_label_sse4(labels, pixels), combined)) {
        return false;
    }
    alarm_combined_sse4(yuv, yuv + engine->dst_pixels, pixels, engine->scaled_gray, labels,
                        combined);
    return true;
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
