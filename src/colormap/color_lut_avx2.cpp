// AVX2 form of the raw-to-colour table's base, equal to base_color_lut_ref:
// 32 raw values a step. The four bytes of each colour come from the
// palette's four byte tables by vpshufb (avx2::lookup_bytes; a host's
// raw-to-gray table rises smoothly, so most steps look up a few slices
// only) and are interleaved into entries. A step of zeros only repeats the
// colour before it; in a step with some zeros, each then takes the colour
// before it, in order.
#include <cstdint>

#include "colormap/colormap.h"
#include "simd/avx2_pixels.h"
#include "tessivar.h"

#if TESSIVAR_HAVE_AVX2_PATHS

namespace tessivar {
namespace {

using namespace avx2;

// Entries of 32 gray levels from their four bytes (b[0] the lowest).
TESSIVAR_TARGET_AVX2 inline void store_entries(const __m256i* b, uint32_t* out) {
    // The unpacks work per 128-bit lane: d[q] holds entries 4 q .. 4 q + 3
    // of lane 0 and 16 + 4 q .. 19 + 4 q of lane 1.
    const __m256i lo01 = _mm256_unpacklo_epi8(b[0], b[1]), hi01 = _mm256_unpackhi_epi8(b[0], b[1]);
    const __m256i lo23 = _mm256_unpacklo_epi8(b[2], b[3]), hi23 = _mm256_unpackhi_epi8(b[2], b[3]);
    const __m256i d0 = _mm256_unpacklo_epi16(lo01, lo23), d1 = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i d2 = _mm256_unpacklo_epi16(hi01, hi23), d3 = _mm256_unpackhi_epi16(hi01, hi23);
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(d0, d1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(d2, d3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(d0, d1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(d2, d3, 0x31));
}

TESSIVAR_TARGET_AVX2 void base_avx2(const uint8_t* gray_lut, const uint32_t* palette,
                                    const ByteTable* const* t, uint32_t* lut) {
    uint32_t prev = palette[gray_lut[0]];
    static_assert(CE_RAW_LEVELS % 32 == 0, "whole steps");
    for (uint32_t i = 0; i < CE_RAW_LEVELS; i += 32) {
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gray_lut + i));
        uint32_t zeros = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(g, _mm256_setzero_si256())));
        if (i == 0) zeros &= ~1u;  // raw value 0 takes its own level's colour
        if (zeros == ~0u) {
            const __m256i c = _mm256_set1_epi32(static_cast<int>(prev));
            for (uint32_t q = 0; q < 32; q += 8) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(lut + i + q), c);
            }
            continue;
        }
        __m256i b[4];
        lookup_bytes<4>(t, g, gray_lut[i], b);
        store_entries(b, lut + i);
        // Each zero, in ascending order, takes the colour before it (so
        // runs carry it on).
        for (; zeros != 0; zeros &= zeros - 1) {
            const uint32_t j = i + static_cast<uint32_t>(__builtin_ctz(zeros));
            lut[j] = j == i ? prev : lut[j - 1];
        }
        prev = lut[i + 31];
    }
}

}  // namespace

void base_color_lut_avx2(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut) {
    alignas(16) uint8_t bytes[4][256];
    for (int i = 0; i < 256; ++i) {
        for (int b = 0; b < 4; ++b) bytes[b][i] = static_cast<uint8_t>(palette[i] >> (8 * b));
    }
    ByteTable tables[4];
    const ByteTable* t[4];
    for (int b = 0; b < 4; ++b) {
        fill_byte_table(bytes[b], &tables[b]);
        t[b] = &tables[b];
    }
    base_avx2(gray_lut, palette, t, lut);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
