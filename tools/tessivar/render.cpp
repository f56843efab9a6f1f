#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "batch.h"
#include "commands.h"
#include "json_text.h"
#include "report_json.h"
#include "legend.h"
#include "measure.h"
#include "tessivar.h"
#include "tessivar_host/agc.h"
#include "tessivar_host/export.h"
#include "tessivar_host/frame_stats.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/input.h"
#include "tessivar_host/interrupt.h"
#include "tessivar_host/output.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/render.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/source_tags.h"
#include "tessivar_host/stream.h"
#include "tessivar_host/temperature.h"
#include "picture_writer.h"
#include "report.h"

namespace tool {

using namespace tessivar_host;

MapRequest parse_map_request(const std::string& t) {
    if (t == "auto") return MapRequest::automatic;
    if (t == "shift") return MapRequest::shift;
    if (t == "offset") return MapRequest::offset;
    if (t == "rescale") return MapRequest::rescale;
    throw UsageError("--raw-map must be auto, shift, offset or rescale");
}

Source open_source(const CommonOptions& opt, std::shared_ptr<Input>* keep, OpenOptions options) {
    if (!opt.raw_size.empty()) options.raw_size = parse_size(opt.raw_size);
    options.max_pixels = opt.max_pixels;
    struct stat st;
    if (stat(opt.input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Error(opt.input + ": is a directory, not a file");
    auto in = std::make_shared<Input>(Input::open(opt.input, options));
    *keep = in;
    Source s;
    s.name = opt.input;
    s.count = in->frame_count();
    s.width = in->width();
    s.height = in->height();
    s.calibration = in->calibration();
    // The parameter file's rows for this image come before the command line's
    // values, which come before the camera's.
    const bool listed = opt.params && opt.params->matches(opt.input);
    if (opt.radiometry.any() || listed) {
        if (!s.calibration) throw UsageError(opt.input + ": radiometric parameters need a file with calibration");
        s.calibration = apply_radiometry(*s.calibration, opt.radiometry);
        if (listed) s.calibration = with_values(*s.calibration, opt.params->for_image(opt.input));
    }
    // Refused rather than measured with a transmission outside (0, 1]: a
    // usage error where the options or the parameter file set it.
    if (s.calibration) {
        const std::string beyond = atmosphere_fault_text(*s.calibration);
        if (!beyond.empty()) {
            if (opt.radiometry.any() || listed) throw UsageError(opt.input + ": " + beyond);
            throw Error(opt.input + ": " + beyond);
        }
    }
    s.damage = in->damage();
    s.frame = [in](size_t i) { return in->frame(i); };
    s.fill = [in](size_t i, RawFrame* f) { in->frame(i, f); };
    s.frame_time = [in](size_t i) { return in->frame_time(i); };
    s.gps = in->gps();
    s.photo = [in](size_t i) { return in->photo(i); };
    return s;
}

// frame_time may be unset in a Source, so it is tested before the call; an unset one reads as "no
// time known".
std::optional<CaptureTime> frame_time(const Source& src, size_t i) {
    return src.frame_time ? src.frame_time(i) : std::nullopt;
}

OpenOptions render_open_options() {
    OpenOptions o;
    // The engine's smallest frame, so that a long file of tiny frames is
    // refused at its first record.
    o.min_width = o.min_height = CE_MIN_DIMENSION;
    return o;
}

void source_range(const Source& src, uint16_t* lo, uint16_t* hi) {
    *lo = 65535;
    *hi = 0;
    RawFrame f;  // one buffer for every frame where the source refills it
    for (size_t i = 0; i < src.count; ++i) {
        if (int sig = interruption())
            throw Interrupted(sig, "interrupted by " + signal_name(sig) + " while reading the frames; nothing was written");
        if (src.fill) src.fill(i, &f);
        else f = src.frame(i);
        uint16_t a, b;
        frame_range(f.pixels, &a, &b);
        *lo = std::min(*lo, a);
        *hi = std::max(*hi, b);
    }
}

namespace {

// The stream's settings from the options: values are parsed and checked by
// the host's settings table, so the tool says what the element and Python
// say; the output size (--scale, --size) is the tool's own.
StreamSettings stream_settings(const RenderOptions& opt, const Source& src) {
    StreamSettings st;
    RenderSettings& set = st.render;
    if (!opt.palette_file.empty()) set.palette = palette_from_file(opt.palette_file);
    else set.palette = palette_by_name(opt.palette);
    if (opt.scale && !opt.size.empty()) throw UsageError("--scale and --size exclude each other");
    if (opt.scale) {
        if (opt.scale < 1 || opt.scale > 16) throw UsageError("--scale must be 1..16");
        set.scale = uint32_t(opt.scale);
    } else if (!opt.size.empty()) {
        RawSize s = parse_size(opt.size);
        try {
            set.scale = scale_for_size(src.width, src.height, s.width, s.height);
        } catch (const SettingError& e) {
            throw UsageError("--size " + std::string(e.what()));
        }
    }
    try {
        apply_setting(st, "raw-map", opt.common.raw_map);
        apply_setting(st, "agc", opt.agc);
        apply_setting(st, "span", opt.span);
        apply_setting(st, "alarm-band", opt.alarm_band);
    } catch (const SettingError& e) {
        throw UsageError(std::string("--") + e.what());
    }
    set.clip = opt.clip;
    set.plateau = opt.plateau;
    set.damping = opt.damping;
    set.alarm_style = opt.alarm_style;
    set.alarm_exact = opt.alarm_exact;
    for (const std::string& text : opt.alarms) set.alarms.push_back(parse_alarm(text));
    for (const std::string& p : opt.alarm_palettes) set.alarm_palettes.push_back(alarm_palette_from(p));
    set.air_temp = opt.air_temp;
    set.humidity = opt.humidity;
    set.target_humidity = opt.target_humidity;
    set.nr = opt.nr;
    return st;
}

// Redraws one line on standard error: the carriage return goes back to its start, the precision
// cuts the hashes and the field width pads the rest. For 15 of 60 frames, 15 * 30 / 60 gives 7
// hashes and 23 blanks. total must not be 0.
void progress(size_t done, size_t total) {
    const int width = 30;
    int filled = int(done * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################", width - filled, "", done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A bar value of the renderer's labels, the same way, for any file raw count.
struct BarValues {
    // Raw counts in the file's units, turned into text only when the summary is printed.
    double top = 0, middle = 0, bottom = 0;
};

std::string value_text(const Source& src, double raw, TemperatureUnit unit) {
    char buf[32];
    double c = src.calibration ? raw_to_celsius(*src.calibration, raw) : 0;
    if (src.calibration && std::isfinite(c)) return format_temperature(c, unit, 1, UnitStyle::ascii);
    else if (src.calibration) std::snprintf(buf, sizeof buf, "no temperature (raw %.0f)", raw);
    else std::snprintf(buf, sizeof buf, "%.0f", raw);
    return buf;
}

// The raw-to-colour table of one frame as CSV, one row per engine value.
void write_lut_csv(AtomicFile& csv, const FrameResult& r, const std::vector<uint8_t>& gray_lut,
                   const Source& src, const RawMapping& map) {
    // Decides both the header and the row layout, so the celsius column appears in both or in
    // neither.
    const bool cal = src.calibration.has_value();
    std::fprintf(csv.stream(), "raw,file_raw,%sgray,y,u,v,r,g,b\n", cal ? "celsius," : "");
    for (uint32_t v = 0; v < CE_RAW_LEVELS; ++v) {
        // The table entry packs U in the top byte, then Y, then V; the low byte is not printed. An
        // entry 0x80EB8000 gives y 235, u 128, v 128.
        uint32_t e = r.color_lut[v];
        Rgb c = entry_to_rgb(e);
        // Maps the engine value back to the file's own scale, which is what the calibration
        // expects.
        double file_raw = map.unmap(v);
        if (cal)
            std::fprintf(csv.stream(), "%u,%.0f,%.2f,%u,%u,%u,%u,%u,%u,%u\n", v, file_raw,
                         raw_to_celsius(*src.calibration, file_raw), gray_lut[v], (e >> 16) & 255, e >> 24,
                         (e >> 8) & 255, c.r, c.g, c.b);
        else
            std::fprintf(csv.stream(), "%u,%.0f,%u,%u,%u,%u,%u,%u,%u\n", v, file_raw, gray_lut[v], (e >> 16) & 255,
                         e >> 24, (e >> 8) & 255, c.r, c.g, c.b);
    }
    // The stream's error flag stays set after a failed write, so one test after the loop covers
    // the rows above.
    if (std::ferror(csv.stream())) throw Error(csv.path() + ": write failed");
}

// Outputs of one render, opened before the work starts. Numbered files (a
// sequence to a file name) are created one by one; everything else is open
// from the start, so that a bad output fails the run before any frame.
struct RenderOutputs {
    bool to_stdout = false;
    OutputTarget picture_target, lut_target, temps_target;  // temperatures: written whole per frame
    // A null pointer means that the output was not requested or is numbered; the render loop uses
    // this to choose between the open file and a new one per frame.
    std::unique_ptr<AtomicFile> picture, yuv, lut;  // a single file or a stream
};

// The checked outputs, opened (numbered ones are opened frame by frame).
RenderOutputs open_outputs(const std::vector<OutputTarget>& targets) {
    RenderOutputs o;
    for (const OutputTarget& t : targets) {
        o.to_stdout = o.to_stdout || t.to_stdout;
        if (t.option == "-o") {
            o.picture_target = t;
            if (!t.numbered) o.picture = std::make_unique<AtomicFile>(t.path);
        } else if (t.option == "--yuv") {
            o.yuv = std::make_unique<AtomicFile>(t.path);
        } else if (t.option == "--temperatures") {
            o.temps_target = t;
        } else if (t.option == "--report") {
            // Written whole at the end.
        } else {
            o.lut_target = t;
            if (!t.numbered) o.lut = std::make_unique<AtomicFile>(t.path);
        }
    }
    return o;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& p : v) s += (s.empty() ? "" : ", ") + p;
    return s;
}

// What an interruption at frame index leaves: completed files are kept,
// unfinished ones removed (as the outputs' destructors do).
std::string interrupted_message(int sig, size_t index, size_t count, const RenderOutputs& outs,
                                const std::vector<std::string>& written, const std::vector<std::string>& tables,
                                const std::vector<std::string>& temps) {
    std::string m = "interrupted by " + signal_name(sig) + " after " + std::to_string(index) + " of " +
                    std::to_string(count) + " frame" + (count == 1 ? "" : "s");
    // Names a single file, or gives the count with the first and last name; an empty list adds
    // nothing. The lists are in frame order, so first and last span the sequence.
    auto kept = [&](const std::vector<std::string>& files, const char* what) {
        if (files.size() == 1) m += "; kept " + files[0];
        else if (files.size() > 1)
            m += "; kept " + std::to_string(files.size()) + " " + what + " " + files.front() + " .. " + files.back();
    };
    kept(written, "pictures");
    kept(tables, "tables");
    kept(temps, "temperature files");
    if (written.empty() && tables.empty() && temps.empty()) m += "; no file was completed";
    std::vector<std::string> removed, partial;
    // Must be called before the final commits: any file still open here counts as unfinished.
    // Files written in place cannot be taken back, so they are reported as streams that ended
    // early instead of removed.
    for (const std::unique_ptr<AtomicFile>* f : {&outs.picture, &outs.yuv, &outs.lut})
        if (*f) ((*f)->in_place() ? partial : removed).push_back((*f)->path());
    if (!removed.empty()) m += "; removed the unfinished " + joined(removed);
    if (!partial.empty()) m += "; the stream" + std::string(partial.size() == 1 ? " " : "s ") + joined(partial) + " ended early";
    return m;
}

std::string damage_message(const Source& src) {
    return src.damage + (src.count == 1 ? std::string(" (the one readable frame was rendered)")
                                        : " (the " + std::to_string(src.count) + " readable frames were rendered)");
}


}  // namespace

void render_source(const Source& src, const RenderOptions& in_opt) {
    RenderOptions opt = in_opt;
    const MaterialTable materials = opt.common.materials ? *opt.common.materials : MaterialTable::builtin();
    RegionSet regions = parse_regions(opt, materials, src.width, src.height);
    const bool reporting = !opt.report.empty() || opt.report_image;
    if (!opt.report.empty()) report_format(opt.report);
    const bool measuring = !regions.spots.empty() || !regions.boxes.empty() || !regions.areas.empty() ||
                           !regions.profiles.empty() || opt.markers || opt.json || reporting;
    ReportImage report;
    std::string measurement_lines;
    nlohmann::json report_frames = nlohmann::json::array();
    if (opt.output.empty() && opt.yuv_path.empty() && opt.lut_path.empty() && opt.temperatures.empty() && !reporting)
        throw UsageError("nothing to write: give -o OUT.png, --yuv OUT.nv16, --lut OUT.csv, --temperatures OUT.tif "
                         "or --report OUT.html");
    bool temps_tiff = false;
    const std::optional<TemperatureUnit> given_unit = parse_unit(opt.unit);
    if (!given_unit) throw UsageError("--unit must be C, K or F");
    const TemperatureUnit unit = *given_unit;
    if (opt.legend != "plain" && opt.legend != "report") throw UsageError("--legend must be plain or report");
    if (!opt.temperatures.empty()) {
        std::string ext = opt.temperatures.substr(std::min(opt.temperatures.size(), opt.temperatures.rfind('.') + 1));
        for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == "tif" || ext == "tiff") temps_tiff = true;
        else if (ext != "csv") throw UsageError("--temperatures " + opt.temperatures + ": name a .tif, .tiff or .csv file");
        if (!src.calibration)
            throw UsageError(src.name + ": --temperatures needs a file with temperature calibration");
    }
    check_nr_strength(opt.nr);
    if (src.count == 0) throw Error(src.name + ": no frames");
    // Every output is checked against the input, each other and standard
    // output before any work, and opened before the frames are read. "-"
    // writes that output to standard output; the summary then goes to
    // standard error so that it does not mix with the data.
    if (opt.planned_frames && output_frames(src.count, !src.damage.empty()) != opt.planned_frames)
        throw Error(src.name + ": the file changed while the batch ran (" + std::to_string(src.count) +
                    " frames now); its outputs were planned for another frame count, so nothing was written");
    const std::vector<OutputTarget> checked = [&] {
        try {
            return plan_outputs({{"-o", opt.output, OutputFormat::png, true},
                                 {"--yuv", opt.yuv_path, OutputFormat::nv16, false},
                                 {"--lut", opt.lut_path, OutputFormat::csv, true},
                                 {"--temperatures", opt.temperatures, temps_tiff ? OutputFormat::tiff : OutputFormat::csv, true},
                                 {"--report", opt.report, OutputFormat::csv, false}},
                                src.name, output_frames(src.count, !src.damage.empty()));
        } catch (const OutputConflict& e) {
            throw UsageError(e.what());
        }
    }();
    const bool to_stdout = std::any_of(checked.begin(), checked.end(), [](const OutputTarget& t) { return t.to_stdout; });
    if (opt.json && to_stdout)
        throw UsageError("--json reports on standard output; give the outputs file names instead of -");
    // With --json the report goes to standard output and the summary to standard error.
    FILE* info = to_stdout || opt.json ? stderr : stdout;
    StreamSettings settings = stream_settings(opt, src);
    const PngCompression compression = [&] {
        try {
            return png_compression_from(opt.png_compression);
        } catch (const SettingError& e) {
            throw UsageError(std::string("--") + e.what());
        }
    }();
    // The engine's smallest frame, checked before any frame is read (the
    // stream checks it again): tiny frames of a large file cost nothing.
    if ((src.width & ~1u) < CE_MIN_DIMENSION || src.height < CE_MIN_DIMENSION)
        throw Error(src.name + ": frame " + std::to_string(src.width) + "x" + std::to_string(src.height) +
                    " is below the 32x32 minimum the engine processes");
    RenderOutputs outs = open_outputs(checked);
    StreamSource source;
    source.name = src.name;
    source.width = src.width;
    source.height = src.height;
    source.count = src.count;
    source.calibration = src.calibration;
    if (opt.survey_range) source.known_range = opt.survey_range;  // the batch's one span
    // A stream that reads ahead (a span over the whole recording) can be
    // interrupted while it does.
    bool reading_ahead = true;
    source.read = [&src, &reading_ahead](size_t i) {
        if (reading_ahead)
            if (int sig = interruption())
                throw Interrupted(sig, "interrupted by " + signal_name(sig) + " while reading the frames; nothing was written");
        return src.frame(i);
    };
    if (src.fill)
        source.fill = [&src, &reading_ahead](size_t i, RawFrame* f) {
            if (reading_ahead)
                if (int sig = interruption())
                    throw Interrupted(sig, "interrupted by " + signal_name(sig) + " while reading the frames; nothing was written");
            src.fill(i, f);
        };
    Stream stream(std::move(source), settings);
    reading_ahead = false;
    const uint32_t w = stream.renderer().width(), dw = stream.dst_width(), dh = stream.dst_height();
    if (!opt.quiet)
        for (const std::string& w : stream.renderer().warnings()) std::fprintf(stderr, "tessivar: warning: %s\n", w.c_str());
    // The source's EXIF and XMP (and the camera record's position) for the
    // temperature TIFFs, read once per file; a file without a position is
    // said once (a batch says it once for all its files).
    std::optional<SourceTags> source_tags;
    if (temps_tiff) {
        source_tags.emplace(SourceTags::for_source(src.name, nullptr, 0, src.gps, src.calibration->camera_model));
        if (!source_tags->problem().empty() && !opt.quiet)
            std::fprintf(stderr, "tessivar: warning: %s\n", source_tags->problem().c_str());
        if (!source_tags->has_gps()) {
            if (opt.without_gps) *opt.without_gps = true;
            else if (!opt.quiet)
                std::fprintf(stderr, "tessivar: note: %s has no GPS position; its temperature TIFF%s not georeferenced\n",
                             src.name.c_str(), src.count > 1 ? "s are" : " is");
        }
    }

    const bool show_progress = src.count > 1 && isatty(2);
    std::vector<std::string> written, tables, temperature_files;
    // Pictures finished by the writers, by frame (they may finish out of
    // order); written holds them in order.
    std::vector<std::pair<size_t, std::string>> pictures_done;
    std::mutex written_lock;
    std::vector<float> temps;
    // Each completed file is listed as soon as it is in place, so that a
    // batch stopped part way can say what it kept.
    const size_t first_written = opt.written ? opt.written->size() : 0;
    auto keep = [&](std::vector<std::string>& list, const std::string& path) {
        std::lock_guard<std::mutex> g(written_lock);
        list.push_back(path);
        if (opt.written) opt.written->push_back(path);
    };
    BarValues lowest, highest;  // of each bar value over the frames
    // Declared after the outputs, so it is done with them before they close.
    // One writer for a single output (a stream keeps its order), several for
    // numbered files.
    PictureWriter pictures(outs.picture ? 1 : PictureWriter::workers_for_files());
    auto all_written = [&] {
        pictures.finish();
        std::sort(pictures_done.begin(), pictures_done.end());
        written.clear();
        for (const auto& p : pictures_done) written.push_back(p.second);
    };
    auto interrupted = [&](int sig, size_t done) {
        all_written();
        return Interrupted(sig, interrupted_message(sig, done, src.count, outs, written, tables, temperature_files));
    };
    // Temperatures asked for where the file has a calibration: a frame of
    // which no pixel has one fails rather than reporting raw counts or NaN.
    const bool temperatures_asked = src.calibration && (!opt.temperatures.empty() || !regions.spots.empty() ||
                                                        !regions.boxes.empty() || opt.markers || opt.legend == "report");
    const RawInterval defined = src.calibration ? defined_raw_interval(*src.calibration) : RawInterval{};
    for (size_t i = 0; i < src.count; ++i) {
        if (int sig = interruption()) throw interrupted(sig, i);
        if (!stream.next()) throw Error(src.name + ": frame " + std::to_string(i) + " could not be read");
        const RawFrame& f = stream.frame();
        const Renderer& renderer = stream.renderer();
        if (temperatures_asked && !defined.empty()) {
            const auto [lo, hi] = std::minmax_element(f.pixels.begin(), f.pixels.end());
            if (lo != f.pixels.end() && (*hi < defined.low || *lo > defined.high))
                throw Error(src.name + (src.count > 1 ? ": frame " + std::to_string(i) : std::string()) +
                            ": no pixel has a temperature with these radiometric parameters (" +
                            radiometry_summary(*src.calibration) + "); nothing was measured");
        } else if (temperatures_asked && src.calibration) {
            throw Error(src.name + ": no count has a temperature with these radiometric parameters (" +
                        radiometry_summary(*src.calibration) + ")");
        }
        const FrameResult& r = stream.result();
        const std::vector<uint8_t>& lut = stream.gray_lut();
        const BarValues values{renderer.label_raw(lut, 255), renderer.label_raw(lut, 128), renderer.label_raw(lut, 0)};
        if (i == 0) lowest = highest = values;
        for (auto m : {&BarValues::top, &BarValues::middle, &BarValues::bottom}) {
            lowest.*m = std::min(lowest.*m, values.*m);
            highest.*m = std::max(highest.*m, values.*m);
        }
        FrameMeasurements fm;
        if (measuring) {
            fm = measure_all(f, regions, src);
            if (opt.json || (reporting && i == 0)) {
                nlohmann::json j = measurements_json(fm, src, unit);
                j["frame"] = i;
                j["bar"] = bar_json(renderer, lut, src.calibration ? &*src.calibration : nullptr, unit);
                if (auto t = frame_time(src, i)) j["time"] = t->text;
                const AlarmSetup& alarm = renderer.pipeline().alarm();
                if (!alarm.rules.empty()) {
                    // Pixels in each alarm's range, their share of the frame
                    // and, where distance and field of view are known, their
                    // area on the object.
                    // Counted from each pixel's own value; `painted_pixels`
                    // is what the picture shows in the alarm's colour.
                    std::vector<uint64_t> counts, painted, hist;
                    count_in_intervals(f.pixels.data(), f.width, f.height, f.width, renderer.alarm_intervals(), &hist,
                                       &counts);
                    count_painted(r.region_map, renderer.width(), renderer.height(), renderer.dst_width() / renderer.width(),
                                  alarm.rules.size(), &painted);
                    const double px_m2 = src.calibration ? pixel_footprint_m2(*src.calibration, f.width) : 0;
                    nlohmann::json a = nlohmann::json::array();
                    for (size_t k = 0; k < counts.size(); ++k) {
                        const uint64_t n = counts[k];
                        nlohmann::json e{{"pixels", n}, {"share", ratio_value(double(n) / double(f.pixels.size()))}};
                        e["area_m2"] = px_m2 > 0 ? ratio_value(double(n) * px_m2) : nlohmann::json(nullptr);
                        e["painted_pixels"] = painted[k];
                        a.push_back(std::move(e));
                    }
                    j["alarms"] = a;
                }
                if (reporting && i == 0) report.frame = j;
                if (opt.json) report_frames.push_back(std::move(j));
            }
            if (!opt.json) {
                std::string text = measurements_text(fm, src, opt.markers, unit);
                if (src.count > 1 && !text.empty()) {
                    // Prefix every line with its frame.
                    std::string prefixed, prefix = "frame " + std::to_string(i) + ": ";
                    size_t start = 0;
                    while (start < text.size()) {
                        size_t end = text.find('\n', start);
                        prefixed += prefix + text.substr(start, end + 1 - start);
                        start = end + 1;
                    }
                    text = prefixed;
                }
                measurement_lines += text;
            }
        }
        if (!opt.output.empty()) {
            // Drawn here, encoded and written on the writer's thread while
            // the next frame renders.
            std::vector<uint8_t>& rgb = pictures.canvas();
            uint32_t W = dw, H = dh;
            // A picture without marks or the report's legend is drawn
            // straight into the PNG's row layout, the bar beside it (the
            // pixels of compose_with_bar), and compressed where it lies.
            const bool png_rows = !measuring && opt.legend != "report";
            size_t stride = size_t(W) * 3;
            uint8_t* px = rgb.data();
            if (png_rows) {
                BarLabels labels;
                if (opt.bar) {
                    labels = renderer.bar_labels(lut, unit);
                    W = composed_width(dw, dh, r.bar_rows, labels);
                }
                px = png_rows_canvas(rgb, W, dh);
                stride = png_row_bytes(W);
                stream.write_rgb(px, stride, PixelFormat::rgb);
                if (opt.bar) draw_bar_beside(px, stride, dw, dh, r.bar, r.bar_rows, labels);
            } else {
                rgb.resize(size_t(dw) * dh * 3);
                stream.write_rgb(rgb.data(), size_t(dw) * 3, PixelFormat::rgb);
                if (measuring) draw_measurements(rgb, dw, dh, dw / w, fm, regions, opt.markers, opt.labels);
                if (opt.legend == "report")
                    rgb = compose_report(rgb, dw, dh, opt.bar ? r.bar : std::vector<uint8_t>(),
                                         opt.bar ? r.bar_rows : 0, report_ticks(renderer, lut, src, unit),
                                         report_footer(f, renderer, src, unit), &W, &H);
                else if (opt.bar)
                    rgb = compose_with_bar(rgb, dw, dh, r.bar, r.bar_rows, renderer.bar_labels(lut, unit), &W);
                px = rgb.data();
                stride = size_t(W) * 3;
            }
            if (opt.bar && opt.legend != "report") {
                // How many pixels have no temperature, where some have none.
                // The stream's raw range holds this frame's: where every
                // count in it has a temperature, so does every pixel, and
                // the frame is not counted.
                const bool all_defined = defined.contains(stream.raw_low()) && defined.contains(stream.raw_high());
                const std::string note =
                    all_defined ? std::string()
                                : plain_legend_note(f.pixels.data(), f.width, f.height, f.width, src.calibration);
                if (!note.empty()) draw_note(px, stride, PixelFormat::rgb, W, H, note);
            }
            AtomicFile* single = outs.picture.get();
            const PngCompression packing = compression;
            std::string path = single ? std::string() : outs.picture_target.file(i);
            pictures.submit([single, path, W, H, packing, png_rows, i, &opt, &pictures_done,
                             &written_lock](const std::vector<uint8_t>& picture) {
                auto write = [&](AtomicFile& out) {
                    if (png_rows) write_png_rows(out, picture, W, H, packing);
                    else write_png_rgb(out, picture, W, H, packing);
                };
                if (single) {
                    write(*single);
                    return;
                }
                AtomicFile one(path);
                write(one);
                one.commit();
                std::lock_guard<std::mutex> g(written_lock);
                pictures_done.emplace_back(i, one.path());
                if (opt.written) opt.written->push_back(one.path());
            });
        }
        if (reporting && i == 0) {
            // The report's picture: every region with its name, and the bar
            // with its ticks beside it; a batch's is a thumbnail.
            std::vector<uint8_t> rgb(size_t(dw) * dh * 3);
            stream.write_rgb(rgb.data(), size_t(dw) * 3, PixelFormat::rgb);
            draw_measurements(rgb, dw, dh, dw / w, fm, regions, opt.markers, true);
            report.picture_width = dw;
            report.picture_height = dh;
            report.picture_png = report_png(rgb, &report.picture_width, &report.picture_height, opt.report_image ? 320 : 0);
            if (r.bar_rows) {
                uint32_t bw = CE_BAR_WIDTH, bh = r.bar_rows;
                std::vector<uint8_t> bar(r.bar.begin(), r.bar.begin() + size_t(bw) * bh * 3);
                report.legend_png = report_png(bar, &bw, &bh);
                report.ticks = report_ticks(renderer, lut, src, unit);
            }
        }
        if (outs.yuv) outs.yuv->write(r.yuv.data(), r.yuv.size());
        if (!opt.temperatures.empty()) {
            temps.resize(size_t(f.width) * f.height);
            stream.write_temperatures(temps.data(), f.width, unit);
            const std::optional<CaptureTime> when = src.count > 1 ? frame_time(src, i) : std::nullopt;
            const Metadata meta = temperature_metadata(src.name, i, src.count, *src.calibration, when, src.gps);
            std::string path = outs.temps_target.file(i);
            if (temps_tiff) {
                // Each frame of a sequence has its own capture time; a single
                // picture keeps its EXIF's, or takes the camera record's.
                const SourceTags tags = source_tags->for_frame(src.count > 1 ? when : src.calibration->time, src.count > 1);
                write_temperature_tiff(path, temps, f.width, f.height, unit, meta, &tags);
            }
            else write_temperature_csv(path, temps, f.width, f.height, unit, meta);
            keep(temperature_files, path);
        }
        if (!opt.lut_path.empty()) {
            // Each frame's own table: the AGC and the alarm edits change it.
            if (outs.lut) {
                write_lut_csv(*outs.lut, r, lut, src, renderer.mapping());
            } else {
                AtomicFile one(outs.lut_target.file(i));
                write_lut_csv(one, r, lut, src, renderer.mapping());
                one.commit();
                keep(tables, one.path());
            }
        }
        if (show_progress) progress(i + 1, src.count);
    }
    all_written();
    const Renderer& renderer = stream.renderer();
    const Pipeline& pipe = renderer.pipeline();
    const std::string& dew_note = renderer.dew_note();
    if (int sig = interruption()) throw interrupted(sig, src.count);
    for (auto [file, list] : {std::make_pair(&outs.picture, &written), std::make_pair(&outs.lut, &tables)})
        if (*file) {
            (*file)->commit();
            keep(*list, (*file)->path());
        }
    if (outs.yuv) outs.yuv->commit();
    if (opt.written) {  // in the end, grouped by kind
        opt.written->resize(first_written);
        for (const auto* list : {&written, &tables, &temperature_files}) opt.written->insert(opt.written->end(), list->begin(), list->end());
        if (outs.yuv) opt.written->push_back(opt.yuv_path);
    }
    if (reporting) {
        report.input = src.name;
        report.ok = true;
        report.frames = src.count;
        report.frame_width = src.width;
        report.frame_height = src.height;
        report.alarm_rules = opt.alarms;
        report.calibration = src.calibration;
        report.unit = unit;
        // The visible photo of the (first) camera record, as stored; a
        // damaged entry leaves the report without it and says why.
        try {
            if (const auto photo = src.photo ? src.photo(0) : std::nullopt) {
                if (photo->format == PhotoFormat::raw) {
                    report.photo_note = "The visible photo is raw camera data (" + std::to_string(photo->width) + "x" +
                                        std::to_string(photo->height) + "), not shown.";
                } else {
                    report.photo.assign(photo->bytes.begin(), photo->bytes.end());
                    report.photo_png = photo->format == PhotoFormat::png;
                    report.photo_width = photo->width;
                    report.photo_height = photo->height;
                }
            }
        } catch (const Error& e) {
            report.photo_note = std::string("The visible photo could not be read: ") + e.what();
        }
        if (opt.report_image) {
            *opt.report_image = std::move(report);
        } else {
            write_report(opt.report, {report}, false);
            if (opt.written) opt.written->push_back(opt.report);
            if (!opt.quiet) std::fprintf(info, "wrote %s (report)\n", opt.report.c_str());
        }
    }
    if (opt.json) {
        nlohmann::json report{{"schema_version", kJsonSchemaVersion},
                              {"file", src.name},
                              {"width", src.width},
                              {"height", src.height},
                              {"unit", src.calibration ? unit_symbol(unit) : "raw"},
                              {"span", span_policy_name(settings.span)},
                              {"frames", report_frames}};
        // What the temperatures were computed with, and each alarm as given
        // and as applied.
        report["radiometry"] = src.calibration ? radiometry_json(*src.calibration) : nlohmann::json(nullptr);
        report["alarms"] = alarms_json(renderer, opt.alarms, src.calibration ? &*src.calibration : nullptr, unit);
        nlohmann::json outputs = nlohmann::json::array();
        for (const auto* list : {&written, &tables, &temperature_files})
            for (const std::string& p : *list) outputs.push_back(p);
        if (outs.yuv) outputs.push_back(opt.yuv_path);
        if (!opt.report.empty() && !opt.report_image) outputs.push_back(opt.report);
        report["outputs"] = outputs;
        report["calibrated"] = src.calibration.has_value();
        if (!src.damage.empty()) report["damage"] = src.damage;
        if (opt.json_report) *opt.json_report = std::move(report);
        else std::printf("%s\n", json_text(report).c_str());
    }
    if (opt.quiet) {
        if (!src.damage.empty()) throw Error(damage_message(src));
        return;
    }
    std::fputs(measurement_lines.c_str(), info);
    if (!dew_note.empty()) std::fprintf(info, "%s\n", dew_note.c_str());
    if (!written.empty()) {
        if (written.size() == 1)
            std::fprintf(info, "wrote %s (%ux%u picture%s)\n", written[0].c_str(), dw, dh, opt.bar ? " with colour bar" : "");
        else
            std::fprintf(info, "wrote %zu pictures %s .. %s (%ux%u%s)\n", written.size(), written.front().c_str(),
                        written.back().c_str(), dw, dh, opt.bar ? " with colour bar" : "");
    }
    if (outs.yuv) std::fprintf(info, "wrote %s (NV16, %ux%u, %zu frame%s)\n", opt.yuv_path.c_str(), dw, dh, src.count, src.count == 1 ? "" : "s");
    if (tables.size() == 1) std::fprintf(info, "wrote %s (raw-to-colour table, 16384 rows)\n", tables[0].c_str());
    else if (tables.size() > 1)
        std::fprintf(info, "wrote %zu raw-to-colour tables %s .. %s (16384 rows each)\n", tables.size(),
                     tables.front().c_str(), tables.back().c_str());
    if (temperature_files.size() == 1)
        std::fprintf(info, "wrote %s (temperatures in %s, %ux%u)\n", temperature_files[0].c_str(), unit_symbol(unit),
                     src.width, src.height);
    else if (temperature_files.size() > 1)
        std::fprintf(info, "wrote %zu temperature files %s .. %s (in %s, %ux%u)\n", temperature_files.size(),
                     temperature_files.front().c_str(), temperature_files.back().c_str(), unit_symbol(unit), src.width,
                     src.height);
    auto range_text = [&](double BarValues::*m) {
        std::string a = value_text(src, lowest.*m, unit), b = value_text(src, highest.*m, unit);
        return a == b ? a : a + ".." + b;
    };
    std::fprintf(info, "colour bar%s: %s (bottom), %s (middle), %s (top)%s\n", src.count > 1 ? " over the frames" : "",
                 range_text(&BarValues::bottom).c_str(), range_text(&BarValues::middle).c_str(),
                 range_text(&BarValues::top).c_str(), src.calibration ? "" : " raw counts");
    if (renderer.alarm_count())
        std::fprintf(info, "alarm: mode %d, style %d, %zu range%s\n", pipe.alarm_mode(), pipe.alarm_style(), renderer.alarm_count(),
                    renderer.alarm_count() == 1 ? "" : "s");
    if (w != src.width) std::fprintf(info, "note: odd frame width %u; the last column was left out\n", src.width);
    // The frames before the damage are written; the damage still fails the run.
    if (!src.damage.empty()) throw Error(damage_message(src));
}

void run_render(const RenderOptions& in_opt) {
    RenderOptions opt = in_opt;
    load_parameter_files(opt.common);
    if (is_batch(opt)) return run_batch(opt);
    if (!opt.inputs.empty()) opt.common.input = opt.inputs[0];
    std::shared_ptr<Input> keep;
    Source src = open_source(opt.common, &keep, render_open_options());
    render_source(src, opt);
}

}  // namespace tool
