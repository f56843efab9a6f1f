// Numbers as users write them (options, parameter files, properties),
// read the same way by every part of the host.
#pragma once

#include <string>

namespace tessivar_host {

// A finite number written alone ("18000", "-4.5"); false for anything else
// (empty, trailing characters, nan, inf).
bool parse_number(const std::string& text, double* out);

}  // namespace tessivar_host
