// Builders of small well-formed and broken input files for the reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessivar_host/frame.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

struct FffSpec {
    uint32_t width = 40, height = 34;
    std::vector<uint16_t> pixels;  // width * height; default: a ramp
    bool big_endian_header = true;  // as in JPEG records
    bool little_endian_entries = true;
    enum { plain, png, png_swapped, tiff } image = plain;
    bool with_camera_info = true;
    tessivar_host::Calibration cal;  // filled with the sample file's constants by default
    // Capture time as the camera record stores it: seconds since 1970 (UTC),
    // milliseconds, and UTC minus local time in minutes; 0 seconds = none.
    uint32_t capture_seconds = 0, capture_ms = 0;
    int16_t capture_tz = 0;
    // Saved display range as the camera record stores it (raw median and
    // raw range); 0 range = none.
    uint16_t display_median = 0, display_range = 0;
    // A GPS entry (none when gps_length is 0), as the camera stores it:
    // validity flag, references, latitude and longitude (doubles, degrees),
    // altitude (float), map datum.
    size_t gps_length = 0;
    uint32_t gps_valid = 1;
    char gps_lat_ref = 'N', gps_lon_ref = 'E';
    double gps_latitude = 0, gps_longitude = 0;
    float gps_altitude = 0;
    std::string gps_datum;
};

FffSpec default_spec();
Bytes make_fff(const FffSpec& s);
// Splits an FFF record into APP1 "FLIR" segments of at most chunk bytes.
Bytes make_jpeg(const Bytes& fff, size_t chunk = 1000);
Bytes make_png16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px);
Bytes make_png_rgb8(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb);
Bytes make_tiff16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px);
Bytes make_pgm16(uint32_t w, uint32_t h, const std::vector<uint16_t>& px, uint32_t maxval = 65535);

std::vector<uint16_t> ramp(uint32_t w, uint32_t h, uint16_t base);

// Writes bytes to a fresh file in the test's temporary directory.
std::string write_temp(const std::string& name, const Bytes& b);

}  // namespace fixtures
