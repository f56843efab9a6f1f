/*
 * Converts raw signal to Celsius and back, by a linear scale or by a Planck curve corrected for
 * emissivity, reflection, air and a window. Both directions share signal_path, which folds the
 * scene into one gain and one offset using atmospheric_transmission. atmosphere_range finds how
 * far that air model holds, and the text functions put the results into words. NaN stands for "no
 * temperature" and passes through the arithmetic, which is why many tests read !(x > 0): that form
 * catches NaN too.
 */
#include "tessivar_host/temperature.h"
#include <algorithm>
#include <cctype>
#include "tessivar_host/number_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tessivar_host {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Signal of a black body at the given temperature in kelvin.
double planck_signal(const Calibration& c, double kelvin) {
    double d = c.planck_r2 * (std::exp(c.planck_b / kelvin) - c.planck_f);
    // The curve has no value once exp(B / T) falls to planck_f or below.
    if (!(d > 0)) return kNaN;
    return c.planck_r1 / d - c.planck_o;
}

// The terms of the measured signal S = gain * S_obj + offset.
struct Path {
    // Starting as NaN, a path that signal_path rejects makes every conversion through it NaN.
    double gain = kNaN, offset = kNaN;
};

Path signal_path(const Calibration& c) {
    Path p;
    const double tau = atmospheric_transmission(c);
    const double tw = c.window_transmission;
    if (!(tau > 0) || !(tw > 0 && tw <= 1)) return p;
    const double e = c.emissivity;
    const double refl = planck_signal(c, c.reflected_temp + kKelvinOffset);
    // With tau at 1 the air term has zero weight, but zero times NaN is still NaN. Using 0 keeps
    // an unusable air temperature out of the offset; the window line does the same.
    const double atm = tau < 1 ? planck_signal(c, c.atmospheric_temp + kKelvinOffset) : 0;
    const double win = tw < 1 ? planck_signal(c, c.window_temp + kKelvinOffset) : 0;
    // The signal crosses air, window and air again, hence tau twice. With tau and tw at 1 and
    // emissivity 0.95, the gain is 0.95 and the offset 0.05 * refl.
    p.gain = e * tau * tw * tau;
    p.offset = tau * (tw * (tau * (1.0 - e) * refl + (1.0 - tau) * atm) + (1.0 - tw) * win) + (1.0 - tau) * atm;
    return p;
}

}  // namespace

bool Calibration::usable() const {
    // A positive linear scale decides alone; the Planck and scene values are then not looked at.
    if (linear_scale > 0) return std::isfinite(linear_scale) && std::isfinite(linear_offset);
    return std::isfinite(planck_r1) && planck_r1 > 0 && std::isfinite(planck_b) &&
           planck_b > 0 && std::isfinite(planck_r2) && planck_r2 > 0 &&
           std::isfinite(planck_f) && std::isfinite(planck_o) && std::isfinite(emissivity) &&
           emissivity > 0 && emissivity <= 1 && std::isfinite(reflected_temp) &&
           reflected_temp > -kKelvinOffset;
}

double atmospheric_transmission(const Calibration& c) {
    const double d = c.object_distance;
    // Zero distance means no air, so exactly 1; a negative or NaN distance gives NaN.
    if (!(d > 0)) return d == 0 ? 1.0 : kNaN;
    const double t = c.atmospheric_temp, rh = c.relative_humidity;
    const double w = (rh / 100.0) * std::exp(1.5587 + 0.06939 * t - 0.00027816 * t * t + 0.00000068455 * t * t * t);
    // Half the distance, because signal_path applies the result once on each side of the window. A
    // negative humidity makes sw NaN, which the last line passes on as NaN.
    const double s = std::sqrt(d / 2.0), sw = std::sqrt(w);
    const double x = c.trans_x;
    const double tau = x * std::exp(-s * (c.alpha1 + c.beta1 * sw)) + (1.0 - x) * std::exp(-s * (c.alpha2 + c.beta2 * sw));
    return std::isfinite(tau) ? tau : kNaN;
}

AtmosphereRange atmosphere_range(const Calibration& c) {
    AtmosphereRange r;
    r.distance_limit = std::numeric_limits<double>::infinity();
    // Without air in the calculation there is nothing to search, and the limit stays infinite.
    if (c.linear() || !(c.object_distance > 0)) return r;
    auto at = [&](double d) {
        Calibration k = c;
        k.object_distance = d;
        return atmospheric_transmission(k);
    };
    // NaN fails both comparisons and so counts as outside.
    auto inside = [](double t) { return t > 0 && t <= 1; };
    r.transmission = at(c.object_distance);
    r.holds = inside(r.transmission);
    // The first distance where it leaves (0, 1]: sampled in the square root
    // of the distance (the model's variable; a sum of two exponentials there
    // turns at most once), then halved down to a millimetre. Searched up
    // to the calibration's distance, or far past it (10000 km) for the limit
    // of one that holds.
    const double far = r.holds ? std::max(1e7, 4 * c.object_distance) : c.object_distance;
    const double s_far = std::sqrt(far);
    constexpr int kSteps = 4096;
    // A negative hi means that no failing distance has been found.
    double lo = 0, hi = -1;
    for (int i = 1; i <= kSteps; ++i) {
        // Even steps in the root are fine near zero and coarse far out: for 1e7 m the first sample
        // is at about 0.6 m.
        const double s = s_far * i / kSteps;
        if (!inside(at(s * s))) {
            hi = s * s;
            break;
        }
        lo = s * s;
    }
    if (hi < 0) return r;  // holds all the way
    // lo stays inside and hi outside throughout, so the limit returned is a distance that holds.
    while (hi - lo > 1e-3) {
        const double mid = 0.5 * (lo + hi);
        (inside(at(mid)) ? lo : hi) = mid;
    }
    r.distance_limit = lo;
    return r;
}

std::string atmosphere_fault_text(const Calibration& c) {
    const AtmosphereRange r = atmosphere_range(c);
    if (r.holds) return "";
    char buf[240];
    // The limit is rounded down so that the text never promises more than holds: 812.7 is shown as
    // 812.
    std::snprintf(buf, sizeof buf,
                  "distance %g m is beyond the atmosphere model at %g %% humidity and %g C (transmission %.4g); "
                  "it holds up to %.0f m there",
                  c.object_distance, c.relative_humidity, c.atmospheric_temp, r.transmission,
                  std::floor(r.distance_limit));
    return buf;
}

// Sets every value that radiometry_fault tests, so a whole calibration can be checked through it.
RadiometryValues radiometry_values(const Calibration& c) {
    RadiometryValues v;
    v.emissivity = c.emissivity;
    v.object_distance = c.object_distance;
    v.relative_humidity = c.relative_humidity;
    v.window_transmission = c.window_transmission;
    v.reflected_temp = c.reflected_temp;
    v.atmospheric_temp = c.atmospheric_temp;
    v.window_temp = c.window_temp;
    return v;
}

// Unset values are skipped, and the first fault in this order is the one returned.
RadiometryFault radiometry_fault(const RadiometryValues& v) {
    // Zero is refused because it would make the gain zero, and raw_to_celsius divides by the gain.
    if (v.emissivity && !(*v.emissivity > 0 && *v.emissivity <= 1)) return RadiometryFault::emissivity;
    if (v.object_distance && *v.object_distance < 0) return RadiometryFault::object_distance;
    if (v.relative_humidity && !(*v.relative_humidity >= 0 && *v.relative_humidity <= 100))
        return RadiometryFault::relative_humidity;
    if (v.window_transmission && !(*v.window_transmission > 0 && *v.window_transmission <= 1))
        return RadiometryFault::window_transmission;
    for (const std::optional<double>& t : {v.reflected_temp, v.atmospheric_temp, v.window_temp})
        if (t && !(*t > -kKelvinOffset)) return RadiometryFault::temperature;
    return RadiometryFault::none;
}

double raw_to_celsius(const Calibration& c, double raw) {
    if (!c.usable()) return kNaN;
    if (c.linear()) {
        // The linear form yields kelvin: scale 0.01 and offset 0 turn raw 30000 into 300 K.
        const double k = c.linear_scale * raw + c.linear_offset;
        return k > 0 ? k - kKelvinOffset : kNaN;
    }
    const Path p = signal_path(c);
    const double obj = (raw - p.offset) / p.gain;
    // Undoes planck_signal: x is R1 / (exp(B / T) - F), so the logarithm below gives B / T. A NaN
    // path stops at the next test.
    double x = c.planck_r2 * (obj + c.planck_o);
    if (!(x > 0)) return kNaN;
    double l = std::log(c.planck_r1 / x + c.planck_f);
    if (!(l > 0)) return kNaN;
    return c.planck_b / l - kKelvinOffset;
}

double celsius_to_raw(const Calibration& c, double celsius) {
    if (!c.usable() || !(celsius > -kKelvinOffset)) return kNaN;
    if (c.linear()) return (celsius + kKelvinOffset - c.linear_offset) / c.linear_scale;
    const Path p = signal_path(c);
    return p.gain * planck_signal(c, celsius + kKelvinOffset) + p.offset;
}

std::string undefined_pixels_text(uint64_t undefined, uint64_t pixels) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%llu of %llu pixels (%.2f %%) have no temperature",
                  static_cast<unsigned long long>(undefined), static_cast<unsigned long long>(pixels),
                  pixels ? 100.0 * double(undefined) / double(pixels) : 0.0);
    return buf;
}

std::string temperature_note(uint64_t undefined, uint64_t pixels, const Calibration& c) {
    if (undefined == 0) return "";
    // When nothing converts, the parameters are listed instead of a count, as they apply to all
    // pixels alike.
    if (undefined >= pixels)
        return "no pixel has a temperature with these radiometric parameters (" + radiometry_summary(c) + ")";
    return undefined_pixels_text(undefined, pixels);
}

std::string radiometry_summary(const Calibration& c) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "emissivity %g, reflected %g C, distance %g m, atmosphere %g C, humidity %g %%",
                  c.emissivity, c.reflected_temp, c.object_distance, c.atmospheric_temp, c.relative_humidity);
    return buf;
}

// The last character must be the unit and the rest a number: "98.6F" gives 37.
std::optional<double> parse_temperature(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    // The cast matters: toupper is undefined for negative char values, such as bytes of UTF-8
    // text.
    const char u = char(std::toupper((unsigned char)text.back()));
    const std::optional<TemperatureUnit> unit = parse_unit(std::string_view(&u, 1));
    if (!unit) return std::nullopt;
    double v;
    if (!parse_number(text.substr(0, text.size() - 1), &v)) return std::nullopt;
    const double c = to_celsius(v, *unit);
    // Refuses absolute zero itself, for which celsius_to_raw has no signal.
    if (!std::isfinite(c) || c <= -kKelvinOffset) return std::nullopt;
    return c;
}

}  // namespace tessivar_host
