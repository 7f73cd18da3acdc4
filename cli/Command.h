#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QStringList>
#include <QTextStream>

#include <vector>

// What the commands of the command line share: their entry in the command
// table, the streams they print to and how a usage error is told.

// Standard output, where the report goes, and standard error.
QTextStream &Out();
QTextStream &Err();

// What the exit status says, as every command's help ends.
QString ExitStatuses();

// A mistake in the command line; its message is printed with the usage, or
// alone where the usage would not help (a folder that is not there).
struct TUsageError {
    QString message;
    bool withUsage = true;
};

// The system's own bytes of the program's arguments (see RunCommandLine).
using TSystemArguments = std::vector<QByteArray>;

// A command: its name, what it does in one line (marked for translation in
// the context "Command"), and the function that runs
// it, given the command, the whole command line (the program, the command's
// name, the rest) and the system's arguments, and returning the exit status.
struct TCommand {
    const char *name;
    const char *summary;
    int (*run)(const TCommand &command, const QStringList &arguments,
               const TSystemArguments &system);
};

// The commands, one file each.
int RunCut(const TCommand &command, const QStringList &arguments, const TSystemArguments &system);
int RunConvert(const TCommand &command, const QStringList &arguments,
               const TSystemArguments &system);
int RunRuns(const TCommand &command, const QStringList &arguments, const TSystemArguments &system);
int RunUndo(const TCommand &command, const QStringList &arguments, const TSystemArguments &system);

// What a command does, in the user's language.
QString Summary(const TCommand &command);

// -h, --help. Qt's own help option would also offer the options of its
// window platforms, which a command never uses. Made when asked for, once the
// language is chosen.
QCommandLineOption HelpOption();

// Prints `message` and the usage on standard error; the exit status of a
// usage error.
int UsageError(const QString &message, const QString &usage);
// The same for a TUsageError.
int UsageError(const TUsageError &error, const QString &usage);
