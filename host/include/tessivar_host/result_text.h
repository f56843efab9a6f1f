// Result codes of the engine's CE_ calls in words, for messages to users.
#pragma once

#include <cstdint>
#include <string>

namespace tessivar_host {

// A short sentence for a CE_ result code, e.g. "a memory block is too small
// for the engine (-5)". Unknown codes give "unknown engine result N".
std::string result_text(int32_t rc);

}  // namespace tessivar_host
