/*
 * Turns the region, profile and difference arguments into pixel regions, measures them on a raw
 * frame, and writes the results as text, as JSON or as marks drawn on an image. parse_regions
 * comes first and settles each region's name; measure_all then takes that RegionSet with one frame
 * and gathers values, labels and options in a FrameMeasurements for the writers. The differences
 * in it keep pointers into the set's deltas, so the set must outlive the measurements and its
 * deltas must not be changed meanwhile. Raw counts are carried throughout, with temperatures as
 * optional values beside them, and the writers fall back to raw counts where there is no
 * temperature.
 */
#include "measure.h"

#include "tessivar_host/annotate.h"
#include "tessivar_host/region_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "json_text.h"
#include "options.h"

namespace tool {

using namespace tessivar_host;

namespace {

// Splits text at its commas and reads each part as a decimal number from 0 to 65535. A count of 0
// accepts however many parts there are; what names the expected form in the error. "10,20" gives
// {10, 20}, while "10,,20" is refused for its empty part.
std::vector<uint32_t> parse_numbers(const std::string& text, size_t count, const char* what) {
    std::vector<uint32_t> v;
    size_t start = 0;
    // The test is <= so that a trailing comma is noticed: for "10," start becomes 3, equal to the
    // size, and the empty part found there is refused. Empty text fails in the same way.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        unsigned long n = std::strtoul(part.c_str(), &end, 10);
        // strtoul would accept "-1" and wrap it to a huge number, so a leading sign is refused by
        // hand. *end catches text after the digits, as in "12px". A number too large for unsigned
        // long comes back as its maximum and fails the 65535 limit like the rest.
        if (part.empty() || *end != 0 || part[0] == '-' || part[0] == '+' || n > 65535)
            throw UsageError("'" + text + "' is not " + what);
        v.push_back(uint32_t(n));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (count && v.size() != count) throw UsageError("'" + text + "' is not " + what);
    return v;
}

// Gives one of three texts: the temperature in the unit, "no temperature" where the value is
// calibrated but not finite, or the raw value without decimals, so that a raw mean of 1234.6 reads
// "raw 1235".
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
        // A difference must be scaled without the 32 degree offset: a spread of 10 C is 18 F,
        // whereas from_celsius would make it 50 F.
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

// The coordinates before the first ':', the region's options after it.
std::string region_options(const std::string& text, const MaterialTable& materials, bool spot, RegionOptions* o) {
    *o = RegionOptions();
    // Only the first colon splits, so later ones stay in the option text. Without a colon, *o
    // keeps the defaults set above and the whole text is coordinates.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return text;
    try {
        *o = parse_region_options(text.substr(colon + 1), materials, spot);
    } catch (const Error& e) {
        throw UsageError(e.what());
    }
    return text.substr(0, colon);
}

}  // namespace

// A spot is stored as a region of 1x1 pixel, so "12,34" becomes {12, 34, 1, 1}. An averaging size
// stays in *o, and measure_all works out the square from it. Whether the pixel lies in the frame
// is checked by parse_regions.
Region parse_spot(const std::string& text, const MaterialTable& materials, RegionOptions* o) {
    auto v = parse_numbers(region_options(text, materials, true, o), 2, "a spot X,Y");
    return Region{v[0], v[1], 1, 1};
}

Region parse_box(const std::string& text, const MaterialTable& materials, RegionOptions* o) {
    const std::string at = region_options(text, materials, false, o);
    auto v = parse_numbers(at, 4, "a box X,Y,W,H");
    // The frame check in parse_regions lets a zero width or height through, because 0 is not
    // greater than the space left, so an empty box has to be refused here.
    if (v[2] == 0 || v[3] == 0) throw UsageError("box '" + at + "' has no area");
    return Region{v[0], v[1], v[2], v[3]};
}

// Lists the pixels of an ellipse or polygon once, so that measure_all can reuse the list. Of the
// frame only width and height are read, and parse_regions passes one without pixel data. A kind
// other than "ellipse" is treated as a polygon.
Area parse_area(const std::string& kind, const std::string& text, const MaterialTable& materials,
                const RawFrame& frame) {
    Area a;
    a.kind = kind;
    RegionOptions o;
    const std::string at = region_options(text, materials, false, &o);
    a.values = o.values;
    a.label = o.label;
    // Must be noted now: parse_regions later replaces an empty label with a generated name, after
    // which the two cases look the same.
    a.label_given = !o.label.empty();
    // The coordinates as typed, without the options. The text output prints them, and the JSON
    // gives them as an ellipse's box.
    a.text = at;
    try {
        if (kind == "ellipse") {
            auto v = parse_numbers(at, 4, "an ellipse X,Y,W,H (its bounding box)");
            a.box = Region{v[0], v[1], v[2], v[3]};
            a.pixels = ellipse_pixels(a.box, frame.width, frame.height);
        } else {
            auto v = parse_numbers(at, 0, "a polygon X1,Y1,X2,Y2,X3,Y3,...");
            // Three corners are six numbers, and an odd count leaves an X without its Y:
            // "0,0,10,0,10" fails on both grounds.
            if (v.size() < 6 || v.size() % 2) throw UsageError("polygon '" + at + "' needs 3 or more X,Y corners");
            for (size_t i = 0; i < v.size(); i += 2) a.corners.push_back(Point{double(v[i]), double(v[i + 1])});
            a.pixels = polygon_pixels(a.corners, frame.width, frame.height);
        }
    } catch (const Error& e) {
        throw UsageError(kind + " '" + at + "': " + e.what());
    }
    return a;
}

ProfileLine parse_profile(const std::string& text) {
    ProfileLine p;
    RegionOptions o;
    // A profile shares the option syntax of regions, so the built-in table is there just to let
    // the options be read. Emissivity and reflected temperature are refused right after, which is
    // why measure_all can use the file's calibration unchanged for profiles.
    const std::string at = region_options(text, MaterialTable::builtin(), false, &o);
    if (o.values.emissivity || o.values.reflected_temp)
        throw UsageError("profile '" + text + "': a profile takes only label=NAME");
    auto v = parse_numbers(at, 4, "a line profile X0,Y0,X1,Y1");
    p.ends = {v[0], v[1], v[2], v[3]};
    p.label = o.label;
    p.label_given = !o.label.empty();
    return p;
}

namespace {

// The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
// char above 127 can become.
std::string lower(std::string t) {
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Expects lower case. On an unknown word it returns false and leaves *s as it was.
bool parse_statistic(const std::string& t, Statistic* s) {
    if (t == "min") *s = Statistic::min;
    else if (t == "max") *s = Statistic::max;
    else if (t == "mean") *s = Statistic::mean;
    else return false;
    return true;
}

// "NAME" or "NAME.STAT".
void name_and_statistic(const std::string& whole, const std::string& t, std::string* name, Statistic* s,
                        bool* defaulted) {
    // Splits at the last dot, so "Bx1.max" gives the name "Bx1" and the maximum. Without a dot,
    // substr up to npos takes the whole text, *defaulted is set, and measure_all picks the
    // statistic by the kind of region.
    const size_t dot = t.rfind('.');
    *name = t.substr(0, dot);
    *defaulted = dot == std::string::npos;
    if (!*defaulted && !parse_statistic(lower(t.substr(dot + 1)), s))
        throw UsageError("--delta '" + whole + "': '" + t.substr(dot + 1) + "' is not min, max or mean");
    if (!valid_label(*name)) throw UsageError("--delta '" + whole + "': '" + *name + "' is not a region name");
}

const char* statistic_name(Statistic s) { return s == Statistic::min ? "min" : s == Statistic::max ? "max" : "mean"; }


}  // namespace

// Reads "A,B", which must hold exactly one comma. Names are checked for their form here, but
// whether such a region exists is checked by parse_regions, which knows the names.
DeltaSpec parse_delta(const std::string& text) {
    DeltaSpec d;
    d.text = text;
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        throw UsageError("--delta '" + text + "' is not A,B (a region minus a region, atm or a temperature such as 25C)");
    name_and_statistic(text, text.substr(0, comma), &d.of, &d.statistic, &d.default_statistic);
    const std::string b = text.substr(comma + 1);
    // The order of these tests decides what B means. "atm" in any case is the atmosphere, and text
    // that starts with a digit or a sign is a temperature, so neither can refer to a region by
    // such a name. A side takes no such reading and is a region name throughout.
    if (lower(b) == "atm") {
        d.ref = DeltaSpec::Ref::atmosphere;
    } else if (!b.empty() && (std::isdigit(static_cast<unsigned char>(b[0])) || b[0] == '-' || b[0] == '+')) {
        const std::optional<double> c = parse_temperature(b);
        if (!c)
            throw UsageError("--delta '" + text + "': '" + b +
                             "' is not a temperature with its unit above absolute zero (25C, 298.15K, 77F)");
        d.ref = DeltaSpec::Ref::temperature;
        d.ref_celsius = *c;
    } else {
        // d.ref is not assigned in this branch and keeps the value DeltaSpec starts with;
        // d.reference holds the name still to be looked up.
        name_and_statistic(text, b, &d.reference, &d.ref_statistic, &d.default_ref_statistic);
    }
    return d;
}

// The steps depend on their order: regions are parsed and checked against the frame, the labels
// that were given are noted, missing names are filled in, and only then can the differences look
// their regions up by name.
RegionSet parse_regions(const RenderOptions& opt, const MaterialTable& materials, uint32_t width, uint32_t height) {
    RegionSet r;
    // Sized in advance because the parse functions write through the address of an element, so the
    // element must exist before its region is pushed.
    r.spot_options.resize(opt.spots.size());
    r.box_options.resize(opt.boxes.size());
    for (size_t k = 0; k < opt.spots.size(); ++k) r.spots.push_back(parse_spot(opt.spots[k], materials, &r.spot_options[k]));
    for (size_t k = 0; k < opt.boxes.size(); ++k) r.boxes.push_back(parse_box(opt.boxes[k], materials, &r.box_options[k]));
    // Compares the size with the space left instead of adding position and size. The first two
    // tests make sure the subtraction cannot wrap. In a 640x480 frame the box 600,0,50,10 fails
    // because 50 is more than the 40 columns left, while a spot at x 639 passes with 1 against 1.
    for (const std::vector<Region>* list : {&r.spots, &r.boxes})
        for (const Region& g : *list)
            if (g.x >= width || g.y >= height || g.width > width - g.x || g.height > height - g.y)
                throw UsageError((list == &r.spots ? "spot " : "box ") + std::to_string(g.x) + "," + std::to_string(g.y) +
                                 (list == &r.spots ? "" : "," + std::to_string(g.width) + "," + std::to_string(g.height)) +
                                 " lies outside the " + std::to_string(width) + "x" + std::to_string(height) + " frame");
    for (const std::string& t : opt.profiles) r.profiles.push_back(parse_profile(t));
    {
        // Ellipse and polygon pixels, from the first frame's size (a file's frames share it).
        const RawFrame shape{width, height, {}};
        // Ellipses go in before polygons whatever their order on the command line; naming,
        // measuring and output all follow the order of r.areas.
        for (const std::string& t : opt.ellipses) r.areas.push_back(parse_area("ellipse", t, materials, shape));
        for (const std::string& t : opt.polygons) r.areas.push_back(parse_area("polygon", t, materials, shape));
    }
    // These flags must be taken before the names are filled in below, since they rest on a label
    // still being empty. The text output and the marks use them to tell a given name from a
    // generated one.
    r.spot_label_given.resize(r.spots.size());
    r.box_label_given.resize(r.boxes.size());
    for (size_t i = 0; i < r.spots.size(); ++i) r.spot_label_given[i] = !r.spot_options[i].label.empty();
    for (size_t i = 0; i < r.boxes.size(); ++i) r.box_label_given[i] = !r.box_options[i].label.empty();
    // Names, by the host's rule: as given, or the kind's prefix and the
    // region's number; every name in region order: spots, boxes, ellipses
    // and polygons, profiles.
    std::vector<std::string*> ordered;
    std::vector<RegionLabel> given;
    // Keeps the label's address beside a copy of its text, so that index i in ordered and in given
    // is the same region. The addresses stay valid because none of the vectors that hold labels
    // grows after this point.
    auto add = [&](std::string* label, MarkKind kind) {
        ordered.push_back(label);
        given.push_back(RegionLabel{kind, *label});
    };
    for (RegionOptions& o : r.spot_options) add(&o.label, MarkKind::spot);
    for (RegionOptions& o : r.box_options) add(&o.label, MarkKind::box);
    for (Area& a : r.areas) add(&a.label, a.kind == "ellipse" ? MarkKind::ellipse : MarkKind::polygon);
    for (ProfileLine& p : r.profiles) add(&p.label, MarkKind::line);
    std::vector<std::string> names;
    try {
        names = region_names(given);
    } catch (const Error& e) {
        throw UsageError(e.what());
    }
    // Writes each name back through its pointer, so from here on no region has to be treated as
    // unnamed.
    for (size_t i = 0; i < names.size(); ++i) *ordered[i] = names[i];
    // Names are found whatever their case; *n becomes the region's own spelling.
    auto known = [&](std::string* n) {
        const std::string* m = find_region_name(names, *n);
        if (m) *n = *m;
        return m != nullptr;
    };
    for (const std::string& t : opt.deltas) {
        DeltaSpec d = parse_delta(t);
        // The reference is empty when B is the atmosphere or a temperature, and there is then no
        // region to look up. known also rewrites the name in d to the region's own spelling, which
        // measure_all relies on.
        for (std::string* n : {&d.of, &d.reference})
            if (!n->empty() && !known(n)) throw UsageError("--delta '" + t + "': no region is named '" + *n + "'");
        r.deltas.push_back(d);
    }
    // One reference becomes a difference for each named region. With regions Bx1 and Sp1, a
    // reference of Sp1 adds the difference "Bx1,Sp1" after those asked for directly.
    if (!opt.reference.empty()) {
        // parse_delta needs an A side, so "x" fills it and is replaced by the region's name for
        // each difference below. Having no dot, it also leaves default_statistic set, so each
        // region is compared by the statistic usual for its kind.
        DeltaSpec ref = parse_delta("x," + opt.reference);
        if (ref.ref == DeltaSpec::Ref::region && !known(&ref.reference))
            throw UsageError("--reference '" + opt.reference + "': no region is named '" + ref.reference + "'");
        for (const std::string* name : ordered) {
            const std::string& n = *name;
            // A region is not subtracted from itself. Plain equality is enough, since known has
            // already put ref.reference in the region's own spelling.
            if (ref.ref == DeltaSpec::Ref::region && n == ref.reference) continue;
            DeltaSpec d = ref;
            d.of = n;
            d.text = n + "," + opt.reference;
            r.deltas.push_back(d);
        }
    }
    return r;
}

namespace {

bool has_values(const RadiometryValues& v) { return v.emissivity || v.reflected_temp; }

// Applies a region's own emissivity and reflected temperature to a copy of the file's calibration,
// so one region's values do not reach the next. Without calibration the region is measured in raw
// counts, and own values are an error because there is nothing to apply them to.
Measurement measure_with(const RawFrame& f, const Region& r, const RadiometryValues& v, const Source& src) {
    if (!src.calibration) {
        if (has_values(v)) throw UsageError(src.name + ": a region's emissivity needs a file with calibration");
        return measure(f, r, nullptr);
    }
    const Calibration cal = with_values(*src.calibration, v);
    return measure(f, r, &cal);
}

}  // namespace

// Measures one frame, which should have the size given to parse_regions, because the bounds check
// and the pixel lists were made for that size. The set is not const: the loop over the areas
// stores each measurement in it.
FrameMeasurements measure_all(const RawFrame& f, RegionSet& regions, const Source& src) {
    const Calibration* cal = src.calibration ? &*src.calibration : nullptr;
    FrameMeasurements m;
    for (size_t i = 0; i < regions.spots.size(); ++i) {
        const Region& p = regions.spots[i];
        const RegionOptions& o = regions.spot_options[i];
        // An average of 0 or 1 measures the single pixel; above that, the square that spot_area
        // gives for this frame size is measured.
        const Region area = o.average > 1 ? spot_area(p.x, p.y, o.average, f.width, f.height) : p;
        m.spots.push_back(measure_with(f, area, o.values, src));
    }
    for (size_t i = 0; i < regions.boxes.size(); ++i)
        m.boxes.push_back(measure_with(f, regions.boxes[i], regions.box_options[i].values, src));
    m.spot_options = regions.spot_options;
    m.box_options = regions.box_options;
    // Kept apart from the measurements because the region measured for an averaged spot is its
    // square, while the output and the marks also need the pixel that was named.
    m.spot_pixels = regions.spots;
    m.spot_label_given = regions.spot_label_given;
    m.box_label_given = regions.box_label_given;
    // The whole frame is measured with the file's own calibration; values given for a region do
    // not affect the hot and cold spots.
    m.frame = measure_frame(f, cal);
    for (Area& a : regions.areas) {
        // Areas are measured from pixel lists and do not pass through measure_with, so the same
        // refusal is needed here.
        if (!src.calibration && has_values(a.values))
            throw UsageError(src.name + ": a region's emissivity needs a file with calibration");
        const std::optional<Calibration> c =
            src.calibration ? std::optional<Calibration>(with_values(*src.calibration, a.values)) : std::nullopt;
        // a.m has to be filled before the copy into m.areas. The copy keeps this frame's result
        // when a later call overwrites the one in the set.
        a.m = measure_pixels(f, a.pixels, c ? &*c : nullptr);
        m.areas.push_back(a);
    }
    for (const ProfileLine& p : regions.profiles) {
        try {
            // line_profile needs the frame, so errors about the line itself come up here and not
            // in parse_profile.
            m.profiles.push_back(line_profile(f, p.ends[0], p.ends[1], p.ends[2], p.ends[3], cal));
        } catch (const Error& e) {
            throw UsageError(std::string("profile: ") + e.what());
        }
        m.profile_labels.push_back(p.label);
        m.profile_label_given.push_back(p.label_given);
    }
    // Regions by name, with the statistic a difference takes by default (a
    // spot's value, a region's maximum) and their own parameters.
    struct Named {
        const std::string* name;
        const Measurement* m;
        Statistic stat;
        const RadiometryValues* values;
    };
    // Profiles have no values of their own, but Named holds a pointer and needs something to point
    // at. Being static, this empty one lasts as long as required.
    static const RadiometryValues none;
    // The entries point into the vectors of m, so those must be complete before this list is
    // built. After it only m.deltas grows, which no entry points to.
    std::vector<Named> named;
    // The mean suits both forms of spot: for a single pixel it is that pixel's value, for an
    // averaged one the value over the square.
    for (size_t i = 0; i < m.spots.size(); ++i)
        named.push_back({&m.spot_options[i].label, &m.spots[i], Statistic::mean, &m.spot_options[i].values});
    for (size_t i = 0; i < m.boxes.size(); ++i)
        named.push_back({&m.box_options[i].label, &m.boxes[i], Statistic::max, &m.box_options[i].values});
    for (const Area& a : m.areas) named.push_back({&a.label, &a.m, Statistic::max, &a.values});
    for (size_t i = 0; i < m.profiles.size(); ++i)
        named.push_back({&m.profile_labels[i], &m.profiles[i].stats, Statistic::max, &none});
    // Compares exactly, as parse_regions has put the names in the differences into the regions'
    // own spelling. The reference it returns stays valid because named no longer grows.
    auto find = [&](const std::string& n) -> const Named& {
        for (const Named& x : named)
            if (*x.name == n) return x;
        throw UsageError("no region is named '" + n + "'");  // parse_regions has checked the names
    };
    for (const DeltaSpec& d : regions.deltas) {
        const Named& a = find(d.of);
        const Statistic sa = d.default_statistic ? a.stat : d.statistic;
        FrameMeasurements::Delta out;
        out.request = &d;
        out.statistic = sa;
        // Two regions can be compared without calibration, in raw counts. Each side uses the
        // statistic asked for or, failing that, the default of its own kind, so "Bx1,Sp1" takes
        // the box's maximum minus the spot's mean.
        if (d.ref == DeltaSpec::Ref::region) {
            const Named& b = find(d.reference);
            out.ref_statistic = d.default_ref_statistic ? b.stat : d.ref_statistic;
            out.value = delta_t(*a.m, sa, *b.m, out.ref_statistic);
        } else {
            if (!cal)
                throw UsageError("--delta '" + d.text + "': " + src.name +
                                 " has no calibration, so only differences between regions (in raw counts) apply");
            // Against a temperature: its raw count with the region's own parameters.
            const Calibration c = with_values(*cal, *a.values);
            // The atmosphere's temperature comes from the file's calibration, not from the
            // region's adjusted copy. It is stored in the result because the text and JSON output
            // print the reference without access to the calibration.
            out.ref_celsius = d.ref == DeltaSpec::Ref::atmosphere ? cal->atmospheric_temp : d.ref_celsius;
            out.value = delta_t(*a.m, sa, out.ref_celsius, c);
        }
        m.deltas.push_back(out);
    }
    return m;
}

namespace {

// " (emissivity 0.90, reflected 20.0 C)" for a region with its own values,
// in the unit.
std::string values_text(const RadiometryValues& v, TemperatureUnit unit) {
    const std::string t = region_values_text(v, unit);
    // Empty text is passed on as it is, so that a line does not end in a pair of empty brackets.
    return t.empty() ? t : " (" + t + ")";
}

// ", sd 0.42 C, 1200 px": the spread and size of a region.
std::string spread_text(const Measurement& b, TemperatureUnit unit) {
    char buf[96];
    // Where the deviation has no finite temperature, the raw one is printed instead, so the line
    // still shows a spread.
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

// reflected in degrees Celsius (as ever), reflected_temperature in the
// document's unit.
void values_json(nlohmann::json& j, const RadiometryValues& v, TemperatureUnit unit) {
    // Only values set for the region itself are written. A missing key means that the file's own
    // parameters applied.
    if (v.emissivity) j["emissivity"] = ratio_value(*v.emissivity);
    if (v.reflected_temp) {
        j["reflected"] = temperature_value(*v.reflected_temp);
        j["reflected_temperature"] = temperature_value(from_celsius(*v.reflected_temp, unit));
    }
}

// Where the extremes are: of the temperatures where the pixels have them,
// of the raw counts otherwise.
struct Extremes {
    uint32_t min_x, min_y, max_x, max_y;
    uint16_t min, max;  // raw counts there
};
Extremes extremes(const Measurement& m) {
    // A finite minimum shows that some pixels have a temperature, and then both positions and both
    // raw counts are taken from the temperature extremes. Pixels left out of the temperatures may
    // hold the raw extremes, so mixing the two sets would pair a temperature with the wrong pixel.
    if (m.min_celsius && std::isfinite(*m.min_celsius))
        return {m.min_celsius_x, m.min_celsius_y, m.max_celsius_x, m.max_celsius_y, m.min_celsius_raw, m.max_celsius_raw};
    return {m.min_x, m.min_y, m.max_x, m.max_y, m.min, m.max};
}

// ", N of M pixels (P %) without a temperature, left out" where some are.
std::string undefined_text(const Measurement& m) {
    // Without calibration there is no temperature to miss, so nothing is added. Otherwise 3 pixels
    // of 1200 give "3 of 1200 pixels (0.25 %)".
    if (!m.min_celsius || m.undefined == 0) return "";
    char buf[128];
    std::snprintf(buf, sizeof buf, "; %llu of %llu pixels (%.2f %%) without a temperature, left out",
                  static_cast<unsigned long long>(m.undefined), static_cast<unsigned long long>(m.count),
                  100.0 * double(m.undefined) / double(m.count));
    return buf;
}

// The statistic is spelled out even where it was chosen by default, so the reader of "Bx1.max -
// Sp1.mean" can see what was compared.
std::string statistic_text(const std::string& name, Statistic s, bool) {
    return name + "." + statistic_name(s);
}

// "delta Bx1.max - Sp1.mean: +4.21 C (raw +123.0)", in the unit.
std::string delta_text(const FrameMeasurements::Delta& d, TemperatureUnit unit) {
    const DeltaSpec& x = *d.request;
    std::string ref;
    char buf[160];
    if (x.ref == DeltaSpec::Ref::region) ref = statistic_text(x.reference, d.ref_statistic, x.default_ref_statistic);
    else
        ref = std::string(x.ref == DeltaSpec::Ref::atmosphere ? "atmosphere" : "temperature") + " (" +
              format_temperature(d.ref_celsius, unit, 2, UnitStyle::text) + ")";
    const Value& v = d.value;
    std::string value;
    // As in temp_text there are three cases: a finite difference with the raw one in brackets, a
    // calibrated difference that is not finite, and a raw difference alone.
    if (v.celsius && std::isfinite(*v.celsius)) {
        std::snprintf(buf, sizeof buf, " (raw %+.1f)", v.raw);
        // The plus sign is added by hand so that a rise stands out from a fall; a difference of
        // exactly zero gets it as well.
        value = (*v.celsius >= 0 ? "+" : "") + format_difference(*v.celsius, unit, 2, UnitStyle::text) + buf;
    } else if (v.celsius) {
        std::snprintf(buf, sizeof buf, "no temperature (raw %+.1f)", v.raw);
        value = buf;
    } else {
        std::snprintf(buf, sizeof buf, "raw %+.1f", v.raw);
        value = buf;
    }
    return "delta " + statistic_text(x.of, d.statistic, x.default_statistic) + " - " + ref + ": " + value;
}

// The result is a difference but the reference is a temperature, so they are converted
// differently: in Fahrenheit a difference of 10 C is written as 18 and a reference of 25 C as 77.
nlohmann::json delta_json(const FrameMeasurements::Delta& d, TemperatureUnit unit) {
    const DeltaSpec& x = *d.request;
    nlohmann::json j = spread_value_json(d.value.raw, d.value.celsius, unit);
    j["of"] = x.of;
    j["statistic"] = statistic_name(d.statistic);
    if (x.ref == DeltaSpec::Ref::region) {
        j["reference"] = x.reference;
        j["reference_statistic"] = statistic_name(d.ref_statistic);
    } else {
        j["reference"] = x.ref == DeltaSpec::Ref::atmosphere ? "atmosphere" : "temperature";
        j["reference_celsius"] = temperature_value(d.ref_celsius);
        j["reference_temperature"] = temperature_value(from_celsius(d.ref_celsius, unit));
    }
    return j;
}

}  // namespace

// Writes one line for each result in a fixed order: spots, boxes, ellipses and polygons, profiles,
// hot and cold spot, differences. Names appear only where the user gave them, except in the
// differences, which need the generated ones too.
std::string measurements_text(const FrameMeasurements& m, const Source&, bool hot_cold, TemperatureUnit unit) {
    std::string s;
    char buf[256];
    for (size_t i = 0; i < m.spots.size(); ++i) {
        const Measurement& p = m.spots[i];
        const RegionOptions& o = m.spot_options[i];
        const std::string name = m.spot_label_given[i] ? o.label + " " : std::string();
        // An averaged spot reports its mean, which can be fractional. For a single pixel minimum,
        // maximum and mean coincide, and the maximum is used because it is a whole count that
        // prints exactly.
        if (o.average > 1)
            std::snprintf(buf, sizeof buf, "spot %s%u,%u average %ux%u (%llu px): %s (raw %.1f)", name.c_str(),
                          m.spot_pixels[i].x, m.spot_pixels[i].y, o.average, o.average, (unsigned long long)p.count,
                          temp_text(p.mean_celsius, p.mean, unit).c_str(), p.mean);
        else
            std::snprintf(buf, sizeof buf, "spot %s%u,%u: %s (raw %u)", name.c_str(), m.spot_pixels[i].x, m.spot_pixels[i].y,
                          temp_text(p.max_celsius, p.max, unit).c_str(), p.max);
        s += buf + values_text(o.values, unit) + "\n";
    }
    for (size_t i = 0; i < m.boxes.size(); ++i) {
        const Measurement& b = m.boxes[i];
        // Supplies the positions and the raw counts that temp_text falls back to, so the value and
        // the place printed for it belong to the same pixel.
        const Extremes e = extremes(b);
        const std::string name = m.box_label_given[i] ? m.box_options[i].label + " " : std::string();
        std::snprintf(buf, sizeof buf, "box %s%u,%u,%u,%u: min %s at %u,%u, max %s at %u,%u, mean %s", name.c_str(), b.region.x,
                      b.region.y, b.region.width, b.region.height, temp_text(b.min_celsius, e.min, unit).c_str(), e.min_x,
                      e.min_y, temp_text(b.max_celsius, e.max, unit).c_str(), e.max_x, e.max_y,
                      temp_text(b.mean_celsius, b.mean, unit).c_str());
        s += buf + spread_text(b, unit) + undefined_text(b) + values_text(m.box_options[i].values, unit) + "\n";
    }
    for (const Area& a : m.areas) {
        const Measurement& b = a.m;
        const Extremes e = extremes(b);
        std::snprintf(buf, sizeof buf, "%s %s%s: min %s at %u,%u, max %s at %u,%u, mean %s", a.kind.c_str(),
                      a.label_given ? (a.label + " ").c_str() : "", a.text.c_str(), temp_text(b.min_celsius, e.min, unit).c_str(), e.min_x, e.min_y,
                      temp_text(b.max_celsius, e.max, unit).c_str(), e.max_x, e.max_y,
                      temp_text(b.mean_celsius, b.mean, unit).c_str());
        s += buf + spread_text(b, unit) + undefined_text(b) + values_text(a.values, unit) + "\n";
    }
    for (size_t i = 0; i < m.profiles.size(); ++i) {
        const Profile& p = m.profiles[i];
        // front and back require a profile with at least one sample. The ends printed are those of
        // the samples, not the numbers that were typed.
        const ProfileSample& a = p.samples.front();
        const ProfileSample& z = p.samples.back();
        const Measurement& b = p.stats;
        std::snprintf(buf, sizeof buf, "profile %s%u,%u-%u,%u: %zu samples, min %s, max %s, mean %s\n",
                      m.profile_label_given[i] ? (m.profile_labels[i] + " ").c_str() : "", a.x, a.y, z.x,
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
    for (const FrameMeasurements::Delta& d : m.deltas) s += delta_text(d, unit) + "\n";
    return s;
}

// The spots and boxes arrays are present even when empty, while ellipses, polygons, profiles and
// deltas appear only when there are some. Labels are written whether given or generated, unlike in
// the text.
nlohmann::json measurements_json(const FrameMeasurements& m, const Source&, TemperatureUnit unit) {
    nlohmann::json j;
    j["spots"] = nlohmann::json::array();
    for (size_t i = 0; i < m.spots.size(); ++i) {
        const Measurement& p = m.spots[i];
        const RegionOptions& o = m.spot_options[i];
        const Region& at = m.spot_pixels[i];
        nlohmann::json e;
        if (o.average > 1) {
            // The mean over the N x N square (cut at the frame's edges).
            e = point_json(at.x, at.y, p.mean, p.mean_celsius, unit);
            e["average"] = o.average;
            // x and y above are the pixel that was named; this is the square actually measured
            // around it, which may be smaller than N x N at an edge.
            e["area"] = {{"x", p.region.x}, {"y", p.region.y}, {"width", p.region.width}, {"height", p.region.height}};
            // The key depends on calibration, not on the count: a calibrated region without
            // undefined pixels still gets a 0, and a raw one gets no key. Boxes, areas and the
            // whole frame follow the same rule.
            if (p.min_celsius) e["undefined_pixels"] = p.undefined;
            spread_json(e, p, unit);
        } else {
            e = point_json(at.x, at.y, p.max, p.max_celsius, unit);
        }
        e["label"] = o.label;
        values_json(e, o.values, unit);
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
        e["label"] = m.box_options[i].label;
        values_json(e, m.box_options[i].values, unit);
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
            // Two numbers in braces become an array, so each corner is written as [x, y] and not
            // as an object.
            for (const Point& p : a.corners) e["corners"].push_back({p.x, p.y});
        } else {
            // This is the bounding box as a string in the form it was typed; bounds above holds
            // the region reported by the measurement.
            e["box"] = a.text;
        }
        if (b.min_celsius) e["undefined_pixels"] = b.undefined;
        spread_json(e, b, unit);
        e["label"] = a.label;
        values_json(e, a.values, unit);
        // push_back on a key that does not exist yet turns its null into an array, so these lists
        // need no setting up.
        j[a.kind == "polygon" ? "polygons" : "ellipses"].push_back(std::move(e));
    }
    for (size_t i = 0; i < m.profiles.size(); ++i) {
        const Profile& p = m.profiles[i];
        nlohmann::json s = nlohmann::json::array();
        for (const ProfileSample& q : p.samples) s.push_back(point_json(q.x, q.y, q.raw, q.celsius, unit));
        const Measurement& b = p.stats;
        // Minimum and maximum of a profile carry no position here; a reader who needs it has the
        // coordinates in the samples.
        nlohmann::json e{{"samples", s},
                         {"min", value_json(b.min, b.min_celsius, unit)},
                         {"max", value_json(b.max, b.max_celsius, unit)},
                         {"mean", value_json(b.mean, b.mean_celsius, unit)}};
        spread_json(e, b, unit);
        e["label"] = m.profile_labels[i];
        j["profiles"].push_back(std::move(e));
    }
    if (!m.deltas.empty()) {
        j["deltas"] = nlohmann::json::array();
        for (const FrameMeasurements::Delta& d : m.deltas) j["deltas"].push_back(delta_json(d, unit));
    }
    const Measurement& f = m.frame;
    const Extremes fe = extremes(f);
    // Hot and cold spot are written without being asked for, whereas measurements_text has a
    // switch for them.
    j["hot"] = point_json(fe.max_x, fe.max_y, fe.max, f.max_celsius, unit);
    j["cold"] = point_json(fe.min_x, fe.min_y, fe.min, f.min_celsius, unit);
    j["mean"] = value_json(f.mean, f.mean_celsius, unit);
    // Pixels without a temperature (left out of the temperatures above).
    if (f.min_celsius) {
        j["undefined_pixels"] = f.undefined;
        // The share is a fraction, so 3 pixels of 1200 are 0.0025, where the text output gives a
        // percentage.
        j["undefined_share"] = ratio_value(double(f.undefined) / double(f.count));
    }
    return j;
}

// m must have been measured from r, since the label flags of r are read by the index of the
// results in m. A generated name is shown only with all_labels; otherwise the mark's label stays
// as Mark starts out.
std::vector<Mark> region_marks(const FrameMeasurements& m, const RegionSet& r, bool all_labels) {
    // Boxes before spots, as draw_marks draws them.
    std::vector<Mark> marks;
    for (size_t i = 0; i < m.boxes.size(); ++i) {
        Mark k;
        k.kind = MarkKind::box;
        k.area = m.boxes[i].region;
        if (all_labels || r.box_label_given[i]) k.label = m.box_options[i].label;
        marks.push_back(k);
    }
    for (const Area& a : m.areas) {
        Mark k;
        k.kind = a.kind == "ellipse" ? MarkKind::ellipse : MarkKind::polygon;
        // An ellipse is described by its box and has no corners; for a polygon the corners carry
        // the shape, and parse_area does not set the box.
        k.area = a.box;
        k.corners = a.corners;
        if (all_labels || a.label_given) k.label = a.label;
        marks.push_back(k);
    }
    for (size_t i = 0; i < m.profiles.size(); ++i) {
        Mark k;
        k.kind = MarkKind::line;
        const ProfileSample &a = m.profiles[i].samples.front(), &z = m.profiles[i].samples.back();
        k.x = a.x, k.y = a.y, k.x1 = z.x, k.y1 = z.y;
        if (all_labels || m.profile_label_given[i]) k.label = m.profile_labels[i];
        marks.push_back(k);
    }
    for (size_t i = 0; i < m.spots.size(); ++i) {
        Mark k;
        k.kind = MarkKind::spot;
        k.x = m.spot_pixels[i].x;
        k.y = m.spot_pixels[i].y;
        // For an averaged spot this is the measured square, while x and y keep the named pixel at
        // which the spot is marked.
        k.area = m.spots[i].region;
        if (all_labels || r.spot_label_given[i]) k.label = m.spot_options[i].label;
        marks.push_back(k);
    }
    return marks;
}

// The frame's measurement, which holds the hot and cold positions, is handed over only when
// hot_cold is set. The last flag needs all_labels as well, so those two follow the same labelling
// choice as generated names.
void draw_measurements(std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t k, const FrameMeasurements& m,
                       const RegionSet& r, bool hot_cold, bool all_labels) {
    draw_annotations(rgb, w, h, k, region_marks(m, r, all_labels), hot_cold ? &m.frame : nullptr,
                     hot_cold && all_labels);
}

}  // namespace tool
