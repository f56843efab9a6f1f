// Raw frames, calibration and the error type shared by the host helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessivar_host {

// A file or processing problem. The message names the file and the fault
// and is meant to be shown to the user as is.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A setting, or a combination of settings, that cannot work (the tool
// reports it as a usage error).
class SettingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Largest frame the readers accept: per side and in pixels. Anything larger
// is treated as a hostile or corrupt header rather than allocated.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
// Pixels per frame that Input decodes by default (4096 x 4096): ten times the
// largest thermal sensors, and a bound on what one frame may cost in memory
// however well its data compresses.
constexpr uint64_t kDefaultPixelBudget = uint64_t(1) << 24;

// One raw frame as the file stores it: 16-bit samples, row by row.
struct RawFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> pixels;
};

// When a frame was taken: milliseconds since 1970-01-01 UTC, the camera's
// offset from UTC, and the local time as ISO 8601 with that offset.
struct CaptureTime {
    int64_t unix_ms = 0;
    int utc_offset_minutes = 0;
    std::string text;  // "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM"
};

// Where a frame was taken, from the camera record's GPS entry: degrees
// (north and east positive), metres above the datum (NaN when not stored).
struct GpsPosition {
    double latitude = 0, longitude = 0;
    double altitude = 0;
    std::string map_datum;  // e.g. "WGS84"; empty when not stored
};

// Radiometric calibration of a camera record (temperatures in degrees
// Celsius, humidity in percent, distance in metres).
struct Calibration {
    double planck_r1 = 0, planck_b = 0, planck_f = 0, planck_o = 0, planck_r2 = 0;
    double emissivity = 1;
    double object_distance = 0;
    double reflected_temp = 20;
    double atmospheric_temp = 20;
    double window_temp = 20;
    double window_transmission = 1;
    double relative_humidity = 50;
    double alpha1 = 0, alpha2 = 0, beta1 = 0, beta2 = 0, trans_x = 0;
    // A camera that gives temperatures itself (a linear radiometric output):
    // kelvin = linear_scale * raw + linear_offset, e.g. 0.01 K per count.
    // With linear_scale above 0 this replaces the Planck constants, and the
    // radiometric parameters (the camera has applied its own) are not used.
    double linear_scale = 0, linear_offset = 0;
    std::string camera_model;
    std::string lens_model;      // empty when the file has none
    double field_of_view = 0;    // degrees, 0 when unknown
    std::string date_time;       // capture time, ISO 8601 with the camera's UTC offset; empty when unknown
    std::optional<CaptureTime> time;  // the same, with its instant; nothing when unknown
    // The display range saved with the picture, in raw counts (the record's
    // raw median and range: median - range/2 .. the low end + range);
    // nothing when the record has none.
    std::optional<std::pair<uint16_t, uint16_t>> display_raw;
    bool usable() const;  // constants present and physically sensible
    bool linear() const { return linear_scale > 0; }
};

// Throws Error("<name>: <what>") .
[[noreturn]] void fail(const std::string& name, const std::string& what);

// Checks the frame size against the reader limits and a pixel budget
// (at most kMaxPixels).
void check_dimensions(const std::string& name, uint64_t width, uint64_t height,
                      uint64_t max_pixels = kMaxPixels);

}  // namespace tessivar_host
