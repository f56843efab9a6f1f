// The constant table of forms of one instruction set: one entry per hot
// step, the form a call with that set runs on the step's usual input (the
// dispatchers keep the rest, such as odd widths, on the plain forms). The
// tables are built at compile time in simd/kernel_table.cpp, each set's
// entry falling back to the best set below it where the step has no form of
// its own; a call reaches its table through Kernels::forms().
#ifndef TESSIVAR_SIMD_KERNEL_TABLE_H
#define TESSIVAR_SIMD_KERNEL_TABLE_H

#include <cstddef>
#include <cstdint>

#include "simd/kernels.h"
#include "tessivar.h"

namespace tessivar {

namespace bilinear {
struct ColumnTables;
struct RowSetup;
struct RowJob;
}  // namespace bilinear

struct KernelTable {
    uint32_t sets;  // the sets whose forms the table holds

    // Colour map (colormap/colormap.h), even widths.
    void (*colorize_gray_pair_chroma)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                      const uint8_t* g, const uint32_t* palette);
    void (*colorize_gray_normal)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                 const uint8_t* g, const uint32_t* palette, uint8_t* planes);
    void (*colorize_value)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                           const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                           int32_t hi, int32_t threshold);
    // The value source copying its gray frame on the way; null: a copy, then
    // colorize_value.
    void (*colorize_value_copy)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                const uint8_t* g, uint8_t* g_copy, int32_t* v,
                                const uint32_t* palette, int32_t lo, int32_t hi,
                                int32_t threshold);
    // Alarm picture, even widths; null: the plain form.
    void (*colorize_alarm_style0)(uint8_t* y, uint8_t* uv, size_t pixels, const uint8_t* g,
                                  const uint8_t* labels, const uint32_t* color,
                                  const uint32_t* alarm);
    void (*colorize_alarm_style1)(const CE_Engine* engine, const CE_FrameData* frame,
                                  uint8_t* yuv);
    // Raw-to-colour table.
    void (*base_color_lut)(const uint8_t* gray_lut, const uint32_t* palette, uint32_t* lut);
    void (*apply_alarm_ranges)(const CE_Engine* engine, const CE_FrameData* frame,
                               uint32_t* color_lut);

    // Raw range (colorbar/raw_range.h).
    void (*min_max_u16)(const uint16_t* v, uint32_t n, uint16_t* lo, uint16_t* hi);
    // Alarm region mask (colorbar/region_mask.h).
    void (*quantize_u16)(const uint16_t* raw, uint32_t n, uint32_t raw_min, uint32_t raw_max,
                         uint32_t k, uint8_t* q);
    // The mask without the bordered copy; the plain table holds the portable
    // form (the plain mask smooths the bordered copy instead).
    void (*smooth_mirrored)(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                            uint8_t* dst);
    // smooth_mirrored with the compare labelling of the same rows fused
    // (null: the two passes).
    bool (*smooth_label)(const uint8_t* src, uint32_t h, uint32_t w, uint32_t y0, uint32_t y1,
                         uint8_t* dst, const uint8_t* lo, const uint8_t* span,
                         const uint8_t* label, uint32_t active, uint8_t* map);
    // Labels by region compares; null: label_regions_ref.
    void (*label_span)(const uint8_t* s, uint32_t n, const uint8_t* lo, const uint8_t* span,
                       const uint8_t* label, uint32_t active, uint8_t* m);
    // Labels looked up in a 256-entry table, used from label_lookup_from
    // active regions on (and always above kCompareRegions).
    void (*label_lookup)(const uint8_t* table, const uint8_t* s, uint32_t n, uint8_t* m);
    uint32_t label_lookup_from;
    // Image enhancement (auxiliary/auxiliary.h) of inputs that are the image
    // itself or lie wholly outside it.
    void (*enhance)(const uint8_t* mask, const int8_t* delta, uint8_t* image, uint32_t n);
    // Noise reduction (auxiliary/auxiliary.h): the row kernel of the
    // padded-row pass (null: the plain pass, nr_filter_plane_ref) and the
    // chroma split and merge.
    void (*nr_filter_row)(const uint8_t* const rows[5], uint32_t n, const uint8_t* w40,
                          const uint8_t* wdiff, uint8_t* out);
    void (*split_pairs)(const uint8_t* src, uint32_t n, uint8_t* a, uint8_t* b);
    void (*merge_pairs)(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst);

    // Bilinear scaler (imaging/imaging.h, imaging/bilinear_scale.h): the
    // whole call (the plain table holds the plain form), and the steps of
    // its fast form, which the plain table holds in their portable forms for
    // a direct call of bilinear_scale_fast. The factors 1, 2, 4 and 8 in
    // integers:
    void (*bilinear_scale)(Kernels k, const uint8_t* src, float factor, uint16_t rows,
                           uint16_t cols, uint8_t* dst, size_t dst_capacity);
    void (*scale_pow2)(const uint8_t* src, uint32_t rows, uint32_t cols, uint32_t shift,
                       uint8_t* dst, size_t dst_capacity);
    // the other factors, a block of columns at a time (scale_groups null:
    // the set's row kernel needs no tables of its own):
    void (*scale_columns)(float factor, float x_last, uint32_t j0, uint32_t n, uint32_t lo,
                          bilinear::ColumnTables* t);
    void (*scale_rows)(float factor, float y_last, uint32_t cols, uint32_t i0, uint32_t m,
                       bilinear::RowSetup* rs);
    void (*scale_groups)(bilinear::ColumnTables* t, uint32_t n, uint32_t row_bytes);
    void (*scale_row)(const bilinear::ColumnTables& t, uint32_t n, const bilinear::RowJob& r,
                      float* a, float* b, uint8_t* out);
};

}  // namespace tessivar

#endif  // TESSIVAR_SIMD_KERNEL_TABLE_H
