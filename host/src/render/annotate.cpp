#include "tessivar_host/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tessivar_host/frame_stats.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/temperature.h"

namespace tessivar_host {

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

std::string undefined_note(uint64_t undefined, uint64_t count) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "NO TEMPERATURE: %llu PX (%.2f%%)", static_cast<unsigned long long>(undefined),
                  count ? 100.0 * double(undefined) / double(count) : 0.0);
    return buf;
}

std::vector<LegendTick> report_ticks(const Renderer& r, const std::vector<uint8_t>& lut,
                                     const std::optional<Calibration>& cal, TemperatureUnit unit) {
    std::vector<LegendTick> ticks;
    for (int g : {255, 191, 128, 64, 0}) ticks.push_back(LegendTick{uint8_t(g), unit_text(cal, r.label_raw(lut, g), unit)});
    return ticks;
}

std::vector<std::string> report_footer(const RawFrame& f, const Renderer& r, const std::optional<Calibration>& cal,
                                       TemperatureUnit unit) {
    std::vector<std::string> lines;
    const Measurement m = measure_frame(f, cal ? &*cal : nullptr);
    char buf[160];
    if (cal && !std::isfinite(*m.min_celsius)) {
        lines.push_back("NO PIXEL HAS A TEMPERATURE");
    } else {
        // The extremes of the temperatures where there are any.
        const bool t = bool(cal);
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

void put(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x, int64_t y, uint8_t v) {
    if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) return;
    uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
    p[0] = p[1] = p[2] = v;
}

// A line of thickness t from (x0, y0) by n steps of (dx, dy), dark rim first.
void stroke(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int64_t x0, int64_t y0, int dx, int dy, int64_t n,
            int64_t t) {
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

void draw_marks(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t k, const std::vector<Region>& spots,
                const std::vector<Region>& boxes, const Measurement* hot_cold) {
    if (rgb.size() < size_t(w) * h * 3) return;  // not a picture of this size: nothing drawn
    const int64_t s = std::max<int64_t>(1, h / 480), arm = 6 * s;
    auto centre = [&](uint32_t v) { return int64_t(v) * k + k / 2; };
    for (const Region& b : boxes)
        outline(rgb, w, h, int64_t(b.x) * k - s, int64_t(b.y) * k - s, int64_t(b.x + b.width) * k,
                int64_t(b.y + b.height) * k, s);
    for (const Region& p : spots) {
        const int64_t cx = centre(p.x), cy = centre(p.y), r = 3 * s + int64_t(k) / 2;
        outline(rgb, w, h, cx - r, cy - r, cx + r, cy + r, s);
    }
    if (!hot_cold) return;
    const int64_t hx = centre(hot_cold->max_x), hy = centre(hot_cold->max_y);
    stroke(rgb, w, h, hx - arm, hy, 1, 0, 2 * arm, s);
    stroke(rgb, w, h, hx, hy - arm, 0, 1, 2 * arm, s);
    const int64_t cx = centre(hot_cold->min_x), cy = centre(hot_cold->min_y);
    stroke(rgb, w, h, cx - arm, cy - arm, 1, 1, 2 * arm, s);
    stroke(rgb, w, h, cx - arm, cy + arm, 1, -1, 2 * arm, s);
}

}  // namespace tessivar_host
