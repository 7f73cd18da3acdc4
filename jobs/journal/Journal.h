#pragma once

#include "fs/Files.h"
#include "jobs/Run.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

// The undo journal. For every file a run replaces it keeps the file's old
// bytes and a hash of what the run wrote, outside the tree, in the user's state
// folder: $XDG_STATE_HOME/tarsk/runs/<run>/ (~/.local/state/tarsk/runs by
// default), folders 0700 and files 0600, so that nothing for it is ever written
// into the site and nobody else can read it. A run can then be undone file by
// file, every file whose content is still what the run wrote.
//
// On disk a run is a folder named after the time it began (UTC), which sorts
// the runs by time: run.json (when, folder, job; files and bytes once ended;
// when it was undone), files.jsonl (one line per file, appended and flushed
// before the file is replaced; a torn last line left by a kill is ignored) and
// the old bytes of each file, one file apiece.

// SHA-256 of content handed over piece by piece: what the journal records of
// the bytes a run writes.
class TContentHash {
public:
    TContentHash();
    ~TContentHash();
    TContentHash(const TContentHash &) = delete;
    TContentHash &operator=(const TContentHash &) = delete;

    void Add(QByteArrayView bytes);
    // The 32 bytes of the hash of everything added; nothing may be added after.
    QByteArray Result();

    static QByteArray Of(std::initializer_list<QByteArrayView> parts);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// What a run is about to write over one file, told to the journal before the
// file is replaced.
struct TFileChange {
    TPath path;              // the file as the run reached it; for a link, its target is kept
    QByteArrayView oldBytes; // the file's whole content as the run read it
    QByteArray newHash;      // TContentHash of every byte the replacement writes
    QString removedText;     // for a cut, the text taken out of the page; empty otherwise
    // The file that was read, when known: its old bytes are kept by a clone
    // or a link only while the path still leads to that very file, so that a
    // link swapped in meanwhile cannot bring another file into the journal.
    std::optional<TFileStamp> read = std::nullopt;
};

// How the old bytes of a file are kept, in the order they are tried. A clone
// (a reflink: shares the blocks, copied on write) costs no data and nothing
// can change it. A hard link to the old file costs nothing either: the safe
// replacement renames a new file over the name, so the old one lives on as the
// journal's; it is used only for a file with no other name, which nothing else
// can reach to write in place, and the undo checks its hash before using it.
// A copy writes the bytes. Clones and links need the journal and the file on
// one file system; a link shares the file's owner and mode, which the run
// folder's 0700 keeps private.
enum class TKeepWay { Clone, Link, Copy };

// The journal of one run that is going on, and the keeper a TRun is given.
// Not for use by more than one thread.
class TJournal : public TUndoKeeper {
public:
    // Begins a run of `job` ("cut .htm utf8", "convert utf8"...) over
    // `folder`, and removes old runs beyond the bound (see PruneRuns). Ways of
    // keeping before `firstTried` are not tried (TKeepWay::Copy copies all).
    // Raises EFCreateError naming the journal when it cannot be created.
    TJournal(const TPath &folder, const QString &job, TKeepWay firstTried = TKeepWay::Clone);
    // Ends the run if End was not called; errors are swallowed here.
    ~TJournal() override;
    TJournal(const TJournal &) = delete;
    TJournal &operator=(const TJournal &) = delete;

    const QString &Run() const;

    // Keeps the old bytes of `change.path` and records the change, on disk
    // (flushed) when it returns, so the caller may replace the file then. A
    // journal that cannot be written raises EWriteError naming the file and the
    // journal, leaving the journal as it was: the run must stop before that file.
    void Keep(const TFileChange &change);

    // Keep without the flushes, for a batch: the changes staged are on disk
    // only once Flush returns, and none of their files may be replaced before.
    void Stage(const TFileChange &change);
    void Flush() override;
    // Stage for a TRun, with the text a cut removed.
    void Stage(const TPath &file, const TFileStamp &read, QByteArrayView oldBytes,
               const QByteArray &newHash, const TFileOutcome &change) override;

    // For content produced while it is written: a producer for
    // ReplaceFileSafely that hands on every piece of `produce`, hashing it,
    // and then keeps `change` with that hash, before the replacement flushes
    // and renames. `change.oldBytes` must outlive the replacement.
    TContentProducer Recording(TFileChange change, TContentProducer produce);

    // Flushes, records the end of the run (files changed, bytes kept), lets
    // others undo or remove it, and removes old runs beyond the bound. Raises
    // EWriteError when the end cannot be recorded; the files kept stay good.
    void End();

private:
    struct Open;
    std::unique_ptr<Open> open_;
};

// The keeper a run is given: the journal of the run, begun when the run first
// replaces a file, so that a run that changes nothing leaves no journal.
class TRunJournal : public TUndoKeeper {
public:
    TRunJournal(TPath folder, QString job);
    ~TRunJournal() override;

    void Stage(const TPath &file, const TFileStamp &read, QByteArrayView oldBytes,
               const QByteArray &newHash, const TFileOutcome &change) override;
    void Flush() override;

private:
    TPath folder_;
    QString job_;
    std::unique_ptr<TJournal> journal_;
};

// A run as the journal lists it.
struct TRunSummary {
    QString run; // its name, as `tarsk undo RUN` takes it
    QDateTime began;
    std::optional<QDateTime> ended;  // none: still going on, or killed
    std::optional<QDateTime> undone; // the last time it was undone
    TPath folder;
    QString job;
    qint64 files = 0;     // files changed
    qint64 bytesKept = 0; // bytes the run takes in the journal
};

// One file a run changed.
struct TRunFile {
    TPath path;
    qint64 oldSize = 0;
    QByteArray oldHash, newHash; // SHA-256
    QString removedText;
    TKeepWay way = TKeepWay::Copy;
    TPath kept; // where its old bytes are
};

// The journal's folder: $XDG_STATE_HOME/tarsk/runs, ~/.local/state/tarsk/runs
// when that is not set (or not absolute).
TPath JournalFolder();

// The kept runs, newest first. Folders that are not runs are passed over.
std::vector<TRunSummary> ListRuns();

// The files `run` changed, in the order it changed them; a record torn by a
// kill is left out. Raises EFOpenError when there is no such run.
std::vector<TRunFile> RunFiles(const QString &run);

// What undoing did with one file.
enum class TUndoOutcome {
    Restored,        // the old bytes are back (in a dry run: would be put back)
    AlreadyAsBefore, // the file holds its old bytes already: nothing to do
    ChangedSince,    // it holds neither what the run wrote nor its old bytes: left alone
    Missing,         // there is no file at the path any more: left alone
    Outside,         // once links are resolved it is not inside the run's folder: refused
    KeptDamaged,     // the journal's old bytes are missing or not what was kept: left alone
    Failed,          // reading or replacing it failed: left as it was
};

struct TUndoStep {
    TPath path;
    TUndoOutcome outcome;
    QString message; // a sentence for the user naming the file
};
using TUndoSink = std::function<void(const TUndoStep &)>;

struct TUndoTotals {
    int restored = 0, alreadyAsBefore = 0, leftAlone = 0;
};

// Puts back the old bytes of every file of `run`, last changed first, whose
// content is still what the run wrote, through ReplaceFileSafely; every other
// file is left alone. Every file is told to `sink`. A dry run writes nothing.
// Undoing writes no journal of its own: undoing again finds every file as
// before and does nothing. Raises EFOpenError when there is no such run, and
// EPlatformError when the run is still going on.
TUndoTotals UndoRun(const QString &run, bool dryRun, const TUndoSink &sink);

// Removes whole runs, oldest first, until the newest `keepRuns` are left and
// they take at most `keepBytes` together. The newest run is always kept, and
// no run that is going on or being undone is removed. The limits default to
// 20 runs and 1 GiB; TARSK_KEEP_RUNS and TARSK_KEEP_BYTES (a number of bytes,
// or of K, M, G or T when followed by that letter) change them; a value that
// is not such a number raises EPlatformError. Runs call it when they begin
// and end.
void PruneRuns();
