#include "measure.h"

#include "tessivar_host/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "options.h"

namespace tool {

using namespace tessivar_host;

namespace {

std::vector<uint32_t> parse_numbers(const std::string& text, size_t count, const char* what) {
    std::vector<uint32_t> v;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        unsigned long n = std::strtoul(part.c_str(), &end, 10);
        if (part.empty() || *end != 0 || part[0] == '-' || part[0] == '+' || n > 65535)
            throw UsageError("'" + text + "' is not " + what);
        v.push_back(uint32_t(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (v.size() != count) throw UsageError("'" + text + "' is not " + what);
    return v;
}

std::string temp_text(const std::optional<double>& c, double raw) {
    char buf[48];
    if (c && std::isfinite(*c)) std::snprintf(buf, sizeof buf, "%.2f C", *c);
    else if (c) std::snprintf(buf, sizeof buf, "no temperature");  // calibrated, but undefined here
    else std::snprintf(buf, sizeof buf, "raw %.0f", raw);
    return buf;
}

nlohmann::json value_json(double raw, const std::optional<double>& c) {
    nlohmann::json j{{"raw", raw}};
    if (c) j["celsius"] = std::isfinite(*c) ? nlohmann::json(*c) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json point_json(uint32_t x, uint32_t y, double raw, const std::optional<double>& c) {
    nlohmann::json j = value_json(raw, c);
    j["x"] = x;
    j["y"] = y;
    return j;
}

// The coordinates before the first ':', the region's parameters after it.
std::string region_values(const std::string& text, const MaterialTable& materials, RadiometryValues* values) {
    *values = RadiometryValues();
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return text;
    try {
        *values = parse_region_parameters(text.substr(colon + 1), materials);
    } catch (const Error& e) {
        throw UsageError(e.what());
    }
    return text.substr(0, colon);
}

}  // namespace

Region parse_spot(const std::string& text, const MaterialTable& materials, RadiometryValues* values) {
    auto v = parse_numbers(region_values(text, materials, values), 2, "a spot X,Y");
    return Region{v[0], v[1], 1, 1};
}

Region parse_box(const std::string& text, const MaterialTable& materials, RadiometryValues* values) {
    const std::string at = region_values(text, materials, values);
    auto v = parse_numbers(at, 4, "a box X,Y,W,H");
    if (v[2] == 0 || v[3] == 0) throw UsageError("box '" + at + "' has no area");
    return Region{v[0], v[1], v[2], v[3]};
}

namespace {

bool has_values(const RadiometryValues& v) { return v.emissivity || v.reflected_temp; }

Measurement measure_with(const RawFrame& f, const Region& r, const RadiometryValues& v, const Source& src) {
    if (!src.calibration) {
        if (has_values(v)) throw UsageError(src.name + ": a region's emissivity needs a file with calibration");
        return measure(f, r, nullptr);
    }
    const Calibration cal = with_values(*src.calibration, v);
    return measure(f, r, &cal);
}

}  // namespace

FrameMeasurements measure_all(const RawFrame& f, const std::vector<Region>& spots,
                              const std::vector<RadiometryValues>& spot_values, const std::vector<Region>& boxes,
                              const std::vector<RadiometryValues>& box_values, const Source& src) {
    const Calibration* cal = src.calibration ? &*src.calibration : nullptr;
    FrameMeasurements m;
    for (size_t i = 0; i < spots.size(); ++i) m.spots.push_back(measure_with(f, spots[i], spot_values[i], src));
    for (size_t i = 0; i < boxes.size(); ++i) m.boxes.push_back(measure_with(f, boxes[i], box_values[i], src));
    m.spot_values = spot_values;
    m.box_values = box_values;
    m.frame = measure_frame(f, cal);
    return m;
}

namespace {

// " (emissivity 0.90, reflected 20.0 C)" for a region with its own values.
std::string values_text(const RadiometryValues& v) {
    if (!has_values(v)) return "";
    char buf[96];
    std::string s = " (";
    if (v.emissivity) std::snprintf(buf, sizeof buf, "emissivity %.2f", *v.emissivity), s += buf;
    if (v.reflected_temp)
        std::snprintf(buf, sizeof buf, "%sreflected %.1f C", v.emissivity ? ", " : "", *v.reflected_temp), s += buf;
    return s + ")";
}

void values_json(nlohmann::json& j, const RadiometryValues& v) {
    if (v.emissivity) j["emissivity"] = *v.emissivity;
    if (v.reflected_temp) j["reflected"] = *v.reflected_temp;
}

// Where the extremes are: of the temperatures where the pixels have them,
// of the raw counts otherwise.
struct Extremes {
    uint32_t min_x, min_y, max_x, max_y;
    uint16_t min, max;  // raw counts there
};
Extremes extremes(const Measurement& m) {
    if (m.min_celsius && std::isfinite(*m.min_celsius))
        return {m.min_celsius_x, m.min_celsius_y, m.max_celsius_x, m.max_celsius_y, m.min_celsius_raw, m.max_celsius_raw};
    return {m.min_x, m.min_y, m.max_x, m.max_y, m.min, m.max};
}

// ", N of M pixels (P %) without a temperature, left out" where some are.
std::string undefined_text(const Measurement& m) {
    if (!m.min_celsius || m.undefined == 0) return "";
    char buf[128];
    std::snprintf(buf, sizeof buf, "; %llu of %llu pixels (%.2f %%) without a temperature, left out",
                  static_cast<unsigned long long>(m.undefined), static_cast<unsigned long long>(m.count),
                  100.0 * double(m.undefined) / double(m.count));
    return buf;
}

}  // namespace

std::string measurements_text(const FrameMeasurements& m, const Source&, bool hot_cold) {
    std::string s;
    char buf[256];
    for (size_t i = 0; i < m.spots.size(); ++i) {
        const Measurement& p = m.spots[i];
        std::snprintf(buf, sizeof buf, "spot %u,%u: %s (raw %u)", p.region.x, p.region.y,
                      temp_text(p.max_celsius, p.max).c_str(), p.max);
        s += buf + values_text(m.spot_values[i]) + "\n";
    }
    for (size_t i = 0; i < m.boxes.size(); ++i) {
        const Measurement& b = m.boxes[i];
        const Extremes e = extremes(b);
        std::snprintf(buf, sizeof buf, "box %u,%u,%u,%u: min %s at %u,%u, max %s at %u,%u, mean %s", b.region.x,
                      b.region.y, b.region.width, b.region.height, temp_text(b.min_celsius, e.min).c_str(), e.min_x,
                      e.min_y, temp_text(b.max_celsius, e.max).c_str(), e.max_x, e.max_y,
                      temp_text(b.mean_celsius, b.mean).c_str());
        s += buf + undefined_text(b) + values_text(m.box_values[i]) + "\n";
    }
    if (hot_cold) {
        const Measurement& f = m.frame;
        const Extremes e = extremes(f);
        std::snprintf(buf, sizeof buf, "hot spot %u,%u: %s; cold spot %u,%u: %s", e.max_x, e.max_y,
                      temp_text(f.max_celsius, e.max).c_str(), e.min_x, e.min_y, temp_text(f.min_celsius, e.min).c_str());
        s += buf + undefined_text(f) + "\n";
    }
    return s;
}

nlohmann::json measurements_json(const FrameMeasurements& m, const Source&) {
    nlohmann::json j;
    j["spots"] = nlohmann::json::array();
    for (size_t i = 0; i < m.spots.size(); ++i) {
        const Measurement& p = m.spots[i];
        nlohmann::json e = point_json(p.region.x, p.region.y, p.max, p.max_celsius);
        values_json(e, m.spot_values[i]);
        j["spots"].push_back(std::move(e));
    }
    j["boxes"] = nlohmann::json::array();
    for (size_t i = 0; i < m.boxes.size(); ++i) {
        const Measurement& b = m.boxes[i];
        nlohmann::json e{{"x", b.region.x},
                              {"y", b.region.y},
                              {"width", b.region.width},
                              {"height", b.region.height},
                              {"min", point_json(extremes(b).min_x, extremes(b).min_y, extremes(b).min, b.min_celsius)},
                              {"max", point_json(extremes(b).max_x, extremes(b).max_y, extremes(b).max, b.max_celsius)},
                         {"mean", value_json(b.mean, b.mean_celsius)}};
        if (b.min_celsius) e["undefined_pixels"] = b.undefined;
        values_json(e, m.box_values[i]);
        j["boxes"].push_back(std::move(e));
    }
    const Measurement& f = m.frame;
    const Extremes fe = extremes(f);
    j["hot"] = point_json(fe.max_x, fe.max_y, fe.max, f.max_celsius);
    j["cold"] = point_json(fe.min_x, fe.min_y, fe.min, f.min_celsius);
    j["mean"] = value_json(f.mean, f.mean_celsius);
    // Pixels without a temperature (left out of the temperatures above).
    if (f.min_celsius) {
        j["undefined_pixels"] = f.undefined;
        j["undefined_share"] = double(f.undefined) / double(f.count);
    }
    return j;
}

void draw_measurements(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t k, const FrameMeasurements& m,
                       bool hot_cold) {
    std::vector<Region> spots, boxes;
    for (const Measurement& p : m.spots) spots.push_back(p.region);
    for (const Measurement& b : m.boxes) boxes.push_back(b.region);
    draw_marks(rgb, w, h, k, spots, boxes, hot_cold ? &m.frame : nullptr);
}

}  // namespace tool
