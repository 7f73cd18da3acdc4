#include "cli/StopRequest.h"

#include "fs/SignalHoldBack.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> requested{false};

// The console calls the handler added last first. The first Ctrl+C or
// Ctrl+Break is answered here; the second, and closing the console, go on to
// the replacement's handler, which ends the program once no file is in a
// step of its replacement.
BOOL WINAPI Catch(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    return requested.exchange(true) ? FALSE : TRUE;
}

} // namespace

void CatchStopRequests() {
    // The replacement's handler is added the first time a replacement holds
    // a stop back: added now, it comes after this one.
    { const TerminationHeldBack added; }
    SetConsoleCtrlHandler(&Catch, TRUE);
}

bool StopRequested() {
    return requested.load();
}

// As a shell there tells Ctrl+C, whichever of the two keys stopped it.
int StoppedStatus() {
    return 130;
}
