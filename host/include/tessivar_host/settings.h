// The rendering settings every front end offers, described once: name,
// kind, range, default, help text and the message for a bad value. The
// tool builds its options from this table, the GStreamer element its
// properties, Python its keyword arguments; all of them hand the values to
// apply_setting (text) or check_setting (numbers), so a value is accepted or
// refused the same way, with the same words, everywhere.
//
//   for (const SettingSpec& s : setting_specs()) add_option(option_name(s), s.help);
//   StreamSettings st;
//   apply_setting(st, "palette", "iron");        // SettingError(entry.error)
//   apply_setting(st, "alarm", "above:30C");     // list settings add a value
//   check_setting(find_setting("nr"), 50);       // numbers given as numbers
//
// Names are written with hyphens ("alarm-style"): the tool's --alarm-style
// and the element's alarm-style; Python uses underscores (python_name()).
// The alarm grammar: above:T, below:T, between:LO:HI, dew; T in the file's
// raw counts or degrees with a C, K or F suffix ("18000", "31.5C", "88F").
#pragma once

#include <string>
#include <vector>

#include "tessivar_host/render.h"
#include "tessivar_host/stream.h"

namespace tessivar_host {

enum class SettingKind {
    text,     // free text (a file name, a span)
    choice,   // one of `choices`
    number,   // a real number in min..max
    integer,  // a whole number in min..max
    flag,     // on or off
    list,     // repeatable text: each value adds one (alarms, alarm colours)
};

struct SettingSpec {
    const char* name;          // "alarm-style"
    SettingKind kind;
    const char* choices;       // choice: "linear|heq|plateau"; otherwise ""
    double min, max;           // number, integer: allowed range
    bool max_excluded;         // the range is min <= v < max
    const char* default_text;  // as shown in help ("" = none)
    const char* help;
    const char* error;         // the message for a value outside the kind or range
    // The GStreamer element's property for the setting (tessivarcolor):
    // nullptr when the element does not offer it. A list setting is one
    // property there, its values separated by commas ("above:30C,dew"). A
    // choice is an enum property of type "Tessivar" + the property's name
    // in CamelCase (span-mode: TessivarSpanMode), its values numbered in
    // order: `choices`, then `gst_choices`, the values only the element
    // offers (gst_text: a string property instead). gst_help is added to
    // `help` in the property's help text.
    const char* gst_name = nullptr;
    const char* gst_choices = "";  // the element applies these values itself (not apply_setting)
    const char* gst_help = "";
    bool gst_text = false;  // a choice the property takes as a string (palette: its aliases too)
    // The property's own wording in place of `help`, where that fits the
    // tool's option only (a list option is "repeatable"; a property takes
    // one string). nullptr: `help`.
    const char* gst_own_help = nullptr;
};

const std::vector<SettingSpec>& setting_specs();
// By name, with hyphens or underscores; nullptr when unknown.
const SettingSpec* find_setting(const std::string& name);
std::string python_name(const SettingSpec& entry);  // "alarm_style"
std::vector<std::string> setting_choices(const SettingSpec& entry);
// The entry whose GStreamer property is gst_name; nullptr when none.
const SettingSpec* find_gst_setting(const std::string& gst_name);
// "TessivarSpanMode" for span-mode: the enum type name of a choice property.
std::string gst_enum_type_name(const SettingSpec& entry);
// The property's help text: gst_own_help or help, capitalised, then
// "; " and gst_help when the entry has one.
std::string gst_help_text(const SettingSpec& entry);

// Throws SettingError(entry.error) when v is outside the setting's range (or
// not whole for an integer setting).
void check_setting(const SettingSpec& entry, double v);

// Parses and applies one setting given as text. List settings add one value
// per call. SettingError naming the setting for an unknown name or a bad
// value. "span" takes LO:HI, camera, all, growing or frame.
void apply_setting(StreamSettings& settings, const std::string& name, const std::string& value);

// One alarm in the grammar above; SettingError for anything else.
AlarmSpec parse_alarm(const std::string& text);
// Alarms separated by commas ("above:30C,dew"), at most 128.
std::vector<AlarmSpec> parse_alarm_list(const std::string& text);
// A span LO:HI (each a level as in alarms).
void parse_span(const std::string& text, Level* low, Level* high);

// The enlargement that makes a frame (the width the engine uses, even)
// the given output size: both sides must be the same whole multiple, 1..16.
// SettingError saying so for anything else.
uint32_t scale_for_size(uint32_t frame_width, uint32_t frame_height, uint64_t width, uint64_t height);

}  // namespace tessivar_host
