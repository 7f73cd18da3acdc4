#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

// What the command line's exit status says.
enum TExitStatus : int {
    ExitAllHandled = 0,  // every file was handled
    ExitFileStopped = 1, // a file stopped the run, or was refused and passed over
    ExitUsage = 2,       // the command line itself was wrong
};

// The command line face of the program: `arguments` as
// QCoreApplication::arguments() gives them, the program first, then a command
// and its options; `systemArguments` the same as the system gave them (argv),
// for the bytes of folder names that are no UTF-8. Needs a QCoreApplication
// and nothing of the window. The report goes to standard output; usage
// errors, the progress line and errors that are no file's go to standard
// error. Returns the exit status.
int RunCommandLine(const QStringList &arguments, const std::vector<QByteArray> &systemArguments);
