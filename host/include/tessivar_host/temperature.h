// Raw camera counts <-> object temperature. A camera's linear output
// (Calibration::linear(): kelvin = scale * raw + offset) converts directly;
// otherwise the Planck calibration is used, with the atmosphere and
// external window between object and camera.
//
// Planck: a black body at T kelvin gives the signal
//   S(T) = R1 / (R2 * (exp(B / T) - F)) - O,  T = B / ln(R1 / (R2 * (S + O)) + F).
//
// The object distance d is split into two halves around the external window
// (or optics), each with the atmospheric transmission
//   tau = X exp(-sqrt(d/2) (a1 + b1 sqrt(w))) + (1 - X) exp(-sqrt(d/2) (a2 + b2 sqrt(w))),
//   w = (RH / 100) exp(1.5587 + 0.06939 Ta - 0.00027816 Ta^2 + 0.00000068455 Ta^3),
// with the camera's constants X, a1, a2, b1, b2, the relative humidity RH (%)
// and the atmospheric temperature Ta (C). The window transmits tw and emits
// 1 - tw at its own temperature (no reflection). The camera then sees
//   S = tau (tw (tau (e S_obj + (1 - e) S_refl) + (1 - tau) S_atm) + (1 - tw) S_win) + (1 - tau) S_atm
// and the object signal S_obj is solved from it. With distance 0 (or no
// atmospheric constants) and tw = 1 this is the plain emissivity correction
//   S_obj = (S - (1 - e) S_refl) / e.
#pragma once

#include <optional>
#include <string>

#include "tessivar_host/frame.h"
#include "tessivar_host/units.h"

namespace tessivar_host {

constexpr double kKelvinOffset = 273.15;

// Temperature in degrees Celsius of a raw count (in the file's own units).
// NaN where the calibration has no real answer (signal at or below the
// Planck offset, or a transmission that is not positive).
double raw_to_celsius(const Calibration& cal, double raw);

// Raw count (file units, not rounded) that a temperature in degrees Celsius
// gives. NaN for temperatures at or below absolute zero.
double celsius_to_raw(const Calibration& cal, double celsius);

// Transmission of one half of the object distance (see above).
double atmospheric_transmission(const Calibration& cal);

// The atmosphere model's range. Its transmission is a difference of two
// exponentials fitted to ordinary air: with the camera's constants, a long
// distance in warm, humid air drives it to 0 and below (the heron's camera at
// 20 C and 50 %: at 24 km), where temperatures have no meaning. The model
// holds where the transmission of each half of the distance lies in (0, 1].
struct AtmosphereRange {
    bool holds = true;         // at the calibration's distance
    double transmission = 1;   // there (NaN where it is not a number)
    // The longest distance (m) up to which it holds with this humidity and
    // atmosphere temperature (infinite where it holds at any distance).
    double distance_limit = 0;
};
// Of a Planck calibration with distance; a linear output and distance 0
// always hold.
AtmosphereRange atmosphere_range(const Calibration& cal);
// The one wording of a distance beyond the model, for every front end:
// "distance 30000 m is beyond the atmosphere model at 50 % humidity and
// 20 C (transmission -0.1737); it holds up to 24094 m there"; "" when it holds.
std::string atmosphere_fault_text(const Calibration& cal);

// Radiometric parameters to check; those not given are not checked.
struct RadiometryValues {
    std::optional<double> emissivity, object_distance, relative_humidity, window_transmission;
    std::optional<double> reflected_temp, atmospheric_temp, window_temp;  // C
};

// All of a calibration's radiometric parameters, as given.
RadiometryValues radiometry_values(const Calibration& cal);

// What radiometry_fault finds outside its physical range.
enum class RadiometryFault { none, emissivity, object_distance, relative_humidity, window_transmission, temperature };

// The first given parameter outside its physical range, in this order:
// emissivity above 0 and at most 1, object distance not below 0 m, relative
// humidity 0..100 percent, window transmission above 0 and at most 1, each
// temperature above absolute zero. Each caller words the fault for its users.
RadiometryFault radiometry_fault(const RadiometryValues& values);

// The one wording of pixels left without a temperature, for every front
// end: "8010 of 307200 pixels (2.61 %) have no temperature".
std::string undefined_pixels_text(uint64_t undefined, uint64_t pixels);
// What every front end says of `undefined` pixels of `pixels` without a
// temperature: "" for none, undefined_pixels_text for some, and for all
// "no pixel has a temperature with these radiometric parameters (...)".
std::string temperature_note(uint64_t undefined, uint64_t pixels, const Calibration& cal);
// The parameters that decide whether counts have temperatures: "emissivity
// 0.1, reflected 30 C, distance 1 m, atmosphere 20 C, humidity 50 %".
std::string radiometry_summary(const Calibration& cal);

// A temperature written with its unit, "31C", "304.15K", "-4.5f", in degrees
// Celsius; nullopt for anything else (a bare number, another suffix, not
// finite, at or below absolute zero).
std::optional<double> parse_temperature(const std::string& text);

}  // namespace tessivar_host
