// The properties of tessivarcolor that are settings of the host's table
// (settings.h): installed, read, checked and applied by one loop over the
// table, by each entry's kind. A setting's value is kept as text in the
// host's grammar (the tool's option value); list settings hold their values
// separated by commas. The values only the element offers (gst_choices:
// span-mode's fixed and growing) are left to the element.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "tessivar_host/palette.h"
#include "tessivar_host/settings.h"

namespace tessivar_gst {

// The table's values as the element holds them.
struct TableValues {
    std::vector<std::string> text;  // per setting_specs() entry (only those with a gst_name are used)
    // The palette file's palette, read when palette-file was set (so that a
    // file removed since does not undo it).
    tessivar_host::Palette file_palette{};
};

// Every setting at its default.
TableValues table_defaults();

// The entry of a property id (first_id + the entry's index), nullptr when
// the id is not a table property.
const tessivar_host::SettingSpec* table_entry(guint id, guint first_id);
size_t table_index(const tessivar_host::SettingSpec& entry);

// Installs one property per entry with a gst_name, ids first_id + index.
void install_table_properties(GObjectClass* klass, guint first_id, GParamFlags flags);
// The enum type of a choice property ("TessivarSpanMode"), registered once.
GType table_enum_type(const tessivar_host::SettingSpec& entry);

// The property's value as the setting's text; SettingError (the table's
// message) for a number outside the setting's range.
std::string value_text(const tessivar_host::SettingSpec& entry, const GValue* value);
void set_value(const tessivar_host::SettingSpec& entry, const std::string& text, GValue* value);

// The stream settings of every table value. Sets `values.file_palette`
// when `fresh` names the palette-file entry (the file is read then).
// SettingError naming the setting for a value the host refuses.
tessivar_host::StreamSettings apply_table(TableValues& values, const tessivar_host::SettingSpec* fresh);

}  // namespace tessivar_gst
