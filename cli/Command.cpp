#include "cli/Command.h"

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "cli/Terminal.h"

#include <QCoreApplication>

QTextStream &Out() {
    static QTextStream out(&TextOutput(stdout));
    return out;
}

QTextStream &Err() {
    static QTextStream err(&TextOutput(stderr));
    return err;
}

QString ExitStatuses() {
    return QCoreApplication::translate(
        "Command", "Exit status: 0 when every file was handled; 1 when a file stopped the run\n"
                   "(or, with --keep-going, was refused) or a folder could not be listed; 2 for a\n"
                   "usage error.");
}

QString Summary(const TCommand &command) {
    return QCoreApplication::translate("Command", command.summary);
}

QCommandLineOption HelpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QCoreApplication::translate("Command", "Displays this help."));
}

int UsageError(const QString &message, const QString &usage) {
    Err() << QCoreApplication::applicationName() << ": " << Printable(message) << "\n\n" << usage;
    Err().flush();
    return ExitUsage;
}

int UsageError(const TUsageError &error, const QString &usage) {
    if (error.withUsage)
        return UsageError(error.message, usage);
    Err() << QCoreApplication::applicationName() << ": " << Printable(error.message) << '\n';
    Err().flush();
    return ExitUsage;
}
