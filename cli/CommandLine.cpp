#include "cli/CommandLine.h"

#include "cli/Command.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Every command the command line knows, in the order the help lists them.
const TCommand kCommands[] = {
    {"cut",
     QT_TRANSLATE_NOOP("Command",
                       "Removes the links the evidence shows planted at the end of each page."),
     RunCut},
    {"convert",
     QT_TRANSLATE_NOOP("Command",
                       "Rewrites every file directly in each FOLDER as UTF-8 or code page 936."),
     RunConvert},
    {"runs",
     QT_TRANSLATE_NOOP("Command", "Lists the runs the undo journal keeps, or the files of one."),
     RunRuns},
    {"undo",
     QT_TRANSLATE_NOOP("Command", "Puts back the files a run changed (the last run by default)."),
     RunUndo},
};

const TCommand *FindCommand(const QString &name) {
    for (const TCommand &command : kCommands)
        if (name == QLatin1StringView(command.name))
            return &command;
    return nullptr;
}

QString ProgramDescription() {
    QString description = QCoreApplication::translate(
        "CommandLine", "Cuts the links planted at the end of web pages, and converts files\n"
                       "between UTF-8 and code page 936. With no arguments it opens the window.\n\n"
                       "Commands:\n");
    for (const TCommand &command : kCommands)
        description += QStringLiteral("  %1 %2\n")
                           .arg(QLatin1StringView(command.name), -8)
                           .arg(Summary(command));
    description += QCoreApplication::translate(
                       "CommandLine", "\n\"%1 COMMAND --help\" tells a command's options.\n\n")
                       .arg(QCoreApplication::applicationName());
    return description + ExitStatuses();
}

} // namespace

int RunCommandLine(const QStringList &arguments, const TSystemArguments &systemArguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(ProgramDescription());
    const QCommandLineOption helpOption = HelpOption();
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QCoreApplication::translate("CommandLine", "cut, convert, runs, undo, or help [COMMAND]."),
        QCoreApplication::translate("CommandLine", "COMMAND [options]"));
    // The command's own options are its parser's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments))
        return UsageError(ParseError(parser, {helpOption, versionOption}), HelpCommand());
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
    const bool help = helpCommand || parser.isSet(helpOption);
    if (positional.isEmpty()) {
        if (!help)
            return UsageError(
                TUsageError(QCoreApplication::translate("CommandLine", "no command given")),
                HelpCommand());
        Out() << HelpText(parser);
        return ExitAllHandled;
    }
    const QString name = positional.first();
    const TCommand *command = FindCommand(name);
    if (!command) {
        QStringList names;
        for (const TCommand &known : kCommands)
            names.append(QLatin1StringView(known.name));
        return UsageError(
            TUsageError(
                QCoreApplication::translate("CommandLine", "unknown command \"%1\"").arg(name),
                true, Meant(name, names)),
            HelpCommand());
    }
    QStringList commandArguments{arguments.first(), name};
    commandArguments += help ? QStringList{QStringLiteral("--help")} : positional.mid(1);
    return command->run(*command, commandArguments, systemArguments);
}
