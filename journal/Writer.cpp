/*
 * Writes the undo journal of one run. For each change the old bytes go into the run's folder first
 * and a record line naming them second, and a flush then makes the whole batch durable before its
 * files may be replaced. Ending the run records the totals and a running hash over the record
 * lines, then releases the folder. The keeper handed to a run creates no journal until the first
 * staged change, so it must be told the site folder before that.
 */
#include "journal/Writer.h"

#include "fs/Errors.h"
#include "hash/ContentHash.h"
#include "journal/Records.h"
#include "journal/Retention.h"
#include "journal/RunFolder.h"
#include "journal/StateFolder.h"
#include "jobs/Run.h"

#include <QCoreApplication>

#include <QDateTime>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

// The keeper is built from the run folder's path and handle, so it is declared after the folder
// and destroyed before it.
struct TJournal::Open {
    TJournalSettings settings;
    TSiteFolder folder;
    std::optional<TRunFolder> runFolder;
    std::optional<TOldBytesKeeper> keeper;
    qint64 files = 0, keptBytes = 0;
    TContentHash recordsHash; // of every record appended, for undo to check them against
    TPath firstUnflushed;     // the file the next flush is for
    bool dirty = false;       // records or names not flushed yet
    bool ended = false;
};

TJournal::TJournal(const TJournalSettings &settings, const TSiteFolder &folder, const QString &job,
                   TKeepWay firstTried)
    : open_(std::make_unique<Open>()) {
    Open &o = *open_;
    o.settings = settings;
    // Without a trailing separator, so that the path of every file kept
    // continues it with one.
    TPath absolute = fs::absolute(folder.path);
    // A path ending in a separator has an empty filename: "/srv/site/" becomes "/srv/site", while
    // "/" has no relative part and stays.
    while (absolute.has_relative_path() && absolute.filename().empty())
        absolute = absolute.parent_path();
    o.folder = {absolute, folder.id};
    const TDescriptor journal = OpenJournalFolder(settings.folder, true);
    const QDateTime began = QDateTime::currentDateTimeUtc();
    o.runFolder.emplace(settings.folder, journal.Get(), began,
                        [&](const QString &run) { return NewRunInfo(run, began, o.folder, job); });
    o.keeper.emplace(o.runFolder->Path(), o.runFolder->Handle(), firstTried);
}

TJournal::~TJournal() {
    try {
        End();
    } catch (const std::exception &) {
        // Whatever was kept is on disk; only the end's figures are missing,
        // and the listing counts them from the files.
    }
}

const QString &TJournal::Run() const {
    return open_->runFolder->Run();
}

void TJournal::Keep(const TFileChange &change) {
    Stage(change);
    Flush();
}

namespace {
// How many bytes the file held: those held, or as its stamp says.
qint64 OldSize(const TFileChange &change) {
    // An empty hash, not empty bytes, marks a file held whole, so an empty file counts 0 here and
    // needs no stamp.
    if (change.oldHash.isEmpty())
        return change.oldBytes.size();
    if (!change.read)
        throw std::logic_error("the stamp of a file not held whole tells its size");
    return qint64(change.read->size);
}

// What the record of a change keeps of the job's own word on it: a cut's
// removed text, which `runs` shows; nothing of a conversion, whose files
// say what they were themselves.
QString RemovedText(const TFileOutcome &outcome) {
    return std::visit(TOverloaded{
                          [](std::monostate) { return QString(); },
                          [](const TCutOutcome &cut) { return cut.removed; },
                          [](const TConversionOutcome &) { return QString(); },
                      },
                      outcome.job);
}

TFileChange ChangeOf(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                     const TFileOutcome &outcome) {
    // The order must follow TFileChange's fields: the two hashes and the facts share a type, so a
    // swap would still compile. The old bytes are only a view, so `old` must outlive the result.
    return {file,      old.bytes, newHash,  RemovedText(outcome),
            old.stamp, old.file,  old.hash, old.facts};
}
} // namespace

void TJournal::Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                     const TFileOutcome &outcome) {
    Stage(ChangeOf(file, old, newHash, outcome));
}

QByteArray TJournal::Describe(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                              const TFileOutcome &outcome) const {
    return FactsOf(ChangeOf(file, old, newHash, outcome));
}

QByteArray TJournal::FactsOf(const TFileChange &change) {
    TRunFile facts;
    facts.path = fs::absolute(change.path);
    facts.oldSize = OldSize(change);
    facts.oldHash = change.oldHash.isEmpty() ? TContentHash::Of({change.oldBytes}) : change.oldHash;
    facts.newHash = change.newHash;
    facts.removedText = change.removedText;
    // Without a stamp the modification time keeps the default of TRunFile.
    if (change.read)
        facts.oldModifiedNs = change.read->modifiedNs;
    return RecordFacts(facts);
}

void TJournal::Stage(const TFileChange &change) {
    Open &o = *open_;
    TRunFolder &runFolder = *o.runFolder;
    const TPath path = fs::absolute(change.path);
    char kept[32];
    // The first file is "000001.old". The count rises only after a successful append, so a failed
    // change leaves its number to the next one.
    std::snprintf(kept, sizeof kept, "%06lld.old", static_cast<long long>(o.files + 1));
    if (runFolder.Broken())
        throw KeepError(path, runFolder.Path(), 0, TErrorKind::KeepRecordUnrepaired);

    const QByteArray facts = change.facts.isEmpty() ? FactsOf(change) : change.facts;
    const qint64 size = OldSize(change);
    // Bytes come before their record: a kill in between leaves a kept file without a record, not a
    // record without its bytes. The line also needs the way the keeper ended up using.
    TKeptBytes bytes =
        o.keeper->Keep({path, change.oldBytes, size, change.read, change.opened}, kept);
    const QByteArray line = RecordLine(facts, bytes.way, kept);
    if (const int error = runFolder.AppendRecord(line)) {
        o.keeper->Drop(bytes.file, kept);
        throw KeepError(path, runFolder.Path(), error);
    }
    // Only lines really appended are hashed, in file order; otherwise the hash stored at the end
    // would not match the records.
    o.recordsHash.Add(line);

    ++o.files;
    o.keptBytes += size;
    o.dirty = true;
    // If a, b and c are staged and the flush fails, the error names a, the earliest file not yet
    // known to be on disk.
    if (o.firstUnflushed.empty())
        o.firstUnflushed = path;
    // Ownership moves to the run folder, so nothing may use `bytes.file` after this.
    if (bytes.file.Valid())
        runFolder.Hold(std::move(bytes.file), path);
}

void TJournal::Flush() {
    Open &o = *open_;
    if (!o.dirty)
        return;
    // A failure throws with `dirty` still set, so a later call tries again.
    if (const int error = o.runFolder->Flush())
        throw KeepError(o.firstUnflushed, o.runFolder->Path(), error);
    o.dirty = false;
    o.firstUnflushed.clear();
}

void TJournal::End(TRunEnding ending) {
    Open &o = *open_;
    if (o.ended)
        return;
    // Set before anything can throw, so that the destructor does not try again after a failed End.
    o.ended = true;
    // The end's count and hash cover every record, so the records must be on disk before it is
    // written.
    Flush();
    try {
        RecordEnd(o.runFolder->Path(), o.files, o.keptBytes + o.runFolder->RecordBytes(),
                  o.recordsHash.Result(), ending);
    } catch (const EPlatformError &e) {
        throw EWriteError(TError{.kind = TErrorKind::CannotRecordEnd,
                                 .path = o.runFolder->Path(),
                                 .errorNumber = e.ErrorNumber(),
                                 .cause = std::make_shared<const TError>(e.Error())});
    }
    o.runFolder->Unlock(); // lets the run be undone or removed
    PruneSoon(o.settings);
}

TRunJournal::TRunJournal(std::function<TJournalSettings()> settings, QString job)
    : settings_(std::move(settings)), job_(std::move(job)) {}

TRunJournal::~TRunJournal() = default;

void TRunJournal::Opened(const TTreeFolder &top) {
    folder_ = TSiteFolder{top.Path(), top.Id()};
}

void TRunJournal::Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                        const TFileOutcome &outcome) {
    if (!folder_)
        throw std::logic_error("a run staged a file before it told its folder");
    // If creating the journal throws, the pointer stays empty and the next staged change asks for
    // the settings and tries again.
    if (!journal_)
        journal_ = std::make_unique<TJournal>(settings_(), *folder_, job_);
    journal_->Stage(file, old, newHash, outcome);
}

QByteArray TRunJournal::Describe(const TPath &file, const TOldContent &old,
                                 const QByteArray &newHash, const TFileOutcome &outcome) const {
    // Uses the static function, since facts may be wanted before any journal exists.
    return TJournal::FactsOf(ChangeOf(file, old, newHash, outcome));
}

void TRunJournal::Flush() {
    if (journal_)
        journal_->Flush();
}

QString TRunJournal::Run() const {
    return journal_ ? journal_->Run() : QString();
}

void TRunJournal::End(TRunEnding ending) {
    // The journal object is kept after its end, so Run() still gives the name.
    if (journal_)
        journal_->End(ending);
}
