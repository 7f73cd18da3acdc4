#include "cli/JournalCommand.h"

#include "cli/CommandLine.h"
#include "cli/JournalEnvironment.h"
#include "cli/Report.h"
#include "jobs/journal/Listing.h"

#include <QLocale>

namespace {

const QCommandLineOption kShow(QStringLiteral("show"),
                               QStringLiteral("List the files RUN changed, and for a cut the text "
                                              "it removed."),
                               QStringLiteral("RUN"));
QString When(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Size(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString State(const TRunSummary &run) {
    if (run.partlyUndone)
        return QStringLiteral("partly undone %1: %2 files left alone")
            .arg(When(*run.partlyUndone))
            .arg(run.leftAlone);
    if (run.undone)
        return QStringLiteral("undone %1").arg(When(*run.undone));
    return run.ended ? QString() : QStringLiteral("not ended (still going, or killed)");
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
            << QStringLiteral("%1 files, %2 kept").arg(run.files).arg(Size(run.bytesKept));
        if (const QString state = State(run); !state.isEmpty())
            out << "  (" << state << ')';
        out << '\n';
    }
    if (!json && runs.empty())
        out << "No run is kept in " << Printable(DisplayPath(journal)) << ".\n";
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
            out << "  removed: " << PrintableExcerpt(file.removedText);
        out << '\n';
    }
    return ExitAllHandled;
}

void AddRunsOptions(QCommandLineParser &parser) {
    parser.addOptions({kShow, kJournalJson});
}

int ListJournal(const QCommandLineParser &parser, QTextStream &out) {
    const bool json = parser.isSet(kJournalJson);
    if (parser.isSet(kShow))
        return ShowRun(parser.value(kShow), json, out);
    // "runs RUN" is "runs --show RUN".
    if (const QStringList given = parser.positionalArguments().mid(1); !given.isEmpty())
        return ShowRun(given.first(), json, out);
    return ListRunsOnly(json, out);
}

} // namespace

int RunRuns(const TCommand &command, const QStringList &arguments, const TSystemArguments &) {
    return RunJournalCommand(
        command, arguments,
        QStringLiteral("Lists the runs kept in the undo journal (%1), newest first: when, the\n"
                       "job, the folder, the files changed and the bytes kept. Given a RUN,\n"
                       "lists the files it changed instead.")
            .arg(DisplayPath(JournalFolderFromEnvironment())),
        AddRunsOptions, ListJournal);
}
