// JSON documents as text. Strings are written as UTF-8; a byte that is not
// part of valid UTF-8 (a file name in another encoding, a camera text) is
// kept as the escape \udcXX, XX its value (the "surrogateescape" convention:
// Python's json.loads then os.fsencode gives back the exact bytes). Nothing
// is replaced or dropped.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tool {

// The document indented by two spaces, as nlohmann::json::dump(2) writes it.
// Numbers are written in their shortest form that reads back the same.
std::string json_text(const nlohmann::json& doc);

// The layout's version, `schema_version` in every document of info --json
// and render --json (docs/schema/); raised when a key changes meaning or goes.
constexpr int kJsonSchemaVersion = 1;

// Numbers rounded to the precision they carry, so that the document says no
// more than was measured: a value read from a 32-bit float in the file
// (emissivity 0.95, not 0.949999988079071), a temperature (in milli-degrees),
// a ratio (six significant digits). Not finite: null.
nlohmann::json float_value(double v);
nlohmann::json decimals(double v, int places);
nlohmann::json temperature_value(double v);  // three decimals
nlohmann::json ratio_value(double v);        // six significant digits

}  // namespace tool
