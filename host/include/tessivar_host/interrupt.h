// Interruption of long runs (Ctrl-C, SIGTERM, SIGHUP). The handlers only
// note the signal; the work checks it at each frame boundary and stops
// there, so that unfinished outputs are removed and completed ones kept.
// They are installed without SA_RESTART, so a write blocked on a pipe
// returns at once. A second such signal, and SIGPIPE (the reader of standard
// output went away), end the process at once with the signal's default
// action, after removing every temporary output file still open (see
// track_temporary). SIGXFSZ (a file size limit) is ignored, so that the
// write fails with EFBIG and the run ends through its error path.
#pragma once

#include <string>

#include "tessivar_host/frame.h"

namespace tessivar_host {

void catch_interruptions();  // installs the handlers
int interruption();          // the signal caught so far, 0 when none
std::string signal_name(int sig);  // "SIGINT", "SIGTERM"

// Temporary files a signal that ends the process removes: a slot to give
// back with untrack_temporary once the file is renamed or removed, or -1
// when the path is too long or all slots (256) are taken.
int track_temporary(const std::string& path);
void untrack_temporary(int slot);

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
