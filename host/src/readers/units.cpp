/*
 * Converts Celsius to and from kelvin and Fahrenheit, and prints values with their unit.
 * Temperatures and differences take separate routes, since only temperatures shift by an offset,
 * and both meet in with_unit for printing.
 */
#include "tessivar_host/units.h"

#include <cmath>
#include <cstdio>

namespace tessivar_host {

namespace {
constexpr double kKelvinOffset = 273.15;

std::string with_unit(double v, TemperatureUnit u, int decimals, UnitStyle style) {
    // NaN and infinity print as "--" with no unit.
    if (!std::isfinite(v)) return "--";
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    const char* suffix = style == UnitStyle::sign ? unit_suffix(u) : unit_symbol(u);
    char buf[64];
    // Only the text style puts a space before the unit: 36.6 at one decimal gives "36.6 C".
    std::snprintf(buf, sizeof buf, "%.*f%s%s", decimals, v, style == UnitStyle::text ? " " : "", suffix);
    return buf;
}
}  // namespace

const char* unit_symbol(TemperatureUnit u) {
    switch (u) {
    case TemperatureUnit::kelvin: return "K";
    case TemperatureUnit::fahrenheit: return "F";
    default: return "C";
    }
}

const char* unit_suffix(TemperatureUnit u) {
    switch (u) {
    case TemperatureUnit::kelvin: return "K";
    case TemperatureUnit::fahrenheit: return "\u00B0F";
    default: return "\u00B0C";
    }
}

// Takes exactly one letter in either case; an empty or longer text gives nullopt.
std::optional<TemperatureUnit> parse_unit(std::string_view t) {
    if (t == "C" || t == "c") return TemperatureUnit::celsius;
    if (t == "K" || t == "k") return TemperatureUnit::kelvin;
    if (t == "F" || t == "f") return TemperatureUnit::fahrenheit;
    return std::nullopt;
}

double from_celsius(double c, TemperatureUnit u) {
    switch (u) {
    case TemperatureUnit::kelvin: return c + kKelvinOffset;
    // 37 C becomes 98.6 F.
    case TemperatureUnit::fahrenheit: return c * 1.8 + 32.0;
    default: return c;
    }
}

double to_celsius(double v, TemperatureUnit u) {
    switch (u) {
    case TemperatureUnit::kelvin: return v - kKelvinOffset;
    case TemperatureUnit::fahrenheit: return (v - 32.0) / 1.8;
    default: return v;
    }
}

// A difference scales but does not shift: 10 C apart is 18 F or 10 K apart.
double difference_in(double celsius_difference, TemperatureUnit u) {
    return u == TemperatureUnit::fahrenheit ? celsius_difference * 1.8 : celsius_difference;
}

std::string format_temperature(double celsius, TemperatureUnit u, int decimals, UnitStyle style) {
    return with_unit(from_celsius(celsius, u), u, decimals, style);
}

// Expects d in Celsius degrees, whatever unit is printed.
std::string format_difference(double d, TemperatureUnit u, int decimals, UnitStyle style) {
    return with_unit(difference_in(d, u), u, decimals, style);
}

}  // namespace tessivar_host
