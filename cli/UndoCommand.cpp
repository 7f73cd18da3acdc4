#include "cli/JournalCommand.h"

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "fs/Errors.h"
#include "journal/Listing.h"
#include "journal/Records.h"
#include "journal/Undo.h"
#include "settings/JournalEnvironment.h"
#include "settings/Wording.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QCommandLineOption DryRunOption() {
    return QCommandLineOption(
        QStringLiteral("dry-run"),
        QCoreApplication::translate("UndoCommand", "Say what would be put back; write nothing."));
}

QCommandLineOption QuietOption() {
    return QCommandLineOption(
        QStringLiteral("quiet"),
        QCoreApplication::translate("UndoCommand",
                                    "Print only the files left alone and the summary."));
}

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
        break;
    }
    return "failed";
}

QCommandLineOption AllSinceOption() {
    return QCommandLineOption(
        QStringLiteral("all-since"),
        QCoreApplication::translate("UndoCommand",
                                    "Undo RUN and every run after it not undone yet, newest "
                                    "first."),
        QStringLiteral("RUN"));
}

QList<QCommandLineOption> UndoOptions() {
    return {DryRunOption(), JournalJsonOption(), QuietOption(), AllSinceOption()};
}

int UndoOneRun(const QCommandLineParser &parser, QTextStream &out, const TPath &journal,
               const QString &run);

// RUN and the runs after it that are not undone yet, newest first: undone
// in that order, each file comes back to what it held before the first.
std::vector<QString> RunsSince(const TPath &journal, const QString &since) {
    RunFolder(journal, since); // refuses a run that is not there
    std::vector<QString> runs;
    for (const QString &run : RunNames(journal)) {
        if (run < since)
            break;
        if (!ReadRunSummary(journal / run.toStdString()).undone)
            runs.push_back(run);
    }
    return runs;
}

int UndoJournalRun(const QCommandLineParser &parser, QTextStream &out) {
    const QStringList given = parser.positionalArguments().mid(1);
    const TPath journal = JournalFolderFromEnvironment();
    QString run;
    if (parser.isSet(AllSinceOption())) {
        if (!given.isEmpty())
            throw EPlatformError(QCoreApplication::translate(
                "UndoCommand", "Give either RUN or --all-since RUN, not both"));
        int status = ExitAllHandled;
        for (const QString &each : RunsSince(journal, parser.value(AllSinceOption())))
            status = std::max(status, UndoOneRun(parser, out, journal, each));
        return status;
    }
    if (!given.isEmpty()) {
        run = given.first();
    } else {
        const std::vector<QString> runs = RunNames(journal);
        if (runs.empty())
            throw EPlatformError(
                QCoreApplication::translate("UndoCommand",
                                            "No run is kept in %1: there is nothing to undo")
                    .arg(DisplayPath(journal)));
        const std::optional<TRunSummary> notUndone = NewestRunNotUndone(journal);
        if (!notUndone)
            throw EPlatformError(
                QCoreApplication::translate(
                    "UndoCommand",
                    "Every run kept in %1 is undone already: there is nothing to undo")
                    .arg(DisplayPath(journal)));
        run = notUndone->run;
        if (run != runs.front() && !parser.isSet(JournalJsonOption()))
            out << QCoreApplication::translate(
                       "UndoCommand", "The newest run, %1, is undone already; undoing %2, the "
                                      "newest run not undone yet")
                       .arg(runs.front(), run)
                << '\n';
    }
    return UndoOneRun(parser, out, journal, run);
}

int UndoOneRun(const QCommandLineParser &parser, QTextStream &out, const TPath &journal,
               const QString &run) {
    const bool dryRun = parser.isSet(DryRunOption()), json = parser.isSet(JournalJsonOption());
    const bool quiet = parser.isSet(QuietOption());
    const TUndoTotals totals = UndoRun(journal, run, dryRun, [&](const TUndoStep &step) {
        const bool alone =
            step.outcome != TUndoOutcome::Restored && step.outcome != TUndoOutcome::AlreadyAsBefore;
        if (quiet && !alone)
            return;
        if (json) {
            QJsonObject object{{"outcome", QLatin1StringView(OutcomeName(step.outcome))}};
            PutJsonPath(object, QStringLiteral("path"), step.path);
            object["message"] = StepSentence(step, dryRun, TWording::English);
            PrintJson(out, object);
        } else if (step.outcome == TUndoOutcome::Restored) {
            out << (dryRun ? QCoreApplication::translate("UndoCommand", "would put back %1")
                           : QCoreApplication::translate("UndoCommand", "put back %1"))
                       .arg(Printable(DisplayPath(step.path)))
                << '\n';
        } else if (alone) {
            out << QCoreApplication::translate("UndoCommand", "left alone: %1")
                       .arg(Printable(StepSentence(step, dryRun)))
                << '\n';
        }
        out.flush();
    });
    if (json) {
        QJsonObject summary{{"run", run},
                            {"restored", totals.restored},
                            {"already_as_before", totals.alreadyAsBefore},
                            {"left_alone", totals.leftAlone},
                            {"dry_run", dryRun}};
        if (const QString damage = DamageSentence(totals.damage, TWording::English);
            !damage.isEmpty())
            summary["journal_damaged"] = damage;
        PrintJson(out, {{"summary", summary}});
    } else {
        out << (dryRun ? QCoreApplication::translate(
                             "UndoCommand",
                             "%1: %2 would be put back, %3 already as before, %4 left alone")
                       : QCoreApplication::translate(
                             "UndoCommand", "%1: %2 put back, %3 already as before, %4 left alone"))
                   .arg(run)
                   .arg(totals.restored)
                   .arg(totals.alreadyAsBefore)
                   .arg(totals.leftAlone)
            << '\n';
    }
    const bool damaged = totals.damage.kind != TJournalDamage::Kind::None;
    if (damaged) {
        out.flush();
        Err() << QCoreApplication::applicationName() << ": "
              << Printable(DamageSentence(totals.damage,
                                          json ? TWording::English : TWording::UserLanguage))
              << '\n';
        Err().flush();
    }
    return totals.leftAlone > 0 || damaged ? ExitFileStopped : ExitAllHandled;
}

} // namespace

int RunUndo(const TCommand &command, const QStringList &arguments, const TSystemArguments &) {
    return RunJournalCommand(
        command, arguments,
        QCoreApplication::translate(
            "UndoCommand",
            "Puts back the old content of every file RUN changed (the newest run not undone\n"
            "yet when none is given), last changed first, where the file still holds what\n"
            "the run wrote, with its old modification time. A file changed since is named\n"
            "and left alone. Undoing twice does nothing more. With --all-since RUN, RUN and\n"
            "every later run not undone yet are undone, newest first.\n\n"
            "Exit status: 0 when every file is as before the run; 1 when a file was left\n"
            "alone, the journal of the run is damaged or the run cannot be undone; 2 for a\n"
            "usage error."),
        UndoOptions, UndoJournalRun);
}
