// Option values of the tessivar tool and the helpers that parse them.
#pragma once

#include "tessivar_host/parameters.h"

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tessivar_host/input.h"
#include "tessivar_host/render.h"

namespace tool {

struct ReportImage;

// A bad argument or a combination that cannot work: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A threshold or span end: raw counts in the file's units, or degrees
// with a C, K or F suffix.
using Level = tessivar_host::Level;

Level parse_level(const std::string& text);                       // "18000", "31.5C", "-4c"
tessivar_host::RawSize parse_size(const std::string& text);        // "640x480"

using AlarmSpec = tessivar_host::AlarmSpec;
AlarmSpec parse_alarm(const std::string& text);  // above:T below:T between:LO:HI dew

// Noise reduction: the engine has weights for strengths 0..104 only; for
// 105..255 it keeps the weights it had, and a new engine has none, which
// would blank the picture. Throws UsageError for those.
constexpr const char* kNrHelp =
    "noise-reduction strength 0..104 (0 = off; larger values select no filter in the engine and are refused)";
void check_nr_strength(int strength);

// Radiometric parameters that replace the file's (NaN: keep the file's).
struct RadiometryOptions {
    double emissivity = std::numeric_limits<double>::quiet_NaN();
    double reflected = std::numeric_limits<double>::quiet_NaN();     // C
    double distance = std::numeric_limits<double>::quiet_NaN();      // m
    double atm_temp = std::numeric_limits<double>::quiet_NaN();      // C
    double atm_humidity = std::numeric_limits<double>::quiet_NaN();  // %
    double window_temp = std::numeric_limits<double>::quiet_NaN();   // C
    double window_trans = std::numeric_limits<double>::quiet_NaN();  // 0..1
    bool any() const;
};

struct CommonOptions {
    bool json = false;  // info: report as JSON
    std::string input;
    std::string raw_size;          // headerless raw input
    std::string raw_map = "auto";  // auto|shift|offset|rescale
    uint64_t max_pixels = tessivar_host::kDefaultPixelBudget;  // per frame, refused from the header above it
    RadiometryOptions radiometry;
    std::string params_path;     // --params: per-image radiometric parameters (CSV or JSON)
    std::string materials_path;  // --materials: user materials beside the built-in ones
    // Loaded by load_parameter_files.
    std::shared_ptr<const tessivar_host::ParameterFile> params;
    std::shared_ptr<const tessivar_host::MaterialTable> materials;
};

// Reads --params and --materials once, before any file is opened; a bad file
// is a UsageError naming the file, line and key.
void load_parameter_files(CommonOptions& opt);

// The file's calibration with the given parameters replaced; UsageError
// for values outside their physical range.
tessivar_host::Calibration apply_radiometry(tessivar_host::Calibration cal, const RadiometryOptions& r);

struct RenderOptions {
    CommonOptions common;
    std::vector<std::string> inputs;  // files, folders or patterns; several make a batch
    std::string out_dir;              // batch: output folder (outputs are name patterns)
    int jobs = 1;                     // batch: worker threads
    uint64_t max_memory_mb = 1024;    // batch: working memory shared by the jobs
    std::string output, yuv_path, lut_path;
    std::string temperatures;  // per-pixel temperatures: .tif/.tiff (32-bit float) or .csv
    std::string unit = "C";    // C, K or F
    std::vector<std::string> spots, boxes;  // X,Y and X,Y,W,H
    std::vector<std::string> ellipses, polygons, profiles;  // X,Y,W,H; X1,Y1,X2,Y2,...; X0,Y0,X1,Y1
    std::vector<std::string> deltas;  // A,B temperature differences
    std::string reference;            // every region against this one (or atm, or a temperature)
    bool labels = false;              // draw every region's name, not only those given
    bool markers = false;      // hot and cold spot markers
    std::string legend = "plain";  // plain | report
    bool json = false;         // report as JSON on standard output
    std::vector<std::string>* written = nullptr;  // when set, receives the files written
    nlohmann::json* json_report = nullptr;  // with json: receives the report instead of standard output
    std::string report;        // --report OUT.html|OUT.pdf: the inspection report (a batch: one for every image)
    ReportImage* report_image = nullptr;  // batch: receives this image's part of the report
    // Batch: the frame count the outputs were planned for (0: not planned);
    // a file that no longer has it is refused rather than written unplanned.
    size_t planned_frames = 0;
    // --span survey in a batch: the raw range of every frame of the batch,
    // read ahead once, which each file's span covers.
    std::optional<std::pair<uint16_t, uint16_t>> survey_range;
    std::string palette = "iron", palette_file;
    std::string agc = "linear";
    double clip = 0;          // percent clipped at each end (linear)
    double plateau = 0;
    std::string span;         // LO:HI
    double damping = 0;
    int scale = 0;
    std::string size;
    std::vector<std::string> alarms;
    int alarm_style = -1;
    std::string alarm_band = "solid";
    bool alarm_exact = false;
    std::vector<std::string> alarm_palettes;
    double air_temp = std::numeric_limits<double>::quiet_NaN();
    double humidity = std::numeric_limits<double>::quiet_NaN();
    double target_humidity = 100;
    int nr = 0;
    bool bar = true;
    std::string png_compression = "fast";  // fast | small
    bool quiet = false;
    // When set, a file without a GPS position for its temperature TIFFs sets
    // it instead of saying so (a batch says it once).
    bool* without_gps = nullptr;
};

}  // namespace tool
