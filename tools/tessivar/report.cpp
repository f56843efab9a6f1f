/*
 * Turns what was measured on an image into titled tables of finished strings, so that a report
 * writer has just layout and escaping left to do. report_tables reads the image's JSON
 * measurements and its optional calibration, and small helpers format each value in the image's
 * unit or as raw counts. write_report picks the writer from the path's extension. report_png
 * shrinks and encodes pictures, and display_text makes arbitrary bytes printable. The functions
 * share no state; what they need arrives as arguments.
 */
#include "report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "options.h"
#include "tessivar_host/png_encode.h"
#include "tessivar_host/output.h"
#include "tessivar_host/temperature.h"
#include "tessivar_host/units.h"

namespace tool {

using nlohmann::json;
using tessivar_host::TemperatureUnit;

ReportFormat report_format(const std::string& path) {
    // A dot before the last slash belongs to a directory, so "out.d/report" has no extension and
    // ends in the final UsageError.
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot + 1);
    // The cast matters: tolower on a negative char is undefined.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "html" || ext == "htm") return ReportFormat::html;
    if (ext == "pdf") {
#ifndef TESSIVAR_CAIRO
        throw UsageError("--report " + path + ": this tessivar was built without cairo, so it writes HTML reports only");
#endif
        // Reached just in a cairo build; otherwise the throw above has already left the function.
        return ReportFormat::pdf;
    }
    throw UsageError("--report " + path + ": name a .html, .htm or .pdf file");
}

std::string display_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte (0x80
        // to 0xBF) or 0xF8 and above gives 0 and is rejected.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test comes first because the loop below reads up to s[i + n - 1]; a character
        // cut off by the end of the string fails here.
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && n > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF are no characters.
            uint32_t cp = c & (0x7F >> n);
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            // Smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, below
            // 0x80, and is refused as overlong.
            static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        // Line feeds and carriage returns are replaced too; tab is the one exception.
        if (ok && c < 0x20 && c != '\t') ok = false;  // control characters are not shown either
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Steps a single byte, so decoding picks up again at the next possible lead byte. E2
            // 82 followed by "A" gives two replacement marks and then the "A".
            ++i;
        }
    }
    return out;
}

std::string report_png(const std::vector<uint8_t>& rgb_in, uint32_t* w, uint32_t* h, uint32_t max_width) {
    std::vector<uint8_t> rgb = rgb_in;
    // With max_width 300 a width of 1000 goes to 500, then 250. Both sides must be at least 2 or a
    // side would become 0, so a picture one pixel high keeps its width even above the limit. An
    // odd last column or row is dropped.
    while (max_width && *w > max_width && *w >= 2 && *h >= 2) {
        const uint32_t W = *w / 2, H = *h / 2;
        std::vector<uint8_t> half(size_t(W) * H * 3);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    // *w is still the source width here and serves as the row stride, which is why
                    // *w and *h change after the swap and not before.
                    auto at = [&](uint32_t xx, uint32_t yy) { return unsigned(rgb[(size_t(yy) * *w + xx) * 3 + c]); };
                    // Adding 2 before dividing rounds to nearest: 1, 2, 3 and 4 sum to 10 and give
                    // 3, not 2.
                    half[(size_t(y) * W + x) * 3 + c] =
                        uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4);
                }
        rgb.swap(half);
        *w = W;
        *h = H;
    }
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    if (!f) throw tessivar_host::Error("report: out of memory");
    std::string error;
    const bool ok = tessivar_host::encode_png_rgb(f, rgb.data(), *w, *h, tessivar_host::PngCompression::fast, &error);
    // The stream is closed even when encoding failed, and before data and size are read:
    // open_memstream sets them at a flush or close.
    const bool closed = std::fclose(f) == 0;
    std::string out = ok && closed ? std::string(data, size) : std::string();
    // The bytes are copied into out by now, and freeing before the throw keeps the error path from
    // leaking the buffer.
    std::free(data);
    if (!ok || !closed) throw tessivar_host::Error("report: PNG encoder: " + (error.empty() ? std::string("failed") : error));
    return out;
}

namespace {

// f must hold exactly one conversion, for a double. Text beyond 63 characters is cut off by
// snprintf.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// A value of the JSON report ({"raw", "celsius"}) in the report's unit.
std::string temperature(const json& v, TemperatureUnit u) {
    // The key's presence decides between degrees and raw counts; a null under it means there is no
    // temperature to show and gives "--".
    if (v.contains("celsius")) {
        if (v["celsius"].is_null()) return "--";
        return tessivar_host::format_temperature(v["celsius"].get<double>(), u, 2);
    }
    return "raw " + fmt("%.1f", v["raw"].get<double>());
}

// A difference or spread in the unit (a kelvin is a degree Celsius, a degree
// Fahrenheit 1/1.8 of one); signed when asked.
std::string difference(const json& v, TemperatureUnit u, bool sign) {
    if (v.contains("celsius")) {
        if (v["celsius"].is_null()) return "--";
        const double d = v["celsius"].get<double>();
        // The plus is put in front by hand and zero gets one too, matching what "%+.1f" does for
        // raw values below.
        return (sign && d >= 0 ? "+" : "") + tessivar_host::format_difference(d, u, 2);
    }
    return "raw " + fmt(sign ? "%+.1f" : "%.1f", v["raw"].get<double>());
}

// A region's emissivity (its own, or the image's) and its own reflected
// temperature (degrees Celsius in the JSON), in the report's unit.
std::string own_values(const json& r, const tessivar_host::Calibration* cal, TemperatureUnit u) {
    std::string s;
    // The region's own emissivity wins; the image's is marked "(image)" so that a reader can tell
    // them apart.
    if (r.contains("emissivity")) s += fmt("%.2f", r["emissivity"].get<double>());
    else if (cal) s += fmt("%.2f", cal->emissivity) + " (image)";
    if (r.contains("reflected"))
        s += ", reflected " + tessivar_host::format_temperature(r["reflected"].get<double>(), u, 1);
    return s.empty() ? "--" : s;
}

// p must have x and y: operator[] on a const json does not check for the key.
std::string at(const json& p) {
    return std::to_string(p["x"].get<long long>()) + "," + std::to_string(p["y"].get<long long>());
}

}  // namespace

// The push order is the display order. A table without data is mostly left out, so callers must go
// by id or title, not by position.
std::vector<ReportTable> report_tables(const ReportImage& im) {
    std::vector<ReportTable> t;
    const TemperatureUnit u = im.unit;
    // Points into im, and null stands for an uncalibrated image; own_values accepts that null as
    // well.
    const tessivar_host::Calibration* cal = im.calibration ? &*im.calibration : nullptr;
    {
        ReportTable m{"image", "Image", {"Item", "Value"}, {}};
        m.rows.push_back({"File", display_text(im.input)});
        if (cal && !cal->date_time.empty()) m.rows.push_back({"Capture time", display_text(cal->date_time)});
        if (cal && !cal->camera_model.empty()) m.rows.push_back({"Camera", display_text(cal->camera_model)});
        if (cal && !cal->lens_model.empty()) m.rows.push_back({"Lens", display_text(cal->lens_model)});
        if (cal && cal->field_of_view > 0) m.rows.push_back({"Field of view", fmt("%.2f", cal->field_of_view) + "\u00B0"});
        m.rows.push_back({"Frame", std::to_string(im.frame_width) + " \u00D7 " + std::to_string(im.frame_height) +
                                       (im.frames > 1 ? ", first of " + std::to_string(im.frames) + " frames" : "")});
        if (!cal) m.rows.push_back({"Calibration", "none (raw counts)"});
        t.push_back(std::move(m));
    }
    // A failed image keeps just the table above; its measurements are not read.
    if (!im.ok) return t;
    if (cal && !cal->linear()) {
        ReportTable p{"parameters", "Radiometric parameters", {"Parameter", "Value"}, {}};
        // The last row is computed from the calibration, while the others print its fields.
        p.rows = {{"Emissivity", fmt("%.3f", cal->emissivity)},
                  {"Reflected temperature", tessivar_host::format_temperature(cal->reflected_temp, u, 2)},
                  {"Object distance", fmt("%.2f", cal->object_distance) + " m"},
                  {"Atmosphere temperature", tessivar_host::format_temperature(cal->atmospheric_temp, u, 2)},
                  {"Relative humidity", fmt("%.1f", cal->relative_humidity) + " %"},
                  {"Window temperature", tessivar_host::format_temperature(cal->window_temp, u, 2)},
                  {"Window transmission", fmt("%.3f", cal->window_transmission)},
                  {"Atmospheric transmission", fmt("%.4f", tessivar_host::atmospheric_transmission(*cal))}};
        t.push_back(std::move(p));
    }
    const json& f = im.frame;
    if (f.contains("spots") && !f["spots"].empty()) {
        ReportTable s{"spots", "Spots", {"Label", "At", "Temperature", "Pixels", "Emissivity"}, {}};
        for (const json& p : f["spots"]) {
            // An average of 3 over 9 pixels reads "3×3 mean (9)". The number in brackets comes
            // from the JSON's own count and is not worked out from the side length.
            const std::string px = p.contains("average") ? std::to_string(p["average"].get<int>()) + "\u00D7" +
                                                               std::to_string(p["average"].get<int>()) + " mean (" +
                                                               std::to_string(p["count"].get<long long>()) + ")"
                                                         : "1";
            s.rows.push_back({p["label"].get<std::string>(), at(p), temperature(p, u), px, own_values(p, cal, u)});
        }
        t.push_back(std::move(s));
    }
    ReportTable r{"regions", "Regions", {"Label", "Kind", "Where", "Min", "Max", "Mean", "SD", "Pixels", "Emissivity"}, {}};
    // Boxes, ellipses, polygons and lines share one table through this lambda, so each must carry
    // label, min, max, mean, stddev and count. The deviation goes through difference because a
    // spread has no zero offset: 1 degree Celsius of spread is 1.8 Fahrenheit, not 33.8.
    auto region = [&](const json& e, const char* kind, const std::string& where) {
        r.rows.push_back({e["label"].get<std::string>(), kind, where, temperature(e["min"], u), temperature(e["max"], u),
                          temperature(e["mean"], u), difference(e["stddev"], u, false),
                          std::to_string(e["count"].get<long long>()), own_values(e, cal, u)});
    };
    if (f.contains("boxes"))
        for (const json& b : f["boxes"])
            region(b, "box", std::to_string(b["x"].get<long long>()) + "," + std::to_string(b["y"].get<long long>()) + " " +
                                 std::to_string(b["width"].get<long long>()) + "\u00D7" + std::to_string(b["height"].get<long long>()));
    if (f.contains("ellipses"))
        for (const json& e : f["ellipses"]) region(e, "ellipse", "in " + e["box"].get<std::string>());
    if (f.contains("polygons"))
        for (const json& p : f["polygons"]) {
            std::string w;
            // Corners are rounded to whole pixels, so (10.4, 20.6) shows as "10,21".
            for (const json& c : p["corners"]) w += (w.empty() ? "" : " ") + fmt("%.0f", c[0].get<double>()) + "," + fmt("%.0f", c[1].get<double>());
            region(p, "polygon", w);
        }
    if (f.contains("profiles"))
        for (const json& p : f["profiles"]) {
            // samples must not be empty, since front and back are undefined on an empty array. The
            // line is described by its first and last sample.
            const json &a = p["samples"].front(), &z = p["samples"].back();
            region(p, "line", at(a) + " to " + at(z));
        }
    if (!r.rows.empty()) t.push_back(std::move(r));
    // "hot" vouches for "cold" and "mean" too, which are read without a check of their own.
    if (f.contains("hot")) {
        ReportTable m{"markers", "Hot and cold spots", {"Marker", "At", "Temperature"}, {}};
        m.rows = {{"Hot", at(f["hot"]), temperature(f["hot"], u)},
                  {"Cold", at(f["cold"]), temperature(f["cold"], u)},
                  {"Frame mean", "", temperature(f["mean"], u)}};
        t.push_back(std::move(m));
    }
    if (f.contains("deltas")) {
        ReportTable d{"deltas", "Temperature differences", {"Of", "Reference", "\u0394T"}, {}};
        for (const json& e : f["deltas"]) {
            std::string ref = e["reference"].get<std::string>();
            // A reference is either another region's statistic, shown like "A.max", or a fixed
            // temperature, shown in brackets after its name; reference_celsius is needed in the
            // second case.
            if (e.contains("reference_statistic")) ref += "." + e["reference_statistic"].get<std::string>();
            else
                ref += " (" + tessivar_host::format_temperature(e["reference_celsius"].get<double>(), u, 2) + ")";
            d.rows.push_back({e["of"].get<std::string>() + "." + e["statistic"].get<std::string>(), ref,
                              difference(e, u, true)});
        }
        t.push_back(std::move(d));
    }
    if (f.contains("alarms")) {
        ReportTable a{"alarms", "Alarms", {"Alarm", "Rule", "Pixels", "Share", "Area"}, {}};
        // Alarms pair with their rules by index, so both lists must keep the same order. An alarm
        // beyond the end of the rules gets an empty rule cell.
        for (size_t i = 0; i < f["alarms"].size(); ++i) {
            const json& e = f["alarms"][i];
            // Share is a fraction, so 0.25 prints "25.00 %"; area is scaled from square metres, so
            // 0.0012 prints "12.00 cm²". A null area gives "--".
            a.rows.push_back({std::to_string(i + 1), i < im.alarm_rules.size() ? display_text(im.alarm_rules[i]) : "",
                              std::to_string(e["pixels"].get<long long>()),
                              fmt("%.2f", 100 * e["share"].get<double>()) + " %",
                              e["area_m2"].is_null() ? "--" : fmt("%.2f", e["area_m2"].get<double>() * 1e4) + " cm\u00B2"});
        }
        t.push_back(std::move(a));
    }
    return t;
}

void write_report(const std::string& path, const std::vector<ReportImage>& images, bool batch) {
    // report_format throws for an unusable path, so that error comes before either writer starts.
    if (report_format(path) == ReportFormat::pdf) write_pdf_report(path, images, batch);
    else write_html_report(path, images, batch);
}

}  // namespace tool
