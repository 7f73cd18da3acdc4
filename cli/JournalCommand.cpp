#include "cli/JournalCommand.h"

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "fs/Errors.h"
#include "settings/Wording.h"

#include <QJsonDocument>

QCommandLineOption JournalJsonOption() {
    return QCommandLineOption(
        QStringLiteral("json"),
        QCoreApplication::translate("JournalCommand",
                                    "Print JSON Lines instead of text, for scripts."));
}

void PrintJson(QTextStream &out, const QJsonObject &object) {
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

int RunJournalCommand(const TCommand &command, const QStringList &arguments,
                      const QString &description, QList<QCommandLineOption> (*options)(),
                      int (*run)(const QCommandLineParser &, QTextStream &)) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption help = HelpOption();
    const QList<QCommandLineOption> own = options();
    parser.addOption(help);
    parser.addOptions(own);
    parser.addPositionalArgument(command.name, Summary(command), command.name);
    parser.addPositionalArgument(
        QStringLiteral("RUN"),
        QCoreApplication::translate("JournalCommand", "A run, as listed by runs."),
        QStringLiteral("[RUN]"));
    if (!parser.parse(arguments))
        return UsageError(ParseError(parser, own), HelpCommand(command.name));
    if (parser.isSet(help)) {
        Out() << HelpText(parser);
        return ExitAllHandled;
    }
    if (parser.positionalArguments().size() > 2)
        return UsageError(
            TUsageError(QCoreApplication::translate("JournalCommand", "give at most one RUN")),
            HelpCommand(command.name));
    // Output for scripts is the same whatever the language: its objects, and
    // the error that stops it.
    const TWording wording =
        parser.isSet(JournalJsonOption()) ? TWording::English : TWording::UserLanguage;
    try {
        const int status = run(parser, Out());
        Out().flush();
        return status;
    } catch (const EPlatformError &error) {
        Out().flush();
        Err() << QCoreApplication::applicationName() << ": " << Printable(Sentence(error, wording))
              << '\n';
        Err().flush();
        return ExitFileStopped;
    }
}
