/*
 * Turns option text into checked values and reports bad ones as UsageError. The parsers for levels
 * and alarms hand the work to the host library and rethrow its SettingError, so callers have one
 * exception type to handle. Radiometric options use NaN for "not given", and apply_radiometry lays
 * only the given ones over a calibration. load_parameter_files fills the shared tables in
 * CommonOptions from the paths set there, so those paths must be in place before it is called.
 */
#include "options.h"

#include "tessivar_host/pipeline.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/temperature.h"

namespace tool {

Level parse_level(const std::string& text) {
    try {
        return tessivar_host::parse_level(text);
    } catch (const tessivar_host::SettingError& e) {
        throw UsageError(e.what());
    }
}

// The text splits at the first x or X, and both halves must be whole numbers from 1 to 65535. NaN
// fails because it never equals its own floor, and infinity fails the upper limit, so the casts
// below stay in range.
tessivar_host::RawSize parse_size(const std::string& text) {
    size_t x = text.find_first_of("xX");
    tessivar_host::RawSize s;
    double w = 0, h = 0;
    if (x == std::string::npos || !tessivar_host::parse_number(text.substr(0, x), &w) ||
        !tessivar_host::parse_number(text.substr(x + 1), &h) ||
        w < 1 || h < 1 || w != std::floor(w) || h != std::floor(h) || w > 65535 || h > 65535)
        throw UsageError("'" + text + "' is not a size WIDTHxHEIGHT");
    s.width = uint32_t(w);
    s.height = uint32_t(h);
    return s;
}

bool RadiometryOptions::any() const {
    // Zero counts as given, since only NaN means absent: a reflected temperature of 0 C makes this
    // true.
    for (double v : {emissivity, reflected, distance, atm_temp, atm_humidity, window_temp, window_trans})
        if (!std::isnan(v)) return true;
    return false;
}

// Works on its own copy of the calibration, so a throw leaves the caller's untouched.
tessivar_host::Calibration apply_radiometry(tessivar_host::Calibration c, const RadiometryOptions& r) {
    auto set = [](double v, double* field) {
        if (!std::isnan(v)) *field = v;
    };
    // Absent options become nullopt, so the first check judges only what the user typed, not the
    // file's own values.
    auto given = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };
    tessivar_host::RadiometryValues v;
    v.emissivity = given(r.emissivity);
    v.object_distance = given(r.distance);
    v.relative_humidity = given(r.atm_humidity);
    v.window_transmission = given(r.window_trans);
    v.reflected_temp = given(r.reflected);
    v.atmospheric_temp = given(r.atm_temp);
    v.window_temp = given(r.window_temp);
    using Fault = tessivar_host::RadiometryFault;
    switch (tessivar_host::radiometry_fault(v)) {
    case Fault::none: break;
    case Fault::emissivity: throw UsageError("--emissivity must be above 0 and at most 1");
    case Fault::object_distance: throw UsageError("--distance must be 0 or more metres");
    case Fault::relative_humidity: throw UsageError("--atm-humidity must be 0..100 percent");
    case Fault::window_transmission: throw UsageError("--window-trans must be above 0 and at most 1");
    // One fault covers the reflected, atmospheric and window temperatures, so the message names no
    // option.
    case Fault::temperature: throw UsageError("temperatures must lie above absolute zero (-273.15 C)");
    }
    set(r.emissivity, &c.emissivity);
    set(r.reflected, &c.reflected_temp);
    set(r.distance, &c.object_distance);
    set(r.atm_temp, &c.atmospheric_temp);
    set(r.atm_humidity, &c.relative_humidity);
    set(r.window_temp, &c.window_temp);
    set(r.window_trans, &c.window_transmission);
    // The atmosphere model's range, in the host's words.
    if (const std::string beyond = tessivar_host::atmosphere_fault_text(c); !beyond.empty()) throw UsageError(beyond);
    return c;
}

void load_parameter_files(CommonOptions& opt) {
    try {
        // Materials come first because loading the parameter file needs the table.
        opt.materials = std::make_shared<const tessivar_host::MaterialTable>(
            opt.materials_path.empty() ? tessivar_host::MaterialTable::builtin()
                                       : tessivar_host::MaterialTable::with_file(opt.materials_path));
        if (!opt.params_path.empty())
            opt.params = std::make_shared<const tessivar_host::ParameterFile>(
                tessivar_host::ParameterFile::load(opt.params_path, *opt.materials));
    } catch (const tessivar_host::Error& e) {
        throw UsageError(e.what());
    }
}

void check_nr_strength(int s) {
    if (s >= 0 && s <= tessivar_host::kMaxNrStrength) return;
    throw UsageError("--nr " + std::to_string(s) +
                     ": the engine's noise reduction has strengths 0..104; for 105..255 it keeps its previous "
                     "weights, and a new engine has none, so the picture would come out blank");
}

AlarmSpec parse_alarm(const std::string& text) {
    try {
        return tessivar_host::parse_alarm(text);
    } catch (const tessivar_host::SettingError& e) {
        const std::string what = e.what();
        // A message starting with "alarm " gains two dashes and so reads as the option "--alarm";
        // others pass unchanged.
        throw UsageError(what.rfind("alarm ", 0) == 0 ? "--" + what : what);
    }
}

}  // namespace tool
