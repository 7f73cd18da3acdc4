#include "cli/StopRequest.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> requested{0}; // the signal of the first request
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// May run on any thread. The second request ends the program by its signal,
// once the handler returns and the signal is unblocked.
void Catch(int signal) {
    int none = 0;
    if (!requested.compare_exchange_strong(none, signal)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

// The reader of the output went away (a pager quit early, `| head`): as a
// first Ctrl+C, however often it comes, since every later write meets it.
void ReaderGone(int) {
    int none = 0;
    requested.compare_exchange_strong(none, SIGINT);
}

} // namespace

void CatchStopRequests() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction catching {};
        catching.sa_handler = &Catch;
        sigemptyset(&catching.sa_mask);
        catching.sa_flags = SA_RESTART;
        ::sigaction(signal, &catching, nullptr);
    }
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        struct sigaction catching {};
        catching.sa_handler = &ReaderGone;
        sigemptyset(&catching.sa_mask);
        catching.sa_flags = SA_RESTART;
        ::sigaction(SIGPIPE, &catching, nullptr);
    }
}

bool StopRequested() {
    return requested.load() != 0;
}

int StoppedStatus() {
    return 128 + requested.load();
}
