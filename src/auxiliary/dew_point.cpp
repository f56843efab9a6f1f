// CE_PD_Process: dew point (Buck equation, solved for the temperature) and
// linear interpolation between two values. Stateless.
//
// Every step keeps the precision given in its comment; float narrowings are
// explicit so that results are reproducible bit for bit.
#include <cmath>

#include "auxiliary/auxiliary.h"
#include "tessivar.h"

namespace {

// Relative humidity in percent, kept in [0.1, 100]; NaN is taken as 100.
float clamp_humidity(float h) {
    const double wide = static_cast<double>(h);
    if (wide < 0.1) return static_cast<float>(0.1);
    if (!(wide < 100.0)) return 100.0f;  // 100 or more, or NaN
    return h;
}

// Temperature at which air of temperature t and humidity h reaches the
// humidity ht (dew point for ht = 100).
float dew_point(float t, float h, float ht) {
    const float target = clamp_humidity(ht);
    const float humid = clamp_humidity(h);
    const double temp = static_cast<double>(t);

    // Saturation vapour pressure at t, in pascal.
    double x = 18.678 - temp / 234.5;
    x = x * temp;
    x = x / (temp + 257.14);
    const float es = static_cast<float>(std::exp(x) * 611.21);

    // Vapour pressure at which the target humidity is reached (float).
    float r = es * humid;
    r = r / target;
    const float g = static_cast<float>(std::log(static_cast<double>(r) / 611.21));

    // Smaller root of Td^2 + 234.5 (g - 18.678) Td + 234.5 * 257.14 g = 0.
    const double gw = static_cast<double>(g);
    double disc = (gw - 18.678) * (gw - 18.678);
    disc = disc * 234.5;
    disc = disc * 234.5;
    disc = disc - gw * 241197.32;
    return static_cast<float>(((18.678 - gw) * 234.5 - std::sqrt(disc)) * 0.5);
}

}  // namespace

namespace tessivar {

void pd_process(const CE_PDParam* param, CE_PDOut* out) {
    if (param->mode == CE_PD_DEW_POINT) {
        out->value = dew_point(param->temperature, param->humidity, param->target_humidity);
    } else if (param->mode == CE_PD_INTERPOLATE) {
        float p = param->percent;
        if (p < 0.0f) {
            p = 0.0f;
        } else if (!(p < 100.0f)) {  // 100 or more, or NaN
            p = 100.0f;
        }
        const float end = param->end_value;
        const float start = param->start_value;
        out->direction = (end > start) ? 2 : 1;
        out->value = ((end - start) * (p / 100.0f)) + start;
    }
    // Other modes: nothing to do, out stays as it was.
}

}  // namespace tessivar
