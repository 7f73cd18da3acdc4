#pragma once

// While it lives, a request to stop (SIGTERM, SIGINT, SIGHUP, SIGQUIT on
// Linux; Ctrl+C, Ctrl+Break and closing the console on Windows) waits
// until the file is replaced or the temporary file removed: taking effect in
// between, it would leave the temporary file behind (a named one lives from
// linkat to rename, or all along where the file system has no unnamed
// temporary files). The window's other threads may receive such a signal too,
// so it is caught, not blocked; outside a replacement it ends the program at
// once, as it would have. Signals the program handles or ignores otherwise
// are left alone. SIGKILL (TerminateProcess) cannot be caught. Replacements
// may be prepared on several threads at once: a stop waits for the last of
// them.
class TerminationHeldBack {
public:
    // Once a stop is taking effect, no replacement may begin another step:
    // the thread that asks then waits here for the end.
    TerminationHeldBack();
    // The last holder to go ends the program by the stop held back, if any.
    ~TerminationHeldBack();
    TerminationHeldBack(const TerminationHeldBack &) = delete;
    TerminationHeldBack &operator=(const TerminationHeldBack &) = delete;
};
