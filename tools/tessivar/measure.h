// Measurements the tool prints, draws and reports as JSON: spot meters,
// boxes and the frame's hot and cold spots.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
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

// An ellipse (inscribed in a bounding box) or a polygon, its pixels and
// their measurement.
struct Area {
    std::string kind;  // "ellipse" or "polygon"
    std::string text;  // the coordinates as written
    std::vector<tessivar_host::Point> corners;  // polygon
    std::vector<uint32_t> pixels;
    tessivar_host::RadiometryValues values;  // the region's own
    tessivar_host::Measurement m;
};
// kind "ellipse" ("X,Y,W,H[:params]") or "polygon" ("X1,Y1,...[:params]");
// UsageError for coordinates that do not fit the frame.
Area parse_area(const std::string& kind, const std::string& text, const tessivar_host::MaterialTable& materials,
                const tessivar_host::RawFrame& frame);
std::array<uint32_t, 4> parse_profile(const std::string& text);  // "X0,Y0,X1,Y1"

struct FrameMeasurements {
    std::vector<Area> areas;
    std::vector<tessivar_host::Profile> profiles;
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

// Measures the ellipses, polygons and line profiles into m.
void measure_areas(const tessivar_host::RawFrame& f, std::vector<Area>& areas,
                   const std::vector<std::array<uint32_t, 4>>& profiles, const Source& src, FrameMeasurements* m);

// One line per spot and box (and the hot and cold spots when asked for).
// Temperatures in the unit; the JSON gives degrees Celsius as well.
std::string measurements_text(const FrameMeasurements& m, const Source& src, bool hot_cold,
                              tessivar_host::TemperatureUnit unit = tessivar_host::TemperatureUnit::celsius);
nlohmann::json measurements_json(const FrameMeasurements& m, const Source& src,
                                 tessivar_host::TemperatureUnit unit = tessivar_host::TemperatureUnit::celsius);

// Draws the boxes (outlines), spots (small squares) and, when asked for, the
// hot spot (+) and cold spot (x) on an RGB picture of the frame enlarged by
// scale, in white with a dark rim.
void draw_measurements(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t scale,
                       const FrameMeasurements& m, bool hot_cold);

}  // namespace tool
