// Per-frame measurements for monitoring: range, mean, the hottest pixel and
// how many pixels each alarm range holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tessivar_host/frame.h"
#include "tessivar_host/pipeline.h"

namespace tessivar_host {

struct FrameStats {
    uint16_t min = 0, max = 0;   // file raw counts
    double mean = 0;             // mean raw count
    uint32_t hot_x = 0, hot_y = 0;  // first pixel (row by row) holding the maximum
    // With a calibration: the same in degrees Celsius (mean of the pixels'
    // temperatures, not the temperature of the mean count) over the pixels
    // that have a temperature; `undefined` pixels have none and are left
    // out. NaN when no pixel has one.
    std::optional<double> min_celsius, max_celsius, mean_celsius;
    uint64_t undefined = 0;
};

// Measures a frame of width x height samples (row by row, no padding).
// An empty frame gives zeros.
FrameStats frame_stats(const uint16_t* px, uint32_t width, uint32_t height, const Calibration* cal);
// The same with rows `stride` samples apart, counting into `hist` (kept by
// the caller from frame to frame, so that a stream of frames allocates
// nothing once it holds the frames' raw range).
FrameStats frame_stats(const uint16_t* px, uint32_t width, uint32_t height, size_t stride, const Calibration* cal,
                       std::vector<uint32_t>* hist);

}  // namespace tessivar_host
