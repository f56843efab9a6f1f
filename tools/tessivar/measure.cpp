#include "measure.h"

#include "tessivar_host/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "json_text.h"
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
    if (count && v.size() != count) throw UsageError("'" + text + "' is not " + what);
    return v;
}

std::string temp_text(const std::optional<double>& c, double raw, TemperatureUnit unit) {
    char buf[48];
    if (c && std::isfinite(*c)) return format_temperature(*c, unit, 2, UnitStyle::text);
    else if (c) std::snprintf(buf, sizeof buf, "no temperature");  // calibrated, but undefined here
    else std::snprintf(buf, sizeof buf, "raw %.0f", raw);
    return buf;
}

// The raw value, and where calibrated its temperature in degrees Celsius
// and in the document's unit (null where it has none).
nlohmann::json value_json(double raw, const std::optional<double>& c, TemperatureUnit unit) {
    nlohmann::json j{{"raw", decimals(raw, 3)}};
    if (c) {
        j["celsius"] = temperature_value(*c);
        j["temperature"] = temperature_value(from_celsius(*c, unit));
    }
    return j;
}

// A spread: a kelvin is a degree Celsius, a degree Fahrenheit 1/1.8 of one.
nlohmann::json spread_value_json(double raw, const std::optional<double>& c, TemperatureUnit unit) {
    nlohmann::json j{{"raw", decimals(raw, 3)}};
    if (c) {
        j["celsius"] = temperature_value(*c);
        j["temperature"] = temperature_value(difference_in(*c, unit));
    }
    return j;
}

nlohmann::json point_json(uint32_t x, uint32_t y, double raw, const std::optional<double>& c, TemperatureUnit unit) {
    nlohmann::json j = value_json(raw, c, unit);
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

Area parse_area(const std::string& kind, const std::string& text, const MaterialTable& materials,
                const RawFrame& frame) {
    Area a;
    a.kind = kind;
    const std::string at = region_values(text, materials, &a.values);
    a.text = at;
    try {
        if (kind == "ellipse") {
            auto v = parse_numbers(at, 4, "an ellipse X,Y,W,H (its bounding box)");
            a.pixels = ellipse_pixels(Region{v[0], v[1], v[2], v[3]}, frame.width, frame.height);
        } else {
            auto v = parse_numbers(at, 0, "a polygon X1,Y1,X2,Y2,X3,Y3,...");
            if (v.size() < 6 || v.size() % 2) throw UsageError("polygon '" + at + "' needs 3 or more X,Y corners");
            for (size_t i = 0; i < v.size(); i += 2) a.corners.push_back(Point{double(v[i]), double(v[i + 1])});
            a.pixels = polygon_pixels(a.corners, frame.width, frame.height);
        }
    } catch (const Error& e) {
        throw UsageError(kind + " '" + at + "': " + e.what());
    }
    return a;
}

std::array<uint32_t, 4> parse_profile(const std::string& text) {
    auto v = parse_numbers(text, 4, "a line profile X0,Y0,X1,Y1");
    return {v[0], v[1], v[2], v[3]};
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

void measure_areas(const RawFrame& f, std::vector<Area>& areas, const std::vector<std::array<uint32_t, 4>>& profiles,
                   const Source& src, FrameMeasurements* m) {
    for (Area& a : areas) {
        if (!src.calibration && has_values(a.values))
            throw UsageError(src.name + ": a region's emissivity needs a file with calibration");
        const std::optional<Calibration> cal =
            src.calibration ? std::optional<Calibration>(with_values(*src.calibration, a.values)) : std::nullopt;
        a.m = measure_pixels(f, a.pixels, cal ? &*cal : nullptr);
        m->areas.push_back(a);
    }
    const Calibration* cal = src.calibration ? &*src.calibration : nullptr;
    for (const auto& p : profiles) {
        try {
            m->profiles.push_back(line_profile(f, p[0], p[1], p[2], p[3], cal));
        } catch (const Error& e) {
            throw UsageError(std::string("profile: ") + e.what());
        }
    }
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

// ", sd 0.42 C, 1200 px": the spread and size of a region.
std::string spread_text(const Measurement& b, TemperatureUnit unit) {
    char buf[96];
    if (b.stddev_celsius && std::isfinite(*b.stddev_celsius))
        std::snprintf(buf, sizeof buf, ", sd %s, %llu px",
                      format_difference(*b.stddev_celsius, unit, 2, UnitStyle::text).c_str(), (unsigned long long)b.count);
    else std::snprintf(buf, sizeof buf, ", sd raw %.1f, %llu px", b.stddev, (unsigned long long)b.count);
    return buf;
}

void spread_json(nlohmann::json& j, const Measurement& b, TemperatureUnit unit) {
    j["count"] = b.count;
    j["stddev"] = spread_value_json(b.stddev, b.stddev_celsius, unit);
}

void values_json(nlohmann::json& j, const RadiometryValues& v) {
    if (v.emissivity) j["emissivity"] = ratio_value(*v.emissivity);
    if (v.reflected_temp) j["reflected"] = temperature_value(*v.reflected_temp);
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

std::string measurements_text(const FrameMeasurements& m, const Source&, bool hot_cold, TemperatureUnit unit) {
    std::string s;
    char buf[256];
    for (size_t i = 0; i < m.spots.size(); ++i) {
        const Measurement& p = m.spots[i];
        std::snprintf(buf, sizeof buf, "spot %u,%u: %s (raw %u)", p.region.x, p.region.y,
                      temp_text(p.max_celsius, p.max, unit).c_str(), p.max);
        s += buf + values_text(m.spot_values[i]) + "\n";
    }
    for (size_t i = 0; i < m.boxes.size(); ++i) {
        const Measurement& b = m.boxes[i];
        const Extremes e = extremes(b);
        std::snprintf(buf, sizeof buf, "box %u,%u,%u,%u: min %s at %u,%u, max %s at %u,%u, mean %s", b.region.x,
                      b.region.y, b.region.width, b.region.height, temp_text(b.min_celsius, e.min, unit).c_str(), e.min_x,
                      e.min_y, temp_text(b.max_celsius, e.max, unit).c_str(), e.max_x, e.max_y,
                      temp_text(b.mean_celsius, b.mean, unit).c_str());
        s += buf + spread_text(b, unit) + undefined_text(b) + values_text(m.box_values[i]) + "\n";
    }
    for (const Area& a : m.areas) {
        const Measurement& b = a.m;
        const Extremes e = extremes(b);
        std::snprintf(buf, sizeof buf, "%s %s: min %s at %u,%u, max %s at %u,%u, mean %s", a.kind.c_str(),
                      a.text.c_str(), temp_text(b.min_celsius, e.min, unit).c_str(), e.min_x, e.min_y,
                      temp_text(b.max_celsius, e.max, unit).c_str(), e.max_x, e.max_y,
                      temp_text(b.mean_celsius, b.mean, unit).c_str());
        s += buf + spread_text(b, unit) + undefined_text(b) + values_text(a.values) + "\n";
    }
    for (const Profile& p : m.profiles) {
        const ProfileSample& a = p.samples.front();
        const ProfileSample& z = p.samples.back();
        const Measurement& b = p.stats;
        std::snprintf(buf, sizeof buf, "profile %u,%u-%u,%u: %zu samples, min %s, max %s, mean %s\n", a.x, a.y, z.x,
                      z.y, p.samples.size(), temp_text(b.min_celsius, b.min, unit).c_str(),
                      temp_text(b.max_celsius, b.max, unit).c_str(), temp_text(b.mean_celsius, b.mean, unit).c_str());
        s += buf;
    }
    if (hot_cold) {
        const Measurement& f = m.frame;
        const Extremes e = extremes(f);
        std::snprintf(buf, sizeof buf, "hot spot %u,%u: %s; cold spot %u,%u: %s", e.max_x, e.max_y,
                      temp_text(f.max_celsius, e.max, unit).c_str(), e.min_x, e.min_y, temp_text(f.min_celsius, e.min, unit).c_str());
        s += buf + undefined_text(f) + "\n";
    }
    return s;
}

nlohmann::json measurements_json(const FrameMeasurements& m, const Source&, TemperatureUnit unit) {
    nlohmann::json j;
    j["spots"] = nlohmann::json::array();
    for (size_t i = 0; i < m.spots.size(); ++i) {
        const Measurement& p = m.spots[i];
        nlohmann::json e = point_json(p.region.x, p.region.y, p.max, p.max_celsius, unit);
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
                              {"min", point_json(extremes(b).min_x, extremes(b).min_y, extremes(b).min, b.min_celsius, unit)},
                              {"max", point_json(extremes(b).max_x, extremes(b).max_y, extremes(b).max, b.max_celsius, unit)},
                         {"mean", value_json(b.mean, b.mean_celsius, unit)}};
        if (b.min_celsius) e["undefined_pixels"] = b.undefined;
        spread_json(e, b, unit);
        values_json(e, m.box_values[i]);
        j["boxes"].push_back(std::move(e));
    }
    for (const Area& a : m.areas) {
        const Measurement& b = a.m;
        const Extremes x = extremes(b);
        nlohmann::json e{{"min", point_json(x.min_x, x.min_y, x.min, b.min_celsius, unit)},
                         {"max", point_json(x.max_x, x.max_y, x.max, b.max_celsius, unit)},
                         {"mean", value_json(b.mean, b.mean_celsius, unit)},
                         {"bounds", {{"x", b.region.x}, {"y", b.region.y}, {"width", b.region.width},
                                     {"height", b.region.height}}}};
        if (a.kind == "polygon") {
            e["corners"] = nlohmann::json::array();
            for (const Point& p : a.corners) e["corners"].push_back({p.x, p.y});
        } else {
            e["box"] = a.text;
        }
        if (b.min_celsius) e["undefined_pixels"] = b.undefined;
        spread_json(e, b, unit);
        values_json(e, a.values);
        j[a.kind == "polygon" ? "polygons" : "ellipses"].push_back(std::move(e));
    }
    for (const Profile& p : m.profiles) {
        nlohmann::json s = nlohmann::json::array();
        for (const ProfileSample& q : p.samples) s.push_back(point_json(q.x, q.y, q.raw, q.celsius, unit));
        const Measurement& b = p.stats;
        nlohmann::json e{{"samples", s},
                         {"min", value_json(b.min, b.min_celsius, unit)},
                         {"max", value_json(b.max, b.max_celsius, unit)},
                         {"mean", value_json(b.mean, b.mean_celsius, unit)}};
        spread_json(e, b, unit);
        j["profiles"].push_back(std::move(e));
    }
    const Measurement& f = m.frame;
    const Extremes fe = extremes(f);
    j["hot"] = point_json(fe.max_x, fe.max_y, fe.max, f.max_celsius, unit);
    j["cold"] = point_json(fe.min_x, fe.min_y, fe.min, f.min_celsius, unit);
    j["mean"] = value_json(f.mean, f.mean_celsius, unit);
    // Pixels without a temperature (left out of the temperatures above).
    if (f.min_celsius) {
        j["undefined_pixels"] = f.undefined;
        j["undefined_share"] = ratio_value(double(f.undefined) / double(f.count));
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
