// Measurements the tool prints, draws and reports as JSON: spot meters,
// boxes and the frame's hot and cold spots.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

#include "commands.h"
#include "tessivar_host/annotate.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/parameters.h"

namespace tool {

// "X,Y" and "X,Y,W,H", each optionally followed by the region's options,
// ":emissivity=E:reflected=C" or ":material=NAME", ":label=NAME" and, for a
// spot, ":average=N", put in *options.
tessivar_host::Region parse_spot(const std::string& text, const tessivar_host::MaterialTable& materials,
                                 tessivar_host::RegionOptions* options);
tessivar_host::Region parse_box(const std::string& text, const tessivar_host::MaterialTable& materials,
                                tessivar_host::RegionOptions* options);

// An ellipse (inscribed in a bounding box) or a polygon, its pixels and
// their measurement.
struct Area {
    std::string kind;  // "ellipse" or "polygon"
    std::string text;  // the coordinates as written
    tessivar_host::Region box;  // ellipse
    std::vector<tessivar_host::Point> corners;  // polygon
    std::vector<uint32_t> pixels;
    tessivar_host::RadiometryValues values;  // the region's own
    std::string label;
    bool label_given = false;
    tessivar_host::Measurement m;
};
// kind "ellipse" ("X,Y,W,H[:options]") or "polygon" ("X1,Y1,...[:options]");
// UsageError for coordinates that do not fit the frame.
Area parse_area(const std::string& kind, const std::string& text, const tessivar_host::MaterialTable& materials,
                const tessivar_host::RawFrame& frame);
// "X0,Y0,X1,Y1[:label=NAME]"
struct ProfileLine {
    std::array<uint32_t, 4> ends{};
    std::string label;
    bool label_given = false;
};
ProfileLine parse_profile(const std::string& text);

// A temperature difference asked for: the value (statistic) of one named
// region minus that of a reference region, of the atmosphere, or of a
// given temperature.
struct DeltaSpec {
    std::string text;  // as written
    std::string of;
    tessivar_host::Statistic statistic = tessivar_host::Statistic::max;
    bool default_statistic = true;
    enum class Ref { region, atmosphere, temperature } ref = Ref::region;
    std::string reference;  // region name
    tessivar_host::Statistic ref_statistic = tessivar_host::Statistic::mean;
    bool default_ref_statistic = true;
    double ref_celsius = 0;  // temperature
};
// "A,B": A is NAME[.min|.max|.mean], B is NAME[.STAT], atm (the image's
// atmosphere temperature) or a temperature with its unit (25C, 77F, 298.15K).
DeltaSpec parse_delta(const std::string& text);

// Every region the tool measures, parsed once per image.
struct RegionSet {
    std::vector<tessivar_host::Region> spots, boxes;
    std::vector<tessivar_host::RegionOptions> spot_options, box_options;
    std::vector<bool> spot_label_given, box_label_given;
    std::vector<Area> areas;
    std::vector<ProfileLine> profiles;
    std::vector<DeltaSpec> deltas;
};
// Parses the regions of the options for a width x height frame, names
// those without a label (Sp1, Bx1, El1, Po1, Li1, ... by kind and order),
// refuses names given twice (capitals and small letters alike), and checks
// that every difference names regions that exist; --reference adds one
// difference per other region. UsageError otherwise.
RegionSet parse_regions(const RenderOptions& opt, const tessivar_host::MaterialTable& materials, uint32_t width,
                        uint32_t height);

struct FrameMeasurements {
    std::vector<Area> areas;
    std::vector<tessivar_host::Profile> profiles;
    std::vector<std::string> profile_labels;
    std::vector<tessivar_host::Measurement> spots, boxes;
    // Each spot's and box's own options (emissivity and reflected temperature
    // where it has them, the image's otherwise; label; spot averaging).
    std::vector<tessivar_host::RegionOptions> spot_options, box_options;
    std::vector<tessivar_host::Region> spot_pixels;   // each spot's own pixel
    std::vector<bool> spot_label_given, box_label_given, profile_label_given;
    tessivar_host::Measurement frame;  // hot spot: max_x/y; cold spot: min_x/y
    // The differences asked for, in order.
    struct Delta {
        const DeltaSpec* request = nullptr;
        tessivar_host::Value value;
        double ref_celsius = 0;  // atmosphere or temperature references
        tessivar_host::Statistic statistic = tessivar_host::Statistic::max, ref_statistic = tessivar_host::Statistic::max;
    };
    std::vector<Delta> deltas;
};

// Each region measured with the image's calibration and its own values put
// in, then the differences.
FrameMeasurements measure_all(const tessivar_host::RawFrame& f, RegionSet& regions, const Source& src);

// One line per spot and box (and the hot and cold spots when asked for).
// Temperatures in the unit; the JSON gives degrees Celsius as well.
std::string measurements_text(const FrameMeasurements& m, const Source& src, bool hot_cold,
                              tessivar_host::TemperatureUnit unit = tessivar_host::TemperatureUnit::celsius);
nlohmann::json measurements_json(const FrameMeasurements& m, const Source& src,
                                 tessivar_host::TemperatureUnit unit = tessivar_host::TemperatureUnit::celsius);

// The marks of every region, for the host's draw_annotations; labels
// where given, or on every region when all_labels.
std::vector<tessivar_host::Mark> region_marks(const FrameMeasurements& m, const RegionSet& regions, bool all_labels);

// Draws the regions (and, when asked for, the hot spot + and cold spot x)
// on an RGB picture of the frame enlarged by scale, in white with a dark
// rim, with the labels as region_marks gives them.
void draw_measurements(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t scale,
                       const FrameMeasurements& m, const RegionSet& regions, bool hot_cold, bool all_labels);

}  // namespace tool
