// AVX2 form of the alarm picture in style 0 (even widths), byte for byte
// equal to colorize_alarm_ref: the colour palette and alarm palettes 0 and
// 1 in one 768-entry table, one gather per eight pixels by gray level plus
// 256 x the palette the first label of each pair chooses.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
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
}  // namespace

void colorize_alarm_style0_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm) {
    uint32_t combined[768];
    combine_alarm_style0_palettes(labels, pixels, color, alarm, combined);
    alarm_style0_avx2(y, uv, pixels, g, labels, combined);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
