/*
 * Holds the table of render settings and the code that turns text into checked values. Lookups by
 * setting name, by GStreamer name and the help and type name builders all read the one table, so
 * its entries supply the ranges, choices and error texts used here. apply_setting() is the way in
 * for a name and value pair: it finds the entry, checks the value by its kind and writes the
 * result into StreamSettings. Bad input leaves as a SettingError.
 */
#include "tessivar_host/settings.h"

#include <cctype>
#include <cmath>

#include "tessivar.h"
#include "tessivar_host/pipeline.h"

namespace tessivar_host {

namespace {

// Stands for "no upper limit" in the table. An infinite value itself is still refused, by the
// isfinite test in check_setting().
constexpr double kInf = HUGE_VAL;

// A new entry also needs a branch in apply_setting(), which selects by name: without one the value
// would be accepted and change nothing. Names are written with hyphens, the form find_setting()
// compares against. The numeric bounds count for entries whose branch goes through number_of();
// text, list and choice entries carry 0, 0 as filler.
const std::vector<SettingSpec> kSpecs = {
    {"palette", SettingKind::choice, "white-hot|black-hot|iron|rainbow|inferno|magma", 0, 0, false, "iron",
     "white-hot, black-hot, iron, rainbow, inferno or magma", "unknown palette; choose white-hot, black-hot, iron, rainbow, inferno or magma",
     "palette", "", "built-in palette, cold end first", true},
    {"palette-file", SettingKind::text, "", 0, 0, false, "", "palette file: 256 lines R,G,B or a 256x1 PNG", "palette file cannot be read",
     "palette-file", "", "overrides palette while set, empty to go back to it"},
    {"agc", SettingKind::choice, "linear|heq|plateau", 0, 0, false, "linear",
     "gain control: linear, heq (histogram equalisation) or plateau", "agc must be linear, heq or plateau",
     "span-mode", "fixed|growing", "or a span: fixed (span-low to span-high, in span-unit) or growing (the raw range seen since the stream started, for live input)"},
    {"clip", SettingKind::number, "", 0, 50, true, "0", "linear AGC: percent of pixels clipped at each end",
     "clip must be 0 up to (not including) 50 percent",
     "clip"},
    {"plateau", SettingKind::number, "", 0, kInf, false, "0", "plateau AGC: histogram bin limit (0 = mean of the occupied bins)",
     "plateau must be 0 (automatic) or a positive bin limit",
     "plateau"},
    {"span", SettingKind::text, "", 0, 0, false, "",
     "fixed span LO:HI in raw counts, or in degrees with a C, K or F suffix (e.g. 20C:35C); all: the raw range over "
     "every frame, so a sequence's frames share one span (in a batch: each file's own); survey: one span over every frame of every file of a batch (read ahead once); camera: the display range saved in the camera record (a "
     "sequence's first), for every frame; growing: the raw range seen so far (live input)",
     "span must be LO:HI, all, survey, camera, growing or frame"},
    {"damping", SettingKind::number, "", 0, 1, true, "0", "sequences: blend each frame's AGC with the previous one, 0..0.99",
     "damping must be in [0, 1)",
     "damping"},
    {"scale", SettingKind::integer, "", 1, 16, false, "1", "enlarge the picture by a whole factor N (1..16)", "scale must be 1..16",
     "scale", "", "renegotiates"},
    {"alarm", SettingKind::list, "", 0, 0, false, "",
     "isotherm alarm, repeatable: above:T, below:T, between:LO:HI (T in the file's raw counts, or degrees with a C, K "
     "or F suffix), or dew (condensation risk, see air-temp)",
     "an alarm is above:T, below:T, between:LO:HI or dew",
     "alarms", "", "comma separated, e.g. \"above:31C,below:20C\"; dew uses atmospheric-temp and relative-humidity (the stream's unless set); empty for none",
     false,
     "isotherm alarms: above:T, below:T, between:LO:HI (T in the file's raw counts, or degrees with a C, K or F "
     "suffix), or dew (condensation risk)"},
    {"alarm-style", SettingKind::integer, "", -1, 1, false, "-1",
     "0: alarm palette by gray level; 1: band stretched over the alarm palette (default -1: 0 for one alarm, 1 for several)",
     "alarm style must be 0 or 1",
     "alarm-style"},
    {"alarm-band", SettingKind::choice, "solid|stretched", 0, 0, false, "solid",
     "solid or stretched: the engine's alarm mode (1-3 or 5-7); the engine paints the picture the same either way, and "
     "the colour bar always shows the picture's colours",
     "alarm band must be solid or stretched",
     "alarm-band"},
    {"alarm-exact", SettingKind::flag, "", 0, 1, false, "off",
     "decide alarms per pixel from its own value. Without it the engine decides on its frame quantised to 8 bits over "
     "the frame's range and smoothed 3x3, per pixel pair: a lone hot pixel or a 2x2 block is never painted, and pixels "
     "within about one quantisation step of a threshold can land on either side",
     "alarm-exact is on or off",
     "alarm-exact"},
    {"alarm-palette", SettingKind::list, "", 0, 0, false, "",
     "alarm colour per alarm (red, blue, #RRGGBB...) or a palette name; default red",
     "an alarm colour is a colour name, #RRGGBB or a palette name",
     "alarm-colours", "", "one per alarm, in order, comma separated"},
    {"air-temp", SettingKind::number, "", -273.15, kInf, false, "",
     "dew alarm: air temperature in C (default: the file's atmospheric temperature)",
     "air temperature must lie above absolute zero (-273.15 C)"},
    {"humidity", SettingKind::number, "", 0, 100, false, "", "dew alarm: relative humidity in percent (default: the file's)",
     "humidity and target humidity must be in (0, 100] percent"},
    {"target-humidity", SettingKind::number, "", 0, 100, false, "100",
     "dew alarm: humidity at the surface that counts as risk", "humidity and target humidity must be in (0, 100] percent"},
    {"nr", SettingKind::integer, "", 0, kMaxNrStrength, false, "0",
     "noise-reduction strength 0..104 (0 = off; larger values select no filter in the engine and are refused)",
     "noise-reduction strength: the engine has weights for 0..104; for 105..255 it keeps its previous weights, and a "
     "new engine has none, so the picture would come out blank",
     "noise-reduction"},
    {"raw-map", SettingKind::choice, "auto|shift|offset|rescale", 0, 0, false, "auto",
     "mapping of raw values above 14 bits into 0..16383: auto (smallest right shift that fits; values that fit are "
     "kept), shift, offset (subtract the minimum), rescale (linear, whole range)",
     "raw map must be auto, shift, offset or rescale",
     "raw-map", "", "chosen from the raw range seen since the stream started"},
};

// Lets callers write target_humidity or target-humidity for the same entry.
std::string hyphenated(std::string s) {
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

// Builds messages such as "clip '60': clip must be 0 up to (not including) 50 percent". Being
// noreturn, it tells the compiler that number_of() does not go on with an unset v.
[[noreturn]] void refuse(const SettingSpec& s, const std::string& value) {
    throw SettingError(std::string(s.name) + " '" + value + "': " + s.error);
}

// Parses the text and then applies the entry's limits, so callers can cast the result to the
// field's type without checking again.
double number_of(const SettingSpec& s, const std::string& text) {
    double v;
    if (!parse_number(text, &v)) refuse(s, text);
    try {
        check_setting(s, v);
    } catch (const SettingError&) {
        // check_setting() sees only the number and throws the bare error text. Refusing again here
        // puts the setting's name and the text as typed into the message.
        refuse(s, text);
    }
    return v;
}

}  // namespace

const std::vector<SettingSpec>& setting_specs() { return kSpecs; }

// Returns a pointer into the constant table, which stays valid while the program runs and is not
// the caller's to free, or null for an unknown name.
const SettingSpec* find_setting(const std::string& name) {
    const std::string n = hyphenated(name);
    for (const SettingSpec& s : kSpecs)
        if (n == s.name) return &s;
    return nullptr;
}

// The reverse of hyphenated(): alarm-style becomes alarm_style, which is a valid Python
// identifier.
std::string python_name(const SettingSpec& entry) {
    std::string s = entry.name;
    for (char& c : s)
        if (c == '-') c = '_';
    return s;
}

// Splits the choices at each bar: "linear|heq|plateau" gives linear (start 0, bar at 6), heq
// (start 7, bar at 10) and plateau, the piece with no bar after it. An empty string gives an empty
// list, not a list with one empty choice.
std::vector<std::string> setting_choices(const SettingSpec& entry) {
    std::vector<std::string> out;
    std::string c = entry.choices;
    size_t start = 0;
    while (!c.empty()) {
        size_t bar = c.find('|', start);
        out.push_back(c.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// The match is exact, with no swapping of underscores. Entries with a null gst_name are skipped
// first, because comparing a string with a null pointer is undefined.
const SettingSpec* find_gst_setting(const std::string& gst_name) {
    for (const SettingSpec& s : kSpecs)
        if (s.gst_name && gst_name == s.gst_name) return &s;
    return nullptr;
}

// Joins the hyphenated words in capitals after the prefix: raw-map becomes TessivarRawMap. The
// GStreamer name wins where there is one, so agc, listed there as span-mode, gives
// TessivarSpanMode.
std::string gst_enum_type_name(const SettingSpec& entry) {
    std::string out = "Tessivar";
    bool upper = true;
    for (const char* c = entry.gst_name ? entry.gst_name : entry.name; *c; ++c) {
        if (*c == '-') {
            upper = true;
            continue;
        }
        // The cast matters because toupper is undefined for negative values, which a plain char
        // can hold.
        out += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return out;
}

// Uses the entry's own GStreamer help in place of the shared text if it has one, capitalises it
// and appends the extra note. For scale this gives "Enlarge the picture by a whole factor N
// (1..16); renegotiates". An empty gst_help adds nothing, but it must not be null, since it is
// dereferenced.
std::string gst_help_text(const SettingSpec& entry) {
    std::string help = entry.gst_own_help ? entry.gst_own_help : entry.help;
    if (!help.empty()) help[0] = char(std::toupper(static_cast<unsigned char>(help[0])));
    if (*entry.gst_help) help += std::string("; ") + entry.gst_help;
    return help;
}

// The lower bound is included, the upper one unless max_excluded is set: clip takes 0 and 49.9 but
// not 50. NaN and infinities fail first, whatever the bounds are.
void check_setting(const SettingSpec& s, double v) {
    bool ok = std::isfinite(v) && v >= s.min && (s.max_excluded ? v < s.max : v <= s.max);
    // Whole numbers only, so that the integer casts in apply_setting() do not cut anything off: a
    // scale of 2.5 is refused, not rendered as 2.
    if (s.kind == SettingKind::integer) ok = ok && v == std::floor(v);
    // Humidities are open at 0.
    if (ok && (std::string(s.name) == "humidity" || std::string(s.name) == "target-humidity")) ok = v > 0;
    // The table's minimum of -273.15 would be let through by the general test, so absolute zero
    // itself is excluded here.
    if (ok && std::string(s.name) == "air-temp") ok = v > -273.15;
    if (!ok) throw SettingError(s.error);
}

// Splits at the first colon: above:31C gives the kind "above" and the rest "31C". With no colon
// the whole text is the kind and the rest is empty. The result's b is filled for between only.
AlarmSpec parse_alarm(const std::string& text) {
    AlarmSpec a;
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (kind == "dew") {
        // The test is for the colon, not for a value, so "dew:" is refused as well.
        if (colon != std::string::npos) throw SettingError("alarm dew takes no value (air-temp and humidity are settings of their own)");
        a.kind = AlarmSpec::dew;
    } else if (kind == "above" || kind == "below") {
        // A second colon is caught here, so above:20C:30C gets this message and does not reach
        // parse_level().
        if (rest.empty() || rest.find(':') != std::string::npos)
            throw SettingError("alarm " + kind + ":T needs one threshold, e.g. " + kind + ":30C");
        a.kind = kind == "above" ? AlarmSpec::above : AlarmSpec::below;
        a.a = parse_level(rest);
    } else if (kind == "between") {
        const size_t c2 = rest.find(':');
        if (c2 == std::string::npos) throw SettingError("alarm between:LO:HI needs two thresholds");
        a.kind = AlarmSpec::between;
        a.a = parse_level(rest.substr(0, c2));
        a.b = parse_level(rest.substr(c2 + 1));
        // The ends are compared only when both are raw counts or both are temperatures; a raw
        // count and a temperature have no order without a calibration. Equal ends pass.
        if (a.a.celsius == a.b.celsius && a.a.value > a.b.value)
            throw SettingError("alarm between:LO:HI has LO above HI");
    } else {
        throw SettingError("'" + text + "' is not an alarm (above:T, below:T, between:LO:HI or dew)");
    }
    return a;
}

// An empty text gives an empty list, and one trailing comma is accepted. An empty item followed by
// a comma, as in "dew,,dew" or ",dew", goes to parse_alarm() and is refused there.
std::vector<AlarmSpec> parse_alarm_list(const std::string& text) {
    std::vector<AlarmSpec> out;
    size_t start = 0;
    // The end position is allowed on purpose: after a trailing comma start equals the size,
    // substr() then yields an empty item, and the loop ends without adding it.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty() || comma != std::string::npos) out.push_back(parse_alarm(item));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.size() > CE_MAX_REGIONS) throw SettingError("too many alarms (at most 128)");
    return out;
}

// Only the LO:HI shape is checked here; the order of the two ends is not compared.
void parse_span(const std::string& text, Level* low, Level* high) {
    const size_t c = text.find(':');
    if (c == std::string::npos) throw SettingError("span needs LO:HI");
    *low = parse_level(text.substr(0, c));
    *high = parse_level(text.substr(c + 1));
}

// Finds the enlargement factor that turns the frame into the requested picture size. A 641x480
// frame counts as 640x480, so 1280x960 gives 2, while 1280x480 is refused because its sides would
// need factors 2 and 1.
uint32_t scale_for_size(uint32_t frame_width, uint32_t frame_height, uint64_t width, uint64_t height) {
    const uint64_t fw = frame_width & ~1u, fh = frame_height;
    // The zero tests have to stay in front, since they keep the divisions after them from dividing
    // by zero. A requested size of 0x0 passes the remainder tests and is caught by the factor
    // being below 1.
    if (fw == 0 || fh == 0 || width % fw || height % fh || width / fw != height / fh || width / fw < 1 ||
        width / fw > 16)
        throw SettingError(std::to_string(width) + "x" + std::to_string(height) +
                           " is not a whole multiple (1..16) of the frame size " + std::to_string(fw) + "x" +
                           std::to_string(fh) + " (the engine scales both sides by one factor)");
    return uint32_t(width / fw);
}

// Most settings replace the old value, but alarm and alarm-palette append, so repeated calls build
// up lists in call order.
void apply_setting(StreamSettings& st, const std::string& name, const std::string& value) {
    const SettingSpec* entry = find_setting(name);
    if (!entry) throw SettingError("unknown setting '" + name + "'");
    const SettingSpec& s = *entry;
    const std::string n = s.name;
    RenderSettings& r = st.render;
    // Checking choices up front lets the branches below treat their last case as the remaining
    // choice: an agc that is neither heq nor plateau can only be linear. The palette is left out
    // because its aliases are not in the table's list.
    if (s.kind == SettingKind::choice && n != "palette") {
        bool known = false;
        for (const std::string& c : setting_choices(s)) known = known || c == value;
        if (!known) refuse(s, value);
    }
    if (n == "palette") {
        // An unknown name arrives as std::invalid_argument; it is turned into a SettingError so
        // that callers see the same error type as for other bad values.
        try {
            r.palette = builtin_palette(value);  // also takes the aliases gray and grey
        } catch (const std::invalid_argument&) {
            refuse(s, value);
        }
    }
    else if (n == "palette-file") r.palette = palette_from_file(value);
    else if (n == "agc") r.agc = value == "heq" ? AgcMode::heq : value == "plateau" ? AgcMode::plateau : AgcMode::linear;
    else if (n == "clip") r.clip = number_of(s, value);
    else if (n == "plateau") r.plateau = number_of(s, value);
    else if (n == "damping") r.damping = number_of(s, value);
    else if (n == "scale") r.scale = uint32_t(number_of(s, value));
    else if (n == "alarm-style") r.alarm_style = int(number_of(s, value));
    else if (n == "alarm-band") r.alarm_stretched = value == "stretched";
    else if (n == "alarm-exact") {
        // The spellings are compared exactly, so "On" or "yes" is refused.
        if (value == "on" || value == "true" || value == "1") r.alarm_exact = true;
        else if (value == "off" || value == "false" || value == "0") r.alarm_exact = false;
        else refuse(s, value);
    } else if (n == "alarm") {
        // Tested before adding, as each call brings one alarm; parse_alarm_list() applies the same
        // limit to a whole list at once.
        if (r.alarms.size() >= CE_MAX_REGIONS) throw SettingError("too many alarms (at most 128)");
        r.alarms.push_back(parse_alarm(value));
    }
    else if (n == "alarm-palette") r.alarm_palettes.push_back(alarm_palette_from(value));
    else if (n == "air-temp") r.air_temp = number_of(s, value);
    else if (n == "humidity") r.humidity = number_of(s, value);
    else if (n == "target-humidity") r.target_humidity = number_of(s, value);
    else if (n == "nr") r.nr = int(number_of(s, value));
    else if (n == "raw-map")
        r.raw_map = value == "shift" ? MapRequest::shift : value == "offset" ? MapRequest::offset
                  : value == "rescale" ? MapRequest::rescale : MapRequest::automatic;
    else if (n == "span") {
        // Old ends are dropped first. Left in place, they would still act as a fixed span under
        // the per-frame policy, since Stream passes them on to the renderer.
        r.span_low.reset();
        r.span_high.reset();
        if (value.empty() || value == "frame") st.span = SpanPolicy::per_frame;
        else if (value == "all") st.span = SpanPolicy::recording;
        else if (value == "camera" || value == "growing" || value == "survey") st.span = span_policy_from(value);
        else {
            Level lo, hi;
            // What is not a keyword must be LO:HI: 20C:35C sets both ends and the fixed policy.
            // The word "fixed" is no keyword here and fails for want of a colon.
            parse_span(value, &lo, &hi);
            r.span_low = lo;
            r.span_high = hi;
            st.span = SpanPolicy::fixed;
        }
    }
}

}  // namespace tessivar_host
