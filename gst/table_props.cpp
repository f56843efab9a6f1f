/*
 * Turns a table of settings into GObject properties and keeps their values as text, one string per
 * table entry at the same index. A property's id is a base plus that index, which is how an id
 * finds its entry again. value_text and set_value convert between a GValue and the stored text,
 * and apply_table builds a new StreamSettings from all the texts. Enum numbers are positions in
 * one combined choice list, so registration, defaults and conversion all depend on its order.
 */
#include "table_props.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace tessivar_gst {

using namespace tessivar_host;

namespace {

// The setting's own choices come first and the element's extra ones after them, so with three of
// its own the first extra has enum value 3. The copy with swapped choices lets setting_choices
// split both lists.
std::vector<std::string> choices_of(const SettingSpec& e) {
    std::vector<std::string> all = setting_choices(e);
    SettingSpec extra = e;
    extra.choices = e.gst_choices;
    for (const std::string& c : setting_choices(extra)) all.push_back(c);
    return all;
}

// Choices marked gst_text become string properties and follow the string branches instead.
bool is_enum(const SettingSpec& e) { return e.kind == SettingKind::choice && !e.gst_text; }

// Text kept for the life of the program (GLib keeps the pointers of
// property names, help texts and enum values).
const char* kept(std::deque<std::string>& store, std::string text) {
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid. In a vector, short strings would move along with their characters.
    store.push_back(std::move(text));
    return store.back().c_str();
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // Only the start needs the test, since both searches fail together on a blank string. For "  a
    // " both are 2, and one character is taken.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string number_text(double v) {
    char buf[40];
    // 17 significant digits bring back the same double through strtod, at the price of texts such
    // as 0.10000000000000001 for 0.1.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

TableValues table_defaults() {
    TableValues v;
    // Entries without a property get a text too, otherwise the indices would no longer match the
    // table.
    for (const SettingSpec& e : setting_specs()) v.text.push_back(e.default_text ? e.default_text : "");
    v.file_palette = builtin_palette("iron");
    return v;
}

// Pointer arithmetic: entry has to be a reference into the table itself. A copy of an entry gives
// a meaningless index.
size_t table_index(const SettingSpec& entry) { return size_t(&entry - setting_specs().data()); }

const SettingSpec* table_entry(guint id, guint first) {
    const std::vector<SettingSpec>& specs = setting_specs();
    // The first test keeps the unsigned subtraction from wrapping. An entry without a property
    // name also yields null.
    if (id < first || id - first >= specs.size()) return nullptr;
    const SettingSpec& e = specs[id - first];
    return e.gst_name ? &e : nullptr;
}

GType table_enum_type(const SettingSpec& e) {
    // Registered once; the type functions may be called from any thread.
    static std::mutex lock;
    // Held over both lookup and registration, so two threads cannot each find the type missing and
    // register it twice.
    std::lock_guard<std::mutex> hold(lock);
    const std::string name = gst_enum_type_name(e);
    GType t = g_type_from_name(name.c_str());
    if (t) return t;
    static std::deque<std::string> texts;
    const std::vector<std::string> choices = choices_of(e);
    // The extra zeroed element is the end marker GLib looks for. The array is not freed because
    // static registration keeps using it.
    GEnumValue* values = new GEnumValue[choices.size() + 1]();
    for (size_t i = 0; i < choices.size(); ++i) {
        const char* nick = kept(texts, choices[i]);
        values[i] = GEnumValue{gint(i), nick, nick};
    }
    return g_enum_register_static(kept(texts, name), values);
}

void install_table_properties(GObjectClass* klass, guint first, GParamFlags flags) {
    static std::deque<std::string> texts;
    for (const SettingSpec& e : setting_specs()) {
        if (!e.gst_name) continue;
        const char* blurb = kept(texts, gst_help_text(e));
        const char* name = e.gst_name;
        const std::string def = e.default_text ? e.default_text : "";
        GParamSpec* p = nullptr;
        const double hi = std::isfinite(e.max) ? e.max : G_MAXDOUBLE;
        switch (e.kind) {
        case SettingKind::number:
            p = g_param_spec_double(name, name, blurb, e.min, hi, def.empty() ? 0 : std::strtod(def.c_str(), nullptr), flags);
            break;
        case SettingKind::integer:
            p = g_param_spec_int(name, name, blurb, int(e.min), int(e.max), def.empty() ? 0 : std::atoi(def.c_str()), flags);
            break;
        case SettingKind::flag: p = g_param_spec_boolean(name, name, blurb, def == "on", flags); break;
        case SettingKind::choice:
            if (is_enum(e)) {
                const std::vector<std::string> c = choices_of(e);
                // A default that is not among the choices falls back to value 0.
                gint d = 0;
                for (size_t i = 0; i < c.size(); ++i)
                    if (c[i] == def) d = gint(i);
                p = g_param_spec_enum(name, name, blurb, table_enum_type(e), d, flags);
                gst_type_mark_as_plugin_api(table_enum_type(e), GstPluginAPIFlags(0));
                break;
            }
            p = g_param_spec_string(name, name, blurb, def.c_str(), flags);
            break;
        // An unset text property reads as null and an unset list as an empty string; set_value
        // keeps the same distinction.
        case SettingKind::text: p = g_param_spec_string(name, name, blurb, nullptr, flags); break;
        case SettingKind::list: p = g_param_spec_string(name, name, blurb, "", flags); break;
        }
        // Numbers the tool's option takes in its own words can be set live.
        if (e.kind == SettingKind::number)
            p->flags = GParamFlags(p->flags | GST_PARAM_CONTROLLABLE);
        // Skipped entries leave gaps in the ids: with first = 10 and names only on entries 0 and
        // 2, the ids are 10 and 12, and table_entry returns null for 11.
        g_object_class_install_property(klass, first + guint(table_index(e)), p);
    }
}

std::string value_text(const SettingSpec& e, const GValue* value) {
    switch (e.kind) {
    case SettingKind::number: {
        const double v = g_value_get_double(value);
        check_setting(e, v);
        return number_text(v);
    }
    case SettingKind::integer: {
        const int v = g_value_get_int(value);
        check_setting(e, v);
        return std::to_string(v);
    }
    case SettingKind::flag: return g_value_get_boolean(value) ? "on" : "off";
    case SettingKind::choice:
        if (is_enum(e)) {
            // Peeking takes no reference and relies on the class already existing. The param spec
            // made by install_table_properties holds one.
            GEnumValue* v = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(table_enum_type(e))), g_value_get_enum(value));
            return v ? v->value_nick : "";
        }
        [[fallthrough]];
    default: {
        const char* s = g_value_get_string(value);
        return s ? s : "";
    }
    }
}

void set_value(const SettingSpec& e, const std::string& text, GValue* value) {
    switch (e.kind) {
    case SettingKind::number: g_value_set_double(value, std::strtod(text.c_str(), nullptr)); break;
    case SettingKind::integer: g_value_set_int(value, std::atoi(text.c_str())); break;
    case SettingKind::flag: g_value_set_boolean(value, text == "on"); break;
    case SettingKind::choice:
        if (is_enum(e)) {
            const std::vector<std::string> c = choices_of(e);
            gint v = 0;
            for (size_t i = 0; i < c.size(); ++i)
                if (c[i] == text) v = gint(i);
            g_value_set_enum(value, v);
            break;
        }
        g_value_set_string(value, text.c_str());
        break;
    // Null and empty both end up as empty text in value_text, and come back as null here.
    case SettingKind::text: g_value_set_string(value, text.empty() ? nullptr : text.c_str()); break;
    case SettingKind::list: g_value_set_string(value, text.c_str()); break;
    }
}

// Starts from default settings and applies the texts in table order, so where two entries touch
// the same setting the later one wins. fresh is the entry just set, compared by address, so it has
// to point into the table.
StreamSettings apply_table(TableValues& values, const SettingSpec* fresh) {
    StreamSettings st;
    for (const SettingSpec& e : setting_specs()) {
        if (!e.gst_name) continue;
        const std::string& text = values.text[table_index(e)];
        // Nothing to apply, so clearing such a property brings back what the defaults and the
        // other entries give.
        if (text.empty() && (e.kind == SettingKind::text || e.kind == SettingKind::list)) continue;
        if (is_enum(e)) {
            SettingSpec own = e;
            own.choices = e.gst_choices;
            bool element_own = false;
            for (const std::string& c : setting_choices(own)) element_own = element_own || c == text;
            if (element_own) continue;  // the element's to apply
        }
        if (e.kind == SettingKind::list) {
            size_t start = 0;
            // Blank items are dropped: "a, ,b" applies a and then b. The comparison includes the
            // end, so a trailing comma gives one last empty item and then the break.
            while (start <= text.size()) {
                const size_t comma = text.find(',', start);
                const std::string item = trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!item.empty()) apply_setting(st, e.name, item);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (e.kind == SettingKind::text && std::string(e.name) == "palette-file" && &e != fresh) {
            st.render.palette = values.file_palette;  // as read when it was set
        } else {
            apply_setting(st, e.name, text);
            // The palette is stored only after apply_setting has returned, and later calls for
            // other properties take this copy instead of applying the file name again.
            if (&e == fresh && std::string(e.name) == "palette-file") values.file_palette = st.render.palette;
        }
    }
    return st;
}

}  // namespace tessivar_gst
