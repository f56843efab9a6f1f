/*
 * Measures a rectangle of a frame in raw counts and, given a calibration, in degrees Celsius, and
 * derives the area one pixel covers on the object. A whole-frame measurement is the same scan over
 * a full-size region.
 */
#include "tessivar_host/measure.h"

#include <cmath>

#include "tessivar_host/temperature.h"

namespace tessivar_host {

Measurement measure(const RawFrame& f, const Region& r, const Calibration* cal) {
    // Comparing against the space left avoids a wrapping sum: x 10 plus width 4294967290 would
    // wrap to 4 and look valid.
    if (r.width == 0 || r.height == 0 || r.x >= f.width || r.y >= f.height || r.width > f.width - r.x ||
        r.height > f.height - r.y || f.pixels.size() != size_t(f.width) * f.height)
        throw Error("region " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                    std::to_string(r.height) + " reaches outside the " + std::to_string(f.width) + "x" +
                    std::to_string(f.height) + " frame");
    Measurement m;
    m.region = r;
    m.min = 65535;
    m.max = 0;
    double sum = 0, sum_c = 0;
    for (uint32_t y = r.y; y < r.y + r.height; ++y)
        for (uint32_t x = r.x; x < r.x + r.width; ++x) {
            const uint16_t v = f.pixels[size_t(y) * f.width + x];
            if (v < m.min) { m.min = v; m.min_x = x; m.min_y = y; }
            if (v > m.max) { m.max = v; m.max_x = x; m.max_y = y; }
            sum += v;
            // Temperatures are averaged pixel by pixel; converting the mean count would differ
            // wherever the conversion is not linear.
            if (cal) sum_c += raw_to_celsius(*cal, v);
        }
    const double n = double(r.width) * r.height;
    m.mean = sum / n;
    if (cal) {
        m.min_celsius = raw_to_celsius(*cal, m.min);
        m.max_celsius = raw_to_celsius(*cal, m.max);
        m.mean_celsius = sum_c / n;
    }
    return m;
}

Measurement measure_frame(const RawFrame& f, const Calibration* cal) {
    return measure(f, Region{0, 0, f.width, f.height}, cal);
}

double pixel_footprint_m2(const Calibration& cal, uint32_t frame_width) {
    const double d = cal.object_distance, fov = cal.field_of_view;
    // The negated comparisons also catch NaN. A result of 0 means the footprint is unknown.
    if (!(d > 0) || !std::isfinite(d) || !(fov > 0) || !(fov < 180) || frame_width == 0) return 0;
    // At distance 1 and 90 degrees the view is 2 wide, so 200 pixels give a side of 0.01.
    const double side = 2 * d * std::tan(fov / 2 * M_PI / 180) / frame_width;
    return side * side;
}

}  // namespace tessivar_host
