#include "journal/Undo.h"

#include "fs/ConfinedTree.h"
#include "fs/Errors.h"
#include "fs/FileLock.h"
#include "hash/ContentHash.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

namespace {

// The path of `file` beneath the run's folder `folder`, as the run recorded
// both; none when it does not continue the folder's path.
std::optional<TPath> Beneath(const TPath &file, const TPath &folder) {
    const TPath relative = file.lexically_relative(folder);
    if (relative.empty() || relative == TPath(".") || *relative.begin() == TPath(".."))
        return std::nullopt;
    return relative;
}

// Puts back one file, reached beneath the run's folder `tree` (none: the
// folder is gone) as a walk reaches it, read and hashed through the handle
// that was checked, and replaced relative to its folder only while its name
// still leads to the file read, unchanged.
TUndoStep UndoFile(const TRunFile &file, TConfinedTree *tree, const TPath &folder, bool dryRun) {
    const QString shown = DisplayPath(file.path);
    const auto step = [&](TUndoOutcome outcome, const QString &message) {
        return TUndoStep{file.path, outcome, message.arg(shown)};
    };
    const auto gone = [&] {
        return step(TUndoOutcome::Missing,
                    QCoreApplication::translate("Undo", "\"%1\" is gone; left alone"));
    };
    const auto changed = [&] {
        return step(
            TUndoOutcome::ChangedSince,
            QCoreApplication::translate("Undo", "\"%1\" was changed after the run; left alone"));
    };
    if (!tree)
        return gone();
    const std::optional<TPath> beneath = Beneath(file.path, folder);
    TVisit visit = beneath ? tree->Reach(*beneath)
                           : TVisit{TVisit::Kind::Outside, file.path, std::nullopt, std::nullopt};
    switch (visit.kind) {
    case TVisit::Kind::File:
        break;
    case TVisit::Kind::Closed:
        if (visit.error == ENOENT || visit.error == ENOTDIR || visit.error == EISDIR)
            return gone();
        if (visit.error != EXDEV)
            return {file.path,
                    TUndoOutcome::Failed,
                    {},
                    TError{.kind = TErrorKind::CannotOpen,
                           .path = file.path,
                           .errorNumber = visit.error}};
        [[fallthrough]];
    default:
        return step(TUndoOutcome::Outside,
                    QCoreApplication::translate(
                        "Undo", "\"%1\" does not lie inside the folder of the run; refused"));
    }
    TTreeFile &page = *visit.file;
    try {
        bool noFile = false;
        const std::shared_ptr<const TOpenedFile> opened = page.Open(&noFile);
        if (!opened)
            return gone();
        const QByteArray now = TContentHash::Of(*opened);
        if (now == file.oldHash)
            return step(TUndoOutcome::AlreadyAsBefore,
                        QStringLiteral("\"%1\" already holds its old content"));
        if (now != file.newHash)
            return changed();
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, {}, e.Error()};
    }
    const auto damaged = [&] {
        return step(TUndoOutcome::KeptDamaged,
                    QCoreApplication::translate(
                        "Undo", "The journal's copy of the old content of \"%1\" is missing "
                                "or damaged; left alone"));
    };
    // The old content is read a piece at a time, and checked as it is
    // written: a big file is never held whole.
    struct Damaged {};
    std::shared_ptr<const TOpenedFile> old;
    try {
        old = TTreeFile::AtPath(file.kept).Open();
    } catch (const EPlatformError &) {
        return damaged();
    }
    try {
        const auto putBack = [&](const TContentWriter &write) {
            if (old->Size() != file.oldSize || TContentHash::Of(*old, write) != file.oldHash)
                throw Damaged();
        };
        if (dryRun) {
            putBack([](QByteArrayView) {});
            return step(TUndoOutcome::Restored,
                        QCoreApplication::translate("Undo", "Would put back \"%1\""));
        }
        // A page the run replaced while it was read-only is put back so.
        // Saved by its owner since it was read: their edit is kept, as a run
        // keeps it. The commit itself finds it, at the last moment (or
        // another file in its place).
        page.Prepare(putBack, ReadOnlyFiles::Replace, file.oldModifiedNs).Commit();
    } catch (const Damaged &) {
        return damaged();
    } catch (const EChangedError &) {
        return changed();
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, {}, e.Error()};
    }
    return step(TUndoOutcome::Restored, QCoreApplication::translate("Undo", "Put back \"%1\""));
}

// How the run's records, as `read`, fall short of what the run recorded of
// them in `summary`: none when they are whole. `lost` is set to the number
// of files whose records are missing or cannot be read.
QString JournalDamage(const TRunSummary &summary, const TRecordsRead &read, qint64 &lost) {
    const QString run = summary.run;
    lost = read.damaged;
    if (summary.endDamaged)
        return QCoreApplication::translate(
                   "Undo", "The journal of the run %1 is damaged: the record of its end cannot "
                           "be read, so how many files it changed is not known; only the files "
                           "of the records that can be read were undone")
            .arg(run);
    if (summary.ended && read.sound < summary.files) {
        lost = std::max(summary.files - read.sound, read.damaged);
        return QCoreApplication::translate(
                   "Undo", "The journal of the run %1 is damaged: the run changed %2 files and "
                           "the records of %3 of them can be read; the others were left alone")
            .arg(run)
            .arg(summary.files)
            .arg(read.sound);
    }
    if (read.damaged > 0)
        return QCoreApplication::translate(
                   "Undo", "The journal of the run %1 is damaged: %2 of its lines are no "
                           "record; only the files of the records that can be read were undone")
            .arg(run)
            .arg(read.damaged);
    // Every line a record, but not the records the run ended with.
    const bool altered =
        summary.ended && (read.torn || read.sound != summary.files ||
                          (!summary.recordsHash.isEmpty() && summary.recordsHash != read.hash));
    if (!altered)
        return {};
    return QCoreApplication::translate(
               "Undo", "The journal of the run %1 is damaged: its records are not as the "
                       "run wrote them; their files were undone only where each still "
                       "holds what its record says the run wrote")
        .arg(run);
}

} // namespace

TUndoTotals UndoRun(const TPath &journal, const QString &run, bool dryRun, const TUndoSink &sink) {
    const TPath runFolder = RunFolder(journal, run);
    // A journal or a run that someone else could have written is not taken.
    OpenRunFolder(OpenJournalFolder(journal, false).Get(), runFolder);
    const TRunSummary summary = ReadRunSummary(runFolder);
    // Held to the end: the run is not going on, and nobody removes it meanwhile.
    const TPath recordsFile = runFolder / kRecords;
    const TDescriptor records = OpenLockedNow(recordsFile);
    if (!records.Valid() && errno != EWOULDBLOCK)
        throw OpenError(recordsFile, errno);
    if (!records.Valid())
        throw EPlatformError(
            QCoreApplication::translate(
                "Undo", "The run %1 is still going on or being undone; it can be undone once "
                        "that has ended")
                .arg(run));
    // The run's folder is opened once, and must be the very folder the run
    // worked in: one put in its place since is refused whole.
    if (!summary.folderId)
        throw EPlatformError(
            QCoreApplication::translate(
                "Undo", "The run %1 did not record which folder it worked in; it cannot be "
                        "undone safely")
                .arg(run));
    const std::unique_ptr<TConfinedTree> tree = TConfinedTree::Open(summary.folder);
    if (tree && tree->Top().Id() != *summary.folderId)
        throw EPlatformError(QCoreApplication::translate(
                                 "Undo",
                                 "The folder \"%1\" is no longer the folder the run %2 worked in; "
                                 "nothing was put back")
                                 .arg(DisplayPath(summary.folder), run));

    TUndoTotals totals;
    qint64 lost = 0;
    totals.journalDamage = JournalDamage(summary, ForEachRecord(runFolder, false, {}), lost);
    totals.leftAlone = lost;
    ForEachRecord(runFolder, true, [&](const TRunFile &file) {
        const TUndoStep step = UndoFile(file, tree.get(), summary.folder, dryRun);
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
    });
    // A run none of whose files is as before it is not undone at all.
    if (!dryRun && (totals.restored > 0 || totals.alreadyAsBefore > 0))
        RecordUndone(runFolder, totals.leftAlone);
    return totals;
}
