#pragma once

// Errors at the command line, a face: every EPlatformError (fs/Errors.h)
// that reaches a command is printed with its message, and with its Reason()
// and error name under --json, and sets the exit status; a usage error is
// status 2. Nothing is thrown past a command.

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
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

// A mistake in the command line. Its message is printed with where the help
// is, or alone where the help would not help (a folder that is not there).
struct TUsageError {
    explicit TUsageError(QString message, bool pointsToHelp = true, QString meant = {})
        : message(std::move(message)), pointsToHelp(pointsToHelp), meant(std::move(meant)) {}
    QString message;
    bool pointsToHelp;
    QString meant; // what the user likely meant, when a name given is close to one: "--dry-run"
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

// The error of a parse that failed, with the option likely meant when the
// parser met one it does not know.
TUsageError ParseError(const QCommandLineParser &parser, const QList<QCommandLineOption> &options);

// Of `known`, the name `given` is likely a slip for: one edit or two away
// (a letter left out, added, changed, or two swapped) or only in case, and
// no nearer to another; empty when none is.
QString Meant(const QString &given, const QStringList &known);

// The index in `choices` (lower case) of the value given for --`option`, in
// any case. Raises TUsageError naming the choices.
int ParseChoice(const QString &option, const QString &value, const QStringList &choices);

// Prints the error on standard error in a line or three: its message, what
// was likely meant, and `helpCommand` to read ("tarsk cut --help"); the exit
// status of a usage error.
int UsageError(const TUsageError &error, const QString &helpCommand);

// The parser's help, its usage line naming the program "tarsk" however it
// was started.
QString HelpText(const QCommandLineParser &parser);

// The command that prints the help of `command` ("tarsk cut --help"), or
// the program's own with none.
QString HelpCommand(const char *command = nullptr);
