// Result codes of the engine's CE_ calls in words, for messages to users.
#pragma once

#include <cstdint>
#include <string>

#include "tessivar_host/frame.h"

namespace tessivar_host {

// A short sentence for a CE_ result code, e.g. "a memory block is too small
// for the engine (-5)". Unknown codes give "unknown engine result N".
std::string result_text(int32_t rc);

// A CE_ call that failed: the message says what was being done and the
// code in words; code() is the CE_ERR_* value.
class EngineError : public Error {
public:
    EngineError(const std::string& what, int32_t code)
        : Error(what + ": " + result_text(code)), code_(code) {}
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

}  // namespace tessivar_host
