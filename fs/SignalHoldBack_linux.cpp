#include "fs/SignalHoldBack.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// One word, so that a signal and the last holder's release cannot miss each
// other: the number of holders, above it the signal held back, and at the top
// whether a stop is taking effect.
constexpr unsigned kSignalShift = 16, kHolders = (1u << kSignalShift) - 1;
constexpr unsigned kSignalBits = 0xFF, kEnding = 1u << 31;
std::atomic<unsigned> state{0};

// What the signal would have done uncaught: end the program by it.
void EndBy(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The signal may reach any thread. With no replacement in a step it ends the
// program; the mark set first keeps another thread from beginning a step
// (naming a temporary file) in the instant the end takes.
void Catch(int signal) {
    for (unsigned seen = state.load();;) {
        if ((seen & kHolders) == 0) {
            if (state.compare_exchange_weak(seen, seen | kEnding))
                break;
            continue;
        }
        if (((seen >> kSignalShift) & kSignalBits) != 0)
            return; // one is held back already
        if (state.compare_exchange_weak(seen, seen | (unsigned(signal) << kSignalShift)))
            return;
    }
    EndBy(signal);
}

bool Install() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction catching {};
        catching.sa_handler = &Catch;
        sigemptyset(&catching.sa_mask);
        catching.sa_flags = SA_RESTART;
        ::sigaction(signal, &catching, nullptr);
    }
    return true;
}

} // namespace

TerminationHeldBack::TerminationHeldBack() {
    static const bool installed = Install();
    (void)installed;
    if (state.fetch_add(1) & kEnding)
        for (;;)
            ::pause();
}

TerminationHeldBack::~TerminationHeldBack() {
    for (unsigned seen = state.load();;) {
        const bool last = (seen & kHolders) == 1;
        const unsigned held = (seen >> kSignalShift) & kSignalBits;
        if (state.compare_exchange_weak(seen, last && held ? kEnding : seen - 1)) {
            if (last && held)
                EndBy(int(held));
            return;
        }
    }
}
