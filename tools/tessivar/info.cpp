/*
 * Describes a thermal file, as aligned text or as one JSON document. Every frame is read once to
 * gather the raw range and the range of the pixels that have a temperature, and both forms of the
 * report draw on those figures, on the mapping chosen from them, on the calibration and on the
 * first record's photo. Capture times are read afterwards, frame by frame. Damage past the last
 * complete frame is thrown as an Error only once the report is printed, so the readable part is
 * described before the run fails.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "tessivar_host/photo.h"
#include "json_text.h"
#include "report_json.h"
#include "tessivar_host/alarm_count.h"
#include "tessivar_host/interrupt.h"
#include "tessivar_host/frame_stats.h"
#include "tessivar_host/input.h"
#include "tessivar_host/temperature.h"

namespace tool {

using namespace tessivar_host;

namespace {

// Text lists every frame's time up to this many frames, then the first and
// the last (--json lists them all).
constexpr size_t kListedTimes = 16;

// Each frame's time (read from its record); with listed_only, only those
// the text lists (the others stay empty).
std::vector<std::optional<CaptureTime>> frame_times(const Source& src, bool listed_only = false) {
    // Stays empty below two frames; the time of a single picture comes from the calibration's
    // date_time instead.
    std::vector<std::optional<CaptureTime>> t;
    if (src.count < 2) return t;
    t.resize(src.count);
    // With 16 frames or fewer every time is read. With 40 and listed_only only frames 0 and 39
    // are, which saves reading 38 records, but the vector keeps its full length so that an index
    // is still a frame number.
    for (size_t i = 0; i < src.count; ++i)
        if (!listed_only || src.count <= kListedTimes || i == 0 || i + 1 == src.count) t[i] = frame_time(src, i);
    return t;
}

// The offset is the difference of the two unix_ms values, so 1000 and 1250 ms give (+0.250 s), and
// frame 0 shows +0.000. When the first frame has no time there is no base, and the time stands
// alone.
std::string time_line(size_t i, const std::optional<CaptureTime>& t, const std::optional<CaptureTime>& first) {
    char buf[160];
    if (!t) std::snprintf(buf, sizeof buf, "  frame %zu: unknown\n", i);
    else if (first)
        std::snprintf(buf, sizeof buf, "  frame %zu: %s (+%.3f s)\n", i, t->text.c_str(),
                      double(t->unix_ms - first->unix_ms) / 1000.0);
    else std::snprintf(buf, sizeof buf, "  frame %zu: %s\n", i, t->text.c_str());
    return buf;
}

}  // namespace

void run_info(const CommonOptions& in_opt) {
    // A copy, because the caller's options are const and load_parameter_files gets an object it
    // can change. It runs before open_source, which is given the same copy.
    CommonOptions opt = in_opt;
    load_parameter_files(opt);
    // Receives the opened input, which is asked for its format and photo further down, so it has
    // to live through the whole report.
    std::shared_ptr<Input> in;
    Source src = open_source(opt, &in);
    // The raw range of every frame and, where calibrated, the range of the
    // pixels that have a temperature and how many have none.
    uint16_t lo = 65535, hi = 0;
    DefinedRange defined;
    {
        // Worked out once, as one calibration serves every frame. Without a calibration a default
        // interval is passed, and neither form of the report then reads what defined has gathered.
        const RawInterval interval = src.calibration ? defined_raw_interval(*src.calibration) : RawInterval{};
        RawFrame f;  // one buffer for every frame where the source refills it
        for (size_t i = 0; i < src.count; ++i) {
            // Polled before each frame, so that Ctrl-C stops a long sequence between two frames,
            // before any of the report is printed.
            if (int sig = interruption())
                throw Interrupted(sig, "interrupted by " + signal_name(sig) + " while reading the frames");
            if (src.fill) src.fill(i, &f);
            else f = src.frame(i);
            uint16_t a, b;
            frame_range(f.pixels, &a, &b);
            // The starting values 65535 and 0 give way to the first frame's. Frames spanning
            // 7000..9000 and 6800..8500 end as 6800..9000.
            lo = std::min(lo, a);
            hi = std::max(hi, b);
            defined.add(f.pixels.data(), f.pixels.size(), interval);
        }
    }
    // Needs the final lo and hi of the loop above, so that one mapping covers every frame of the
    // file.
    RawMapping map = choose_mapping(lo, hi, parse_map_request(opt.raw_map));
    // The first record's visible photo; a damaged one is described, not fatal.
    std::optional<Photo> photo;
    std::string photo_error;
    // Only Error and types derived from it are held back here. A file without a photo leaves both
    // variables empty, and the report then says nothing about one.
    try {
        if (src.count) photo = in->photo(0);
    } catch (const Error& e) {
        photo_error = e.what();
    }
    if (opt.json) {
        // A braced list becomes a JSON object when each of its elements is a pair that starts with
        // a string. {lo, hi} holds two numbers and so becomes an array.
        nlohmann::json j{{"schema_version", kJsonSchemaVersion},
                         {"file", src.name},
                         {"format", in->format()},
                         {"width", src.width},
                         {"height", src.height},
                         {"frames", src.count},
                         {"raw_range", {lo, hi}},
                         {"mapping", {{"description", map.describe()}, {"engine_range", {map.map(lo), map.map(hi)}}}}};
        if (src.calibration) {
            const Calibration& c = *src.calibration;
            // A sequence has one time per frame, so the calibration's single time gets a key that
            // says which frame it belongs to.
            if (!c.date_time.empty()) j[src.count > 1 ? "first_frame_time" : "date_time"] = c.date_time;
            if (!c.lens_model.empty()) j["lens"] = c.lens_model;
            if (c.field_of_view > 0) j["field_of_view_deg"] = float_value(c.field_of_view);
            nlohmann::json cal = radiometry_json(c);
            cal["camera"] = c.camera_model;
            for (auto [key, v] : {std::pair<const char*, double>{"planck_r1", c.planck_r1}, {"planck_b", c.planck_b},
                                  {"planck_f", c.planck_f}, {"planck_o", c.planck_o}, {"planck_r2", c.planck_r2}})
                cal[key] = float_value(v);
            cal["atmosphere"] = {{"x", float_value(c.trans_x)}, {"alpha1", float_value(c.alpha1)},
                                 {"alpha2", float_value(c.alpha2)}, {"beta1", float_value(c.beta1)},
                                 {"beta2", float_value(c.beta2)}};
            // For the range that follows, only the two extreme raw counts are converted, not every
            // pixel.
            j["calibration"] = cal;
            // Over the pixels that have a temperature; null when none has.
            j["temperature_range_celsius"] =
                defined.empty() ? nlohmann::json(nullptr)
                                : nlohmann::json{temperature_value(raw_to_celsius(c, defined.low)),
                                                 temperature_value(raw_to_celsius(c, defined.high))};
            j["undefined_pixels"] = defined.undefined;
            // Counted over the pixels of all frames together: 1200 of 307200 give 0.00390625. The
            // test keeps a count of zero from being divided by.
            j["undefined_share"] = ratio_value(defined.pixels ? double(defined.undefined) / double(defined.pixels) : 0.0);
            // An end that has no temperature becomes null here, where the text form prints "--".
            if (c.display_raw)
                j["display_range"] = {{"raw", {c.display_raw->first, c.display_raw->second}},
                                      {"celsius", {temperature_value(raw_to_celsius(c, c.display_raw->first)),
                                                   temperature_value(raw_to_celsius(c, c.display_raw->second))}}};
        } else {
            j["calibration"] = nullptr;
        }
        // An altitude that is not finite is written as null, so the key is there whenever a
        // position is. The text form leaves the altitude out instead.
        if (src.gps) {
            j["gps"] = {{"latitude", src.gps->latitude}, {"longitude", src.gps->longitude},
                        {"altitude_m", decimals(src.gps->altitude, 3)}};
            if (!src.gps->map_datum.empty()) j["gps"]["map_datum"] = src.gps->map_datum;
        }
        if (photo)
            j["photo"] = {{"format", photo_format_name(photo->format)}, {"width", photo->width},
                          {"height", photo->height}, {"bytes", photo->bytes.size()}};
        if (!photo_error.empty()) j["photo_error"] = photo_error;
        const auto times = frame_times(src);
        // The key is written when at least one frame has a time. The others are then null, so that
        // element k is still frame k.
        if (std::any_of(times.begin(), times.end(), [](const auto& t) { return t.has_value(); })) {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& t : times) a.push_back(t ? nlohmann::json(t->text) : nlohmann::json(nullptr));
            j["frame_times"] = a;
        }
        // The document is printed whole before the throw: standard output carries valid JSON while
        // the message and the exit status report the damage.
        if (!src.damage.empty()) {
            j["damage"] = src.damage;
            std::printf("%s\n", json_text(j).c_str());
            throw Error(src.damage + " (" + std::to_string(src.count) + " readable frame" + (src.count == 1 ? "" : "s") +
                        ", described above)");
        }
        std::printf("%s\n", json_text(j).c_str());
        return;
    }
    std::printf("file:         %s\n", src.name.c_str());
    std::printf("format:       %s\n", in->format().c_str());
    std::printf("size:         %u x %u\n", src.width, src.height);
    std::printf("frames:       %zu\n", src.count);
    std::printf("raw range:    %u .. %u\n", lo, hi);
    std::printf("mapping:      %s -> %u .. %u\n", map.describe().c_str(), map.map(lo), map.map(hi));
    if (src.gps) {
        std::printf("gps:          %.7f, %.7f", src.gps->latitude, src.gps->longitude);
        if (std::isfinite(src.gps->altitude)) std::printf(", altitude %.1f m", src.gps->altitude);
        if (!src.gps->map_datum.empty()) std::printf(" (%s)", src.gps->map_datum.c_str());
        std::printf("\n");
    }
    if (photo)
        std::printf("photo:        %s, %u x %u, %zu bytes (tessivar photo writes it)\n", photo_format_name(photo->format),
                    photo->width, photo->height, photo->bytes.size());
    else if (!photo_error.empty())
        std::printf("photo:        damaged: %s\n", photo_error.c_str());
    // A damaged file is described by its complete frames, then fails.
    auto end = [&] {
        // Called on both ways out of the text report, the early return without a calibration and
        // the last line.
        if (!src.damage.empty())
            throw Error(src.damage + " (" + std::to_string(src.count) + " readable frame" + (src.count == 1 ? "" : "s") +
                        ", described above)");
    };
    // The lines after this block dereference the calibration, so the text ends here without one.
    if (!src.calibration) {
        std::printf("calibration:  none (temperatures unavailable)\n");
        end();
        return;
    }
    const Calibration& c = *src.calibration;
    if (!c.camera_model.empty()) std::printf("camera:       %s\n", c.camera_model.c_str());
    // to_string writes six decimals and substr keeps five characters, so 45.5 goes from 45.500000
    // to 45.50. The temporary string lives until printf returns, which keeps its c_str() valid.
    if (!c.lens_model.empty())
        std::printf("lens:         %s%s\n", c.lens_model.c_str(),
                    c.field_of_view > 0 ? (", field of view " + std::to_string(c.field_of_view).substr(0, 5) + " deg").c_str() : "");
    if (!c.date_time.empty()) std::printf("%s %s\n", src.count > 1 ? "first frame: " : "taken:       ", c.date_time.c_str());
    std::printf("calibration:  Planck R1 %.6g, B %.6g, F %.6g, O %.6g, R2 %.9g\n", c.planck_r1, c.planck_b,
                c.planck_f, c.planck_o, c.planck_r2);
    std::printf("              emissivity %.2f, distance %.2f m, reflected %.1f C, atmosphere %.1f C, humidity %.0f %%\n",
                c.emissivity, c.object_distance, c.reflected_temp, c.atmospheric_temp, c.relative_humidity);
    std::printf("              window %.1f C, transmission %.2f; atmosphere X %.4g, alpha %.6g %.6g, beta %.6g %.6g\n",
                c.window_temp, c.window_transmission, c.trans_x, c.alpha1, c.alpha2, c.beta1, c.beta2);
    std::printf("              atmospheric transmission %.4f over each half of the distance\n", atmospheric_transmission(c));
    // Over the pixels that have a temperature, and how many have none.
    if (defined.empty())
        std::printf("temperature:  none: %s\n", temperature_note(defined.undefined, defined.pixels, c).c_str());
    else
        std::printf("temperature:  %.1f .. %.1f C%s\n", raw_to_celsius(c, defined.low), raw_to_celsius(c, defined.high),
                    defined.undefined ? ("; " + temperature_note(defined.undefined, defined.pixels, c)).c_str() : "");
    // Inside this block end is the formatter declared below and hides the lambda that throws for
    // damage; after the block the name means that lambda again.
    if (c.display_raw) {
        // "--" for an end without a temperature.
        auto end = [&](uint16_t raw) {
            const double t = raw_to_celsius(c, raw);
            char buf[32];
            if (std::isfinite(t)) std::snprintf(buf, sizeof buf, "%.1f", t);
            else std::snprintf(buf, sizeof buf, "--");
            return std::string(buf);
        };
        std::printf("display:      raw %u .. %u (%s .. %s C), saved with the picture (--span camera)\n",
                    c.display_raw->first, c.display_raw->second, end(c.display_raw->first).c_str(),
                    end(c.display_raw->second).c_str());
    }
    const auto times = frame_times(src, true);
    if (std::any_of(times.begin(), times.end(), [](const auto& t) { return t.has_value(); })) {
        std::printf("frame times:\n");
        // The vector cannot be empty here, since any_of has found a time in it.
        const std::optional<CaptureTime>& first = times.front();
        for (size_t i = 0; i < times.size(); ++i) {
            // For 40 frames this prints frame 0, then "... (38 more)" when i is 1, and jumps to
            // 39, which the line below the block prints before the loop ends.
            if (times.size() > kListedTimes && i == 1) {
                std::printf("  ... (%zu more)\n", times.size() - 2);
                i = times.size() - 1;
            }
            std::fputs(time_line(i, times[i], first).c_str(), stdout);
        }
    }
    // Must stay last, as nothing after the throw would be printed.
    end();
}

}  // namespace tool
