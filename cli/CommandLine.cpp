#include "cli/CommandLine.h"

#include "cli/Command.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Every command the command line knows, in the order the help lists them.
const TCommand kCommands[] = {
    {"cut", "Removes the link on the last line of every page in each FOLDER tree.", RunCut},
    {"convert", "Rewrites every file directly in each FOLDER as UTF-8 or code page 936.",
     RunConvert},
    {"runs", "Lists the runs the undo journal keeps, or the files of one.", RunRuns},
    {"undo", "Puts back the files a run changed (the last run by default).", RunUndo},
};

const TCommand *FindCommand(const QString &name) {
    for (const TCommand &command : kCommands)
        if (name == QLatin1StringView(command.name))
            return &command;
    return nullptr;
}

QString ProgramDescription() {
    QString description =
        QStringLiteral("Cuts the link planted on the last line of web pages, and converts files\n"
                       "between UTF-8 and code page 936. With no arguments it opens the window.\n\n"
                       "Commands:\n");
    for (const TCommand &command : kCommands)
        description += QStringLiteral("  %1 %2\n")
                           .arg(QLatin1StringView(command.name), -8)
                           .arg(command.summary);
    description += QStringLiteral("\n\"%1 COMMAND --help\" tells a command's options.\n\n")
                       .arg(QCoreApplication::applicationName());
    return description + kExitStatuses;
}

} // namespace

int RunCommandLine(const QStringList &arguments, const TSystemArguments &systemArguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(ProgramDescription());
    parser.addOption(kHelp);
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("cut, convert, runs, undo, or help [COMMAND]."),
                                 QStringLiteral("COMMAND [options]"));
    // The command's own options are its parser's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), parser.helpText());
    if (parser.isSet(QStringLiteral("version"))) {
        Out() << QCoreApplication::applicationName() << ' '
              << QCoreApplication::applicationVersion() << '\n';
        return ExitAllHandled;
    }
    // "help COMMAND" is "COMMAND --help".
    QStringList positional = parser.positionalArguments();
    const bool helpCommand = !positional.isEmpty() && positional.first() == u"help";
    if (helpCommand)
        positional.removeFirst();
    const bool help = helpCommand || parser.isSet(kHelp);
    if (positional.isEmpty()) {
        if (!help)
            return UsageError(QStringLiteral("no command given"), parser.helpText());
        Out() << parser.helpText();
        return ExitAllHandled;
    }
    const QString name = positional.first();
    const TCommand *command = FindCommand(name);
    if (!command)
        return UsageError(QStringLiteral("unknown command \"%1\"").arg(name), parser.helpText());
    QStringList commandArguments{arguments.first(), name};
    commandArguments += help ? QStringList{QStringLiteral("--help")} : positional.mid(1);
    return command->run(*command, commandArguments, systemArguments);
}
