#pragma once

#include "fs/Files.h"
#include "fs/FolderSearch.h"
#include "fs/OldBytesKeeper.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// What the journal keeps on disk. A run is a folder of the journal's folder
// named after the time it began (UTC), which sorts the runs by time:
// run.json (when, folder, job; files and bytes once ended; when it was
// undone), files.jsonl (one line per file, appended and flushed before the
// file is replaced; a torn last line left by a kill is ignored) and the old
// bytes of each file, one file apiece. Names are recorded as text when their
// bytes are UTF-8 and by their bytes (base64) otherwise, so that every name
// comes back exactly. While a run goes on or is being undone its files.jsonl
// is locked (flock).
inline constexpr char kRunInfo[] = "run.json";
inline constexpr char kRecords[] = "files.jsonl";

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

// The runs in the journal's folder `journal`, newest first: the folders named
// yyyyMMdd-HHmmss-NNNN, the time a run began and its sequence in that second.
std::vector<QString> RunNames(const TPath &journal);

// The folder of `run` in `journal`. Raises EFOpenError (NoRunMessage) when
// there is no such run.
TPath RunFolder(const TPath &journal, const QString &run);
QString NoRunMessage(const TPath &journal, const QString &run);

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

// Record in a run's run.json, through the safe replacement, that it ended
// with `files` changed and `bytesKept` taken, or that it was undone now with
// `leftAlone` files not as before the run: undone when none, partly undone
// otherwise.
void RecordEnd(const TPath &runFolder, qint64 files, qint64 bytesKept, TRunEnding ending);
void RecordUndone(const TPath &runFolder, qint64 leftAlone);

// The files a run changed, in the order it changed them; a record torn by a
// kill is left out. Raises EPlatformError when its records cannot be read.
std::vector<TRunFile> FilesOfRun(const TPath &runFolder);

// The run in `runFolder`; none when its run.json cannot be read. For a run
// that did not end, the files and bytes are counted from its folder.
std::optional<TRunSummary> SummaryOfRun(const TPath &runFolder);

// The bytes of the files in a run's folder.
qint64 FolderBytes(const TPath &runFolder);
