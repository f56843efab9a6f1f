/*
 * Converts raw sensor readings to degrees Celsius and back with a Planck-style calibration curve,
 * treating each reading as an emissivity-weighted mix of object and reflected signal; an unusable
 * calibration or impossible input gives NaN.
 */
#include "tessivar_host/temperature.h"

#include <cmath>
#include <limits>

namespace tessivar_host {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Signal of a black body at the given temperature in kelvin.
double planck_signal(const Calibration& c, double kelvin) {
    double d = c.planck_r2 * (std::exp(c.planck_b / kelvin) - c.planck_f);
    // Written as a negation so that a NaN also ends here.
    if (!(d > 0)) return kNaN;
    return c.planck_r1 / d - c.planck_o;
}

}  // namespace

bool Calibration::usable() const {
    return std::isfinite(planck_r1) && planck_r1 > 0 && std::isfinite(planck_b) &&
           planck_b > 0 && std::isfinite(planck_r2) && planck_r2 > 0 &&
           std::isfinite(planck_f) && std::isfinite(planck_o) && std::isfinite(emissivity) &&
           emissivity > 0 && emissivity <= 1 && std::isfinite(reflected_temp) &&
           reflected_temp > -kKelvinOffset;
}

double raw_to_celsius(const Calibration& c, double raw) {
    if (!c.usable()) return kNaN;
    double refl = planck_signal(c, c.reflected_temp + kKelvinOffset);
    // Undoes the mix in celsius_to_raw: at emissivity 0.95, 5% of the reflected signal is
    // subtracted and the rest divided by 0.95. A NaN refl carries through to the check on x.
    double obj = (raw - (1.0 - c.emissivity) * refl) / c.emissivity;
    double x = c.planck_r2 * (obj + c.planck_o);
    if (!(x > 0)) return kNaN;
    double l = std::log(c.planck_r1 / x + c.planck_f);
    // A log of zero or less would give an infinite or negative kelvin value.
    if (!(l > 0)) return kNaN;
    return c.planck_b / l - kKelvinOffset;
}

double celsius_to_raw(const Calibration& c, double celsius) {
    if (!c.usable() || !(celsius > -kKelvinOffset)) return kNaN;
    double refl = planck_signal(c, c.reflected_temp + kKelvinOffset);
    double obj = planck_signal(c, celsius + kKelvinOffset);
    return c.emissivity * obj + (1.0 - c.emissivity) * refl;
}

}  // namespace tessivar_host
