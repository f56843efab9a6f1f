// Which pixels an alarm rule holds, decided from each pixel's own value: a
// rule in degrees becomes the exact interval of file raw counts whose own
// temperatures meet it (pixels without a temperature never meet one), a rule
// in raw counts the interval of counts at or past it. The engine decides on
// its 14-bit mapped and smoothed frame, so what it paints can differ from
// these by a step near the threshold; both are reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessivar_host/frame.h"

namespace tessivar_host {

// File raw counts low..high, both included; empty when low > high.
struct RawInterval {
    uint32_t low = 1, high = 0;
    bool empty() const { return low > high; }
    bool contains(uint32_t v) const { return v >= low && v <= high; }
};

// The raw counts (0..65535) whose temperature is defined under `cal`: one
// interval, as the temperature rises with the count.
RawInterval defined_raw_interval(const Calibration& cal);

// The raw range of the pixels that have a temperature (inside `defined`)
// and how many have none, added frame by frame: what a file's temperature
// range is taken over.
struct DefinedRange {
    uint16_t low = 65535, high = 0;  // of the defined pixels; low > high when none is
    uint64_t pixels = 0, undefined = 0;
    void add(const uint16_t* px, size_t count, const RawInterval& defined);
    bool empty() const { return low > high; }
};

// The counts at or above (`above`) or at or below a level: degrees Celsius
// with `celsius` (a calibration needed), raw counts otherwise.
RawInterval raw_interval_beyond(double level, bool celsius, bool above, const Calibration* cal);
// The counts from lo to hi, both included (either order).
RawInterval raw_interval_between(double lo, double hi, bool celsius, const Calibration* cal);

// For each interval, the pixels of the frame (rows `stride` samples apart)
// inside it. hist (65536 entries) and counts are kept by the caller and
// refilled in place.
void count_in_intervals(const uint16_t* px, uint32_t width, uint32_t height, size_t stride,
                        const std::vector<RawInterval>& intervals, std::vector<uint64_t>* hist,
                        std::vector<uint64_t>* counts);

// The alarm of a raw count: the last interval holding it, -1 for none.
int interval_label(const std::vector<RawInterval>& intervals, uint32_t v);

// Pixels painted in each of `alarms` alarm colours: the engine's label
// (region_map, 0 none, k for alarm k) at each source pixel of a picture
// scaled `scale` times.
void count_painted(const std::vector<uint8_t>& region_map, uint32_t src_width, uint32_t src_height, uint32_t scale,
                   size_t alarms, std::vector<uint64_t>* counts);

}  // namespace tessivar_host
