/*
 * Lists the runs of the undo journal, shows the files of one, and puts a run's files back. Each
 * command has a function that adds its options, to be called before parsing, and one that reads
 * the parsed line and prints, as text or as JSON Lines. Both sides use the same option objects
 * below, so what is added is also what is asked for. Undoing prints from a callback that UndoRun
 * calls with each step, and the totals it returns make the summary and the exit status.
 */
#include "JournalCommands.h"

#include "CommandLine.h"
#include "Errors.h"
#include "Journal.h"
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

// These options are built before main starts, so their texts cannot follow a language chosen at
// run time.
const QCommandLineOption kJson(QStringLiteral("json"),
                               QStringLiteral("Print JSON Lines instead of text, for scripts."));
const QCommandLineOption kShow(QStringLiteral("show"),
                               QStringLiteral("List the files RUN changed, and for a cut the text "
                                              "it removed."),
                               QStringLiteral("RUN"));
const QCommandLineOption kDryRun(QStringLiteral("dry-run"),
                                 QStringLiteral("Say what would be put back; write nothing."));
const QCommandLineOption kQuiet(QStringLiteral("quiet"),
                                QStringLiteral("Print only the files left alone and the summary."));

void PrintJson(QTextStream &out, const QJsonObject &object) {
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
}

// For text only: local time, without its zone. The JSON output gives times in ISO form instead.
QString When(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Units are powers of 1024 with the traditional names, so 1536 gives "1.5 kB". The C locale keeps
// the form the same on every system.
QString Size(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString State(const TRunSummary &run) {
    // Being undone is tested first, so an undone run is shown as such even when it has no end
    // recorded. A run that simply ended gives an empty string.
    if (run.undone)
        return QStringLiteral("undone %1").arg(When(*run.undone));
    return run.ended ? QString() : QStringLiteral("not ended (still going, or killed)");
}

int ListRunsOnly(bool json, QTextStream &out) {
    const std::vector<TRunSummary> runs = ListRuns();
    for (const TRunSummary &run : runs) {
        if (json) {
            QJsonObject object{{"run", run.run},
                               {"began", run.began.toString(Qt::ISODate)},
                               {"folder", DisplayPath(run.folder)},
                               {"job", run.job},
                               {"files", run.files},
                               {"bytes_kept", run.bytesKept},
                               {"ended", run.ended.has_value()}};
            // The key is there only for an undone run, so a script has to test for it rather than
            // expect a null.
            if (run.undone)
                object["undone"] = run.undone->toString(Qt::ISODate);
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
    // With --json an empty journal prints nothing at all, which keeps the output pure JSON Lines.
    if (!json && runs.empty())
        out << "No run is kept in " << Printable(DisplayPath(JournalFolder())) << ".\n";
    return ExitAllHandled;
}

int ShowRun(const QString &run, bool json, QTextStream &out) {
    for (const TRunFile &file : RunFiles(run)) {
        if (json) {
            // The removed text is given whole here and the key is present even when it is empty;
            // the text form shows an excerpt, and only when there is something to show.
            PrintJson(out, {{"path", DisplayPath(file.path)},
                            {"old_size", file.oldSize},
                            {"removed", file.removedText}});
            continue;
        }
        out << Printable(DisplayPath(file.path));
        if (!file.removedText.isEmpty())
            out << "  removed: " << PrintableExcerpt(file.removedText);
        out << '\n';
    }
    return ExitAllHandled;
}

// These names are the "outcome" values in the JSON output, so changing one changes what scripts
// read.
const char *OutcomeName(TUndoOutcome outcome) {
    switch (outcome) {
    case TUndoOutcome::Restored:
        return "restored";
    case TUndoOutcome::AlreadyAsBefore:
        return "already-as-before";
    case TUndoOutcome::ChangedSince:
        return "changed-since";
    case TUndoOutcome::Missing:
        return "missing";
    case TUndoOutcome::Outside:
        return "outside";
    case TUndoOutcome::KeptDamaged:
        return "kept-damaged";
    case TUndoOutcome::Failed:
        // Leaves the switch for the final return, which also covers a value that has no case here.
        break;
    }
    return "failed";
}

} // namespace

void AddRunsOptions(QCommandLineParser &parser) {
    parser.addOptions({kShow, kJson});
}

int ListJournal(const QCommandLineParser &parser, QTextStream &out) {
    if (parser.isSet(kShow))
        return ShowRun(parser.value(kShow), parser.isSet(kJson), out);
    return ListRunsOnly(parser.isSet(kJson), out);
}

void AddUndoOptions(QCommandLineParser &parser) {
    parser.addOptions({kDryRun, kJson, kQuiet});
}

int UndoJournalRun(const QCommandLineParser &parser, QTextStream &out) {
    // Drops the command's name, which is the first positional argument.
    const QStringList given = parser.positionalArguments().mid(1);
    QString run;
    if (!given.isEmpty()) {
        run = given.first();
    } else {
        const std::vector<TRunSummary> runs = ListRuns();
        if (runs.empty())
            throw EPlatformError(QStringLiteral("No run is kept in %1: there is nothing to undo")
                                     .arg(DisplayPath(JournalFolder())));
        // Without a RUN, the first run in the order of ListRuns is undone.
        run = runs.front().run;
    }
    const bool dryRun = parser.isSet(kDryRun), json = parser.isSet(kJson);
    const bool quiet = parser.isSet(kQuiet);
    const TUndoTotals totals = UndoRun(run, dryRun, [&](const TUndoStep &step) {
        // True for a file that is neither put back nor already in its earlier state, such as one
        // changed since or missing.
        const bool alone =
            step.outcome != TUndoOutcome::Restored && step.outcome != TUndoOutcome::AlreadyAsBefore;
        // Applies to JSON as well: under --quiet only the files left alone get an object, and the
        // summary still follows.
        if (quiet && !alone)
            return;
        if (json) {
            QJsonObject object{{"path", DisplayPath(step.path)},
                               {"outcome", QLatin1StringView(OutcomeName(step.outcome))}};
            if (!step.message.isEmpty())
                object["message"] = step.message;
            PrintJson(out, object);
        } else if (step.outcome == TUndoOutcome::Restored) {
            out << (dryRun ? "would put back " : "put back ") << Printable(DisplayPath(step.path))
                << '\n';
        } else if (alone) {
            // A file already as before matches neither text branch, so in text it appears only in
            // the summary's count, while JSON gives it an object of its own.
            out << "left alone: " << Printable(step.message) << '\n';
        }
        // Each step is shown as soon as it is done, and stays shown if a later one raises an
        // error.
        out.flush();
    });
    // The summary is nested under its own key, which tells it from the objects of single files. In
    // a dry run "restored" counts what would be put back.
    if (json)
        PrintJson(out, {{"summary", QJsonObject{{"run", run},
                                                {"restored", totals.restored},
                                                {"already_as_before", totals.alreadyAsBefore},
                                                {"left_alone", totals.leftAlone},
                                                {"dry_run", dryRun}}}});
    else
        out << QStringLiteral("%1: %2 %3, %4 already as before, %5 left alone\n")
                   .arg(run)
                   .arg(totals.restored)
                   .arg(dryRun ? "would be put back" : "put back")
                   .arg(totals.alreadyAsBefore)
                   .arg(totals.leftAlone);
    // One file left alone is enough for the failing status, in a dry run too; files already as
    // before do not count against it.
    return totals.leftAlone > 0 ? ExitFileStopped : ExitAllHandled;
}
