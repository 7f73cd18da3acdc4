#include "cli/JournalCommand.h"

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "fs/Errors.h"

#include <QJsonDocument>

const QCommandLineOption
    kJournalJson(QStringLiteral("json"),
                 QStringLiteral("Print JSON Lines instead of text, for scripts."));

void PrintJson(QTextStream &out, const QJsonObject &object) {
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

int RunJournalCommand(const TCommand &command, const QStringList &arguments,
                      const QString &description, void (*addOptions)(QCommandLineParser &),
                      int (*run)(const QCommandLineParser &, QTextStream &)) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addOption(kHelp);
    addOptions(parser);
    parser.addPositionalArgument(command.name, command.summary, command.name);
    parser.addPositionalArgument(QStringLiteral("RUN"), QStringLiteral("A run, as listed by runs."),
                                 QStringLiteral("[RUN]"));
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), parser.helpText());
    if (parser.isSet(kHelp)) {
        Out() << parser.helpText();
        return ExitAllHandled;
    }
    if (parser.positionalArguments().size() > 2)
        return UsageError(QStringLiteral("give at most one RUN"), parser.helpText());
    try {
        const int status = run(parser, Out());
        Out().flush();
        return status;
    } catch (const EPlatformError &error) {
        Out().flush();
        Err() << QCoreApplication::applicationName() << ": " << Printable(error.Message()) << '\n';
        Err().flush();
        return ExitFileStopped;
    }
}
