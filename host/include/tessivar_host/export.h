// Temperature export: the object temperature of every pixel of a frame, as
// a 32-bit float TIFF (one sample per pixel, row by row) or as CSV (one line
// per pixel row), each with the file's metadata (camera, calibration and
// the radiometric parameters used) in the TIFF's ImageDescription or in the
// CSV's leading "# key: value" lines. Pixels without a temperature (outside
// the calibration) are NaN. Files are written atomically (output.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// The same CSV text, the one writer behind the file form: handed to out in
// pieces of whole lines (the header, then pixel rows, up to about 64 KB
// each), so that a large frame is never held as text. out returns false to
// stop (a closed connection); the function then returns false. Throws Error
// when the values do not match the size.
bool temperature_csv(const std::vector<float>& values, uint32_t width, uint32_t height, TemperatureUnit unit,
                     const Metadata& meta, const std::function<bool(const char* data, size_t size)>& out);
// The whole CSV in memory.
std::string temperature_csv(const std::vector<float>& values, uint32_t width, uint32_t height, TemperatureUnit unit,
                            const Metadata& meta);

// The metadata of a frame's temperatures as the tool writes them: the
// source's name, for a sequence the frame's index, its capture time and the
// sequence's start (the calibration is its first record's), then the
// calibration and the GPS position when known.
Metadata temperature_metadata(const std::string& source, size_t frame, size_t frame_count, const Calibration& cal,
                              const std::optional<CaptureTime>& frame_time, const std::optional<GpsPosition>& gps);

}  // namespace tessivar_host
