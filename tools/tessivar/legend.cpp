/*
 * Builds the texts of the report legend from a renderer and a frame. Tick labels go from gray
 * level to raw value to unit text, and the footer measures the frame and counts alarm pixels. Both
 * format values through unit_text, so they fall back to raw counts in the same way.
 */
#include "legend.h"

#include <cmath>
#include <cstdio>

#include "tessivar_host/frame_stats.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/temperature.h"

namespace tool {

using namespace tessivar_host;

std::string unit_text(const Source& src, double raw, TemperatureUnit unit) {
    char buf[48];
    // NAN stands for "no calibration", so a missing calibration and a conversion without a finite
    // result take the same path to the raw count.
    const double c = src.calibration ? raw_to_celsius(*src.calibration, raw) : NAN;
    if (std::isfinite(c)) {
        const double v = from_celsius(c, unit);
        // Kelvin is written without a degree sign.
        if (unit == TemperatureUnit::kelvin) std::snprintf(buf, sizeof buf, "%.1fK", v);
        else std::snprintf(buf, sizeof buf, "%.1f\u00B0%s", v, unit_symbol(unit));
    } else {
        std::snprintf(buf, sizeof buf, "%.0f", raw);
    }
    return buf;
}

std::vector<LegendTick> report_ticks(const Renderer& r, const std::vector<uint8_t>& lut, const Source& src,
                                     TemperatureUnit unit) {
    std::vector<LegendTick> ticks;
    for (int g : {255, 191, 128, 64, 0}) ticks.push_back(LegendTick{uint8_t(g), unit_text(src, r.label_raw(lut, g), unit)});
    return ticks;
}

std::vector<std::string> report_footer(const RawFrame& f, const Renderer& r, const Source& src, TemperatureUnit unit) {
    std::vector<std::string> lines;
    const Measurement m = measure_frame(f, nullptr);
    char buf[160];
    std::snprintf(buf, sizeof buf, "MIN %s AT %u,%u  MAX %s AT %u,%u", unit_text(src, m.min, unit).c_str(), m.min_x,
                  m.min_y, unit_text(src, m.max, unit).c_str(), m.max_x, m.max_y);
    lines.push_back(buf);
    const AlarmSetup& alarm = r.pipeline().alarm();
    if (!alarm.rules.empty()) {
        // The pixels go through the renderer's own mapping first, so they are counted on the scale
        // the pipeline's alarm setup is used with.
        const std::vector<uint64_t> counts = alarm_pixel_counts(apply_mapping(r.mapping(), f.pixels), alarm);
        // Zero means the area is unknown, and the line then ends after the percentage.
        const double px_m2 = src.calibration ? pixel_footprint_m2(*src.calibration, f.width) : 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            // snprintf returns the length it needed, so n is checked before it is used as an
            // offset. For the area, 1000 pixels of 5e-7 m2 make 5e-4 m2, and times 1e4 that is
            // 5.00 CM2.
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

}  // namespace tool
