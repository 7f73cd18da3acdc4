#include "fs/SignalHoldBack.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace {

// The console calls its handlers on a thread it starts for the event, and
// once the last of them has returned FALSE its default handler ends the
// process (ExitProcess with STATUS_CONTROL_C_EXIT). A stop held back is that
// thread waiting here, so it ends the process exactly as it would have. No
// signal context: a lock and a condition are safe to use.
std::mutex guard;
std::condition_variable released;
unsigned holders = 0;
bool held = false;   // a stop waits for the last holder
bool ending = false; // a stop is taking effect: no step may begin

BOOL WINAPI Catch(DWORD event) {
    // Logging off and shutting down reach no process that has loaded user32,
    // as Qt's core library does: only these three come.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    std::unique_lock lock(guard);
    if (holders != 0) {
        held = true;
        // Closing the console leaves the process a few seconds before the
        // system ends it anyway; a step is far shorter.
        released.wait(lock, [] { return ending; });
    }
    ending = true;
    return FALSE;
}

// A console that ignores Ctrl+C (started so by its parent) calls no handler
// for it, so that choice is left alone as on Linux.
bool Install() {
    return SetConsoleCtrlHandler(&Catch, TRUE) != 0;
}

} // namespace

TerminationHeldBack::TerminationHeldBack() {
    static const bool installed = Install();
    (void)installed;
    std::unique_lock lock(guard);
    if (ending) {
        lock.unlock();
        for (;;)
            Sleep(INFINITE);
    }
    ++holders;
}

TerminationHeldBack::~TerminationHeldBack() {
    std::lock_guard lock(guard);
    if (--holders == 0 && held) {
        ending = true;
        released.notify_all();
    }
}
