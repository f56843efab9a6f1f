// Colour-bar calculation: raw range, gray stretch, alarm band and region mask.
#ifndef TESSIVAR_COLORBAR_H
#define TESSIVAR_COLORBAR_H

#include <cstdint>

#include "engine/engine.h"
#include "simd/kernels.h"

namespace tessivar {

// The colour-bar calculation of one frame (arguments checked by the caller).
int32_t colorbar_calc(Kernels k, CE_Engine* engine, const CE_ColorParam* param,
                      CE_FrameData* frame);

// Frame raw range; with the alarm on, also the raw-to-gray table edits at
// the thresholds (edit_threshold_entries).
void track_raw_range(Kernels k, CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame);

// The gray_lut edits at every region's lower and upper threshold.
void edit_threshold_entries(const CE_Engine* engine, const CE_ColorParam* param,
                            CE_FrameData* frame);

// Three-segment gray stretch into the 256-entry gray palette.
void stretch_gray(CE_Engine* engine, const CE_ColorParam* param, const uint8_t* gray_lut,
                  uint32_t* gray_palette);

// Alarm band on the colour bar (modes 1..8) or per-region indices (mode 9).
int32_t layout_alarm_band(CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame,
                          const uint32_t* band_source);

// Rewrites entry 0 of the thresholds into the closed range of the mode.
void track_thresholds(const CE_Engine* engine, CE_FrameData* frame);

// Per-pixel alarm labels at output size; also the region enable flags.
int32_t build_region_mask(Kernels k, CE_Engine* engine, const CE_ColorParam* param, CE_FrameData* frame);

}  // namespace tessivar

#endif  // TESSIVAR_COLORBAR_H
