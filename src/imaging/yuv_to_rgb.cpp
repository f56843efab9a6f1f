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

// The same for 64 times the value, without branches: x64 + 32 held to
// 0 .. 255 * 64 + 32 before the shift gives 0 below 0 and 255 from 255 on.
uint8_t to_component64(int32_t x64) {
    int32_t t = x64 + 32;
    t = t < 0 ? 0 : t;
    t = t > 255 * 64 + 32 ? 255 * 64 + 32 : t;
    return static_cast<uint8_t>(t >> 6);
}

}  // namespace

Rgb yuv_to_rgb_ref(uint32_t entry) {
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

// 64 times each component of yuv_to_rgb_ref is an integer, formed exactly
// here (no double arithmetic, no rounding call).
Rgb yuv_to_rgb(uint32_t entry) {
    const int32_t y64 = int32_t{entry_y(entry)} * 64;
    const int32_t u = int32_t{entry_u(entry)} - 128;
    const int32_t v = int32_t{entry_v(entry)} - 128;
    return Rgb{to_component64(y64 + 88 * v), to_component64(y64 - 22 * u - 45 * v),
               to_component64(y64 + 111 * u)};
}

}  // namespace tessivar
