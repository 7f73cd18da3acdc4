#include "journal/Undo.h"

#include "fs/ConfinedTree.h"
#include "fs/Errors.h"
#include "fs/FileLock.h"
#include "hash/ContentHash.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"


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
    const auto step = [&](TUndoOutcome outcome) { return TUndoStep{file.path, outcome}; };
    const auto gone = [&] { return step(TUndoOutcome::Missing); };
    const auto changed = [&] { return step(TUndoOutcome::ChangedSince); };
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
            return {file.path, TUndoOutcome::Failed,
                    TError{.kind = TErrorKind::CannotOpen,
                           .path = file.path,
                           .errorNumber = visit.error}};
        [[fallthrough]];
    default:
        return step(TUndoOutcome::Outside);
    }
    TTreeFile &page = *visit.file;
    try {
        bool noFile = false;
        const std::shared_ptr<const TOpenedFile> opened = page.Open(&noFile);
        if (!opened)
            return gone();
        const QByteArray now = TContentHash::Of(*opened);
        if (now == file.oldHash)
            return step(TUndoOutcome::AlreadyAsBefore);
        if (now != file.newHash)
            return changed();
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, e.Error()};
    }
    const auto damaged = [&] { return step(TUndoOutcome::KeptDamaged); };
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
            return step(TUndoOutcome::Restored);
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
        return {file.path, TUndoOutcome::Failed, e.Error()};
    }
    return step(TUndoOutcome::Restored);
}

// How the run's records, as `read`, fall short of what the run recorded of
// them in `summary`: none when they are whole. `lost` is set to the number
// of files whose records are missing or cannot be read.
TJournalDamage JournalDamage(const TRunSummary &summary, const TRecordsRead &read, qint64 &lost) {
    using Kind = TJournalDamage::Kind;
    TJournalDamage damage{
        .run = summary.run, .files = summary.files, .sound = read.sound, .damaged = read.damaged};
    lost = read.damaged;
    if (summary.endDamaged)
        damage.kind = Kind::EndUnreadable;
    else if (summary.ended && read.sound < summary.files) {
        lost = std::max(summary.files - read.sound, read.damaged);
        damage.kind = Kind::RecordsLost;
    } else if (read.damaged > 0)
        damage.kind = Kind::LinesNoRecords;
    // Every line a record, but not the records the run ended with.
    else if (summary.ended &&
             (read.torn || read.sound != summary.files ||
              (!summary.recordsHash.isEmpty() && summary.recordsHash != read.hash)))
        damage.kind = Kind::Altered;
    return damage;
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
        throw EPlatformError(TError{.kind = TErrorKind::RunInUse, .name = run});
    // The run's folder is opened once, and must be the very folder the run
    // worked in: one put in its place since is refused whole.
    if (!summary.folderId)
        throw EPlatformError(TError{.kind = TErrorKind::RunWithoutFolder, .name = run});
    const std::unique_ptr<TConfinedTree> tree = TConfinedTree::Open(summary.folder);
    if (tree && tree->Top().Id() != *summary.folderId)
        throw EPlatformError(
            TError{.kind = TErrorKind::RunFolderReplaced, .path = summary.folder, .name = run});

    TUndoTotals totals;
    qint64 lost = 0;
    totals.damage = JournalDamage(summary, ForEachRecord(runFolder, false, {}), lost);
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
