// Temperature export: the object temperature of every pixel of a frame, as
// a 32-bit float TIFF (one sample per pixel, row by row) or as CSV (one line
// per pixel row), each with the file's metadata (camera, calibration and
// the radiometric parameters used) in the TIFF's ImageDescription or in the
// CSV's leading "# key: value" lines. Pixels without a temperature (outside
// the calibration) are NaN. Files are written atomically (output.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tessivar_host/frame.h"
#include "tessivar_host/source_tags.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

// Temperature of every pixel of the frame in the unit, computed in double
// with raw_to_celsius and stored as float.
std::vector<float> frame_temperatures(const RawFrame& frame, const Calibration& cal, TemperatureUnit unit);

using Metadata = std::vector<std::pair<std::string, std::string>>;

// The camera, lens, capture time (of the record the calibration came from)
// and the calibration and radiometric parameters as metadata items.
Metadata calibration_metadata(const Calibration& cal);
// gps_latitude, gps_longitude (degrees, 7 decimals), gps_altitude_m (when
// stored), gps_map_datum (when stored).
Metadata gps_metadata(const GpsPosition& gps);

// Writes width x height temperatures. The unit is added to the metadata;
// the TIFF also carries the source's EXIF and XMP when tags are given
// (source_tags.h), its pixels the same either way.
void write_temperature_tiff(const std::string& path, const std::vector<float>& values, uint32_t width,
                            uint32_t height, TemperatureUnit unit, const Metadata& meta,
                            const SourceTags* tags = nullptr);
void write_temperature_csv(const std::string& path, const std::vector<float>& values, uint32_t width,
                           uint32_t height, TemperatureUnit unit, const Metadata& meta);

}  // namespace tessivar_host
