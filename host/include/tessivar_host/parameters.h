// Radiometric parameters per image and per region: a parameter file that
// names images by file name or pattern, a table of named materials and
// their emissivities, and region options ("emissivity=0.95",
// "material=brick", "reflected=20").
//
// Where a value comes from, first found wins:
//   1. a region's own options (emissivity, reflected temperature, material);
//   2. the parameter file's rows that match the image (later rows replace
//      earlier ones, key by key);
//   3. the command line's options (--emissivity, ...), for every image;
//   4. the values the camera stored in the file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tessivar_host/frame.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

// Named materials and their emissivities. The built-in table holds a few
// common surfaces; a user file adds or replaces names, one per line:
//   name,emissivity        (# starts a comment; blank lines are skipped)
// Names are lower-case letters, digits, '-' and '_'.
class MaterialTable {
public:
    // The built-in materials.
    static MaterialTable builtin();
    // The built-in materials with a user file's on top. Error with the
    // file, line and what is wrong for a bad line.
    static MaterialTable with_file(const std::string& path);

    // The emissivity of a material; Error naming the known ones when the
    // name is not in the table.
    double emissivity(const std::string& name) const;
    const std::map<std::string, double>& entries() const { return entries_; }

private:
    std::map<std::string, double> entries_;
};

// The keys a parameter file and the command line share, with the
// calibration fields they set.
//   emissivity, reflected (C), distance (m), atm-temp (C), atm-humidity (%),
//   window-temp (C), window-trans, material (sets the emissivity)
const std::vector<std::string>& parameter_keys();

// One row of a parameter file: a pattern for the images it applies to and
// the values it sets.
struct ParameterRow {
    std::string pattern;   // shell pattern (*, ?, [..]) or a plain name
    std::string where;     // "FILE:LINE" (CSV) or "FILE: entry N" (JSON), for messages
    RadiometryValues values;
};

// A parameter file, CSV or JSON by its extension (.csv, .json).
//
// CSV: a header row naming "file" and any of the keys, then one row per
// pattern; an empty cell leaves that value alone. Cells may be quoted
// ("...", "" for a quote).
//   file,emissivity,reflected,distance
//   *.jpg,0.95,20,
//   roof_*.jpg,0.90,,12
//
// JSON: an array of objects, each with "file" and any of the keys, values
// as numbers (material as a string):
//   [{"file": "*.jpg", "emissivity": 0.95}, {"file": "roof_*.jpg", "distance": 12}]
//
// A pattern matches an image when it matches the path as given or its
// file name alone. Unknown keys, values that are not numbers or lie outside
// their physical range, a material not in the table and rows without a
// file are refused with Error naming the file, the line (CSV) or entry
// (JSON) and the key.
class ParameterFile {
public:
    static ParameterFile load(const std::string& path, const MaterialTable& materials);

    // The values the matching rows set for an image (nothing set when no row
    // matches).
    RadiometryValues for_image(const std::string& image_path) const;
    // Whether any row matches the image.
    bool matches(const std::string& image_path) const;
    const std::vector<ParameterRow>& rows() const { return rows_; }

private:
    std::vector<ParameterRow> rows_;
};

// Values of b replace those of a where b has them.
RadiometryValues merge(RadiometryValues a, const RadiometryValues& b);

// The calibration with the given values put in; the values are not checked
// here (radiometry_fault does that).
Calibration with_values(Calibration cal, const RadiometryValues& values);

// A region's own parameters, written after its coordinates as
// KEY=VALUE pairs joined by ':' ("emissivity=0.95:reflected=20",
// "material=brick"). Only emissivity, reflected and material apply to a
// region. Error for anything else, a bad value, or both a material and an
// emissivity.
RadiometryValues parse_region_parameters(const std::string& text, const MaterialTable& materials);

// A region's options after its coordinates: its parameters as above, and
// label=NAME (the name drawn beside it and that temperature differences
// refer to: 1..24 letters, digits, '_' or '-', not starting with '-')
// and, for a spot, average=N (the N x N square around it, N odd 1..255).
struct RegionOptions {
    RadiometryValues values;
    std::string label;     // empty: none given
    uint32_t average = 1;  // spot averaging
};
// Error for an unknown key, a bad value or a key given twice; average only
// where allow_average.
RegionOptions parse_region_options(const std::string& text, const MaterialTable& materials, bool allow_average);
// Whether text is a usable label (see above).
bool valid_label(const std::string& text);

// A region's own values as text lines write them, its reflected
// temperature in the unit: "emissivity 0.90, reflected 68.0 F"; "" when it
// has none of its own.
std::string region_values_text(const RadiometryValues& values, TemperatureUnit unit);

}  // namespace tessivar_host
