/*
 * Accepts a string that is wholly one finite number; otherwise returns false and leaves *out
 * untouched.
 */
#include "tessivar_host/number_text.h"

#include <cmath>
#include <cstdlib>

namespace tessivar_host {

bool parse_number(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod skips leading blanks, but trailing ones fail here.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace tessivar_host
