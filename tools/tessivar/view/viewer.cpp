/*
 * Turns query parameters, and for measurements a JSON body, into rendered pictures, PNGs, raw
 * pixel dumps, temperature tables and region measurements of a catalogue's files. A typical
 * request finds its catalogue entry, opens or reuses the file, picks a frame, merges the query's
 * radiometry into the file's calibration, then renders through one shared stream or reads the
 * frame directly. Regions are rewritten as the tool's option text, so the tool's code parses,
 * measures and draws them. Public methods that touch open files, caches or the stream hold one
 * mutex meanwhile; the helpers beneath them take no lock.
 */
#include "viewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>

#include "../measure.h"
#include "../options.h"
#include "png_memory.h"
#include "tessivar.h"
#include "tessivar_host/annotate.h"
#include "tessivar_host/export.h"
#include "tessivar_host/frame_stats.h"
#include "tessivar_host/input.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/parameters.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/render.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/stream.h"
#include "tessivar_host/temperature.h"

namespace view {

using namespace tessivar_host;
using nlohmann::json;

namespace {

constexpr size_t kOpenFiles = 4;                    // files kept open at once
// Limits the pixel count, not the sides: 640x480 at scale 7 is 4480x3360, about 15.1 million
// pixels, and passes, while scale 8 gives about 19.7 million and is refused.
constexpr uint64_t kMaxPicturePixels = 4096 * 4096;  // largest picture rendered
// The region limit covers query and body regions together. Both numbers are also spelled out in
// the error texts below, so change them together.
constexpr size_t kMaxRegions = 64, kMaxVertices = 1000;

// Status 400 is for a request that is wrong in itself; 404 marks an unknown file and 422 a file
// that cannot give what was asked.
RequestError bad(const std::string& what) { return RequestError(400, what); }

std::optional<std::string> get(const Query& q, const std::string& k) {
    auto it = q.find(k);
    if (it == q.end()) return std::nullopt;
    return it->second;
}

// For parameters that may repeat, such as iso or spot; an absent name gives an empty list, not an
// error.
std::vector<std::string> all(const Query& q, const std::string& k) {
    std::vector<std::string> v;
    for (auto [a, b] = q.equal_range(k); a != b; ++a) v.push_back(a->second);
    return v;
}

double number(const std::string& text, const std::string& name) {
    double v;
    if (!parse_number(text, &v)) throw bad(name + " must be a finite number, not '" + text + "'");
    return v;
}

// A number parameter within [lo, hi]; the default when absent.
double number(const Query& q, const std::string& k, double lo, double hi, double dflt) {
    // An empty value counts as absent, so a form may send its blank fields. The default is
    // returned without a range check.
    auto t = get(q, k);
    if (!t || t->empty()) return dflt;
    const double v = number(*t, k);
    // Both ends are allowed values.
    if (v < lo || v > hi) {
        char range[64];
        std::snprintf(range, sizeof range, "%.10g..%.10g", lo, hi);
        throw bad(k + " must lie in " + range);
    }
    return v;
}

// The bounds are 32-bit, so once number() has checked the range and the fraction is ruled out, the
// cast below is exact. A fractional value is refused, not rounded.
uint32_t whole(const Query& q, const std::string& k, uint32_t lo, uint32_t hi, uint32_t dflt) {
    const double v = number(q, k, lo, hi, dflt);
    if (v != std::floor(v)) throw bad(k + " must be a whole number");
    return uint32_t(v);
}

TemperatureUnit unit_named(const std::string& u) {
    if (const auto unit = parse_unit(u)) return *unit;
    throw bad("unit must be C, K or F");
}

// The unit of the answers.
TemperatureUnit unit_of(const Query& q) { return unit_named(get(q, "unit").value_or("C")); }

// The unit of the temperatures given in the query (span, isotherms,
// radiometry): in_unit, by default the answers' unit. A client that
// switches units sends its values in the old one and takes them back from
// the answer in the new one.
TemperatureUnit input_unit(const Query& q) {
    // With in_unit=F, unit=C and low=212, the span starts at 100 C and the answer reports 100.
    // Without in_unit the same 212 would be taken as Celsius.
    auto t = get(q, "in_unit");
    return t ? unit_named(*t) : unit_of(q);
}

// A value for JSON: null where there is none.
json value(std::optional<double> v) {
    // JSON has no NaN or infinity, so a non-finite number becomes null just as a missing one does.
    return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

// Identifies a file's content by path, size and modification time, so rewriting a file changes its
// key and the open file, listing entry, thumbnail and stream kept under the old key no longer
// match. When stat fails the bare path is the key, and the error surfaces when the file is opened.
std::string file_key(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path;
    return path + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Query parameters naming regions and their marks: the tool's --spot,
// --box, --ellipse, --polygon and --profile (its region grammar, options
// included), labels=1 and markers=1 as --labels and --markers.
enum RegionList { kSpots, kBoxes, kEllipses, kPolygons, kProfiles, kLists };
// Indexed by RegionList, so the order here must match the enum. A new kind also needs its own case
// in each switch of Regions, because their default branches treat it as a profile.
constexpr const char* kRegionLists[kLists] = {"spot", "box", "ellipse", "polygon", "profile"};

// Region parameters are drawn on the finished RGB picture and do not alter the stream, so render()
// leaves them out of its key. Without this, moving a spot would rebuild the stream.
bool is_region_key(const std::string& k) {
    for (const char* n : kRegionLists)
        if (k == n) return true;
    return k == "labels" || k == "markers";
}

// Strict on purpose of the API: an absent flag is 0, but an empty value or a word such as "true"
// is refused.
bool flag(const Query& q, const char* k) {
    const std::string v = get(q, k).value_or("0");
    if (v != "0" && v != "1") throw bad(std::string(k) + " must be 0 or 1");
    return v == "1";
}

// Reads a required field of a body region. A number with no fraction passes even if written as
// 12.0; whether the pixel lies inside the frame is not known here and is left to measure().
uint32_t coordinate(const json& r, const char* k) {
    if (!r.contains(k) || !r[k].is_number()) throw bad(std::string("region needs a number ") + k);
    // The range test is written as a negation so that a NaN, which fails every comparison, is
    // refused before the cast.
    const double v = r[k].get<double>();
    if (!(v >= 0 && v <= 65535) || v != std::floor(v)) throw bad(std::string("region ") + k + " must be a whole pixel 0..65535");
    return uint32_t(v);
}

std::string whole_text(const json& r, const char* k) { return std::to_string(coordinate(r, k)); }

// The regions of a request, as the tool takes, names, measures and draws
// them: the query's region parameters first, then the regions of a
// measurement body, one list of the tool's options for both.
struct Regions {
    // Holds the regions as option text, one string list per kind, until measure() parses them; the
    // labels and markers flags live here too.
    tool::RenderOptions opt;
    // Each region in answer order: its list and its index in that list.
    std::vector<std::pair<RegionList, size_t>> order;
    // set, m and src are filled by measure(). The accessors and draw() below read them, so they
    // may be called only after it has returned.
    tool::RegionSet set;
    tool::FrameMeasurements m;
    tool::Source src;

    // Markers alone need drawing, but labels alone do not, since without a region there is nothing
    // to label.
    bool drawn() const { return !order.empty() || opt.markers; }

    std::vector<std::string>& list(RegionList kind) {
        switch (kind) {
            case kSpots: return opt.spots;
            case kBoxes: return opt.boxes;
            case kEllipses: return opt.ellipses;
            case kPolygons: return opt.polygons;
            default: return opt.profiles;
        }
    }
    // Single entry point for query and body regions, which is what makes the limit apply to their
    // sum. The index stored in order is the text's place in its own list: after two boxes and a
    // spot, a third box is stored as (kBoxes, 2).
    void add(RegionList kind, std::string text) {
        if (order.size() >= kMaxRegions) throw bad("at most 64 regions");
        list(kind).push_back(std::move(text));
        order.emplace_back(kind, list(kind).size() - 1);
    }

    explicit Regions(const Query& q) {
        // Goes through the kinds in enum order, so the answer order groups by kind: spot, box,
        // spot in a query come out as both spots, then the box.
        for (int k = kSpots; k < kLists; ++k)
            for (const std::string& t : all(q, kRegionLists[k])) add(RegionList(k), t);
        opt.labels = flag(q, "labels");
        opt.markers = flag(q, "markers");
    }

    // A measurement body's region ({kind, coordinates, label, average}) in
    // the tool's region grammar.
    void add(const json& r) {
        // Each body region becomes one option string: coordinates first, then the ":key=value"
        // options collected in this function. The spot {x:10, y:20, average:3, label:"a"} becomes
        // "10,20:label=a:average=3".
        if (!r.is_object() || !r.contains("kind") || !r["kind"].is_string()) throw bad("each region needs a kind");
        const std::string kind = r["kind"].get<std::string>();
        std::string options;
        if (r.contains("label") && !r["label"].is_null()) {
            // A label that is not a string turns into an empty one and fails the length rule. The
            // check must come before the text is joined, since a ':' inside a label would read as
            // the start of another option.
            const std::string label = r["label"].is_string() ? r["label"].get<std::string>() : "";
            if (!valid_label(label))
                throw bad("a region's label must be 1..24 letters, digits, '_' or '-', not starting with '-'");
            options += ":label=" + label;
        }
        // Its own emissivity, or a material of the host's table; the tool's
        // grammar checks the value (and refuses them on a line).
        if (r.contains("emissivity") && !r["emissivity"].is_null()) {
            if (!r["emissivity"].is_number()) throw bad("a region's emissivity must be a number");
            // dump() writes the number as JSON text that reads back to the same double, so 0.95
            // goes into the option as 0.95 without rounding.
            options += ":emissivity=" + r["emissivity"].dump();
        }
        if (r.contains("material") && !r["material"].is_null()) {
            const std::string name = r["material"].is_string() ? r["material"].get<std::string>() : "";
            // Allowing just these characters keeps ':', ',' and '=' out of the option text.
            // Whether the name exists is decided later, when measure() parses against the material
            // table.
            if (name.empty() || name.size() > 64 ||
                name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos)
                throw bad("a region's material must be a name from /api/materials");
            options += ":material=" + name;
        }
        if (kind == "spot") {
            // Unlike label, emissivity and material, an average of null is not treated as absent:
            // whole_text() refuses it as not a number.
            if (r.contains("average")) options += ":average=" + whole_text(r, "average");
            add(kSpots, whole_text(r, "x") + "," + whole_text(r, "y") + options);
        } else if (kind == "box" || kind == "ellipse") {
            add(kind == "box" ? kBoxes : kEllipses, whole_text(r, "x") + "," + whole_text(r, "y") + "," + whole_text(r, "width") + "," +
                                           whole_text(r, "height") + options);
        } else if (kind == "polygon") {
            if (!r.contains("points") || !r["points"].is_array() || r["points"].size() > kMaxVertices)
                throw bad("a polygon needs points, at most 1000");
            std::string text;
            for (const json& p : r["points"]) {
                if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
                    throw bad("polygon points are [x, y] pairs");
                // Wrapping the pair as an object lets polygon points go through the same
                // whole-pixel check as other coordinates. The points [1,2], [3,4], [5,6] become
                // "1,2,3,4,5,6".
                const json xy{{"x", p[0]}, {"y", p[1]}};
                text += (text.empty() ? "" : ",") + whole_text(xy, "x") + "," + whole_text(xy, "y");
            }
            add(kPolygons, text + options);
        } else if (kind == "line") {
            // The body says "line" where the tool's options and the query say "profile"; both end
            // up in the same list.
            add(kProfiles, whole_text(r, "x0") + "," + whole_text(r, "y0") + "," + whole_text(r, "x1") + "," + whole_text(r, "y1") +
                       options);
        } else {
            throw bad("unknown region kind '" + kind + "' (spot, box, ellipse, polygon, line)");
        }
    }

    // Parses, names and measures every region on frame f of the file.
    void measure(const RawFrame& f, const std::string& name, const std::optional<Calibration>& cal) {
        // The source describes the one frame being measured, hence the count of 1 even for a
        // sequence. It is kept because measurements_json() needs it afterwards.
        src.name = name;
        src.count = 1;
        src.width = f.width;
        src.height = f.height;
        src.calibration = cal;
        try {
            // Parsing waits until here because it needs the frame's size. Problems in the region
            // text therefore surface now, not when the region was added, and are reported as 400
            // like other bad input.
            set = tool::parse_regions(opt, MaterialTable::builtin(), f.width, f.height);
            m = tool::measure_all(f, set, src);
        } catch (const tool::UsageError& x) {
            throw bad(x.what());
        } catch (const Error& x) {
            throw bad(x.what());
        }
    }

    // Region i (answer order): its measurement, name, and profile if a line.
    const Measurement& measurement(size_t i) const {
        // Maps answer position to the tool's per-kind results. Ellipses and polygons share one
        // array there, so polygon k sits after all ellipses: with two ellipses, the first polygon
        // is areas[2]. name() and values() must use the same offset.
        const auto [kind, k] = order[i];
        switch (kind) {
            case kSpots: return m.spots[k];
            case kBoxes: return m.boxes[k];
            case kEllipses: return m.areas[k].m;  // the tool's areas: every ellipse, then every polygon
            case kPolygons: return m.areas[opt.ellipses.size() + k].m;
            default: return m.profiles[k].stats;
        }
    }
    const std::string& name(size_t i) const {
        const auto [kind, k] = order[i];
        switch (kind) {
            case kSpots: return m.spot_options[k].label;
            case kBoxes: return m.box_options[k].label;
            case kEllipses: return m.areas[k].label;
            case kPolygons: return m.areas[opt.ellipses.size() + k].label;
            default: return m.profile_labels[k];
        }
    }
    // Its own emissivity and reflected temperature, where given.
    RadiometryValues values(size_t i) const {
        const auto [kind, k] = order[i];
        switch (kind) {
            case kSpots: return m.spot_options[k].values;
            case kBoxes: return m.box_options[k].values;
            case kEllipses: return m.areas[k].values;
            case kPolygons: return m.areas[opt.ellipses.size() + k].values;
            // Lines carry no radiometric values of their own, so the empty set leaves the file's
            // calibration in force.
            default: return {};
        }
    }
    const Profile* profile(size_t i) const { return order[i].first == kProfiles ? &m.profiles[order[i].second] : nullptr; }

    // The marks on an RGB picture of the frame enlarged by scale, as the
    // tool draws them.
    void draw(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t scale) const {
        // scale is the number of picture pixels per frame pixel, as the regions are kept in frame
        // coordinates. The buffer is changed in place.
        tool::draw_measurements(rgb, width, height, scale, m, set, opt.markers, opt.labels);
    }
};

}  // namespace

// Shared state of all requests. None of its methods lock, so a caller must hold the viewer's mutex
// for as long as it uses an Open or a Stream reference obtained from here. The usual order is
// entry(), opened(), frame_index(), calibration(), then render() or read().
struct Viewer::Impl {
    Catalogue cat;

    struct Open {
        CatalogueEntry entry;
        std::string key;  // path, size and time when opened
        std::shared_ptr<Input> in;
        // Lives and dies with the open entry: a file that was evicted or changed on disk is
        // scanned again when next asked.
        std::optional<std::pair<uint16_t, uint16_t>> range;  // raw range over every frame, once asked for
    };
    // A linked list, so moving an entry to the front leaves references to it valid. A reference
    // ends when its entry is erased or evicted by a later opened().
    std::list<Open> open;  // most recently used first
    std::map<std::string, json> infos;          // by file key
    std::map<std::string, std::string> thumbs;  // by file key

    // The last stream, reused while only the frame changes.
    std::string stream_key;
    std::unique_ptr<Stream> stream;
    // Kept so that picture() can report the span, isotherms and other values in use even when the
    // stream was reused and no settings were parsed for that request.
    StreamSettings stream_settings;  // the stream's
    std::string span_kind;

    std::vector<std::pair<std::string, Palette>> palette_files;

    Impl(Catalogue c, std::vector<std::pair<std::string, Palette>> p) : cat(std::move(c)), palette_files(std::move(p)) {}

    Palette palette(const std::string& name) {
        if (name.compare(0, 5, "file:") == 0) {
            // The number is the position in palette_files, the same "file:N" id that palettes()
            // hands out. It is checked for range and fraction as a double, before the conversion
            // to an index.
            const double i = number(name.substr(5), "palette file");
            if (i < 0 || i >= double(palette_files.size()) || i != std::floor(i)) throw bad("no palette " + name);
            return palette_files[size_t(i)].second;
        }
        return palette_by_name(name);
    }

    CatalogueEntry entry(const Query& q) {
        auto t = get(q, "file");
        if (!t) throw bad("file is missing");
        const double id = number(*t, "file");
        CatalogueEntry e;
        // The range tests come first because converting a double outside the 32-bit range is
        // undefined. An id that is a number but matches nothing gives 404, while text that is not
        // a number gives 400.
        if (id < 1 || id > UINT32_MAX || id != std::floor(id) || !cat.find(uint32_t(id), &e))
            throw RequestError(404, "no file " + *t + " in this viewer");
        return e;
    }

    Open& opened(const CatalogueEntry& e) {
        // The key is computed on every call, so a file rewritten between two requests is noticed
        // without any watching.
        const std::string key = file_key(e.path);
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it->entry.id == e.id) {
                if (it->key == key) {
                    // Splicing relinks the node without copying the entry, which keeps the cached
                    // range and the open input.
                    open.splice(open.begin(), open, it);
                    return open.front();
                }
                // The iterator is dead after the erase, so the loop must stop here; control then
                // falls through to opening the file afresh.
                open.erase(it);  // changed on disk: read it again
                break;
            }
        std::shared_ptr<Input> in;
        try {
            in = std::make_shared<Input>(Input::open(e.path));
        } catch (const std::exception& x) {
            throw RequestError(422, x.what());
        }
        // Guarantees at least one frame in every open entry. frame_index() relies on it when it
        // subtracts one from the count.
        if (in->frame_count() == 0) throw RequestError(422, e.name + ": no frames");
        open.push_front(Open{e, key, in, std::nullopt});
        // The new entry is at the front, so the one dropped is the least recently used and the
        // reference returned below stays valid.
        if (open.size() > kOpenFiles) open.pop_back();
        // Reading a file afresh also ends the current stream, so nothing rendered from an earlier
        // opening is reused; the next render() builds a new one.
        stream.reset();
        stream_key.clear();
        return open.front();
    }

    std::pair<uint16_t, uint16_t> range(Open& o) {
        if (!o.range) {
            // Starts inverted, so the first frame replaces both ends. The first call reads every
            // frame of the file, which can take long for a sequence; later calls return the stored
            // pair.
            uint16_t lo = 65535, hi = 0;
            for (size_t i = 0; i < o.in->frame_count(); ++i) {
                uint16_t a, b;
                frame_range(read(o, i).pixels, &a, &b);
                lo = std::min(lo, a);
                hi = std::max(hi, b);
            }
            o.range = std::make_pair(lo, hi);
        }
        return *o.range;
    }

    RawFrame read(Open& o, size_t i) {
        try {
            // Read errors come from the file and not from the request, hence the 422.
            return o.in->frame(i);
        } catch (const std::exception& x) {
            throw RequestError(422, x.what());
        }
    }

    size_t frame_index(const Open& o, const Query& q) {
        // The count is at least 1, so the subtraction cannot wrap. A file of 10 frames accepts
        // 0..9, and a missing parameter means frame 0.
        return whole(q, "frame", 0, uint32_t(std::min<size_t>(o.in->frame_count() - 1, UINT32_MAX)), 0);
    }

    // The file's calibration with the query's radiometric parameters
    // (temperatures in the query's unit).
    std::optional<Calibration> calibration(const Open& o, const Query& q) {
        // Works on a copy, so a request's parameters never leak into the open file's own
        // calibration.
        std::optional<Calibration> cal = o.in->calibration();
        tool::RadiometryOptions r;
        const TemperatureUnit u = input_unit(q);
        // Sets a field only when its parameter is given and not empty; the rest stay unset, and
        // r.any() then tells whether there is anything to apply. Temperatures are converted to
        // Celsius first, the other values are passed as they are.
        auto take = [&](const char* k, double* field, bool temperature) {
            if (auto t = get(q, k); t && !t->empty()) *field = temperature ? to_celsius(number(*t, k), u) : number(*t, k);
        };
        take("emissivity", &r.emissivity, false);
        take("reflected", &r.reflected, true);
        take("distance", &r.distance, false);
        take("atm_temp", &r.atm_temp, true);
        take("humidity", &r.atm_humidity, false);
        take("window_temp", &r.window_temp, true);
        take("window_trans", &r.window_trans, false);
        // With no parameter given the file's calibration is returned as it is, which may be none.
        // That is no error: the callers then work in raw counts.
        if (!r.any()) return cal;
        if (!cal) throw bad(o.entry.name + ": radiometric parameters need a file with calibration");
        try {
            return tool::apply_radiometry(*cal, r);
        } catch (const tool::UsageError& x) {
            std::string m = x.what();
            // The tool's option names, in the viewer's words.
            for (auto [from, to] : {std::pair<const char*, const char*>{"--atm-humidity", "humidity"},
                                    {"--window-trans", "window transmission"}, {"--emissivity", "emissivity"},
                                    {"--distance", "distance"}})
                if (m.compare(0, std::strlen(from), from) == 0) m = to + m.substr(std::strlen(from));
            throw bad(m);
        }
    }

    // A temperature level in the query's unit (raw counts without a calibration).
    Level level(const std::string& text, const std::string& name, const std::optional<Calibration>& cal,
                TemperatureUnit u) {
        const double v = number(text, name);
        // Without a calibration the unit is ignored and the number is a raw count, so a negative
        // one makes no sense. The flag in the returned Level records which of the two it is.
        if (!cal) {
            if (v < 0) throw bad(name + " is a raw count here (the file has no calibration): 0 or more");
            return Level{v, false};
        }
        return Level{to_celsius(v, u), true};
    }

    // The stream's settings through the host's settings table, so that a
    // value is taken or refused as the tool and the other front ends do.
    // Temperatures come in the query's input unit and go to the table in
    // degrees Celsius (raw counts without a calibration).
    StreamSettings settings(Open& o, const Query& q, const std::optional<Calibration>& cal) {
        const TemperatureUnit u = input_unit(q);
        auto level_text = [&](const std::string& text, const std::string& name) {
            const Level l = level(text, name, cal, u);
            char buf[64];
            // 17 significant digits let a double survive the trip through text. The suffix marks a
            // temperature: low=20 and high=40 in Celsius give the span "20C:40C", while raw counts
            // 8000 and 12000 give "8000:12000".
            std::snprintf(buf, sizeof buf, "%.17g%s", l.value, l.celsius ? "C" : "");
            return std::string(buf);
        };
        StreamSettings st;
        try {
            // Settings given as they are in the table.
            for (const char* name : {"agc", "clip", "plateau", "scale", "nr", "alarm-style", "alarm-band", "alarm-exact",
                                     "raw-map", "target-humidity"})
                if (auto t = get(q, name); t && !t->empty()) apply_setting(st, name, *t);
            const std::string palette = get(q, "palette").value_or("iron");
            // Palettes from files are set directly, since their ids have a meaning in this viewer
            // only; named ones go through the table like the other settings.
            if (palette.compare(0, 5, "file:") == 0) st.render.palette = this->palette(palette);
            else apply_setting(st, "palette", palette);
            // The viewer's words differ from the table's: auto is "frame", sequence is "all", and
            // fixed becomes a low:high pair.
            const std::string span = get(q, "span").value_or("auto");
            if (span == "fixed") {
                auto lo = get(q, "low"), hi = get(q, "high");
                if (!lo || !hi) throw bad("a fixed span needs low and high");
                apply_setting(st, "span", level_text(*lo, "low") + ":" + level_text(*hi, "high"));
            } else if (span == "camera") {
                // Checked here so that the answer can name the file instead of failing later in
                // the stream.
                if (!cal || !cal->display_raw) throw bad(o.entry.name + ": the file saves no display range");
                apply_setting(st, "span", "camera");
            } else if (span == "sequence") {
                apply_setting(st, "span", "all");
            } else if (span == "auto") {
                apply_setting(st, "span", "frame");
            } else {
                throw bad("span must be auto, fixed, camera or sequence");
            }
            const std::vector<std::string> isos = all(q, "iso"), colours = all(q, "iso_color");
            if (isos.size() > 8) throw bad("at most 8 isotherms");
            for (const std::string& t : isos) {
                // kind:value[:value] in the input unit, into the host's alarm grammar.
                const size_t c = t.find(':');
                std::string text = t.substr(0, c);
                // Walks from colon to colon, converting each value. For "between:20:30" the colons
                // are at 7 and 10, so the values are "20" and "30" and the result is
                // "between:20C:30C". A kind without a colon skips the loop and passes as it is; a
                // trailing colon yields an empty value, which is refused as not a number.
                for (size_t start = c; start != std::string::npos;) {
                    const size_t next = t.find(':', start + 1);
                    text += ":" + level_text(t.substr(start + 1, next == std::string::npos ? next : next - start - 1),
                                             "isotherm " + t.substr(0, c));
                    start = next;
                }
                apply_setting(st, "alarm", text);
            }
            for (const std::string& c : colours) apply_setting(st, "alarm-palette", c);
            if (auto t = get(q, "air_temp"); t && !t->empty()) {
                char buf[64];
                // Written without the C suffix, as this setting takes plain degrees Celsius,
                // whatever unit the query used.
                std::snprintf(buf, sizeof buf, "%.17g", to_celsius(number(*t, "air_temp"), u));
                apply_setting(st, "air-temp", buf);
            }
            if (auto t = get(q, "dew_humidity"); t && !t->empty()) apply_setting(st, "humidity", *t);
            span_kind = span;
        } catch (const SettingError& x) {
            throw bad(x.what());
        } catch (const Error& x) {
            throw bad(x.what());
        }
        return st;
    }

    // The stream for the query's settings, with frame `index` rendered.
    Stream& render(Open& o, const Query& q, const std::optional<Calibration>& cal, size_t index, RawFrame* frame) {
        // Every parameter but the frame makes the stream.
        std::string key = std::to_string(o.entry.id) + "|" + o.key;
        // A new parameter joins the key by itself, which costs at most a needless rebuild. Exclude
        // one only if it cannot change the stream: a wrongly excluded parameter would leave the
        // old picture in place. The unit stays in because it is also the default for in_unit.
        for (const auto& [k, v] : q)
            if (k != "frame" && k != "file" && k != "token" && !is_region_key(k)) key += "&" + k + "=" + v;
        if (!stream || key != stream_key) {
            StreamSettings st = settings(o, q, cal);
            // The first factor is widened to 64 bits so the whole product is computed in 64 bits.
            if (uint64_t(o.in->width()) * o.in->height() * st.render.scale * st.render.scale > kMaxPicturePixels)
                throw bad("scale " + std::to_string(st.render.scale) + " makes a picture above 4096x4096");
            // The old stream and its key go together before the constructor can throw. The new key
            // is stored only after success, so a failed build is tried again by the next request
            // and never mistaken for a match.
            stream.reset();
            stream_key.clear();
            StreamSource src = StreamSource::of(o.in);
            src.name = o.entry.name;
            src.calibration = cal;  // with the query's radiometric parameters
            try {
                stream = std::make_unique<Stream>(std::move(src), st);
            } catch (const SettingError& x) {
                throw bad(x.what());
            } catch (const std::exception& x) {
                throw RequestError(422, x.what());
            }
            stream_key = key;
            stream_settings = st;
        }
        *frame = read(o, index);
        // The frame is pushed on every call, also when the stream is reused. The last argument is
        // the row stride, in pixels. The caller gets the raw frame back for its own measurements.
        stream->push(frame->pixels.data(), frame->width);
        return *stream;
    }

    // A temperature of a raw count in the unit, or the raw count without a calibration.
    static json shown(const std::optional<Calibration>& cal, double raw, TemperatureUnit u) {
        // The same JSON field thus holds either a temperature or a raw count; the answer's "unit"
        // or "calibrated" field tells the client which.
        if (!cal) return raw;
        return value(from_celsius(raw_to_celsius(*cal, raw), u));
    }

    json spot_json(const std::optional<Calibration>& cal, uint32_t x, uint32_t y, double raw, TemperatureUnit u) {
        return json{{"x", x}, {"y", y}, {"raw", raw}, {"value", shown(cal, raw, u)}};
    }
};

Viewer::Viewer(Catalogue c, std::vector<std::pair<std::string, Palette>> p)
    : impl_(std::make_unique<Impl>(std::move(c), std::move(p))) {}

json Viewer::settings() {
    json out = json::array();
    for (const SettingSpec& s : setting_specs()) {
        json j{{"name", s.name}, {"help", s.help}, {"error", s.error}, {"default", s.default_text}, {"choices", setting_choices(s)}};
        if (s.kind == SettingKind::number || s.kind == SettingKind::integer) {
            // An unbounded side is sent as null, since JSON cannot express infinity.
            j["min"] = std::isfinite(s.min) ? json(s.min) : json(nullptr);
            j["max"] = std::isfinite(s.max) ? json(s.max) : json(nullptr);
            j["max_excluded"] = s.max_excluded;
            j["integer"] = s.kind == SettingKind::integer;
        }
        out.push_back(j);
    }
    return out;
}

json Viewer::materials() {
    json out = json::array();
    const MaterialTable table = MaterialTable::builtin();
    for (const auto& [name, e] : table.entries()) out.push_back({{"name", name}, {"emissivity", e}});
    return out;
}

// Needs no lock: the palette list is filled by the constructor and only read afterwards. The ids
// are what the palette parameter accepts.
json Viewer::palettes() const {
    json out = json::array();
    for (const std::string& n : setting_choices(*find_setting("palette"))) out.push_back({{"id", n}, {"name", n}});
    for (size_t i = 0; i < impl_->palette_files.size(); ++i)
        out.push_back({{"id", "file:" + std::to_string(i)}, {"name", impl_->palette_files[i].first}});
    return out;
}
// Defined here because destroying Impl needs its complete type, which exists only in this source
// file.
Viewer::~Viewer() = default;

json Viewer::files() {
    std::lock_guard<std::mutex> g(lock_);
    json out = json::array();
    for (const CatalogueEntry& e : impl_->cat.list()) {
        const std::string key = file_key(e.path);
        auto it = impl_->infos.find(key);
        if (it == impl_->infos.end()) {
            json j{{"name", e.name}};
            try {
                // Opens the file on its own and not through opened(), so listing a large folder
                // neither evicts the files in use nor drops the stream.
                Input in = Input::open(e.path);
                j["format"] = in.format();
                j["width"] = in.width();
                j["height"] = in.height();
                j["frames"] = in.frame_count();
                if (in.frame_count() == 0) throw Error(e.name + ": no frames");
                const RawFrame f = in.frame(0);
                const std::optional<Calibration>& cal = in.calibration();
                const Measurement m = measure_frame(f, cal ? &*cal : nullptr);
                j["calibrated"] = cal.has_value();
                // Always in Celsius for calibrated files, as this answer is cached and takes no
                // unit.
                j["min"] = cal ? value(m.min_celsius) : json(m.min);
                j["max"] = cal ? value(m.max_celsius) : json(m.max);
                if (auto t = in.frame_time(0)) j["time"] = t->text;
                if (cal && !cal->camera_model.empty()) j["camera"] = cal->camera_model;
                if (!in.damage().empty()) j["damage"] = in.damage();
            } catch (const std::exception& x) {
                // One unreadable file does not fail the listing. Fields set before the error stay
                // in the entry, and the failure is cached too, so the file is tried again only
                // once its key changes.
                j["broken"] = true;
                j["error"] = x.what();
            }
            it = impl_->infos.emplace(key, j).first;
        }
        json j = it->second;
        // The id is added to a copy, not to the cache: cached entries are tied to the file's
        // content, ids to the catalogue.
        j["id"] = e.id;
        out.push_back(j);
    }
    return out;
}

std::string Viewer::thumbnail(uint32_t id) {
    std::lock_guard<std::mutex> g(lock_);
    CatalogueEntry e;
    if (!impl_->cat.find(id, &e)) throw RequestError(404, "no file " + std::to_string(id) + " in this viewer");
    const std::string key = file_key(e.path);
    // A cached thumbnail is returned before the file is opened, so it disturbs neither the open
    // list nor the stream.
    if (auto it = impl_->thumbs.find(key); it != impl_->thumbs.end()) return it->second;
    Impl::Open& o = impl_->opened(e);
    RawFrame f;
    // The empty query means default settings and frame 0. This replaces the shared stream, so the
    // next picture request with other settings builds its own again.
    Stream& r = impl_->render(o, Query(), o.in->calibration(), 0, &f);
    // Rounds w/160 up: 640 gives a step of 4 and a width of 160, 200 gives a step of 2 and a width
    // of 100, and anything up to 160 is kept at full size.
    const uint32_t w = r.dst_width(), h = r.dst_height(), k = std::max<uint32_t>(1, (w + 159) / 160);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    r.write_rgb(rgb.data(), size_t(w) * 3, PixelFormat::rgb);
    // Every k-th pixel, at most 160 wide.
    const uint32_t tw = w / k, th = h / k;
    std::vector<uint8_t> small(size_t(tw) * th * 3);
    for (uint32_t y = 0; y < th; ++y)
        for (uint32_t x = 0; x < tw; ++x)
            std::memcpy(&small[(size_t(y) * tw + x) * 3], &rgb[(size_t(y) * k * w + size_t(x) * k) * 3], 3);
    std::string png = png_bytes(small, tw, th);
    impl_->thumbs[key] = png;
    return png;
}

Picture Viewer::picture(const Query& q) {
    std::lock_guard<std::mutex> g(lock_);
    Impl& m = *impl_;
    Impl::Open& o = m.opened(m.entry(q));
    const size_t index = m.frame_index(o, q);
    const TemperatureUnit u = unit_of(q);
    const std::optional<Calibration> cal = m.calibration(o, q);
    RawFrame f;
    Stream& st = m.render(o, q, cal, index, &f);
    // These references point into the shared stream, so nothing below may call render() or
    // opened() again while they are in use.
    const Renderer& r = st.renderer();
    const FrameResult& res = st.result();
    const std::vector<uint8_t>& lut = st.gray_lut();
    Picture p;
    p.width = st.dst_width();
    p.height = st.dst_height();
    const size_t n = size_t(p.width) * p.height;
    // One buffer holds the picture and then the bar, 4 bytes per pixel. A 320x240 picture with a
    // 200-row bar takes 307200 + 16000 = 323200 bytes, with the bar starting at byte 307200.
    p.rgba.resize(n * 4 + size_t(res.bar_rows) * 20 * 4);
    Regions regions(q);
    if (regions.drawn()) {
        // The regions and markers drawn by the tool's code on the RGB picture.
        regions.measure(f, o.entry.name, cal);
        std::vector<uint8_t> rgb(n * 3);
        st.write_rgb(rgb.data(), size_t(p.width) * 3, PixelFormat::rgb);
        // The picture is the frame enlarged by a whole factor, so the ratio of the widths gives
        // the scale: 1280 over 640 is 2.
        regions.draw(rgb, p.width, p.height, p.width / r.width());
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(&p.rgba[4 * i], &rgb[3 * i], 3);
            p.rgba[4 * i + 3] = char(255);
        }
    } else {
        // With nothing to draw, the stream writes straight into the answer and the RGB copy is
        // saved.
        st.write_rgb(reinterpret_cast<uint8_t*>(&p.rgba[0]), size_t(p.width) * 4, PixelFormat::rgbx);
    }
    // The colour bar follows the picture: 20 pixels wide, top row the hot end.
    for (size_t i = 0; i < size_t(res.bar_rows) * 20; ++i) {
        char* d = &p.rgba[4 * (n + i)];
        d[0] = char(res.bar[3 * i]);
        d[1] = char(res.bar[3 * i + 1]);
        d[2] = char(res.bar[3 * i + 2]);
        d[3] = char(255);
    }
    json& j = p.info;
    j["width"] = p.width;
    j["height"] = p.height;
    j["frame_width"] = r.width();
    j["frame_height"] = f.height;
    j["frame"] = index;
    j["frames"] = o.in->frame_count();
    j["calibrated"] = cal.has_value();
    j["unit"] = cal ? unit_symbol(u) : "raw";
    j["bar_rows"] = res.bar_rows;
    j["bar_width"] = 20;
    // Bar ticks at five gray levels, hot end first, in the unit.
    json ticks = json::array();
    for (int gray : {255, 191, 128, 64, 0}) ticks.push_back(Impl::shown(cal, r.label_raw(lut, gray), u));
    j["ticks"] = ticks;
    const BarLabels labels = r.bar_labels(lut, u);  // as drawn beside the PNG's bar, in the unit
    j["labels"] = {labels.top, labels.middle, labels.bottom};
    const Measurement whole = measure_frame(f, cal ? &*cal : nullptr);
    j["hot"] = m.spot_json(cal, whole.max_x, whole.max_y, whole.max, u);
    j["cold"] = m.spot_json(cal, whole.min_x, whole.min_y, whole.min, u);
    // A missing mean becomes NaN, stays NaN through the conversion, and is turned into null by
    // value().
    j["mean"] = cal ? value(from_celsius(whole.mean_celsius.value_or(NAN), u)) : json(whole.mean);
    // The first request for a file reads all its frames here, though just one is shown.
    const auto [lo, hi] = m.range(o);
    j["file_range"] = {Impl::shown(cal, lo, u), Impl::shown(cal, hi, u)};
    j["camera_span"] = cal && cal->display_raw ? json{Impl::shown(cal, cal->display_raw->first, u),
                                                      Impl::shown(cal, cal->display_raw->second, u)}
                                               : json(nullptr);
    if (auto t = o.in->frame_time(index)) j["time"] = t->text;
    // Pixels in each isotherm's range and their share of the frame.
    json isos = json::array();
    if (r.alarm_count()) {
        std::vector<uint64_t> counts, hist;
        // Counts raw pixels of the frame, not of the enlarged picture, so the result does not
        // depend on the scale. In a 320x240 frame, 7680 pixels in range give a share of 0.1.
        count_in_intervals(f.pixels.data(), f.width, f.height, f.width, r.alarm_intervals(), &hist, &counts);
        for (uint64_t c : counts) isos.push_back({{"pixels", c}, {"share", double(c) / double(f.pixels.size())}});
    }
    j["isotherms"] = isos;
    // The values the picture was made with, in the answer's unit: the span,
    // each isotherm's thresholds and the radiometric parameters.
    auto level_json = [&](const Level& l) {
        if (!cal) return json(l.value);
        return l.celsius ? value(from_celsius(l.value, u)) : Impl::shown(cal, l.value, u);
    };
    const RenderSettings& s = m.stream_settings.render;
    j["span"] = {{"kind", m.span_kind},
                 {"low", s.span_low ? level_json(*s.span_low) : json(nullptr)},
                 {"high", s.span_high ? level_json(*s.span_high) : json(nullptr)}};
    json levels = json::array();
    // One entry per isotherm, in the order of the settings. A dew isotherm gets an empty entry so
    // that the positions still line up.
    for (const AlarmSpec& a : s.alarms)
        levels.push_back(a.kind == AlarmSpec::dew ? json::array()
                         : a.kind == AlarmSpec::between ? json{level_json(a.a), level_json(a.b)}
                                                        : json{level_json(a.a)});
    j["iso_levels"] = levels;
    if (cal)
        j["radiometry"] = {{"emissivity", cal->emissivity},
                           {"reflected", value(from_celsius(cal->reflected_temp, u))},
                           {"distance", cal->object_distance},
                           {"humidity", cal->relative_humidity},
                           {"atm_temp", value(from_celsius(cal->atmospheric_temp, u))},
                           {"window_temp", value(from_celsius(cal->window_temp, u))},
                           {"window_trans", cal->window_transmission}};
    j["warnings"] = r.warnings();
    if (!r.dew_note().empty()) j["dew_note"] = r.dew_note();
    return p;
}

std::string Viewer::picture_png(const Query& q) {
    std::lock_guard<std::mutex> g(lock_);
    Impl& m = *impl_;
    Impl::Open& o = m.opened(m.entry(q));
    const size_t index = m.frame_index(o, q);
    const std::optional<Calibration> cal = m.calibration(o, q);
    RawFrame f;
    Stream& st = m.render(o, q, cal, index, &f);
    uint32_t w = st.dst_width();
    const uint32_t h = st.dst_height();
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    st.write_rgb(rgb.data(), size_t(w) * 3, PixelFormat::rgb);
    Regions regions(q);
    if (regions.drawn()) {
        regions.measure(f, o.entry.name, cal);
        // Must come before the bar is added, since the scale is taken from the picture's own
        // width.
        regions.draw(rgb, w, h, w / st.renderer().width());
    }
    // Any value but 0 keeps the bar, and so does leaving the parameter out.
    if (get(q, "bar").value_or("1") != "0") {
        // w goes in by address and from here on stands for the width of the composed picture,
        // which the note and the PNG both need; the picture's own width is therefore taken from
        // the stream again.
        rgb = compose_with_bar(rgb, st.dst_width(), h, st.result().bar, st.result().bar_rows, st.bar_labels(unit_of(q)), &w);
        // How many pixels have no temperature, where some have none, as the tool notes it.
        const std::string note = plain_legend_note(f.pixels.data(), f.width, f.height, f.width, cal);
        if (!note.empty()) draw_note(rgb.data(), size_t(w) * 3, PixelFormat::rgb, w, h, note);
    }
    return png_bytes(rgb, w, h);
}

std::string Viewer::pixels(const Query& q) {
    std::lock_guard<std::mutex> g(lock_);
    Impl& m = *impl_;
    Impl::Open& o = m.opened(m.entry(q));
    const size_t index = m.frame_index(o, q);
    const std::optional<Calibration> cal = m.calibration(o, q);
    const RawFrame f = m.read(o, index);
    // Without a calibration every temperature is NaN rather than left out, so the layout is the
    // same for both kinds of file.
    std::vector<float> t = cal ? frame_temperatures(f, *cal, unit_of(q)) : std::vector<float>(f.pixels.size(), NAN);
    // All 32-bit floats come first, then all 16-bit raw counts, both in row order and in the
    // host's byte order. For 320x240 that is 307200 + 153600 = 460800 bytes, and the raw counts
    // start at four times the pixel count.
    std::string out(t.size() * 4 + f.pixels.size() * 2, '\0');
    std::memcpy(&out[0], t.data(), t.size() * 4);
    std::memcpy(&out[t.size() * 4], f.pixels.data(), f.pixels.size() * 2);
    return out;
}

TemperatureTable Viewer::temperatures(const Query& q) {
    std::lock_guard<std::mutex> g(lock_);
    Impl& m = *impl_;
    Impl::Open& o = m.opened(m.entry(q));
    const size_t index = m.frame_index(o, q);
    const std::optional<Calibration> cal = m.calibration(o, q);
    // Checked before the frame is read. It is a 422 because the request is well formed but the
    // file has no temperatures to give.
    if (!cal) throw RequestError(422, o.entry.name + ": temperatures need a file with calibration");
    const RawFrame f = m.read(o, index);
    TemperatureTable t;
    t.unit = unit_of(q);
    t.values = frame_temperatures(f, *cal, t.unit);
    t.width = f.width;
    t.height = f.height;
    const size_t count = o.in->frame_count();
    // The frame's time is passed on only for sequences; a single image gets none here.
    t.meta = temperature_metadata(o.entry.name, index, count, *cal, count > 1 ? o.in->frame_time(index) : std::nullopt,
                                  o.in->gps());
    return t;
}

namespace {

Statistic statistic_of(const json& body, const char* k, Statistic dflt) {
    // Only a missing key takes the default. A null or any other non-string becomes empty text and
    // is refused.
    if (!body.contains(k)) return dflt;
    const std::string s = body[k].is_string() ? body[k].get<std::string>() : "";
    if (s == "min") return Statistic::min;
    if (s == "max") return Statistic::max;
    if (s == "mean") return Statistic::mean;
    throw bad(std::string(k) + " must be min, max or mean");
}

}  // namespace

json Viewer::measure(const Query& q, const std::string& body_text) {
    json body;
    try {
        body = json::parse(body_text);
    } catch (const json::exception&) {
        throw bad("the body is not JSON");
    }
    if (!body.is_object() || !body.contains("regions") || !body["regions"].is_array())
        throw bad("the body needs a regions array");
    // The query's regions come first and the body's follow, and the reference index counts over
    // both: with one spot in the query, the body's first region is number 1.
    Regions regions(q);
    if (body["regions"].size() > kMaxRegions) throw bad("at most 64 regions");
    for (const json& r : body["regions"]) regions.add(r);
    // Taken only now, because parsing the body and collecting the regions touch no shared state
    // and need not hold up other requests.
    std::lock_guard<std::mutex> g(lock_);
    Impl& m = *impl_;
    Impl::Open& o = m.opened(m.entry(q));
    const size_t index = m.frame_index(o, q);
    const TemperatureUnit u = unit_of(q);
    const std::optional<Calibration> cal = m.calibration(o, q);
    // Reads the frame without rendering, so measuring never rebuilds the stream for its own
    // settings.
    const RawFrame f = m.read(o, index);
    regions.measure(f, o.entry.name, cal);
    const size_t count = regions.order.size();
    // The reference of the differences: a region (by index) or the atmosphere.
    const Statistic which = statistic_of(body, "stat", Statistic::max), ref_which = statistic_of(body, "reference_stat", Statistic::mean);
    std::optional<size_t> ref;
    bool atmosphere = false;
    if (body.contains("reference") && !body["reference"].is_null()) {
        const json& rj = body["reference"];
        if (rj.is_string() && rj.get<std::string>() == "atmosphere") {
            if (!cal) throw bad("the atmosphere reference needs a file with calibration");
            // Lets the loop below dereference the calibration, as this flag is set only when there
            // is one.
            atmosphere = true;
        } else if (rj.is_number_unsigned() && rj.get<size_t>() < count) {
            ref = rj.get<size_t>();
        } else {
            throw bad("reference must be a region's index or \"atmosphere\"");
        }
    }
    auto temp = [&](const std::optional<double>& celsius, double raw) -> json {
        if (!cal) return raw;
        return value(celsius ? std::optional<double>(from_celsius(*celsius, u)) : std::nullopt);
    };
    // Differences change scale but not zero point: a spread of 2 C is 3.6 F, whereas temp() would
    // make it 35.6. Use this one for deviations and deltas, temp() for temperatures.
    auto diff = [&](const std::optional<double>& celsius, double raw) -> json {
        if (!cal) return raw;
        return value(celsius ? std::optional<double>(difference_in(*celsius, u)) : std::nullopt);
    };
    json out = json::array();
    for (size_t i = 0; i < count; ++i) {
        const Measurement& x = regions.measurement(i);
        json j{{"label", regions.name(i)},
               {"count", x.count},
               {"region", {x.region.x, x.region.y, x.region.width, x.region.height}},
               {"min", {{"x", x.min_x}, {"y", x.min_y}, {"raw", x.min}, {"value", temp(x.min_celsius, x.min)}}},
               {"max", {{"x", x.max_x}, {"y", x.max_y}, {"raw", x.max}, {"value", temp(x.max_celsius, x.max)}}},
               {"mean", {{"raw", x.mean}, {"value", temp(x.mean_celsius, x.mean)}}},
               {"std", {{"raw", x.stddev}, {"value", diff(x.stddev_celsius, x.stddev)}}}};
        if (ref || atmosphere) {
            // Against the atmosphere: its raw count with the region's own parameters, as the tool takes it.
            const Value d = atmosphere ? delta_t(x, which, cal->atmospheric_temp, with_values(*cal, regions.values(i)))
                                       : delta_t(x, which, regions.measurement(*ref), ref_which);
            j["delta"] = {{"raw", d.raw}, {"value", diff(d.celsius, d.raw)}};
        }
        if (const Profile* line = regions.profile(i)) {
            json s = json::array();
            // Each sample is a compact array of x, y, raw count and temperature, so a client reads
            // it by position; keep the order.
            for (const ProfileSample& p : line->samples) s.push_back({p.x, p.y, p.raw, temp(p.celsius, p.raw)});
            j["profile"] = s;
        }
        out.push_back(j);
    }
    // The tool's JSON of the same regions (render --json's frame document).
    return json{{"unit", cal ? unit_symbol(u) : "raw"}, {"frame", index}, {"regions", out},
                {"measurements", tool::measurements_json(regions.m, regions.src, u)}};
}

}  // namespace view
