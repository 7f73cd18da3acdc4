#include "cli/Command.h"

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "cli/Terminal.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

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
                   "usage error; 130 when Ctrl+C stopped it (143 for SIGTERM, 129 for SIGHUP).");
}

QString Summary(const TCommand &command) {
    return QCoreApplication::translate("Command", command.summary);
}

QCommandLineOption HelpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QCoreApplication::translate("Command", "Displays this help."));
}

namespace {

// Edits from one to the other: a character put in, taken out or changed, or
// two side by side swapped.
qsizetype EditDistance(QStringView a, QStringView b) {
    std::vector<std::vector<qsizetype>> d(a.size() + 1, std::vector<qsizetype>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

QString Meant(const QString &given, const QStringList &known) {
    // Two edits in a name of three letters or four make it another word.
    const qsizetype allowed = given.size() < 5 ? 1 : 2;
    QString meant;
    qsizetype nearest = allowed + 1;
    bool tie = false;
    for (const QString &name : known) {
        const qsizetype distance = EditDistance(given.toLower(), name.toLower());
        if (distance < nearest) {
            nearest = distance;
            meant = name;
            tie = false;
        } else if (distance == nearest) {
            tie = true;
        }
    }
    return tie ? QString() : meant;
}

TUsageError ParseError(const QCommandLineParser &parser, const QList<QCommandLineOption> &options) {
    TUsageError error(parser.errorText());
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return error;
    // Only long names: a slip of one letter is another short option.
    QStringList names;
    for (const QCommandLineOption &option : options)
        for (const QString &name : option.names())
            if (name.size() > 1)
                names.append(name);
    if (const QString meant = Meant(unknown.first(), names); !meant.isEmpty())
        error.meant = QStringLiteral("--") + meant;
    return error;
}

int UsageError(const TUsageError &error, const QString &helpCommand) {
    Err() << QCoreApplication::applicationName() << ": " << Printable(error.message) << '\n';
    if (!error.meant.isEmpty())
        Err() << QCoreApplication::translate("Command", "did you mean %1?").arg(error.meant)
              << '\n';
    if (error.pointsToHelp)
        Err() << QCoreApplication::translate("Command", "Try '%1' for more information.")
                     .arg(helpCommand)
              << '\n';
    Err().flush();
    return ExitUsage;
}

QString HelpText(const QCommandLineParser &parser) {
    QString text = parser.helpText();
    // The parser names the program as it was started, a path, on Windows
    // with its .com or .exe: the usage names it as the user types it.
    const QString started = QCoreApplication::arguments().value(0);
    const qsizetype at = text.left(text.indexOf(u'\n')).indexOf(started);
    if (!started.isEmpty() && at >= 0)
        text.replace(at, started.size(), QCoreApplication::applicationName());
    return text;
}

QString HelpCommand(const char *command) {
    return command ? QStringLiteral("%1 %2 --help")
                         .arg(QCoreApplication::applicationName(), QLatin1StringView(command))
                   : QStringLiteral("%1 --help").arg(QCoreApplication::applicationName());
}

int ParseChoice(const QString &option, const QString &value, const QStringList &choices) {
    const qsizetype at = choices.indexOf(value.toLower());
    if (at >= 0)
        return int(at);
    QStringList quoted = choices;
    const QString last = quoted.takeLast();
    throw TUsageError{
        QCoreApplication::translate("JobCommand", "bad --%1 value \"%2\": give %3 or %4")
            .arg(
                option, value,
                quoted.join(QCoreApplication::translate("JobCommand", ", ", "between the choices")),
                last),
        true, Meant(value, choices)};
}
