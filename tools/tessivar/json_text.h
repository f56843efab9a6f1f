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
std::string json_text(const nlohmann::json& doc);

}  // namespace tool
