#pragma once

#include "fs/Files.h"
#include "fs/FolderSearch.h"
#include "fs/OldBytesKeeper.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What the journal keeps on disk. A run is a folder of the journal's folder
// named after the time it began (UTC), which sorts the runs by time:
// run.json (when, folder, job), written whole once as the run begins and
// never again; files.jsonl (one line per file, appended and flushed before
// the file is replaced; a torn last line left by a kill is ignored); end.json
// (when it ended, the files, the bytes kept and the SHA-256 of files.jsonl),
// written whole once as the run ends; undone.json (when it was last undone),
// written whole by each undo; and the old bytes of each file, one file
// apiece. No record is ever rebuilt from another read back: a read that
// fails cannot take a run's folder or job with it. Names are recorded as text when their
// bytes are UTF-8 and by their bytes (base64) otherwise, so that every name
// comes back exactly. While a run goes on or is being undone its files.jsonl
// is locked (flock).
inline constexpr char kRunInfo[] = "run.json";
inline constexpr char kRecords[] = "files.jsonl";
inline constexpr char kRunEnd[] = "end.json";
inline constexpr char kUndone[] = "undone.json";

// The folder a run works in, as the run opened it: its path and which folder
// it was, so that undo can refuse a folder put in its place since.
struct TSiteFolder {
    TPath path;
    FolderId id;
};

// A run as the journal lists it.
struct TRunSummary {
    QString run; // its name, as `tarsk undo RUN` takes it
    QDateTime began;
    std::optional<QDateTime> ended; // none: still going on, or killed
    bool stopped = false;           // ended early, when the user asked it to stop
    // When it was last undone: with every file as before it, or with some
    // files left alone, and how many (one or the other).
    std::optional<QDateTime> undone, partlyUndone;
    qint64 leftAlone = 0;
    TPath folder;
    std::optional<FolderId> folderId; // none for a run recorded without it
    QString job;
    qint64 files = 0;     // files changed
    qint64 bytesKept = 0; // bytes the run takes in the journal
    // The SHA-256 of files.jsonl as the run ended; empty for a run that did
    // not end, or that ended before the journal recorded it.
    QByteArray recordsHash;
    bool endDamaged = false; // its end.json is there but cannot be read as written
};

// One file a run changed.
struct TRunFile {
    TPath path;
    qint64 oldSize = 0;
    QByteArray oldHash, newHash; // SHA-256
    QString removedText;
    TKeepWay way = TKeepWay::Copy;
    TPath kept; // where its old bytes are
    // When the file was last modified before the run (TFileStamp::modifiedNs),
    // where the run knew it: undo gives it back.
    std::optional<std::int64_t> oldModifiedNs = std::nullopt;
};

// The runs in the journal's folder `journal`, newest first: the folders named
// yyyyMMdd-HHmmss-NNNN, the time a run began and its sequence in that second.
// None where there is no such folder; raises EFOpenError where it cannot be
// read.
std::vector<QString> RunNames(const TPath &journal);

// The folder of `run` in `journal`. Raises EFOpenError (TErrorKind::NoRun)
// when there is no such run, or one telling why when the journal cannot be
// read.
TPath RunFolder(const TPath &journal, const QString &run);

// The run.json of a run that begins, and its files.jsonl line for `file`
// (whose old bytes lie in the run's folder), ending in a newline.
QByteArray NewRunInfo(const QString &run, const QDateTime &began, const TSiteFolder &folder,
                      const QString &job);
QByteArray RecordLine(const TRunFile &file);
// The same line in two parts: the facts of the file (its path, old size,
// hashes and the text removed: `file` but its way and kept), which can be
// worked out on any thread, and where its old bytes went, known once they
// are kept.
QByteArray RecordFacts(const TRunFile &file);
QByteArray RecordLine(QByteArrayView facts, TKeepWay way, QByteArrayView keptName);

// How a run ended: with every file it was to visit, or stopped early when
// the user asked.
enum class TRunEnding { Done, Stopped };

// Record beside a run's run.json, each in a file of its own written whole
// through the safe replacement, that it ended (or was stopped, `ending`)
// with `files` changed, `bytesKept` taken and records whose SHA-256 is
// `recordsHash`, or that it was undone now with `leftAlone` files not as
// before the run: undone when none, partly undone otherwise. Raise
// EPlatformError when that cannot be written; run.json is never touched.
void RecordEnd(const TPath &runFolder, qint64 files, qint64 bytesKept,
               const QByteArray &recordsHash, TRunEnding ending);
void RecordUndone(const TPath &runFolder, qint64 leftAlone);

// What a pass over a run's records found.
struct TRecordsRead {
    qint64 sound = 0;   // lines that are whole records
    qint64 damaged = 0; // lines that are no record
    bool torn = false;  // the last line does not end: a kill cut its writing short
    QByteArray hash;    // SHA-256 of the whole file, as read in order; empty last first
};

// Hands each record of a run to `take`, in the order the run changed the
// files or, `lastFirst`, the other way round, holding one piece of the
// records file at a time whatever their number. Lines that are no record
// are counted, not handed over. Raises EPlatformError when the records
// cannot be read, or are no regular file.
TRecordsRead ForEachRecord(const TPath &runFolder, bool lastFirst,
                           const std::function<void(const TRunFile &)> &take);

// The files a run changed, in the order it changed them; a record torn by a
// kill is left out. Raises EPlatformError when its records cannot be read.
std::vector<TRunFile> FilesOfRun(const TPath &runFolder);

// The run in `runFolder`. Raises EPlatformError naming the reason when its
// run.json cannot be read as the run wrote it, or its undo mark cannot be
// read. For a run that did not end, the files are counted from its records
// and the bytes from its folder.
TRunSummary ReadRunSummary(const TPath &runFolder);
// The same, none where it cannot be read: for a listing, which passes over
// what is no run.
std::optional<TRunSummary> SummaryOfRun(const TPath &runFolder);

// The bytes of the files in a run's folder.
qint64 FolderBytes(const TPath &runFolder);
