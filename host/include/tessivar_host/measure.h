// Measurements on a raw frame: spot meters and boxes (minimum, maximum and
// mean, and where the extremes are), in raw counts and, with a calibration,
// in degrees Celsius. Coordinates are frame pixels, x to the right and y
// down from the top-left pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tessivar_host/frame.h"

namespace tessivar_host {

struct Region {
    uint32_t x = 0, y = 0, width = 1, height = 1;  // a spot is 1 x 1
};

struct Measurement {
    Region region;
    uint16_t min = 0, max = 0;         // raw counts
    double mean = 0;                   // mean raw count
    uint32_t min_x = 0, min_y = 0;     // first pixel (row by row) holding the minimum
    uint32_t max_x = 0, max_y = 0;     // and the maximum
    // With a calibration: degrees Celsius (the mean is that of the pixels'
    // temperatures). NaN where the calibration has no answer.
    std::optional<double> min_celsius, max_celsius, mean_celsius;
};

// Throws Error when the region is empty or reaches outside the frame.
Measurement measure(const RawFrame& frame, const Region& region, const Calibration* cal);

// The whole frame: its hot and cold spots are max_x/max_y and min_x/min_y.
Measurement measure_frame(const RawFrame& frame, const Calibration* cal);

// The area one pixel covers on the object, in square metres: the field of
// view (horizontal, as the camera record stores it) spans 2 d tan(fov / 2)
// at the object distance d, split over the frame's width; pixels are taken
// as square, the object as a plane facing the camera at that distance.
// 0 when the distance or the field of view is unknown (0) or unusable.
double pixel_footprint_m2(const Calibration& cal, uint32_t frame_width);

}  // namespace tessivar_host
