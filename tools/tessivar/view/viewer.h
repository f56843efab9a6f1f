// What the viewer serves, apart from HTTP: the gallery of the catalogue's
// files, pictures rendered through the host renderer with the settings of a
// request, every pixel's temperature and raw count, and measurements of
// regions through the host's measurement code. Every method is safe to call
// from several server threads (one lock; a viewer has one user).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "catalogue.h"
#include "tessivar_host/export.h"
#include "tessivar_host/palette.h"

namespace view {

using Query = std::multimap<std::string, std::string>;

// A request the viewer cannot serve: the status to answer and why.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct Picture {
    std::string rgba;            // width x height x 4, row by row
    uint32_t width = 0, height = 0;
    nlohmann::json info;         // bar labels, spans, isotherm counts, hot and cold spots, warnings
};

struct TemperatureTable {
    std::vector<float> values;  // width x height, row by row
    uint32_t width = 0, height = 0;
    tessivar_host::TemperatureUnit unit = tessivar_host::TemperatureUnit::celsius;
    tessivar_host::Metadata meta;
};

class Viewer {
public:
    // Palette files (name shown, palette) join the built-in palettes; a
    // request names them "file:N", N from 0.
    Viewer(Catalogue catalogue, std::vector<std::pair<std::string, tessivar_host::Palette>> palette_files);
    ~Viewer();

    // The host's settings table (name, kind, choices, range, default, help),
    // from which the page takes its controls' ranges and help.
    static nlohmann::json settings();
    // The host's materials a region may be given: [{name, emissivity}].
    static nlohmann::json materials();
    // The palettes to choose from: [{id, name}], built-in ones first.
    nlohmann::json palettes() const;
    // Every file: id, name and, when it opens, format, size, frames,
    // capture time and temperature range; when not, "broken" with the reason.
    nlohmann::json files();
    // A small PNG of the file's first frame (RequestError 404/422).
    std::string thumbnail(uint32_t id);
    // The picture of frame "frame" of "file" with the query's settings.
    Picture picture(const Query& q);
    // The picture with its colour bar and labels as the tool draws it, PNG.
    std::string picture_png(const Query& q);
    // Float32 temperatures in the query's unit (NaN without a calibration),
    // then the uint16 raw counts, of every frame pixel, little-endian.
    std::string pixels(const Query& q);
    // Every pixel's temperature in the query's unit as the tool's
    // --temperatures CSV of the same frame (the host's writer): the values
    // and metadata, for the caller to format with temperature_csv as the
    // text goes out (RequestError 422 without a calibration).
    TemperatureTable temperatures(const Query& q);
    // Measurements of the regions in the body (JSON) on the query's frame.
    nlohmann::json measure(const Query& q, const std::string& body);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex lock_;
};

}  // namespace view
