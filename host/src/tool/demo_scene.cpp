#include "tessivar_host/demo_scene.h"

#include <algorithm>
#include <cmath>

#include "tessivar_host/temperature.h"

namespace tessivar_host {

RawFrame demo_scene(uint32_t w, uint32_t h, Calibration* cal_out) {
    Calibration cal;
    cal.planck_r1 = 21106.77;
    cal.planck_b = 1501;
    cal.planck_f = 1;
    cal.planck_o = -7340;
    cal.planck_r2 = 0.012545258;
    cal.emissivity = 0.95;
    cal.object_distance = 1;
    cal.reflected_temp = 20;
    cal.atmospheric_temp = 20;
    cal.relative_humidity = 50;
    cal.camera_model = "synthetic demo scene";
    RawFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(size_t(w) * h);
    uint32_t seed = 12345;
    auto noise = [&seed] {  // uniform in [-0.5, 0.5), fixed sequence
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            double u = (x + 0.5) / w, v = (y + 0.5) / h;
            // Wall: 21 C, slightly warmer towards the ceiling; floor cooler.
            double t = 21.5 - 1.5 * v;
            if (v > 0.8) t = 18.5 + (1.0 - v) * 5;
            // Window, upper left: cold glass in a frame.
            if (u > 0.06 && u < 0.34 && v > 0.1 && v < 0.5) t = (u < 0.08 || u > 0.32 || v < 0.12 || v > 0.48) ? 15 : 6 + 2 * v;
            // Radiator below the window: warm fins.
            if (u > 0.08 && u < 0.32 && v > 0.6 && v < 0.75) t = 38 + 4 * std::sin(u * 120);
            // Person: head and body, warmest at the face.
            double hx = (u - 0.62) / 0.07, hy = (v - 0.3) / 0.1;
            double bx = (u - 0.62) / 0.15, by = (v - 0.72) / 0.3;
            if (bx * bx + by * by < 1) t = 29 + 2 * (1 - by * by);
            if (hx * hx + hy * hy < 1) t = 33.5 + 2.5 * (1 - hx * hx - hy * hy);
            // Hot mug on a table, right.
            if (u > 0.84 && u < 0.92 && v > 0.55 && v < 0.68) t = 62 - 20 * std::fabs(u - 0.88) / 0.04;
            if (v > 0.68 && v < 0.71 && u > 0.76 && u < 0.99) t = 23;
            t += 0.15 * noise();
            double raw = celsius_to_raw(cal, t);
            f.pixels[size_t(y) * w + x] = uint16_t(std::clamp(std::lround(raw), 0L, 65535L));
        }
    if (cal_out) *cal_out = cal;
    return f;
}

}  // namespace tessivar_host
