// Temperature units: the one conversion and the one way of writing a
// temperature with its unit, shared by the tool, Python, GStreamer and the
// viewer. Temperatures are held in degrees Celsius everywhere else; a unit
// applies only where a value is shown or written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessivar_host {

enum class TemperatureUnit { celsius, kelvin, fahrenheit };

// "C", "K" or "F".
const char* unit_symbol(TemperatureUnit unit);
// As written after a value: "°C", "K" (a kelvin takes no degree sign), "°F".
const char* unit_suffix(TemperatureUnit unit);

// "C", "K" or "F" in either case; nullopt for anything else.
std::optional<TemperatureUnit> parse_unit(std::string_view text);

// Degrees Celsius to the unit and back.
double from_celsius(double celsius, TemperatureUnit unit);
double to_celsius(double value, TemperatureUnit unit);
// A temperature difference (or spread) of degrees Celsius in the unit: a
// kelvin is a degree Celsius, a degree Fahrenheit 1/1.8 of one.
double difference_in(double celsius_difference, TemperatureUnit unit);

// How a value's unit is written: with the degree sign (pictures), in plain
// ASCII (GStreamer messages and other 7-bit channels), or as the tool's text
// lines write it, ASCII after a space ("35.21 C").
enum class UnitStyle { sign, ascii, text };

// A temperature given in degrees Celsius, written in the unit with the
// given number of decimals: "35.2°C", "308.4K", "95.4°F" ("35.2C" in
// ASCII, "35.2 C" as text). Not finite: "--", never a number without its meaning.
std::string format_temperature(double celsius, TemperatureUnit unit, int decimals = 1,
                               UnitStyle style = UnitStyle::sign);
// A difference of degrees Celsius in the unit, the same way ("1.8°F").
std::string format_difference(double celsius_difference, TemperatureUnit unit, int decimals = 1,
                              UnitStyle style = UnitStyle::sign);

}  // namespace tessivar_host
