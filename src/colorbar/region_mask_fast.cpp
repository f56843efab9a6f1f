// Portable fast forms of the smoothing and labelling stages of the alarm
// region mask, byte for byte equal to smooth_3x3_ref and label_regions_ref.
//
// label_regions: the label of a smoothed value depends on the value alone,
// so with few regions every region is tested on a block of pixels with
// vector compares (ascending, later regions overwrite), and with many
// regions (and on NEON and SVE processors, where 64-byte table lookups make
// it the faster form at any count) a 256-entry label table is built once and
// looked up.
#include <cstdint>
#include <cstring>

#include "colorbar/alarm_common.h"
#include "colorbar/region_mask.h"

namespace tessivar {
namespace {

constexpr uint32_t kPixels = 4096;  // pixels per block of label_regions
constexpr uint32_t kCompareRegions = 16;

}  // namespace

void smooth_3x3_fast(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst) {
    region_mask_body::smooth(src, rows, cols, dst);
}

void label_span_fast(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                     const uint8_t* label, uint32_t active, uint8_t* m) {
    region_mask_body::label(s, n, lo, span, label, active, m);
}

void label_regions_fast(Kernels k, const CE_Engine* engine, uint32_t regions,
                        const uint8_t* smoothed, CE_FrameData* frame) {
    const uint32_t pixels = engine->dst_pixels;
    uint8_t* map = frame->region_map;
    if (regions > kMaxRegions) regions = kMaxRegions;

    // Regions that can match at all, in ascending order.
    uint8_t lo[kMaxRegions], span[kMaxRegions], label[kMaxRegions];
    uint32_t active = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        const uint8_t l = engine->region_lo_level[r];
        const uint8_t h = engine->region_hi_level[r];
        if (!engine->region_enable[r] || l > h) continue;
        lo[active] = l;
        span[active] = static_cast<uint8_t>(h - l);
        label[active] = static_cast<uint8_t>(r + 1);
        ++active;
    }

    bool lookup = active > kCompareRegions;
#if TESSIVAR_HAVE_NEON_PATHS
    const bool neon = k.has(kSetNeon) || k.has(kSetSve);
    lookup = lookup || neon;
#endif
    if (lookup) {
        uint8_t table[256];
        std::memset(table, 0, sizeof table);
        for (uint32_t a = 0; a < active; ++a) {
            for (uint32_t s = lo[a]; s <= uint32_t(lo[a]) + span[a]; ++s) table[s] = label[a];
        }
#if TESSIVAR_HAVE_NEON_PATHS
        if (neon) return label_lookup_neon(table, smoothed, pixels, map);
#endif
        for (uint32_t i = 0; i < pixels; ++i) map[i] = table[smoothed[i]];
        return;
    }
    auto span_kernel = label_span_fast;
#if TESSIVAR_HAVE_AVX2_PATHS
    if (k.avx2()) span_kernel = label_span_avx2;
#endif
#if TESSIVAR_HAVE_AVX512_PATHS
    if (k.has(kSetAvx512)) span_kernel = label_span_avx512;
#endif
    (void)k;
    for (uint32_t i0 = 0; i0 < pixels; i0 += kPixels) {
        const uint32_t n = pixels - i0 < kPixels ? pixels - i0 : kPixels;
        span_kernel(smoothed + i0, n, lo, span, label, active, map + i0);
    }
}

}  // namespace tessivar
