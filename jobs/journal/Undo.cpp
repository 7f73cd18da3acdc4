#include "jobs/journal/Undo.h"

#include "fs/Descriptor.h"
#include "fs/Errors.h"
#include "jobs/journal/Hash.h"
#include "jobs/journal/Records.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>

namespace {

bool Inside(const std::string &path, const std::string &folder) {
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::optional<std::string> Resolved(const TPath &path) {
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string text = resolved;
    std::free(resolved);
    return text;
}

TUndoStep UndoFile(const TRunFile &file, const std::optional<std::string> &folder, bool dryRun) {
    const QString shown = DisplayPath(file.path);
    const auto step = [&](TUndoOutcome outcome, const QString &message) {
        return TUndoStep{file.path, outcome, message.arg(shown)};
    };
    const std::optional<std::string> target = Resolved(file.path);
    if (!target) {
        if (errno == ENOENT || errno == ENOTDIR)
            return step(TUndoOutcome::Missing,
                        QCoreApplication::translate("Undo", "\"%1\" is gone; left alone"));
        return {file.path, TUndoOutcome::Failed,
                OpenErrorMessage(file.path, SystemErrorText(errno))};
    }
    if (!folder || !Inside(*target, *folder))
        return step(TUndoOutcome::Outside,
                    QCoreApplication::translate(
                        "Undo", "\"%1\" does not lie inside the folder of the run; refused"));
    try {
        const QByteArray now = TContentHash::Of({ReadWholeFile(*target)});
        if (now == file.oldHash)
            return step(
                TUndoOutcome::AlreadyAsBefore,
                QCoreApplication::translate("Undo", "\"%1\" already holds its old content"));
        if (now != file.newHash)
            return step(TUndoOutcome::ChangedSince,
                        QCoreApplication::translate(
                            "Undo", "\"%1\" was changed after the run; left alone"));
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, e.Message()};
    }
    QByteArray old;
    try {
        old = ReadWholeFile(file.kept);
    } catch (const EPlatformError &) {
    }
    if (TContentHash::Of({old}) != file.oldHash)
        return step(TUndoOutcome::KeptDamaged,
                    QCoreApplication::translate("Undo",
                                                "The journal's copy of the old content of "
                                                "\"%1\" is missing or damaged; left alone"));
    if (dryRun)
        return step(TUndoOutcome::Restored,
                    QCoreApplication::translate("Undo", "Would put back \"%1\""));
    try {
        ReplaceFileSafely(*target, {old});
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, e.Message()};
    }
    return step(TUndoOutcome::Restored, QCoreApplication::translate("Undo", "Put back \"%1\""));
}

} // namespace

TUndoTotals UndoRun(const TPath &journal, const QString &run, bool dryRun, const TUndoSink &sink) {
    const TPath runFolder = RunFolder(journal, run);
    const std::optional<TRunSummary> summary = SummaryOfRun(runFolder);
    if (!summary)
        throw EFOpenError(NoRunMessage(journal, run));
    // Held to the end: the run is not going on, and nobody removes it meanwhile.
    const TDescriptor records(::open((runFolder / kRecords).c_str(), O_RDONLY | O_CLOEXEC));
    if (records.Get() < 0)
        throw EFOpenError(NoRunMessage(journal, run));
    if (::flock(records.Get(), LOCK_EX | LOCK_NB) != 0)
        throw EPlatformError(
            QCoreApplication::translate("Undo", "The run %1 is still going on or being undone; it "
                                                "can be undone once that has ended")
                .arg(run));
    const std::vector<TRunFile> files = FilesOfRun(runFolder);
    const std::optional<std::string> folder = Resolved(summary->folder);

    TUndoTotals totals;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const TUndoStep step = UndoFile(*file, folder, dryRun);
        switch (step.outcome) {
        case TUndoOutcome::Restored:
            ++totals.restored;
            break;
        case TUndoOutcome::AlreadyAsBefore:
            ++totals.alreadyAsBefore;
            break;
        default:
            ++totals.leftAlone;
        }
        if (sink)
            sink(step);
    }
    if (!dryRun)
        RecordUndone(runFolder);
    return totals;
}
