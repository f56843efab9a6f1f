// Measurements on a raw frame: spot meters (one pixel or an N x N average),
// boxes, ellipses and polygons (count, minimum, maximum and where, mean and
// standard deviation), line profiles and temperature differences, in raw
// counts and, with a calibration, in degrees Celsius. Coordinates are frame
// pixels, x to the right and y down from the top-left pixel; pixel (i, j)
// covers the square [i, i+1) x [j, j+1) and its centre is (i + 0.5, j + 0.5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/frame.h"

namespace tessivar_host {

struct Region {
    uint32_t x = 0, y = 0, width = 1, height = 1;  // a spot is 1 x 1
};

struct Measurement {
    Region region;                     // the measured pixels' bounding box
    uint64_t count = 0;                // pixels measured
    uint16_t min = 0, max = 0;         // raw counts
    double mean = 0;                   // mean raw count
    double stddev = 0;                 // standard deviation of the raw counts (over the pixels, not a sample estimate)
    uint32_t min_x = 0, min_y = 0;     // first pixel (row by row) holding the minimum
    uint32_t max_x = 0, max_y = 0;     // and the maximum
    // With a calibration: degrees Celsius over the pixels that have a
    // temperature (the mean and standard deviation are those of the pixels'
    // temperatures); `undefined` pixels have none and are left out. NaN when
    // no pixel has one.
    std::optional<double> min_celsius, max_celsius, mean_celsius, stddev_celsius;
    uint64_t undefined = 0;
    // The first pixels (row by row) holding the lowest and highest temperature.
    uint32_t min_celsius_x = 0, min_celsius_y = 0, max_celsius_x = 0, max_celsius_y = 0;
    uint16_t min_celsius_raw = 0, max_celsius_raw = 0;  // their raw counts
};

// Throws Error when the region is empty or reaches outside the frame.
Measurement measure(const RawFrame& frame, const Region& region, const Calibration* cal);

// The whole frame: its hot and cold spots are max_x/max_y and min_x/min_y.
Measurement measure_frame(const RawFrame& frame, const Calibration* cal);

// Any set of pixels, given as indices y * width + x (each counted as often
// as it is listed). Throws Error when the set is empty or an index lies
// outside the frame.
Measurement measure_pixels(const RawFrame& frame, const std::vector<uint32_t>& pixels, const Calibration* cal);

// The N x N square centred on spot pixel (x, y), for spot averaging; N odd,
// 1..255. Near an edge the square is cut at the frame, so the average is
// over the pixels that exist. Throws Error for an even or out-of-range N or
// a spot outside the frame.
Region spot_area(uint32_t x, uint32_t y, uint32_t n, uint32_t frame_width, uint32_t frame_height);

struct Point {
    double x = 0, y = 0;
};

// Pixels whose centres lie inside the ellipse inscribed in the box (on its
// edge counts as inside), row by row. Throws Error when the box is empty or
// reaches outside the frame; a box too thin to hold a pixel centre gives its
// middle row or column of pixels, so every ellipse measures something.
std::vector<uint32_t> ellipse_pixels(const Region& box, uint32_t frame_width, uint32_t frame_height);

// Pixels whose centres lie inside the polygon (even-odd rule; self-crossing
// outlines are allowed), row by row. Vertices are points in frame
// coordinates, 0..width and 0..height. Throws Error for fewer than 3
// vertices, a vertex outside the frame or a polygon that holds no pixel centre.
std::vector<uint32_t> polygon_pixels(const std::vector<Point>& vertices, uint32_t frame_width, uint32_t frame_height);

// Temperature along a line between the centres of two pixels: one sample per
// step of the longer axis (max(|dx|, |dy|) + 1 samples, both ends included),
// at the pixel nearest the exact line (halves round up).
struct ProfileSample {
    uint32_t x = 0, y = 0;
    uint16_t raw = 0;
    std::optional<double> celsius;  // with a calibration
};
struct Profile {
    std::vector<ProfileSample> samples;
    Measurement stats;  // over the samples
};
// Throws Error when an end lies outside the frame.
Profile line_profile(const RawFrame& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const Calibration* cal);

// Which value of a measurement a difference takes.
enum class Statistic { min, max, mean };

// A measurement's value: raw counts, and degrees Celsius when it has them.
struct Value {
    double raw = 0;
    std::optional<double> celsius;
};
Value statistic(const Measurement& m, Statistic which);

// Temperature difference of a measurement against a reference: the value
// of m minus the value of ref (raw, and Celsius when both have it).
Value delta_t(const Measurement& m, Statistic which, const Measurement& ref, Statistic ref_which);
// Against a temperature in degrees Celsius (the atmosphere's, say); the raw
// difference is against the raw count of that temperature.
Value delta_t(const Measurement& m, Statistic which, double ref_celsius, const Calibration& cal);

// The area one pixel covers on the object, in square metres: the field of
// view (horizontal, as the camera record stores it) spans 2 d tan(fov / 2)
// at the object distance d, split over the frame's width; pixels are taken
// as square, the object as a plane facing the camera at that distance.
// 0 when the distance or the field of view is unknown (0) or unusable.
double pixel_footprint_m2(const Calibration& cal, uint32_t frame_width);

}  // namespace tessivar_host
