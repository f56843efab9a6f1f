/*
 * Reads radiometric settings from parameter files, material tables and the text of region options,
 * and applies them to a calibration. Values are optional throughout, so a setting that was not
 * given stays distinct from one that was. The CSV, JSON and region parsers all pass their keys to
 * set_key, which turns a material name into an emissivity and checks ranges. ParameterFile keeps
 * its rows in file order and merges those that match an image, and with_values then writes the
 * result over a calibration. Bad input is thrown as Error, with the file and line, the entry or
 * the region text in front where it is known.
 */
#include "tessivar_host/parameters.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <fnmatch.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tessivar_host/number_text.h"

namespace tessivar_host {

namespace {

// Common surfaces at long-wave infrared, rounded to two places.
const std::map<std::string, double> kBuiltinMaterials = {
    {"aluminium-oxidised", 0.30}, {"aluminium-polished", 0.05}, {"asphalt", 0.95},  {"brick", 0.93},
    {"concrete", 0.92},           {"copper-oxidised", 0.78},    {"copper-polished", 0.03},
    {"electrical-tape", 0.95},    {"glass", 0.92},              {"human-skin", 0.98}, {"ice", 0.97},
    {"paint", 0.93},              {"plaster", 0.91},            {"plastic", 0.92},    {"roofing-felt", 0.92},
    {"rubber", 0.95},             {"soil", 0.92},               {"steel-oxidised", 0.79},
    {"steel-polished", 0.07},     {"water", 0.96},              {"wood", 0.90},
};

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep and gives an empty string.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool valid_name(const std::string& n) {
    if (n.empty() || n.size() > 64) return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

std::string material_list(const MaterialTable& t) {
    std::string s;
    for (const auto& kv : t.entries()) s += (s.empty() ? "" : ", ") + kv.first;
    return s;
}

// CSV cells of one line; quoted cells may hold commas and doubled quotes.
// Returns false for an unclosed quote.
bool split_csv(const std::string& line, std::vector<std::string>* cells) {
    cells->clear();
    std::string cell;
    bool quoted = false, was_quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the extra step of i passes over
            // its twin: "a ""b""" becomes a "b".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"' && trim(cell).empty()) {
            // A quote opens a quoted cell when nothing but blanks came before it, and those blanks
            // are dropped. Elsewhere it is an ordinary character, so 5" keeps its quote.
            quoted = was_quoted = true;
            cell.clear();
        } else if (c == ',') {
            // Blanks inside a quoted cell are kept as written; other cells are trimmed.
            cells->push_back(was_quoted ? cell : trim(cell));
            cell.clear();
            was_quoted = false;
        } else {
            cell += c;
        }
    }
    if (quoted) return false;
    // The last cell has no comma after it and is added here. So "a," gives two cells, the second
    // empty, and an accepted line gives at least one.
    cells->push_back(was_quoted ? cell : trim(cell));
    return true;
}

// Sets one key of values; Error naming where and the key for an unknown key
// or a bad value.
void set_key(RadiometryValues* v, const std::string& key, const std::optional<double>& number,
             const std::string& text, const MaterialTable& materials, const std::string& where) {
    // Throws on every call, so the code after a fail() can take the condition as met.
    auto fail = [&](const std::string& why) { throw Error(where + ": " + key + ": " + why); };
    if (key == "material") {
        if (text.empty()) fail("needs a material name");
        try {
            // The name is resolved at once and just its emissivity is stored; nothing later can
            // tell it from a number given directly.
            v->emissivity = materials.emissivity(text);
        } catch (const Error& e) {
            fail(e.what());
        }
        return;
    }
    // Has to stop a missing number before it is dereferenced below.
    if (!number) fail("'" + text + "' is not a finite number");
    const double x = *number;
    // Receives the same value as v but nothing else, so a fault found below concerns this key and
    // not one set earlier in v.
    RadiometryValues one;
    if (key == "emissivity") v->emissivity = one.emissivity = x;
    else if (key == "reflected") v->reflected_temp = one.reflected_temp = x;
    else if (key == "distance") v->object_distance = one.object_distance = x;
    else if (key == "atm-temp") v->atmospheric_temp = one.atmospheric_temp = x;
    else if (key == "atm-humidity") v->relative_humidity = one.relative_humidity = x;
    else if (key == "window-temp") v->window_temp = one.window_temp = x;
    else if (key == "window-trans") v->window_transmission = one.window_transmission = x;
    else {
        // The list comes from parameter_keys(), so a key added to the chain above must be added
        // there too to show up in this message.
        std::string keys;
        for (const std::string& k : parameter_keys()) keys += (keys.empty() ? "" : ", ") + k;
        throw Error(where + ": unknown key '" + key + "' (keys: file, " + keys + ")");
    }
    using Fault = RadiometryFault;
    // The value is already in v by now, so v should be discarded when this throws.
    switch (radiometry_fault(one)) {
    case Fault::none: break;
    case Fault::emissivity: fail(text + " is outside (0, 1]"); break;
    case Fault::object_distance: fail(text + " is below 0 m"); break;
    case Fault::relative_humidity: fail(text + " is outside 0..100 percent"); break;
    case Fault::window_transmission: fail(text + " is outside (0, 1]"); break;
    case Fault::temperature: fail(text + " C is below absolute zero"); break;
    }
}

std::optional<double> number_of(const std::string& text) {
    double x;
    return parse_number(text, &x) ? std::optional<double>(x) : std::nullopt;
}

std::string read_all(const std::string& path) {
    // A folder opens as a stream that reads nothing: refuse it rather than
    // take it as an empty table.
    std::error_code ec;
    // With ec given, a failed lookup does not throw here but counts as no folder, and the open
    // below reports the problem.
    if (std::filesystem::is_directory(path, ec)) throw Error(path + ": is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Error(path + ": cannot be read");
    return s.str();
}

bool ends_with(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    // Only s is lowered, so tail must be given in lower case; ".csv" then matches "A.CSV".
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower((unsigned char)s[s.size() - tail.size() + i]) != tail[i]) return false;
    return true;
}

// Reads a table whose header names the keys and whose later lines give one pattern and its values.
// Blank lines and lines starting with # are skipped anywhere, even above the header.
std::vector<ParameterRow> load_csv(const std::string& path, const std::string& text, const MaterialTable& materials) {
    std::vector<ParameterRow> rows;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> header, cells;
    size_t file_col = 0;
    // n counts skipped lines as well, so the number in an error is the one an editor shows.
    for (size_t n = 1; std::getline(in, line); ++n) {
        const std::string where = path + ":" + std::to_string(n);
        if (n == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a byte-order mark
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        // The text was cut at line ends first, so a quoted cell cannot run over several lines and
        // ends up here as unclosed.
        if (!split_csv(line, &cells)) throw Error(where + ": a quote is not closed");
        // split_csv returns at least one cell, so an empty header means that none has been read
        // yet.
        if (header.empty()) {
            header = cells;
            bool has_file = false;
            for (size_t i = 0; i < header.size(); ++i) {
                if (header[i] == "file") {
                    if (has_file) throw Error(where + ": 'file' named twice");
                    has_file = true, file_col = i;
                    continue;
                }
                // A throwaway target for the name check. The material column is left out of it
                // because the text "1" would be looked up as a material name and refused.
                RadiometryValues probe;
                // Checks the key's name (a value of 1 is in range for each).
                if (header[i] != "material") set_key(&probe, header[i], 1.0, "1", materials, where);
                // Two columns of the same key would otherwise both be applied, the right one
                // silently winning.
                for (size_t j = 0; j < i; ++j)
                    if (header[j] == header[i]) throw Error(where + ": " + header[i] + ": named twice");
            }
            if (!has_file) throw Error(where + ": the header needs a 'file' column");
            continue;
        }
        // Equal counts are what allow cells and header to share one index below.
        if (cells.size() != header.size())
            throw Error(where + ": " + std::to_string(cells.size()) + " cells, the header has " +
                        std::to_string(header.size()));
        ParameterRow row;
        row.where = where;
        row.pattern = cells[file_col];
        if (row.pattern.empty()) throw Error(where + ": file: empty");
        bool material = false, emissivity = false;
        for (size_t i = 0; i < cells.size(); ++i) {
            // An empty cell leaves its key unset, so a value from an earlier matching row stays in
            // force.
            if (i == file_col || cells[i].empty()) continue;
            material |= header[i] == "material";
            emissivity |= header[i] == "emissivity";
            set_key(&row.values, header[i], number_of(cells[i]), cells[i], materials, where);
        }
        // Both keys write the emissivity, and the column order would decide which one held. The
        // test is per row: a table may have both columns as long as no row fills both.
        if (material && emissivity) throw Error(where + ": material and emissivity both given");
        rows.push_back(row);
    }
    if (header.empty()) throw Error(path + ": no header row (file,emissivity,...)");
    return rows;
}

// Reads an array of objects with the same keys and rules as the CSV form. Entries are numbered
// from 1 in errors, as JSON text has no useful line to name once parsed.
std::vector<ParameterRow> load_json(const std::string& path, const std::string& text, const MaterialTable& materials) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw Error(path + ": not JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!doc.is_array()) throw Error(path + ": an array of objects {\"file\": ..., \"emissivity\": ...} is expected");
    std::vector<ParameterRow> rows;
    for (size_t n = 0; n < doc.size(); ++n) {
        const nlohmann::json& e = doc[n];
        const std::string where = path + ": entry " + std::to_string(n + 1);
        if (!e.is_object()) throw Error(where + ": not an object");
        // The checks run in this order because get<std::string>() throws a different exception
        // type on a value that is not a string.
        if (!e.contains("file") || !e["file"].is_string() || e["file"].get<std::string>().empty())
            throw Error(where + ": file: a pattern string is needed");
        ParameterRow row;
        row.where = where;
        row.pattern = e["file"].get<std::string>();
        // Tested before the loop, so the outcome does not depend on the order in which the keys
        // are visited.
        if (e.contains("material") && e.contains("emissivity"))
            throw Error(where + ": material and emissivity both given");
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (it.key() == "file") continue;
            const nlohmann::json& v = it.value();
            if (it.key() == "material") {
                if (!v.is_string()) throw Error(where + ": material: a name string is needed");
                set_key(&row.values, "material", std::nullopt, v.get<std::string>(), materials, where);
                continue;
            }
            std::optional<double> x;
            // Anything but a finite number leaves x empty, and set_key then refuses it, quoting
            // the JSON text. So "0.9" in quotes is an error, and so is null, unlike an empty CSV
            // cell, which means unset.
            if (v.is_number() && std::isfinite(v.get<double>())) x = v.get<double>();
            set_key(&row.values, it.key(), x, v.dump(), materials,
                    where);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string base_name(const std::string& p) {
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool row_matches(const ParameterRow& r, const std::string& path) {
    return fnmatch(r.pattern.c_str(), path.c_str(), 0) == 0 ||
           fnmatch(r.pattern.c_str(), base_name(path).c_str(), 0) == 0;
}

}  // namespace

MaterialTable MaterialTable::builtin() {
    MaterialTable t;
    // A copy, so entries added by with_file do not reach the built-in table.
    t.entries_ = kBuiltinMaterials;
    return t;
}

MaterialTable MaterialTable::with_file(const std::string& path) {
    // Starts from the built-in materials; a line of the file adds a name or replaces its value,
    // and of two lines with one name the later holds.
    MaterialTable t = builtin();
    std::istringstream in(read_all(path));
    std::string line;
    std::vector<std::string> cells;
    for (size_t n = 1; std::getline(in, line); ++n) {
        const std::string where = path + ":" + std::to_string(n);
        if (n == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string s = trim(line);
        if (s.empty() || s[0] == '#') continue;
        // A missing comma, an extra cell and an unclosed quote all get the same message. The count
        // is checked before cells[1] is read below.
        if (!split_csv(s, &cells) || cells.size() != 2) throw Error(where + ": a line is NAME,EMISSIVITY");
        if (!valid_name(cells[0]))
            throw Error(where + ": '" + cells[0] + "': a name is lower-case letters, digits, '-' and '_'");
        double e;
        // parse_number has to succeed before e is read, as it leaves e unset on failure. Zero is
        // refused, 1 is accepted.
        if (!parse_number(cells[1], &e) || !(e > 0 && e <= 1))
            throw Error(where + ": " + cells[0] + ": emissivity '" + cells[1] + "' is not in (0, 1]");
        t.entries_[cells[0]] = e;
    }
    return t;
}

double MaterialTable::emissivity(const std::string& name) const {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw Error("unknown material '" + name + "' (known: " + material_list(*this) + ")");
    return it->second;
}

// The keys set_key accepts, in the order its error message lists them. The list is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const std::vector<std::string>& parameter_keys() {
    static const std::vector<std::string> keys = {"emissivity",   "reflected",   "distance",     "atm-temp",
                                                  "atm-humidity", "window-temp", "window-trans", "material"};
    return keys;
}

ParameterFile ParameterFile::load(const std::string& path, const MaterialTable& materials) {
    // Read before the extension is looked at, so a file that cannot be read is reported as such
    // whatever its name.
    const std::string text = read_all(path);
    ParameterFile f;
    if (ends_with(path, ".csv")) f.rows_ = load_csv(path, text, materials);
    else if (ends_with(path, ".json")) f.rows_ = load_json(path, text, materials);
    else throw Error(path + ": a parameter file ends in .csv or .json");
    return f;
}

// Merges all matching rows in file order, key by key, with later rows winning. If * sets
// emissivity 0.95 and distance 2, and a later a.jpg sets emissivity 0.8, then a.jpg gets 0.8 and
// distance 2. An image without a match gets no values.
RadiometryValues ParameterFile::for_image(const std::string& image_path) const {
    RadiometryValues v;
    for (const ParameterRow& r : rows_)
        if (row_matches(r, image_path)) v = merge(v, r.values);
    return v;
}

// Tells an image that no row names from one whose rows set nothing; for_image returns empty values
// for both.
bool ParameterFile::matches(const std::string& image_path) const {
    for (const ParameterRow& r : rows_)
        if (row_matches(r, image_path)) return true;
    return false;
}

// Values set in b replace those in a, and values unset in b leave a alone. A new field of
// RadiometryValues needs its own line here and in with_values, or it is dropped without notice.
RadiometryValues merge(RadiometryValues a, const RadiometryValues& b) {
    auto take = [](std::optional<double>& to, const std::optional<double>& from) {
        if (from) to = from;
    };
    take(a.emissivity, b.emissivity);
    take(a.object_distance, b.object_distance);
    take(a.relative_humidity, b.relative_humidity);
    take(a.window_transmission, b.window_transmission);
    take(a.reflected_temp, b.reflected_temp);
    take(a.atmospheric_temp, b.atmospheric_temp);
    take(a.window_temp, b.window_temp);
    return a;
}

// Settings without a value keep what the calibration held. Ranges are not tested here; set_key
// does that for values that come from text.
Calibration with_values(Calibration c, const RadiometryValues& v) {
    if (v.emissivity) c.emissivity = *v.emissivity;
    if (v.object_distance) c.object_distance = *v.object_distance;
    if (v.relative_humidity) c.relative_humidity = *v.relative_humidity;
    if (v.window_transmission) c.window_transmission = *v.window_transmission;
    if (v.reflected_temp) c.reflected_temp = *v.reflected_temp;
    if (v.atmospheric_temp) c.atmospheric_temp = *v.atmospheric_temp;
    if (v.window_temp) c.window_temp = *v.window_temp;
    return c;
}

// Reads KEY=VALUE parts joined by colons, such as emissivity=0.9:reflected=20. A region can change
// just its emissivity and reflected temperature, so set_key's other keys are refused before it is
// called.
RadiometryValues parse_region_parameters(const std::string& text, const MaterialTable& materials) {
    RadiometryValues v;
    bool material = false;
    size_t start = 0;
    const std::string where = "region '" + text + "'";
    // The bound includes text.size(), so an empty text or a colon at the end produces an empty
    // part, which is refused as not KEY=VALUE.
    while (start <= text.size()) {
        size_t colon = text.find(':', start);
        const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) throw Error(where + ": '" + part + "' is not KEY=VALUE");
        const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
        if (key != "emissivity" && key != "reflected" && key != "material")
            throw Error(where + ": unknown key '" + key + "' (a region takes emissivity, reflected, material)");
        // A material is stored as an emissivity, so v alone cannot show which of the two came
        // first; the flag records it.
        if ((key == "material" && v.emissivity) || (key == "emissivity" && material))
            throw Error(where + ": material and emissivity both given");
        material |= key == "material";
        set_key(&v, key, number_of(value), value, materials, where);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return v;
}

// Describes the overrides for display, for example "emissivity 0.95, reflected 20.0" followed by
// the unit. Settings that are unset leave no trace, and with neither set the text is empty.
std::string region_values_text(const RadiometryValues& v, TemperatureUnit unit) {
    std::string s;
    if (v.emissivity) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "emissivity %.2f", *v.emissivity);
        s = buf;
    }
    if (v.reflected_temp)
        s += (s.empty() ? "" : ", ") + std::string("reflected ") +
             format_temperature(*v.reflected_temp, unit, 1, UnitStyle::text);
    return s;
}

bool valid_label(const std::string& t) {
    if (t.empty() || t.size() > 24 || t[0] == '-') return false;
    // The cast matters: isalnum is undefined for negative values, which bytes above 127 become
    // where char is signed.
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// Picks out label and average and hands the other parts on to parse_region_parameters. From
// label=roof:emissivity=0.9:average=3 the rest is emissivity=0.9.
RegionOptions parse_region_options(const std::string& text, const MaterialTable& materials, bool allow_average) {
    RegionOptions o;
    const std::string where = "region '" + text + "'";
    std::string rest;  // the radiometric keys, for parse_region_parameters
    bool have_label = false, have_average = false;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t colon = text.find(':', start);
        const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const size_t eq = part.find('=');
        // Without an equals sign the key is the whole part. A bare label or average then falls
        // through to rest and is refused there as not KEY=VALUE.
        const std::string key = part.substr(0, eq), value = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (key == "label" && eq != std::string::npos) {
            if (have_label) throw Error(where + ": label given twice");
            if (!valid_label(value))
                throw Error(where + ": label '" + value +
                            "' must be 1..24 letters, digits, '_' or '-', not starting with '-'");
            o.label = value;
            have_label = true;
        } else if (key == "average" && eq != std::string::npos) {
            if (!allow_average) throw Error(where + ": only a spot takes average=N");
            if (have_average) throw Error(where + ": average given twice");
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            // strtoul on its own would accept leading blanks and a sign, so the first character
            // must be a digit, and *end catches trailing text such as 3x. A number too large for
            // it comes back as the maximum and fails n > 255.
            if (value.empty() || *end || !std::isdigit(static_cast<unsigned char>(value[0])) || n < 1 || n > 255 ||
                n % 2 == 0)
                throw Error(where + ": average '" + value + "' is not an odd N from 1 to 255");
            o.average = uint32_t(n);
            have_average = true;
        } else {
            // The colons are put back between the parts, so the text has the form that
            // parse_region_parameters splits again.
            rest += (rest.empty() ? "" : ":") + part;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // Skipped when nothing is left, because parse_region_parameters refuses an empty text. Its
    // errors quote rest rather than the full region text.
    if (!rest.empty()) o.values = parse_region_parameters(rest, materials);
    return o;
}

}  // namespace tessivar_host
