// Packed YUV palette entry to 8-bit RGB.
#include <cmath>

#include "imaging/imaging.h"

namespace tessivar {

namespace {

// Clamp to 0..255, then round half away from zero (ties go up, since the
// clamped value is never negative).
uint8_t to_component(double value) {
    if (value < 0.0) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(std::round(value));
}

}  // namespace

Rgb yuv_to_rgb(uint32_t entry) {
    const double y = entry_y(entry);
    const double u = static_cast<double>(entry_u(entry)) - 128.0;
    const double v = static_cast<double>(entry_v(entry)) - 128.0;

    // The coefficients are 11/8, 11/32, 45/64 and 111/64: every intermediate
    // is exact in double, so ties at .5 are real and rounding is reproducible.
    const double r = v * 1.375 + y;
    const double g = (y - u * 0.34375) - v * 0.703125;
    const double b = u * 1.734375 + y;
    return Rgb{to_component(r), to_component(g), to_component(b)};
}

}  // namespace tessivar
