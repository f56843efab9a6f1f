// The report as one self-contained HTML page: pictures as data URIs, no
// script, every string from the user or a file escaped.
#include <string>

#include "report.h"
#include "tessivar_host/output.h"

namespace tool {

namespace {

std::string escape(const std::string& raw) {
    // Cleaning to valid UTF-8 comes first. The loop can then go byte by byte, as the bytes of a
    // multi-byte character are all 0x80 or above and match none of the cases. Both quote
    // characters are replaced, so the result also fits inside an attribute.
    const std::string s = display_text(raw);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Exact final size, with a partial group counted as a whole one: 4 bytes give (4 + 2) / 3 * 4
    // = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The uint8_t casts keep bytes from 0x80 up from being sign-extended into the other bits
        // of v.
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
    }
    // One or two bytes remain, filled up with zero bits and padded to four characters: "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// --h is set per image by image_html; the bar and the tick list both take their height from it,
// which keeps the labels level with their colours. translateY(-50%) centres a label on its
// position. This sheet and the inline style attributes depend on 'unsafe-inline' in the page's
// style-src.
const char* kStyle = R"(body{font-family:sans-serif;margin:2em;color:#222}
h1{font-size:1.5em}h2{font-size:1.2em;border-bottom:1px solid #999;margin-top:2em}h3{font-size:1em;margin:1em 0 .3em}
.pictures{display:flex;gap:1em;align-items:flex-start;flex-wrap:wrap}
.legend{display:flex;gap:.4em}.legend img{width:24px;height:var(--h);image-rendering:pixelated}
.ticks{position:relative;height:var(--h);width:6em;margin:0;padding:0;list-style:none}
.ticks li{position:absolute;transform:translateY(-50%);font-size:.85em;white-space:nowrap}
table{border-collapse:collapse;margin-bottom:.5em}th,td{border:1px solid #bbb;padding:.2em .5em;text-align:left}
th{background:#eee}.error{color:#a00}.photo img{max-width:320px}.note{color:#666;font-size:.9em}
@media print{section{break-inside:avoid}}
)";

// Appends to h. Cells are escaped here, so they must arrive as plain text, not markup. Nothing
// compares a row's length with the number of columns; that is up to the builder of the table.
void table_html(std::string& h, const ReportTable& t) {
    h += "<h3>" + escape(t.title) + "</h3>\n<table data-table=\"" + escape(t.id) + "\">\n<thead><tr>";
    for (const std::string& c : t.columns) h += "<th>" + escape(c) + "</th>";
    h += "</tr></thead>\n<tbody>\n";
    for (const auto& row : t.rows) {
        h += "<tr>";
        for (const std::string& c : row) h += "<td>" + escape(c) + "</td>";
        h += "</tr>\n";
    }
    h += "</tbody></table>\n";
}

// index counts from 0, while the section id and the batch heading count from 1. A failed image
// shows its error in place of pictures but still gets the tables that report_tables returns for
// it.
void image_html(std::string& h, const ReportImage& im, size_t index, bool batch) {
    h += "<section class=\"image\" id=\"image-" + std::to_string(index + 1) + "\">\n<h2>" +
         (batch ? std::to_string(index + 1) + ". " : std::string()) + escape(im.input) + "</h2>\n";
    if (!im.ok) {
        h += "<p class=\"error\">Not rendered: " + escape(im.error) + "</p>\n";
    } else {
        // Shown at the picture's own size (a batch: its thumbnail's); the
        // legend's bar spans the picture's height.
        const uint32_t show_h = im.picture_height;
        h += "<div class=\"pictures\" style=\"--h:" + std::to_string(show_h) + "px\">\n";
        h += "<img class=\"thermal\" alt=\"thermal picture\" width=\"" + std::to_string(im.picture_width) +
             "\" height=\"" + std::to_string(im.picture_height) + "\" src=\"data:image/png;base64," +
             base64(im.picture_png) + "\">\n";
        if (!im.legend_png.empty()) {
            h += "<div class=\"legend\"><img alt=\"colour bar\" src=\"data:image/png;base64," + base64(im.legend_png) +
                 "\"><ul class=\"ticks\">";
            // Gray 255 is the hot end and sits at the top: 255 gives 0%, 51 gives 80% and 0 gives
            // 100%.
            for (const auto& tick : im.ticks)
                h += "<li style=\"top:" + std::to_string((255.0 - tick.gray) / 255.0 * 100.0) + "%\">" +
                     escape(tick.text) + "</li>";
            h += "</ul></div>\n";
        }
        if (!im.photo.empty())
            h += std::string("<div class=\"photo\"><img alt=\"visible photo\" src=\"data:image/") +
                 (im.photo_png ? "png" : "jpeg") + ";base64," + base64(im.photo) + "\"></div>\n";
        h += "</div>\n";
        // Stands outside the pictures block, so the note runs below the picture and legend instead
        // of beside them.
        if (im.photo.empty())
            h += "<p class=\"note\">" + escape(im.photo_note.empty() ? "No visible photo in this file." : im.photo_note) +
                 "</p>\n";
    }
    for (const ReportTable& t : report_tables(im)) table_html(h, t);
    h += "</section>\n";
}

}  // namespace

void write_html_report(const std::string& path, const std::vector<ReportImage>& images, bool batch) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing is fetched: the pictures are in the page.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'\">\n";
    // Kept as plain text and escaped at both places it is used below. An empty list is allowed for
    // and leaves the name blank.
    const std::string title = batch ? "Inspection report, " + std::to_string(images.size()) + " images"
                                    : "Inspection report: " + (images.empty() ? std::string() : images[0].input);
    h += "<title>" + escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + escape(title) +
         "</h1>\n";
    if (batch) {
        size_t failed = 0;
        // !im.ok adds 1 for each failure, so failed cannot exceed images.size() and the
        // subtraction below cannot wrap.
        for (const ReportImage& im : images) failed += !im.ok;
        h += "<p>" + std::to_string(images.size() - failed) + " rendered" +
             (failed ? ", " + std::to_string(failed) + " failed" : std::string()) + ".</p>\n";
    }
    for (size_t i = 0; i < images.size(); ++i) image_html(h, images[i], i, batch);
    h += "</body>\n</html>\n";
    // The output is opened after the page is complete in memory, so an exception while building it
    // leaves the path untouched. commit must come last, as it puts the finished file in place.
    tessivar_host::AtomicFile out(path);
    out.write(h.data(), h.size());
    out.commit();
}

}  // namespace tool
