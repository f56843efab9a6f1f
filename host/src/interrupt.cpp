/*
 * Records the first SIGINT or SIGTERM in a flag that the program polls through interruption(), so
 * that work can end in order.
 */
#include "tessivar_host/interrupt.h"

#include <signal.h>

#include <cstring>

namespace tessivar_host {

namespace {

volatile sig_atomic_t caught = 0;

void on_signal(int sig) {
    if (caught) {  // the second one: stop now
        // The signal is blocked while its handler runs, so the raised one takes effect on return
        // and ends the process.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    caught = sig;
}

}  // namespace

void catch_interruptions() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: blocked writes return with EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int interruption() { return caught; }

std::string signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(sig);
    }
}

}  // namespace tessivar_host
