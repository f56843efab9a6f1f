/*
 * Reads spot and box texts into frame regions, measures those regions and the whole frame, and
 * presents the results as text, as JSON or as marks in an RGB picture. parse_spot and parse_box
 * supply the regions for measure_all, whose FrameMeasurements feeds the three outputs.
 * Measurements stay in frame pixels, and drawing alone scales them to the picture. Without a
 * calibration the reports carry raw values.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "options.h"

namespace tool {

using namespace tessivar_host;

namespace {

// Splits at commas and accepts exactly count decimal numbers from 0 to 65535. Anything else throws
// UsageError, with what naming the expected form.
std::vector<uint32_t> parse_numbers(const std::string& text, size_t count, const char* what) {
    std::vector<uint32_t> v;
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing comma is noticed: in "10,"
    // the second part starts at 3, the text's size, is empty and is refused.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        unsigned long n = std::strtoul(part.c_str(), &end, 10);
        // strtoul accepts a sign and stops quietly at the first character that is no digit, so
        // "-1" and "12x" need their own tests. A number too large for it comes back as the largest
        // unsigned long and fails the limit.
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
    else std::snprintf(buf, sizeof buf, "raw %.0f", raw);
    return buf;
}

// A missing celsius key means there is no temperature for the value, while null means the
// temperature is not finite.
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

}  // namespace

Region parse_spot(const std::string& text) {
    auto v = parse_numbers(text, 2, "a spot X,Y");
    // A spot is a box of one pixel, so its minimum and maximum are the same value. The reports
    // below use the maximum.
    return Region{v[0], v[1], 1, 1};
}

Region parse_box(const std::string& text) {
    auto v = parse_numbers(text, 4, "a box X,Y,W,H");
    if (v[2] == 0 || v[3] == 0) throw UsageError("box '" + text + "' has no area");
    return Region{v[0], v[1], v[2], v[3]};
}

FrameMeasurements measure_all(const RawFrame& f, const std::vector<Region>& spots, const std::vector<Region>& boxes,
                              const Source& src) {
    // The pointer is null without a calibration and otherwise points into src, so it is valid
    // while src is.
    const Calibration* cal = src.calibration ? &*src.calibration : nullptr;
    FrameMeasurements m;
    for (const Region& r : spots) m.spots.push_back(measure(f, r, cal));
    for (const Region& r : boxes) m.boxes.push_back(measure(f, r, cal));
    m.frame = measure_frame(f, cal);
    return m;
}

std::string measurements_text(const FrameMeasurements& m, const Source&, bool hot_cold) {
    std::string s;
    char buf[256];
    for (const Measurement& p : m.spots) {
        std::snprintf(buf, sizeof buf, "spot %u,%u: %s (raw %u)\n", p.region.x, p.region.y,
                      temp_text(p.max_celsius, p.max).c_str(), p.max);
        s += buf;
    }
    for (const Measurement& b : m.boxes) {
        std::snprintf(buf, sizeof buf, "box %u,%u,%u,%u: min %s at %u,%u, max %s at %u,%u, mean %s\n", b.region.x,
                      b.region.y, b.region.width, b.region.height, temp_text(b.min_celsius, b.min).c_str(), b.min_x,
                      b.min_y, temp_text(b.max_celsius, b.max).c_str(), b.max_x, b.max_y,
                      temp_text(b.mean_celsius, b.mean).c_str());
        s += buf;
    }
    if (hot_cold) {
        const Measurement& f = m.frame;
        std::snprintf(buf, sizeof buf, "hot spot %u,%u: %s; cold spot %u,%u: %s\n", f.max_x, f.max_y,
                      temp_text(f.max_celsius, f.max).c_str(), f.min_x, f.min_y, temp_text(f.min_celsius, f.min).c_str());
        s += buf;
    }
    return s;
}

nlohmann::json measurements_json(const FrameMeasurements& m, const Source&) {
    nlohmann::json j;
    // Both arrays are created before they are filled, so a run without spots or boxes reports []
    // and not a missing key.
    j["spots"] = nlohmann::json::array();
    for (const Measurement& p : m.spots) j["spots"].push_back(point_json(p.region.x, p.region.y, p.max, p.max_celsius));
    j["boxes"] = nlohmann::json::array();
    for (const Measurement& b : m.boxes)
        j["boxes"].push_back({{"x", b.region.x},
                              {"y", b.region.y},
                              {"width", b.region.width},
                              {"height", b.region.height},
                              {"min", point_json(b.min_x, b.min_y, b.min, b.min_celsius)},
                              {"max", point_json(b.max_x, b.max_y, b.max, b.max_celsius)},
                              {"mean", value_json(b.mean, b.mean_celsius)}});
    const Measurement& f = m.frame;
    j["hot"] = point_json(f.max_x, f.max_y, f.max, f.max_celsius);
    j["cold"] = point_json(f.min_x, f.min_y, f.min, f.min_celsius);
    j["mean"] = value_json(f.mean, f.mean_celsius);
    return j;
}

namespace {

// Pixels outside the picture are dropped. Coordinates are signed because marks near the left or
// top edge reach below zero.
void put(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x, int64_t y, uint8_t v) {
    if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) return;
    uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
    p[0] = p[1] = p[2] = v;
}

// A line of thickness t from (x0, y0) by n steps of (dx, dy), dark rim first.
void stroke(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x0, int64_t y0, int dx, int dy, int64_t n,
            int64_t t) {
    // The dark pass is one step longer at both ends and one pixel wider all round, and the light
    // pass then covers its middle. A horizontal line with n = 10 and t = 1 gets 11x1 light pixels
    // inside a 15x3 dark block, so it shows on bright and dark pictures.
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t grow = pass == 0 ? 1 : 0;
        const uint8_t v = pass == 0 ? 16 : 255;
        for (int64_t i = -grow; i <= n + grow; ++i)
            for (int64_t a = -grow; a < t + grow; ++a)
                for (int64_t b = -grow; b < t + grow; ++b) put(rgb, w, h, x0 + i * dx + a, y0 + i * dy + b, v);
    }
}

void outline(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
             int64_t t) {
    stroke(rgb, w, h, x0, y0, 1, 0, x1 - x0, t);
    stroke(rgb, w, h, x0, y1, 1, 0, x1 - x0, t);
    stroke(rgb, w, h, x0, y0, 0, 1, y1 - y0, t);
    stroke(rgb, w, h, x1, y0, 0, 1, y1 - y0, t);
}

}  // namespace

void draw_measurements(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t k, const FrameMeasurements& m,
                       bool hot_cold) {
    // Line thickness grows with picture height: 480 rows give 1, 960 give 2 with arms of 12, and
    // smaller pictures keep at least 1.
    const int64_t s = std::max<int64_t>(1, h / 480), arm = 6 * s;
    // A frame pixel covers k picture pixels in both directions. With k = 2, frame pixel 10 covers
    // 20 and 21, and its centre is taken as 21.
    auto centre = [&](uint32_t v) { return int64_t(v) * k + k / 2; };
    // The lines lie just outside the box so that the measured pixels stay visible. For x = 10,
    // width 5, k = 2 and s = 1, the box covers columns 20 to 29 and the lines stand at 19 and 30.
    for (const Measurement& b : m.boxes)
        outline(rgb, w, h, int64_t(b.region.x) * k - s, int64_t(b.region.y) * k - s,
                int64_t(b.region.x + b.region.width) * k, int64_t(b.region.y + b.region.height) * k, s);
    for (const Measurement& p : m.spots) {
        // Half a frame pixel is added to the radius so that the square still surrounds the spot at
        // large scales: s = 1 and k = 2 give 4.
        const int64_t cx = centre(p.region.x), cy = centre(p.region.y), r = 3 * s + int64_t(k) / 2;
        outline(rgb, w, h, cx - r, cy - r, cx + r, cy + r, s);
    }
    if (!hot_cold) return;
    const int64_t hx = centre(m.frame.max_x), hy = centre(m.frame.max_y);
    stroke(rgb, w, h, hx - arm, hy, 1, 0, 2 * arm, s);
    stroke(rgb, w, h, hx, hy - arm, 0, 1, 2 * arm, s);
    // The cold spot gets two diagonal strokes, which tells its x from the hot spot's upright +.
    const int64_t cx = centre(m.frame.min_x), cy = centre(m.frame.min_y);
    stroke(rgb, w, h, cx - arm, cy - arm, 1, 1, 2 * arm, s);
    stroke(rgb, w, h, cx - arm, cy + arm, 1, -1, 2 * arm, s);
}

}  // namespace tool
