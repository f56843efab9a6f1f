// The inspection report: per image its picture with every region and its
// label drawn, the colour bar and its ticks, the tables of spots, regions,
// temperature differences and alarms (with their rules), the radiometric
// parameters used, capture time, camera and lens and the visible photo; as a
// self-contained HTML page or a PDF (cairo). A batch lists every image with
// its thumbnail and tables.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/frame.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/temperature.h"

namespace tool {

enum class ReportFormat { html, pdf };

// What the report shows of one image (of a sequence: its first frame).
struct ReportImage {
    std::string input;  // as given (any bytes; escaped where shown)
    bool ok = false;
    std::string error;  // why it failed, when it did
    size_t frames = 0;
    uint32_t frame_width = 0, frame_height = 0;
    std::string picture_png;  // the picture with its regions and labels (a batch: a thumbnail)
    uint32_t picture_width = 0, picture_height = 0;
    std::string legend_png;   // the colour bar, its hot end at the top
    std::vector<tessivar_host::LegendTick> ticks;  // gray level and text (empty without a bar)
    nlohmann::json frame;     // the first frame's measurements, as render --json reports them
    std::vector<std::string> alarm_rules;  // as given, in order
    std::optional<tessivar_host::Calibration> calibration;  // with the parameters used
    tessivar_host::TemperatureUnit unit = tessivar_host::TemperatureUnit::celsius;
    // The visible photo of the file as stored (JPEG, or PNG where
    // photo_png), where the file carries one; empty otherwise, with
    // photo_note saying why where there is a reason beyond its absence.
    std::string photo;
    bool photo_png = false;
    uint32_t photo_width = 0, photo_height = 0;
    std::string photo_note;
};

// html for .html and .htm, pdf for .pdf (any case); UsageError otherwise,
// and for a PDF where this tool was built without cairo.
ReportFormat report_format(const std::string& path);

// A table as both formats show it: the same cells, already formatted.
struct ReportTable {
    std::string id;     // spots, regions, markers, deltas, alarms, parameters, image
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};
// Every table of an image, in the order they are shown.
std::vector<ReportTable> report_tables(const ReportImage& image);

// Text as valid UTF-8: every byte that does not start a UTF-8 character is
// shown as U+FFFD.
std::string display_text(const std::string& s);

// Writes the report atomically (a temporary, renamed when complete).
void write_report(const std::string& path, const std::vector<ReportImage>& images, bool batch);
void write_html_report(const std::string& path, const std::vector<ReportImage>& images, bool batch);
void write_pdf_report(const std::string& path, const std::vector<ReportImage>& images, bool batch);

// An RGB picture as PNG bytes, halved (2x2 means) until it is at most
// max_width wide (0: as it is); *w, *h give its size and receive the result's.
std::string report_png(const std::vector<uint8_t>& rgb, uint32_t* w, uint32_t* h, uint32_t max_width = 0);

}  // namespace tool
