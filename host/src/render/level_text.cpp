// Levels as users write them, for the tool's options and the GStreamer
// element's properties (numbers alone: number_text.h).
#include "tessivar_host/render.h"
#include "tessivar_host/units.h"

namespace tessivar_host {

Level parse_level(const std::string& text) {
    Level l;
    std::string t = text;
    // A temperature: degrees in the suffix's unit, held in degrees Celsius.
    std::optional<TemperatureUnit> unit;
    if (!t.empty()) unit = parse_unit(std::string_view(&t.back(), 1));
    if (unit) {
        l.celsius = true;
        t.pop_back();
    }
    if (!parse_number(t, &l.value))
        throw SettingError("'" + text + "' is not a level (raw count, or a temperature with a C, K or F suffix)");
    if (!l.celsius && l.value < 0) throw SettingError("raw level '" + text + "' is negative");
    if (unit) l.value = to_celsius(l.value, *unit);
    return l;
}

}  // namespace tessivar_host
