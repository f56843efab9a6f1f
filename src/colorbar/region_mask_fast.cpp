// Portable fast forms of the smoothing and labelling stages of the alarm
// region mask, byte for byte equal to smooth_3x3_ref of the bordered copy and
// label_regions_ref.
//
// label_regions: the label of a smoothed value depends on the value alone,
// so with few regions every region is tested on a block of pixels with
// vector compares (ascending, later regions overwrite), and with many
// regions (from the table of forms' label_lookup_from: on NEON and SVE
// processors 64-byte table lookups win from two regions on) a 256-entry
// label table is built once and looked up.
#include <cstdint>
#include <cstring>

#include "colorbar/alarm_common.h"
#include "colorbar/region_mask.h"
#include "simd/kernel_table.h"

namespace tessivar {
namespace {

constexpr uint32_t kPixels = 4096;  // pixels per block of label_regions

}  // namespace

void label_span_fast(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                     const uint8_t* label, uint32_t active, uint8_t* m) {
    region_mask_body::label(s, n, lo, span, label, active, m);
}

void smooth_mirrored_fast(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                          uint8_t* dst) {
    region_mask_body::smooth_mirrored(src, h, w, y0, y1, dst);
}

void label_plan(Kernels k, const CE_Engine* engine, uint32_t regions, LabelPlan* plan) {
    if (regions > kMaxRegions) regions = kMaxRegions;

    // Regions that can match at all, in ascending order.
    uint32_t active = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        const uint8_t l = engine->region_lo_level[r];
        const uint8_t h = engine->region_hi_level[r];
        if (!engine->region_enable[r] || l > h) continue;
        plan->lo[active] = l;
        plan->span[active] = static_cast<uint8_t>(h - l);
        plan->label[active] = static_cast<uint8_t>(r + 1);
        ++active;
    }
    plan->active = active;

    const KernelTable& forms = k.forms();
    plan->lookup = active >= forms.label_lookup_from || active > kCompareRegions;
    if (plan->lookup) {
        std::memset(plan->table, 0, sizeof plan->table);
        for (uint32_t a = 0; a < active; ++a) {
            const uint32_t lo = plan->lo[a];
            for (uint32_t s = lo; s <= lo + plan->span[a]; ++s) plan->table[s] = plan->label[a];
        }
    }
    plan->lookup_kernel = forms.label_lookup;
    plan->span_kernel = forms.label_span ? forms.label_span : label_span_fast;
}

void label_span(const LabelPlan& plan, const uint8_t* smoothed, uint32_t n, uint8_t* map) {
    if (plan.lookup) return plan.lookup_kernel(plan.table, smoothed, n, map);
    for (uint32_t i0 = 0; i0 < n; i0 += kPixels) {
        const uint32_t m = n - i0 < kPixels ? n - i0 : kPixels;
        plan.span_kernel(smoothed + i0, m, plan.lo, plan.span, plan.label, plan.active, map + i0);
    }
}

void label_regions_fast(Kernels k, const CE_Engine* engine, uint32_t regions,
                        const uint8_t* smoothed, CE_FrameData* frame) {
    LabelPlan plan;
    label_plan(k, engine, regions, &plan);
    label_span(plan, smoothed, engine->dst_pixels, frame->region_map);
}

}  // namespace tessivar
