// SSE4 forms of the alarm picture (even widths), byte for byte equal to
// colorize_alarm_ref: the AVX2 forms' steps (colorize_alarm_avx2.cpp) at
// 128 bits, 16 pixels a step, both styles and every mode. Each pair's
// palette (named by an id: style 0 1 for label 1, 2 for label 2, else the
// colour palette; style 1 its label) is looked up in its Y, U and V byte
// tables by pshufb (sse4::lookup_bytes), the tables filled when a step first
// needs them (alarm_tables.h); steps with one or two palettes by lookups and
// a blend, others and the leftover pixels pair by pair.
#include <cstddef>
#include <cstdint>

#include "colormap/alarm_tables.h"
#include "colormap/colormap.h"
#include "engine/engine.h"
#include "simd/sse4_pixels.h"

#if TESSIVAR_HAVE_SSE4_PATHS

namespace tessivar {
namespace {

using namespace sse4;
using alarm_tables::AlarmPalettes;
using alarm_tables::TableSlots;

// Writes 16 pixels from their Y, U and V bytes.
TESSIVAR_TARGET_SSE4 inline void put16(uint8_t* y, uint8_t* uv, const __m128i* c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y), c[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv), pair_chroma(pair_sums16(c[1]), pair_sums16(c[2])));
}

// A step of 16 pixels whose labels are not all those of the tables cur_t
// (palette id cur, or null when it has none): one palette or two when the
// first labels of the pairs name no more and their tables can be had (the
// second in a slot other than cur_slot), else pair by pair.
template <int Style>
TESSIVAR_TARGET_SSE4 __attribute__((noinline)) void mixed_step(
    uint8_t* y, uint8_t* uv, const uint8_t* g, const uint8_t* labels, size_t k, uint32_t cur,
    const ByteTable* const* cur_t, int cur_slot, TableSlots& slots, const AlarmPalettes& pal) {
    // The first label of each pair in both its bytes.
    const __m128i first = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
    const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
    const __m128i f = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + k)), first);
    const __m128i ids = Style == 1 ? f
                                   : _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(f, one), one),
                                                  _mm_and_si128(_mm_cmpeq_epi8(f, two), two));
    if (cur_t != nullptr) {
        const __m128i same = _mm_cmpeq_epi8(ids, _mm_set1_epi8(static_cast<char>(cur)));
        const uint32_t same_bits = static_cast<uint32_t>(_mm_movemask_epi8(same));
        const __m128i gi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
        if (same_bits == 0xFFFFu) {
            __m128i c[3];
            lookup_bytes<3>(cur_t, gi, g[k], c);
            put16(y + k, uv + k, c);
            return;
        }
        // The pair of the first byte that takes another palette.
        const uint32_t j = static_cast<uint32_t>(__builtin_ctz(~same_bits & 0xFFFFu));
        const uint32_t p1 = pal.id(labels[k + (j & ~1u)]);
        const __m128i other = _mm_cmpeq_epi8(ids, _mm_set1_epi8(static_cast<char>(p1)));
        int slot1 = -1;
        const ByteTable* const* t1 =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(same, other))) == 0xFFFFu
                ? slots.get(p1, cur_slot, &slot1)
                : nullptr;
        if (t1 != nullptr) {
            __m128i c0[3], c1[3];
            lookup_bytes<3>(cur_t, gi, g[k], c0);
            lookup_bytes<3>(t1, gi, g[k + j], c1);
            for (int c = 0; c < 3; ++c) c0[c] = _mm_blendv_epi8(c1[c], c0[c], same);
            put16(y + k, uv + k, c0);
            return;
        }
    }
    pal.pairs(g, labels, k, k + 16, y, uv);
}

template <int Style>
TESSIVAR_TARGET_SSE4 void alarm_sse4(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                     const uint8_t* labels, const AlarmPalettes& pal) {
    TableSlots slots(pal, pixels / 16);
    // The palette of the first pair of the last step (of label cur_label),
    // its tables and slot; fills for a second palette leave that slot alone,
    // so the pointer stays good.
    uint32_t cur_label = ~0u, cur = ~0u;
    const ByteTable* const* cur_t = nullptr;
    int cur_slot = -1;
    size_t k = 0;
    for (; k + 16 <= pixels; k += 16) {
        const uint32_t l0 = labels[k];
        if (l0 != cur_label) {
            cur = pal.id(l0);
            cur_t = slots.get(cur, -1, &cur_slot);
            cur_label = cur_t != nullptr ? l0 : ~0u;
        }
        // The usual step: all 16 labels alike.
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(labels + k));
        const __m128i alike = _mm_cmpeq_epi8(raw, _mm_shuffle_epi8(raw, _mm_setzero_si128()));
        if (cur_t != nullptr && static_cast<uint32_t>(_mm_movemask_epi8(alike)) == 0xFFFFu) {
            const __m128i gi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
            __m128i c[3];
            lookup_bytes<3>(cur_t, gi, g[k], c);
            put16(y + k, uv + k, c);
            continue;
        }
        mixed_step<Style>(y, uv, g, labels, k, cur, cur_t, cur_slot, slots, pal);
    }
    pal.pairs(g, labels, k, pixels, y, uv);
}

}  // namespace

void colorize_alarm_style0_sse4(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                const uint8_t* labels, const uint32_t* color,
                                const uint32_t* alarm) {
    const AlarmPalettes pal(color, alarm);
    alarm_sse4<0>(y, uv, pixels, g, labels, pal);
}

void colorize_alarm_style1_sse4(const CE_Engine* engine, const CE_FrameData* frame,
                                uint8_t* yuv) {
    const AlarmPalettes pal(engine, frame);
    alarm_sse4<1>(yuv, yuv + engine->dst_pixels, size_t(engine->dst_width) * engine->dst_height,
                  engine->scaled_gray, frame->region_map, pal);
}

}  // namespace tessivar

#endif  // TESSIVAR_HAVE_SSE4_PATHS
