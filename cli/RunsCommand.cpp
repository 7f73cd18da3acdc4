#include "cli/JournalCommand.h"

#include "cli/CommandLine.h"
#include "settings/JournalEnvironment.h"
#include "cli/Report.h"
#include "journal/Listing.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

QCommandLineOption ShowOption() {
    return QCommandLineOption(
        QStringLiteral("show"),
        QCoreApplication::translate(
            "RunsCommand", "List the files RUN changed, and for a cut the text it removed."),
        QStringLiteral("RUN"));
}

QString When(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Size(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString State(const TRunSummary &run) {
    if (run.partlyUndone)
        return QCoreApplication::translate("RunsCommand", "partly undone %1: %2 files left alone")
            .arg(When(*run.partlyUndone))
            .arg(run.leftAlone);
    if (run.undone)
        return QCoreApplication::translate("RunsCommand", "undone %1").arg(When(*run.undone));
    if (run.stopped)
        return QCoreApplication::translate("RunsCommand", "stopped before its end");
    return run.ended
               ? QString()
               : QCoreApplication::translate("RunsCommand", "not ended (still going, or killed)");
}

int ListRunsOnly(bool json, QTextStream &out) {
    const TPath journal = JournalFolderFromEnvironment();
    const std::vector<TRunSummary> runs = ListRuns(journal);
    for (const TRunSummary &run : runs) {
        if (json) {
            QJsonObject object{{"run", run.run},
                               {"began", run.began.toString(Qt::ISODate)},
                               {"job", run.job},
                               {"files", run.files},
                               {"bytes_kept", run.bytesKept},
                               {"ended", run.ended.has_value()}};
            PutJsonPath(object, QStringLiteral("folder"), run.folder);
            if (run.stopped)
                object["stopped"] = true;
            if (run.undone)
                object["undone"] = run.undone->toString(Qt::ISODate);
            if (run.partlyUndone) {
                object["partly_undone"] = run.partlyUndone->toString(Qt::ISODate);
                object["left_alone"] = run.leftAlone;
            }
            PrintJson(out, object);
            continue;
        }
        out << run.run << "  " << When(run.began) << "  " << run.job << "  "
            << Printable(DisplayPath(run.folder)) << "  "
            << QCoreApplication::translate("RunsCommand", "%1 files, %2 kept")
                   .arg(run.files)
                   .arg(Size(run.bytesKept));
        if (const QString state = State(run); !state.isEmpty())
            out << "  (" << state << ')';
        out << '\n';
    }
    if (!json && runs.empty())
        out << QCoreApplication::translate("RunsCommand", "No run is kept in %1.")
                   .arg(Printable(DisplayPath(journal)))
            << '\n';
    return ExitAllHandled;
}

int ShowRun(const QString &run, bool json, QTextStream &out) {
    for (const TRunFile &file : RunFiles(JournalFolderFromEnvironment(), run)) {
        if (json) {
            QJsonObject object{{"old_size", file.oldSize}, {"removed", file.removedText}};
            PutJsonPath(object, QStringLiteral("path"), file.path);
            PrintJson(out, object);
            continue;
        }
        out << Printable(DisplayPath(file.path));
        if (!file.removedText.isEmpty())
            out << QCoreApplication::translate("RunsCommand", "  removed: %1")
                       .arg(PrintableExcerpt(file.removedText));
        out << '\n';
    }
    return ExitAllHandled;
}

QList<QCommandLineOption> RunsOptions() {
    return {ShowOption(), JournalJsonOption()};
}

int ListJournal(const QCommandLineParser &parser, QTextStream &out) {
    const bool json = parser.isSet(JournalJsonOption());
    if (const QCommandLineOption show = ShowOption(); parser.isSet(show))
        return ShowRun(parser.value(show), json, out);
    // "runs RUN" is "runs --show RUN".
    if (const QStringList given = parser.positionalArguments().mid(1); !given.isEmpty())
        return ShowRun(given.first(), json, out);
    return ListRunsOnly(json, out);
}

} // namespace

int RunRuns(const TCommand &command, const QStringList &arguments, const TSystemArguments &) {
    return RunJournalCommand(
        command, arguments,
        QCoreApplication::translate(
            "RunsCommand", "Lists the runs kept in the undo journal (%1), newest first: when, the\n"
                           "job, the folder, the files changed and the bytes kept. Given a RUN,\n"
                           "lists the files it changed instead.")
            .arg(DisplayPath(JournalFolderFromEnvironment())),
        RunsOptions, ListJournal);
}
