#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "tessivar.h"
#include "tessivar_host/agc.h"
#include "tessivar_host/input.h"
#include "tessivar_host/output.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/temperature.h"

namespace tool {

using namespace tessivar_host;

MapRequest parse_map_request(const std::string& t) {
    if (t == "auto") return MapRequest::automatic;
    if (t == "shift") return MapRequest::shift;
    if (t == "offset") return MapRequest::offset;
    if (t == "rescale") return MapRequest::rescale;
    throw UsageError("--raw-map must be auto, shift, offset or rescale");
}

Source open_source(const CommonOptions& opt, std::shared_ptr<Input>* keep) {
    std::optional<RawSize> rs;
    if (!opt.raw_size.empty()) rs = parse_size(opt.raw_size);
    auto in = std::make_shared<Input>(Input::open(opt.input, rs));
    *keep = in;
    Source s;
    s.name = opt.input;
    s.count = in->frame_count();
    s.width = in->width();
    s.height = in->height();
    s.calibration = in->calibration();
    s.frame = [in](size_t i) { return in->frame(i); };
    return s;
}

void source_range(const Source& src, uint16_t* lo, uint16_t* hi) {
    *lo = 65535;
    *hi = 0;
    for (size_t i = 0; i < src.count; ++i) {
        RawFrame f = src.frame(i);
        uint16_t a, b;
        frame_range(f.pixels, &a, &b);
        *lo = std::min(*lo, a);
        *hi = std::max(*hi, b);
    }
}

namespace {

// Engine value of a level (file raw count or degrees Celsius).
uint16_t to_engine(const Level& l, const Source& src, const RawMapping& map, const char* what) {
    double raw = l.value;
    if (l.celsius) {
        if (!src.calibration)
            throw UsageError(src.name + ": " + what + " in degrees Celsius needs a file with calibration; give raw counts instead");
        raw = celsius_to_raw(*src.calibration, l.value);
        if (!std::isfinite(raw)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %g C", l.value);
            throw UsageError(std::string(what) + buf + " is outside the calibration");
        }
    }
    return map.map(raw);
}

double dew_point(double air, double humidity, double target) {
    CE_PDParam p{};
    p.mode = CE_PD_DEW_POINT;
    p.temperature = float(air);
    p.humidity = float(humidity);
    p.target_humidity = float(target);
    CE_PDOut o{};
    if (CE_PD_Process(&p, &o) != CE_OK || !std::isfinite(o.value))
        throw Error("dew-point calculation has no answer for these conditions");
    return o.value;
}

Palette alarm_palette_from(const std::string& plan) {
    Rgb c;
    if (parse_colour(plan, &c)) return solid_palette(c);
    try {
        return builtin_palette(plan);
    } catch (const std::invalid_argument&) {
        throw UsageError("--alarm-palette '" + plan + "' is neither a colour (red, #RRGGBB, ...) nor a palette name");
    }
}

std::string numbered(const std::string& path, size_t index, size_t count) {
    if (count == 1 || path == "-" || path == "/dev/stdout") return path;  // a stream takes every frame
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    char buf[32];
    std::snprintf(buf, sizeof buf, "-%04zu", index);
    return path.substr(0, dot) + buf + path.substr(dot);
}

void progress(size_t done, size_t total) {
    const int width = 30;
    int filled = int(done * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################", width - filled, "", done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Values at the top, middle and bottom of the colour bar: the first raw
// value whose gray level reaches 255, 128 and 0, in degrees Celsius when
// the file is calibrated, otherwise in the file's raw counts.
BarLabels bar_labels(const std::vector<uint8_t>& lut, const Source& src, const RawMapping& map) {
    auto at_gray = [&](int g) {
        size_t v = 0;
        while (v + 1 < lut.size() && lut[v] < g) ++v;
        if (g == 0) {  // bottom: the last raw value still at gray 0 below the first step
            while (v + 1 < lut.size() && lut[v + 1] == 0) ++v;
        }
        return map.unmap(double(v));
    };
    auto text = [&](double raw) {
        char buf[32];
        if (src.calibration) std::snprintf(buf, sizeof buf, "%.1fC", raw_to_celsius(*src.calibration, raw));
        else std::snprintf(buf, sizeof buf, "%.0f", raw);
        return std::string(buf);
    };
    return BarLabels{text(at_gray(255)), text(at_gray(128)), text(at_gray(0))};
}


}  // namespace

void render_source(const Source& src, const RenderOptions& in_opt) {
    // "-" writes that output to standard output; the summary then goes to
    // standard error so that it does not mix with the data.
    RenderOptions opt = in_opt;
    bool to_stdout = false;
    for (const std::string* p : {&opt.output, &opt.yuv_path, &opt.lut_path})
        to_stdout = to_stdout || *p == "-" || *p == "/dev/stdout";
    FILE* info = to_stdout ? stderr : stdout;
    if (opt.output.empty() && opt.yuv_path.empty() && opt.lut_path.empty())
        throw UsageError("nothing to write: give -o OUT.png, --yuv OUT.nv16 or --lut OUT.csv");
    if (src.count == 0) throw Error(src.name + ": no frames");
    // Palette.
    Palette palette;
    if (!opt.palette_file.empty()) {
        palette = palette_from_file(opt.palette_file);
    } else {
        try {
            palette = builtin_palette(opt.palette);
        } catch (const std::invalid_argument& e) {
            throw UsageError(std::string(e.what()) + "; choose white-hot, black-hot, iron, rainbow, inferno or magma");
        }
    }
    // The engine pairs pixels for chroma, so an odd width drops its last column.
    const uint32_t w = src.width & ~1u, h = src.height;
    if (w < 32 || h < 32)
        throw Error(src.name + ": frame " + std::to_string(src.width) + "x" + std::to_string(src.height) +
                    " is below the 32x32 minimum the engine processes");
    // Output size.
    uint32_t k = 1;
    if (opt.scale && !opt.size.empty()) throw UsageError("--scale and --size exclude each other");
    if (opt.scale) {
        if (opt.scale < 1 || opt.scale > 16) throw UsageError("--scale must be 1..16");
        k = uint32_t(opt.scale);
    } else if (!opt.size.empty()) {
        RawSize s = parse_size(opt.size);
        if (s.width % w || s.height % h || s.width / w != s.height / h)
            throw UsageError("--size " + opt.size + " is not a whole multiple of the frame size " + std::to_string(w) +
                             "x" + std::to_string(h) + " (the engine scales both sides by one factor)");
        k = s.width / w;
    }
    const uint32_t dw = w * k, dh = h * k;
    // Raw mapping from the range of all frames.
    uint16_t lo, hi;
    source_range(src, &lo, &hi);
    RawMapping map = choose_mapping(lo, hi, parse_map_request(opt.common.raw_map));
    // AGC.
    AgcOptions agc;
    if (opt.agc == "linear") agc.mode = AgcMode::linear;
    else if (opt.agc == "heq") agc.mode = AgcMode::heq;
    else if (opt.agc == "plateau") agc.mode = AgcMode::plateau;
    else throw UsageError("--agc must be linear, heq or plateau");
    if (opt.clip < 0 || opt.clip >= 50) throw UsageError("--clip must be 0 up to (not including) 50 percent");
    agc.clip_low = agc.clip_high = opt.clip;
    agc.plateau = opt.plateau;
    if (opt.damping < 0 || opt.damping >= 1) throw UsageError("--damping must be in [0, 1)");
    agc.damping = opt.damping;
    if (!opt.span.empty()) {
        size_t c = opt.span.find(':');
        if (c == std::string::npos) throw UsageError("--span needs LO:HI");
        agc.mode = AgcMode::span;
        agc.span_low = to_engine(parse_level(opt.span.substr(0, c)), src, map, "--span");
        agc.span_high = to_engine(parse_level(opt.span.substr(c + 1)), src, map, "--span");
        if (agc.span_low >= agc.span_high) throw UsageError("--span LO:HI must have LO below HI");
    }
    // Alarms.
    AlarmSetup alarm;
    if (opt.alarm_band == "stretched") alarm.stretched = true;
    else if (opt.alarm_band != "solid") throw UsageError("--alarm-band must be solid or stretched");
    alarm.style = opt.alarm_style;
    std::string dew_note;
    for (const std::string& text : opt.alarms) {
        AlarmSpec a = parse_alarm(text);
        AlarmRule r;
        switch (a.kind) {
        case AlarmSpec::above:
            r.kind = AlarmKind::above;
            r.range.low = to_engine(a.a, src, map, "alarm threshold");
            break;
        case AlarmSpec::below:
            r.kind = AlarmKind::below;
            r.range.high = to_engine(a.a, src, map, "alarm threshold");
            break;
        case AlarmSpec::between:
            r.kind = AlarmKind::between;
            r.range.low = to_engine(a.a, src, map, "alarm threshold");
            r.range.high = to_engine(a.b, src, map, "alarm threshold");
            if (r.range.low > r.range.high) std::swap(r.range.low, r.range.high);
            break;
        case AlarmSpec::dew: {
            if (!src.calibration) throw UsageError(src.name + ": --alarm dew needs a file with temperature calibration");
            double air = std::isfinite(opt.air_temp) ? opt.air_temp : src.calibration->atmospheric_temp;
            double rh = std::isfinite(opt.humidity) ? opt.humidity : src.calibration->relative_humidity;
            if (!(rh > 0 && rh <= 100) || !(opt.target_humidity > 0 && opt.target_humidity <= 100))
                throw UsageError("--humidity and --target-humidity must be in (0, 100] percent");
            double td = dew_point(air, rh, opt.target_humidity);
            char buf[200];
            std::snprintf(buf, sizeof buf, "condensation check: air %.1f C at %.0f %% reaches %.0f %% at surfaces of %.1f C or colder",
                          air, rh, opt.target_humidity, td);
            dew_note = buf;
            r.kind = AlarmKind::below;
            r.range.high = to_engine(Level{td, true}, src, map, "dew point");
            break;
        }
        }
        alarm.rules.push_back(r);
    }
    if (opt.alarm_style < -1 || opt.alarm_style > 1) throw UsageError("--alarm-style must be 0 or 1");
    for (const std::string& p : opt.alarm_palettes) alarm.palettes.push_back(alarm_palette_from(p));
    if (alarm.palettes.size() < alarm.rules.size()) {
        static const Rgb extra[] = {{255, 0, 0}, {0, 64, 255}, {0, 200, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 0}};
        // Further ranges get the first of these colours not used yet.
        for (size_t i = alarm.palettes.size(); i < alarm.rules.size(); ++i) {
            Palette pick = solid_palette(extra[i % 6]);
            for (const Rgb& c : extra) {
                Palette cand = solid_palette(c);
                if (std::find(alarm.palettes.begin(), alarm.palettes.end(), cand) == alarm.palettes.end()) {
                    pick = cand;
                    break;
                }
            }
            alarm.palettes.push_back(pick);
        }
    }
    if (opt.nr < 0 || opt.nr > 255) throw UsageError("--nr must be 0..255");

    Pipeline pipe(w, h, dw, dh, alarm, opt.nr);
    Agc control(agc);
    std::unique_ptr<AtomicFile> yuv;
    if (!opt.yuv_path.empty()) yuv = std::make_unique<AtomicFile>(opt.yuv_path);
    const bool show_progress = src.count > 1 && isatty(2);
    std::vector<std::string> written;
    FrameResult last;
    std::vector<uint8_t> last_lut;
    for (size_t i = 0; i < src.count; ++i) {
        RawFrame f = src.frame(i);
        if (f.width != src.width || f.height != src.height) throw Error(src.name + ": frame " + std::to_string(i) + " changes size");
        std::vector<uint16_t> px;
        if (w != f.width) {
            px.reserve(size_t(w) * h);
            for (uint32_t y = 0; y < h; ++y)
                px.insert(px.end(), f.pixels.begin() + size_t(y) * f.width, f.pixels.begin() + size_t(y) * f.width + w);
        } else {
            px = std::move(f.pixels);
        }
        std::vector<uint16_t> mapped = apply_mapping(map, px);
        std::vector<uint8_t> lut;
        control.build(mapped, lut);
        std::vector<uint8_t> gray = apply_lut(lut, mapped);
        FrameResult r = pipe.process(mapped, gray, lut, palette, control.bar_low(), control.bar_high());
        if (!opt.output.empty()) {
            std::vector<uint8_t> rgb = nv16_to_rgb(r.yuv, dw, dh);
            uint32_t W = dw;
            if (opt.bar) rgb = compose_with_bar(rgb, dw, dh, r.bar, r.bar_rows, bar_labels(lut, src, map), &W);
            std::string path = numbered(opt.output, i, src.count);
            write_png_rgb(path, rgb, W, dh);
            written.push_back(path);
        }
        if (yuv) yuv->write(r.yuv.data(), r.yuv.size());
        last_lut = lut;
        last = std::move(r);
        if (show_progress) progress(i + 1, src.count);
    }
    if (yuv) yuv->commit();
    if (!opt.lut_path.empty()) {
        AtomicFile csv(opt.lut_path);
        const bool cal = src.calibration.has_value();
        std::fprintf(csv.stream(), "raw,file_raw,%sgray,y,u,v,r,g,b\n", cal ? "celsius," : "");
        for (uint32_t v = 0; v < CE_RAW_LEVELS; ++v) {
            uint32_t e = last.color_lut[v];
            Rgb c = entry_to_rgb(e);
            double file_raw = map.unmap(v);
            if (cal)
                std::fprintf(csv.stream(), "%u,%.0f,%.2f,%u,%u,%u,%u,%u,%u,%u\n", v, file_raw,
                             raw_to_celsius(*src.calibration, file_raw), last_lut[v], (e >> 16) & 255, e >> 24,
                             (e >> 8) & 255, c.r, c.g, c.b);
            else
                std::fprintf(csv.stream(), "%u,%.0f,%u,%u,%u,%u,%u,%u,%u\n", v, file_raw, last_lut[v], (e >> 16) & 255,
                             e >> 24, (e >> 8) & 255, c.r, c.g, c.b);
        }
        if (std::ferror(csv.stream())) throw Error(opt.lut_path + ": write failed");
        csv.commit();
    }
    if (opt.quiet) return;
    if (!dew_note.empty()) std::fprintf(info, "%s\n", dew_note.c_str());
    if (!written.empty()) {
        if (written.size() == 1)
            std::fprintf(info, "wrote %s (%ux%u picture%s)\n", written[0].c_str(), dw, dh, opt.bar ? " with colour bar" : "");
        else
            std::fprintf(info, "wrote %zu pictures %s .. %s (%ux%u%s)\n", written.size(), written.front().c_str(),
                        written.back().c_str(), dw, dh, opt.bar ? " with colour bar" : "");
    }
    if (yuv) std::fprintf(info, "wrote %s (NV16, %ux%u, %zu frame%s)\n", opt.yuv_path.c_str(), dw, dh, src.count, src.count == 1 ? "" : "s");
    if (!opt.lut_path.empty()) std::fprintf(info, "wrote %s (raw-to-colour table, 16384 rows)\n", opt.lut_path.c_str());
    BarLabels labels = bar_labels(last_lut, src, map);
    std::fprintf(info, "colour bar: %s (bottom), %s (middle), %s (top)%s\n", labels.bottom.c_str(), labels.middle.c_str(),
                labels.top.c_str(), src.calibration ? "" : " raw counts");
    if (!alarm.rules.empty())
        std::fprintf(info, "alarm: mode %d, style %d, %zu range%s\n", pipe.alarm_mode(), pipe.alarm_style(), alarm.rules.size(),
                    alarm.rules.size() == 1 ? "" : "s");
    if (w != src.width) std::fprintf(info, "note: odd frame width %u; the last column was left out\n", src.width);
}

void run_render(const RenderOptions& opt) {
    std::shared_ptr<Input> keep;
    Source src = open_source(opt.common, &keep);
    render_source(src, opt);
}

}  // namespace tool
