// AVX2 forms of the alarm picture (even widths), byte for byte equal to
// colorize_alarm_ref, without gathers. Each pixel pair takes one palette,
// named by an id: in style 0 1 for label 1, 2 for label 2, else 0 (the
// colour palette); in style 1 its label f (the colour palette for 0, else
// alarm palette f - 1 composed with label f's band index table). A palette's
// Y (entry byte 0), U and V are 256-byte tables looked up by vpshufb
// (avx2::lookup_bytes), 32 pixels a step:
//  - a step whose pairs all take one palette looks that palette up alone,
//    one with two palettes both and blends them (regions are areas, so
//    nearly every step is one of these);
//  - the tables of a palette are filled when a step first needs them and
//    kept in a few slots on the stack, so no alarm palette or band is read
//    that the plain form would not read;
//  - a step with three or more palettes, or one that would fill tables
//    past a budget (many labels taking turns), and the leftover pixels are
//    coloured pair by pair.
// The masked-gather form of style 1 (labels above 2, single-region modes)
// stays for the AVX-512 form, which hands such pictures to it.
#include <cstddef>
#include <cstdint>

#include "colormap/colormap.h"
#include "imaging/imaging.h"
#include "engine/engine.h"
#include "colormap/alarm_tables.h"
#include "simd/avx2_pixels.h"

#if TESSIVAR_HAVE_AVX2_PATHS

namespace tessivar {
namespace {

using namespace avx2;
using alarm_tables::AlarmPalettes;
using alarm_tables::TableSlots;

// Writes 32 pixels from their Y, U and V bytes.
TESSIVAR_TARGET_AVX2 inline void put32(uint8_t* y, uint8_t* uv, const __m256i* c) {
    store32(y, c[0]);
    store32(uv, pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])));
}

// A step of 32 pixels whose labels are not all those of the tables cur_t
// (palette id cur, or null when it has none): one palette or two when the
// first labels of the pairs name no more and their tables can be had (the
// second in a slot other than cur_slot), else pair by pair.
template <int Style>
TESSIVAR_TARGET_AVX2 __attribute__((noinline)) void mixed_step(
    uint8_t* y, uint8_t* uv, const uint8_t* g, const uint8_t* labels, size_t k, uint32_t cur,
    const ByteTable* const* cur_t, int cur_slot, TableSlots& slots, const AlarmPalettes& pal) {
    // The first label of each pair in both its bytes.
    const __m256i first = _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14,
                                           0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
    const __m256i one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    const __m256i f = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(labels + k)), first);
    const __m256i ids = Style == 1 ? f
                                   : _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(f, one), one),
                                                     _mm256_and_si256(_mm256_cmpeq_epi8(f, two), two));
    if (cur_t != nullptr) {
        const __m256i same = _mm256_cmpeq_epi8(ids, _mm256_set1_epi8(static_cast<char>(cur)));
        const uint32_t same_bits = static_cast<uint32_t>(_mm256_movemask_epi8(same));
        const __m256i gi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
        if (same_bits == ~0u) {
            __m256i c[3];
            lookup_bytes<3>(cur_t, gi, g[k], c);
            put32(y + k, uv + k, c);
            return;
        }
        // The pair of the first byte that takes another palette.
        const uint32_t j = static_cast<uint32_t>(__builtin_ctz(~same_bits));
        const uint32_t p1 = pal.id(labels[k + (j & ~1u)]);
        const __m256i other = _mm256_cmpeq_epi8(ids, _mm256_set1_epi8(static_cast<char>(p1)));
        int slot1 = -1;
        const ByteTable* const* t1 =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(same, other))) == ~0u
                ? slots.get(p1, cur_slot, &slot1)
                : nullptr;
        if (t1 != nullptr) {
            __m256i c0[3], c1[3];
            lookup_bytes<3>(cur_t, gi, g[k], c0);
            lookup_bytes<3>(t1, gi, g[k + j], c1);
            for (int c = 0; c < 3; ++c) c0[c] = _mm256_blendv_epi8(c1[c], c0[c], same);
            put32(y + k, uv + k, c0);
            return;
        }
    }
    pal.pairs(g, labels, k, k + 32, y, uv);
}

template <int Style>
TESSIVAR_TARGET_AVX2 void alarm_avx2(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                     const uint8_t* labels, const AlarmPalettes& pal) {
    TableSlots slots(pal, pixels / 32);
    // The palette of the first pair of the last step (of label cur_label),
    // its tables and slot; fills for a second palette leave that slot alone,
    // so the pointer stays good.
    uint32_t cur_label = ~0u, cur = ~0u;
    const ByteTable* const* cur_t = nullptr;
    int cur_slot = -1;
    size_t k = 0;
    for (; k + 32 <= pixels; k += 32) {
        const uint32_t l0 = labels[k];
        if (l0 != cur_label) {
            cur = pal.id(l0);
            cur_t = slots.get(cur, -1, &cur_slot);
            cur_label = cur_t != nullptr ? l0 : ~0u;
        }
        // The usual step: all 32 labels alike.
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(labels + k));
        const __m256i alike = _mm256_cmpeq_epi8(raw, _mm256_broadcastb_epi8(_mm256_castsi256_si128(raw)));
        if (cur_t != nullptr && static_cast<uint32_t>(_mm256_movemask_epi8(alike)) == ~0u) {
            const __m256i gi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + k));
            __m256i c[3];
            lookup_bytes<3>(cur_t, gi, g[k], c);
            put32(y + k, uv + k, c);
            continue;
        }
        mixed_step<Style>(y, uv, g, labels, k, cur, cur_t, cur_slot, slots, pal);
    }
    pal.pairs(g, labels, k, pixels, y, uv);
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

void colorize_alarm_style1_avx2(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv) {
    const AlarmPalettes pal(engine, frame);
    alarm_avx2<1>(yuv, yuv + engine->dst_pixels, size_t(engine->dst_width) * engine->dst_height,
                  engine->scaled_gray, frame->region_map, pal);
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
    const AlarmPalettes pal(color, alarm);
    alarm_avx2<0>(y, uv, pixels, g, labels, pal);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_AVX2_PATHS
