// Raw camera counts <-> object temperature with the Planck calibration.
//
// T[K] = B / ln(R1 / (R2 * (S_obj + O)) + F), where the object signal is the
// measured signal S with the reflected radiation removed:
//   S_obj = (S - (1 - e) * S_refl) / e,
//   S_refl = R1 / (R2 * (exp(B / T_refl) - F)) - O.
// Atmosphere and window are taken as fully transparent (distance ~1 m).
#pragma once

#include "tessivar_host/frame.h"

namespace tessivar_host {

constexpr double kKelvinOffset = 273.15;

// Temperature in degrees Celsius of a raw count (in the file's own units).
// NaN where the calibration has no real answer (signal at or below the
// Planck offset).
double raw_to_celsius(const Calibration& cal, double raw);

// Raw count (file units, not rounded) that a temperature in degrees Celsius
// gives. NaN for temperatures at or below absolute zero.
double celsius_to_raw(const Calibration& cal, double celsius);

}  // namespace tessivar_host
