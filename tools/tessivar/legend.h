// The report legend's contents: tick labels in the chosen unit with the
// degree sign, and the lines below the picture (scene minimum and maximum,
// alarm statistics).
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "tessivar_host/export.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/render.h"

namespace tool {

// "35.2°C", "308.4K", "95.4°F", or the raw count without a calibration.
std::string unit_text(const Source& src, double raw, tessivar_host::TemperatureUnit unit);

// Five ticks: the values at gray 255, 191, 128, 64 and 0.
std::vector<tessivar_host::LegendTick> report_ticks(const tessivar_host::Renderer& r, const std::vector<uint8_t>& gray_lut,
                                                    const Source& src, tessivar_host::TemperatureUnit unit);

// "MIN 22.7°C AT 50,3  MAX 35.3°C AT 363,181" and one line per alarm:
// "ALARM 1: 1234 PX (0.40%) 5.34 CM2" (pixels whose value lies in the
// alarm's range; their area on the object where distance and field of view
// are known, see pixel_footprint_m2).
std::vector<std::string> report_footer(const tessivar_host::RawFrame& f, const tessivar_host::Renderer& r,
                                       const Source& src, tessivar_host::TemperatureUnit unit);

}  // namespace tool
