/*
 * Produces the text and the graphics that go with a rendered thermal picture. The first functions
 * format readings, legend ticks, footer lines and notes about pixels without a temperature, all
 * sharing unit_text or undefined_note so that the wording agrees. The drawing functions paint
 * marks straight into an RGB buffer of w by h pixels, where each source pixel covers k by k
 * picture pixels. Marks are drawn first, while their labels are collected with the box they belong
 * to, and the labels go on last.
 */
#include "tessivar_host/annotate.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <utility>

#include "tessivar_host/alarm_count.h"
#include "tessivar_host/frame_stats.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

// Gives one of three forms: a temperature, "--" for a calibrated count that converts to no finite
// temperature, or the plain raw count when there is no calibration. The NAN used without
// calibration only steers the code past the first branch.
std::string unit_text(const std::optional<Calibration>& cal, double raw, TemperatureUnit unit) {
    char buf[48];
    const double c = cal ? raw_to_celsius(*cal, raw) : NAN;
    if (std::isfinite(c)) {
        return format_temperature(c, unit);
    } else if (cal) {
        // Calibrated, but this count has no temperature: never a raw count
        // among temperatures.
        std::snprintf(buf, sizeof buf, "--");
    } else {
        std::snprintf(buf, sizeof buf, "%.0f", raw);
    }
    return buf;
}

// A count of 0 prints 0.00% and avoids the division; 5 of 1000 prints 0.50%.
std::string undefined_note(uint64_t undefined, uint64_t count) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "NO TEMPERATURE: %llu PX (%.2f%%)", static_cast<unsigned long long>(undefined),
                  count ? 100.0 * double(undefined) / double(count) : 0.0);
    return buf;
}

// Returns an empty string when there is nothing to report. Rows are scanned one by one because
// stride may be larger than w, and the samples between rows must not be counted.
std::string plain_legend_note(const uint16_t* px, uint32_t w, uint32_t h, size_t stride,
                              const std::optional<Calibration>& cal) {
    if (!cal) return "";
    const RawInterval defined = defined_raw_interval(*cal);
    DefinedRange range;
    for (uint32_t y = 0; y < h; ++y) range.add(px + size_t(y) * stride, w, defined);
    return range.undefined ? undefined_note(range.undefined, range.pixels) : "";
}

std::vector<LegendTick> report_ticks(const Renderer& r, const std::vector<uint8_t>& lut,
                                     const std::optional<Calibration>& cal, TemperatureUnit unit) {
    std::vector<LegendTick> ticks;
    // Ticks run from the brightest gray to the darkest, each labelled with the raw value the
    // renderer gives for that gray under this lut.
    for (int g : {255, 191, 128, 64, 0}) ticks.push_back(LegendTick{uint8_t(g), unit_text(cal, r.label_raw(lut, g), unit)});
    return ticks;
}

std::vector<std::string> report_footer(const RawFrame& f, const Renderer& r, const std::optional<Calibration>& cal,
                                       TemperatureUnit unit) {
    std::vector<std::string> lines;
    const Measurement m = measure_frame(f, cal ? &*cal : nullptr);
    char buf[160];
    // The minimum is NaN when not one pixel converts to a temperature, so there are no extremes to
    // print.
    if (cal && !std::isfinite(*m.min_celsius)) {
        lines.push_back("NO PIXEL HAS A TEMPERATURE");
    } else {
        // The extremes of the temperatures where there are any.
        const bool t = bool(cal);
        // With a calibration, value and position both come from the temperature extremes, which
        // may sit at other pixels than the raw ones: counts without a temperature are excluded,
        // and temperature need not rise with the count.
        std::snprintf(buf, sizeof buf, "MIN %s AT %u,%u  MAX %s AT %u,%u",
                      unit_text(cal, t ? m.min_celsius_raw : m.min, unit).c_str(), t ? m.min_celsius_x : m.min_x,
                      t ? m.min_celsius_y : m.min_y, unit_text(cal, t ? m.max_celsius_raw : m.max, unit).c_str(),
                      t ? m.max_celsius_x : m.max_x, t ? m.max_celsius_y : m.max_y);
        lines.push_back(buf);
    }
    if (cal && m.undefined > 0) lines.push_back(undefined_note(m.undefined, m.count));
    const AlarmSetup& alarm = r.pipeline().alarm();
    if (!alarm.rules.empty()) {
        // From each pixel's own value, as the JSON report counts them.
        std::vector<uint64_t> counts, hist;
        // Each alarm is counted on its own, so a pixel inside two overlapping intervals adds to
        // both lines, and the percentages can total more than 100.
        count_in_intervals(f.pixels.data(), f.width, f.height, f.width, r.alarm_intervals(), &hist, &counts);
        const double px_m2 = cal ? pixel_footprint_m2(*cal, f.width) : 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            int n = std::snprintf(buf, sizeof buf, "ALARM %zu: %llu PX (%.2f%%)", i + 1,
                                  static_cast<unsigned long long>(counts[i]),
                                  100.0 * double(counts[i]) / double(f.pixels.size()));
            // The area on the object, in square centimetres, where the
            // distance and the field of view are known.
            if (px_m2 > 0 && n > 0 && size_t(n) < sizeof buf)
                std::snprintf(buf + n, sizeof buf - size_t(n), " %.2f CM2", double(counts[i]) * px_m2 * 1e4);
            lines.push_back(buf);
        }
    }
    return lines;
}

namespace {

// Drops pixels outside the picture, so the shapes below may run over any edge without clipping
// themselves. Coordinates are signed for that reason.
void put(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x, int64_t y, uint8_t v) {
    if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) return;
    uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
    p[0] = p[1] = p[2] = v;
}

// A line of thickness t from (x0, y0) by n steps of (dx, dy), dark rim first.
void stroke(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x0, int64_t y0, int dx, int dy, int64_t n,
            int64_t t) {
    // The dark pass covers the whole line before the bright one starts; done stamp by stamp, the
    // rim of each stamp would blot out the line just drawn.
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t grow = pass == 0 ? 1 : 0;
        const uint8_t v = pass == 0 ? 16 : 255;
        // Both ends are included, so n steps make n + 1 stamps. With n 10 and t 2 a horizontal
        // line is 12 pixels long, from x0 to x0 + 11.
        for (int64_t i = -grow; i <= n + grow; ++i)
            for (int64_t a = -grow; a < t + grow; ++a)
                for (int64_t b = -grow; b < t + grow; ++b) put(rgb, w, h, x0 + i * dx + a, y0 + i * dy + b, v);
    }
}

// The coordinates are the top-left corners of the strokes, so the right and bottom lines extend t
// - 1 pixels beyond x1 and y1.
void outline(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
             int64_t t) {
    stroke(rgb, w, h, x0, y0, 1, 0, x1 - x0, t);
    stroke(rgb, w, h, x0, y1, 1, 0, x1 - x0, t);
    stroke(rgb, w, h, x0, y0, 0, 1, y1 - y0, t);
    stroke(rgb, w, h, x1, y0, 0, 1, y1 - y0, t);
}

}  // namespace

namespace {

// A path through points, brush t wide centred on each, dark rim first.
void path(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, const std::vector<std::pair<int64_t, int64_t>>& pts,
          bool closed, int64_t t) {
    if (pts.empty()) return;
    // Centres the brush: t 3 covers offsets -1 to 1, and t 2 covers -1 to 0.
    const int64_t lo = -(t / 2);
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t grow = pass == 0 ? 1 : 0;
        const uint8_t v = pass == 0 ? 16 : 255;
        auto dab = [&](int64_t x, int64_t y) {
            for (int64_t a = lo - grow; a < lo + t + grow; ++a)
                for (int64_t b = lo - grow; b < lo + t + grow; ++b) put(rgb, w, h, x + a, y + b, v);
        };
        const size_t n = pts.size(), segments = closed ? n : n - 1;
        // An open path with one point has no segments, and would otherwise leave no trace.
        if (n == 1) dab(pts[0].first, pts[0].second);
        for (size_t i = 0; i < segments; ++i) {
            // Bresenham from one point to the next.
            int64_t x0 = pts[i].first, y0 = pts[i].second;
            // The modulo leads the last segment of a closed path back to the first point.
            const int64_t x1 = pts[(i + 1) % n].first, y1 = pts[(i + 1) % n].second;
            // dy is held as a negative magnitude, which lets one error term serve every direction.
            // From (0,0) to (3,1), dx is 3, dy is -1 and err starts at 2; the dabs fall on (0,0),
            // (1,0), (2,1) and (3,1).
            const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y0 - y1 : y1 - y0;
            const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            int64_t err = dx + dy;
            for (;;) {
                dab(x0, y0);
                if (x0 == x1 && y0 == y1) break;
                // Taken once before both tests, as the first of them changes err. When both pass,
                // the step is diagonal.
                const int64_t e2 = 2 * err;
                if (e2 >= dy) err += dy, x0 += sx;
                if (e2 <= dx) err += dx, y0 += sy;
            }
        }
    }
}

// Extent of a mark in picture pixels, used to place its label.
struct Box {
    int64_t x0, y0, x1, y1;
};

}  // namespace

// The prefix is picked by the numeric value of the kind, so the array must follow the order of
// MarkKind and grow with it. Numbers start at 1 for index 0.
std::string default_label(MarkKind kind, size_t index) {
    static const char* const prefix[] = {"Sp", "Bx", "El", "Po", "Li"};
    return prefix[int(kind)] + std::to_string(index + 1);
}

// One step per 240 rows: 480 rows give 2, and anything under 480 gives 1.
uint32_t label_scale(uint32_t picture_height) { return std::max<uint32_t>(1, picture_height / 240); }

void draw_annotations(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t k, const std::vector<Mark>& marks,
                      const Measurement* hot_cold, bool hot_cold_labels) {
    if (rgb.size() < size_t(w) * h * 3) return;  // not a picture of this size: nothing drawn
    const int64_t s = std::max<int64_t>(1, h / 480), arm = 6 * s;
    // Middle of the block a source pixel covers: with k 4, pixel 10 spans 40 to 43 and its centre
    // is 42.
    auto centre = [&](uint32_t v) { return int64_t(v) * k + k / 2; };
    std::vector<std::pair<Box, std::string>> labels;
    for (const Mark& m : marks) {
        Box at{0, 0, 0, 0};
        switch (m.kind) {
        case MarkKind::box:
            // Shifted so the bright line lies just outside the measured area. With k 4, s 1, x 10
            // and width 5, the area spans columns 40 to 59 and the lines fall on 39 and 60.
            at = {int64_t(m.area.x) * k - s, int64_t(m.area.y) * k - s, int64_t(m.area.x + m.area.width) * k,
                  int64_t(m.area.y + m.area.height) * k};
            outline(rgb, w, h, at.x0, at.y0, at.x1, at.y1, s);
            break;
        case MarkKind::spot: {
            const int64_t cx = centre(m.x), cy = centre(m.y), r = 3 * s + int64_t(k) / 2;
            at = {cx - r, cy - r, cx + r, cy + r};
            if (m.area.width > 1 || m.area.height > 1) {
                // The averaged square, around the spot's own mark.
                const Box sq{int64_t(m.area.x) * k - s, int64_t(m.area.y) * k - s,
                             int64_t(m.area.x + m.area.width) * k, int64_t(m.area.y + m.area.height) * k};
                outline(rgb, w, h, sq.x0, sq.y0, sq.x1, sq.y1, s);
                // The label must clear both shapes, so its box is the union of the two.
                at = {std::min(at.x0, sq.x0), std::min(at.y0, sq.y0), std::max(at.x1, sq.x1), std::max(at.y1, sq.y1)};
            }
            outline(rgb, w, h, cx - r, cy - r, cx + r, cy + r, s);
            break;
        }
        case MarkKind::ellipse: {
            const double cx = (m.area.x + m.area.width / 2.0) * k, cy = (m.area.y + m.area.height / 2.0) * k;
            const double rx = m.area.width * double(k) / 2, ry = m.area.height * double(k) / 2;
            // About 3.2 points per pixel of radius puts neighbours roughly 2 pixels apart: a
            // radius of 100 gives 320 points. The floor of 32 keeps small ellipses round.
            const size_t n = size_t(std::max(32.0, 3.2 * std::max(rx, ry)));
            std::vector<std::pair<int64_t, int64_t>> pts;
            for (size_t i = 0; i < n; ++i) {
                const double a = 2 * M_PI * double(i) / double(n);
                pts.emplace_back(int64_t(std::lround(cx + rx * std::cos(a))), int64_t(std::lround(cy + ry * std::sin(a))));
            }
            path(rgb, w, h, pts, true, s);
            at = {int64_t(m.area.x) * k, int64_t(m.area.y) * k, int64_t(m.area.x + m.area.width) * k,
                  int64_t(m.area.y + m.area.height) * k};
            break;
        }
        case MarkKind::polygon: {
            std::vector<std::pair<int64_t, int64_t>> pts;
            // Starts inside out, so that the first corner sets all four sides.
            at = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
            for (const Point& p : m.corners) {
                const int64_t x = int64_t(std::lround(p.x * k)), y = int64_t(std::lround(p.y * k));
                pts.emplace_back(x, y);
                at = {std::min(at.x0, x), std::min(at.y0, y), std::max(at.x1, x), std::max(at.y1, y)};
            }
            // Leaves the switch and the rest of the loop body, so the inside-out box never reaches
            // the label list.
            if (pts.empty()) continue;
            path(rgb, w, h, pts, true, s);
            break;
        }
        case MarkKind::line: {
            const int64_t ax = centre(m.x), ay = centre(m.y), bx = centre(m.x1), by = centre(m.y1);
            path(rgb, w, h, {{ax, ay}, {bx, by}}, false, s);
            at = {ax, ay, ax, ay};  // labelled at its first end
            break;
        }
        }
        if (!m.label.empty()) labels.emplace_back(at, m.label);
    }
    // The hottest pixel gets an upright cross and the coldest a diagonal one, which tells them
    // apart even without labels.
    if (hot_cold) {
        const int64_t hx = centre(hot_cold->max_x), hy = centre(hot_cold->max_y);
        stroke(rgb, w, h, hx - arm, hy, 1, 0, 2 * arm, s);
        stroke(rgb, w, h, hx, hy - arm, 0, 1, 2 * arm, s);
        const int64_t cx = centre(hot_cold->min_x), cy = centre(hot_cold->min_y);
        stroke(rgb, w, h, cx - arm, cy - arm, 1, 1, 2 * arm, s);
        stroke(rgb, w, h, cx - arm, cy + arm, 1, -1, 2 * arm, s);
        if (hot_cold_labels) {
            labels.emplace_back(Box{hx - arm, hy - arm, hx + arm, hy + arm}, "HOT");
            labels.emplace_back(Box{cx - arm, cy - arm, cx + arm, cy + arm}, "COLD");
        }
    }
    // Labels last, over every mark.
    const uint32_t ls = label_scale(h);
    const int64_t th = 7 * int64_t(ls), gap = 2 * int64_t(ls) + s;
    for (const auto& [at, text] : labels) {
        std::string caps = text;
        // toupper is undefined for negative values, which plain char can hold for bytes above 127.
        // The width is measured on the capitals because they are what gets drawn.
        for (char& c : caps) c = char(std::toupper(static_cast<unsigned char>(c)));
        const int64_t tw = text_width(caps, ls);
        int64_t x = at.x1 + gap;
        // No room on the right, so the label moves to the left of its mark. In a 640 wide picture,
        // a mark ending at 600 with gap 3 and a 60 wide text would reach 663. If the left side is
        // too narrow as well, the label starts at column 0.
        if (x + tw > int64_t(w)) x = at.x0 - gap - tw;
        x = std::max<int64_t>(0, x);
        // The inner max keeps the upper bound from falling below 0 in a picture shorter than the
        // text, since clamp needs ordered bounds.
        const int64_t y = std::clamp<int64_t>(at.y0, 0, std::max<int64_t>(0, int64_t(h) - th));
        draw_outlined_text(rgb, w, h, x, y, ls, caps);
    }
}

void draw_marks(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t k, const std::vector<Region>& spots,
                const std::vector<Region>& boxes, const Measurement* hot_cold) {
    std::vector<Mark> marks;
    // Boxes go in before spots, so a spot inside a box is painted over its outline.
    for (const Region& b : boxes) {
        Mark m;
        m.kind = MarkKind::box;
        m.area = b;
        marks.push_back(m);
    }
    for (const Region& p : spots) {
        Mark m;
        m.kind = MarkKind::spot;
        m.x = p.x;
        m.y = p.y;
        marks.push_back(m);
    }
    draw_annotations(rgb, w, h, k, marks, hot_cold);
}

}  // namespace tessivar_host
