// Small helpers shared by the alarm steps of the colour-bar calculation and
// the colour map, and the stages of the alarm region mask.
#ifndef TESSIVAR_ALARM_COMMON_H
#define TESSIVAR_ALARM_COMMON_H

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace tessivar {

// Highest index of gray_lut and color_lut.
constexpr uint32_t kRawTop = CE_RAW_LEVELS - 1;

// The engine's per-region level tables hold this many regions; regions past
// it are ignored by every alarm step.
constexpr uint32_t kMaxRegions = CE_MAX_REGIONS;

// Raw value used as a table index: values above the top of the raw scale
// are read as the top entry, so no table is indexed past 16383.
constexpr uint32_t raw_index(uint32_t raw) { return raw > kRawTop ? kRawTop : raw; }

// Number of regions an alarm step walks.
inline uint32_t alarm_region_total(const CE_ColorParam* param) {
    return param->region_total > kMaxRegions ? kMaxRegions : param->region_total;
}

}  // namespace tessivar

#endif  // TESSIVAR_ALARM_COMMON_H
