// Small helpers shared by the alarm steps of the colour-bar calculation and
// the colour map, and the stages of the alarm region mask.
#ifndef TESSIVAR_ALARM_COMMON_H
#define TESSIVAR_ALARM_COMMON_H

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace tessivar {

// Highest index of gray_lut and color_lut.
constexpr uint32_t kRawTop = 16383;

// The engine's per-region level tables hold this many regions; regions past
// it are ignored by every alarm step.
constexpr uint32_t kMaxRegions = 128;

// Raw value used as a table index: values above the top of the raw scale
// are read as the top entry, so no table is indexed past 16383.
constexpr uint32_t raw_index(uint32_t raw) { return raw > kRawTop ? kRawTop : raw; }

// Number of regions an alarm step walks.
inline uint32_t alarm_region_total(const CE_ColorParam* param) {
    return param->region_total > kMaxRegions ? kMaxRegions : param->region_total;
}

// Stages of the alarm region mask, kept as plain scalar references.

// Quantises the first `pixels` raw samples over the frame's raw range to 8
// bits and fills region_enable / region_lo_level / region_hi_level for the
// first `regions` regions (at most kMaxRegions).
void quantize_raw(CE_Engine* engine, uint32_t regions, const CE_FrameData* frame,
                  uint32_t pixels, uint8_t* quant_image);

// Copies a rows x cols image into the middle of a (rows + 2) x (cols + 2)
// image and mirrors its edges (without repeating the edge pixels).
// rows and cols must be at least 2.
void add_mirror_border(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst);

// 3 x 3 mean (truncated) of a bordered image back to rows x cols.
void smooth_3x3(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst);

// Labels every output pixel with the highest enabled region whose levels
// contain its smoothed value (0 = none).
void label_regions(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                   CE_FrameData* frame);

// Plain scalar forms of the two stages above, kept as the reference, and
// their fast forms (byte for byte equal). smooth_3x3 and label_regions run
// the fast forms unless the scalar forms are forced.
void smooth_3x3_reference(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst);
void smooth_3x3_fast(const uint8_t* src, uint16_t rows, uint16_t cols, uint8_t* dst);
void label_regions_reference(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                             CE_FrameData* frame);
void label_regions_fast(const CE_Engine* engine, uint32_t regions, const uint8_t* smoothed,
                        CE_FrameData* frame);

}  // namespace tessivar

#endif  // TESSIVAR_ALARM_COMMON_H
