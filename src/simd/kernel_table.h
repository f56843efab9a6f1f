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

struct KernelTable {
    uint32_t sets;  // the sets whose forms the table holds

    // Colour map (colormap/colormap.h), even widths.
    void (*colorize_gray_fast_chroma)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                      const uint8_t* g, const uint32_t* palette);
    void (*colorize_gray_normal)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                                 const uint8_t* g, const uint32_t* palette, uint8_t* planes);
    void (*colorize_value)(uint8_t* y, uint8_t* uv, uint32_t width, uint32_t height,
                           const uint8_t* g, int32_t* v, const uint32_t* palette, int32_t lo,
                           int32_t hi, int32_t threshold);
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
};

}  // namespace tessivar

#endif  // TESSIVAR_SIMD_KERNEL_TABLE_H
