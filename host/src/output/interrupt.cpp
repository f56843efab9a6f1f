/*
 * Records a first SIGINT, SIGTERM or SIGHUP for interruption() to report, while a second one, or a
 * SIGPIPE, unlinks the tracked temporaries and ends the process. Writers register a temporary with
 * track_temporary and give its slot back with untrack_temporary; they share the slots with the
 * handlers through atomic states.
 */
#include "tessivar_host/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tessivar_host {

namespace {

volatile sig_atomic_t caught = 0;

// Open temporaries, readable from a signal handler: a slot is free (0),
// being filled (1) or holds a path (2).
constexpr int kSlots = 256;
struct Slot {
    std::atomic<int> state{0};
    char path[1024];
};
static_assert(std::atomic<int>::is_always_lock_free, "slots are read from signal handlers");
Slot slots[kSlots];

void remove_temporaries() {
    for (Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == 2) unlink(s.path);
}

void end_now(int sig) {
    remove_temporaries();
    // With the default action restored, the process dies of the signal itself and its parent sees
    // that cause.
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when the handler returns
}

void on_signal(int sig) {
    if (caught) {  // the second one: stop now
        end_now(sig);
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = end_now;
    sigaction(SIGPIPE, &sa, nullptr);
    // Past the file size limit a write then fails with EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
}

int interruption() { return caught; }

std::string signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
    }
}

int track_temporary(const std::string& path) {
    // A path of 1023 characters still fits with its terminator. The result -1 means not tracked,
    // and untrack_temporary accepts it.
    if (path.size() >= sizeof slots[0].path) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        // Published after the copy, so a handler that reads 2 sees the whole path.
        slots[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void untrack_temporary(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(0, std::memory_order_release);
}

}  // namespace tessivar_host
