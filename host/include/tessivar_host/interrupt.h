// Interruption of long runs (Ctrl-C, SIGTERM). The handlers only note the
// signal; the work checks it at each frame boundary and stops there, so that
// unfinished outputs are removed and completed ones kept. They are installed
// without SA_RESTART, so a write blocked on a pipe returns at once. A second
// signal ends the process at once, with the signal's default action.
#pragma once

#include <string>

#include "tessivar_host/frame.h"

namespace tessivar_host {

void catch_interruptions();  // installs the SIGINT and SIGTERM handlers
int interruption();          // the signal caught so far, 0 when none
std::string signal_name(int sig);  // "SIGINT", "SIGTERM"

// Thrown at a frame boundary after a signal; the message says what was kept.
class Interrupted : public Error {
public:
    Interrupted(int sig, const std::string& what) : Error(what), signal_(sig) {}
    int signal() const { return signal_; }
    int exit_status() const { return 128 + signal_; }  // 130 for SIGINT, 143 for SIGTERM

private:
    int signal_;
};

}  // namespace tessivar_host
