#pragma once

// Ctrl+C, SIGTERM and SIGHUP (on Windows Ctrl+C and Ctrl+Break) ask a command to stop
// instead of ending the program: the run puts the files it has in hand in
// place, says what it did, and records its end. A second request ends the
// program at once, as the first would have without this. On Linux, output
// whose reader went away (a pager quit before the end of a diff) asks the
// same, and ends nothing.

// From now on, until the program ends. A request the program was started to
// ignore (nohup, a console told to ignore Ctrl+C) stays ignored.
void CatchStopRequests();

// Whether a stop was asked for since CatchStopRequests. Safe on any thread.
bool StopRequested();

// The exit status of a command stopped so, as a shell tells a program ended
// by the signal asked with: 130 for Ctrl+C, 143 for SIGTERM, 129 for SIGHUP.
int StoppedStatus();
