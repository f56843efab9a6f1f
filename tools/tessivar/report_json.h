// The parts of the info and render JSON documents that say what was
// measured and how: the radiometric parameters used, the colour bar's span
// and each alarm's rule as given and as applied. Layout: docs/schema/.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tessivar_host/frame.h"
#include "tessivar_host/render.h"
#include "tessivar_host/units.h"

namespace tool {

// emissivity, reflected_temp_c, object_distance_m, relative_humidity_pct,
// atmospheric_temp_c, window_temp_c, window_transmission and the
// atmospheric transmission of each half of the distance.
nlohmann::json radiometry_json(const tessivar_host::Calibration& cal);

// A pair of raw counts with their temperatures where calibrated:
// {"raw": [a, b], "celsius": [..], "temperature": [..] in the unit}.
nlohmann::json raw_pair_json(double a, double b, const tessivar_host::Calibration* cal,
                             tessivar_host::TemperatureUnit unit);

// The colour bar of a frame: its bottom and top ends (raw and unit) and the
// raw values at its middle.
nlohmann::json bar_json(const tessivar_host::Renderer& r, const std::vector<uint8_t>& gray_lut,
                        const tessivar_host::Calibration* cal, tessivar_host::TemperatureUnit unit);

// Each alarm: the rule as written, the raw counts it counts (the exact
// interval whose own temperatures meet it; null when none do) and the engine
// range it paints.
nlohmann::json alarms_json(const tessivar_host::Renderer& r, const std::vector<std::string>& given,
                           const tessivar_host::Calibration* cal, tessivar_host::TemperatureUnit unit);

}  // namespace tool
