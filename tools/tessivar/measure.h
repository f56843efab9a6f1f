// Measurements the tool prints, draws and reports as JSON: spot meters,
// boxes and the frame's hot and cold spots.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "commands.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/parameters.h"

namespace tool {

// "X,Y" and "X,Y,W,H", each optionally followed by the region's own
// parameters, ":emissivity=E:reflected=C" or ":material=NAME", put in
// *values (nothing set without them).
tessivar_host::Region parse_spot(const std::string& text, const tessivar_host::MaterialTable& materials,
                                 tessivar_host::RadiometryValues* values);
tessivar_host::Region parse_box(const std::string& text, const tessivar_host::MaterialTable& materials,
                                tessivar_host::RadiometryValues* values);

struct FrameMeasurements {
    std::vector<tessivar_host::Measurement> spots, boxes;
    // Each spot's and box's own emissivity and reflected temperature, where
    // it has them (the image's otherwise).
    std::vector<tessivar_host::RadiometryValues> spot_values, box_values;
    tessivar_host::Measurement frame;  // hot spot: max_x/y; cold spot: min_x/y
};

// Each region measured with the image's calibration and its own values put in.
FrameMeasurements measure_all(const tessivar_host::RawFrame& f, const std::vector<tessivar_host::Region>& spots,
                              const std::vector<tessivar_host::RadiometryValues>& spot_values,
                              const std::vector<tessivar_host::Region>& boxes,
                              const std::vector<tessivar_host::RadiometryValues>& box_values, const Source& src);

// One line per spot and box (and the hot and cold spots when asked for).
std::string measurements_text(const FrameMeasurements& m, const Source& src, bool hot_cold);
nlohmann::json measurements_json(const FrameMeasurements& m, const Source& src);

// Draws the boxes (outlines), spots (small squares) and, when asked for, the
// hot spot (+) and cold spot (x) on an RGB picture of the frame enlarged by
// scale, in white with a dark rim.
void draw_measurements(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t scale,
                       const FrameMeasurements& m, bool hot_cold);

}  // namespace tool
