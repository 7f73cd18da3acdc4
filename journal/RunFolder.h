#pragma once

#include "fs/Descriptor.h"
#include "fs/Paths.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

// Makes the folder of a run that begins at `began` in `journal` (see
// TRunFolder's constructor) by `make(run)`, each system's making of the
// folder `run` where nobody made it yet: 0, or the error number (EEXIST
// where the name is taken, and the next is tried). Gives the name made.
// Raises EFCreateError (JournalCreateFailure of `journal`) past the last
// sequence number of a second, or for another error.
QString MakeRunFolder(const TPath &journal, const QDateTime &began,
                      const std::function<int(const QString &run)> &make);

// The folder of one run in the journal, on the disk: user-only, with its
// record file, locked for as long as the run goes on, and its info file.
// The clones and copies of old bytes kept there are held open until one
// flush brings them, the records and the folder's names to the disk
// together: every flush costs a commit of the file system's own journal.
class TRunFolder {
public:
    // Makes the folder of a run that begins at `began` in the journal
    // `journal`, open in `journalFd`: named after that second and, after the
    // newest run of the same second, the next sequence number (those of runs
    // removed by the limits may be free again). Its info file holds
    // `info(run)`, with the run's name. Raises EFCreateError
    // (JournalCreateFailure) naming what cannot be made.
    TRunFolder(const TPath &journal, int journalFd, const QDateTime &began,
               const std::function<QByteArray(const QString &run)> &info);
    ~TRunFolder();
    TRunFolder(const TRunFolder &) = delete;
    TRunFolder &operator=(const TRunFolder &) = delete;

    const QString &Run() const { return run_; }
    const TPath &Path() const { return path_; }
    // The open folder, where the old bytes are kept.
    int Handle() const { return folder_.Get(); }

    // Appends `line` to the record file. When it cannot be written whole,
    // gives the error number, and cuts the file back so that no part of the
    // line runs into the next record; Broken() tells when even that failed.
    int AppendRecord(QByteArrayView line);
    bool Broken() const { return broken_; }
    // The bytes of the record file.
    qint64 RecordBytes() const { return recordBytes_; }

    // Holds `kept`, a clone or a copy of the old bytes of `file`, open until
    // the next flush; the oldest is flushed now when too many are. Raises
    // EWriteError (KeepError of `file`) when that flush fails.
    void Hold(TDescriptor kept, const TPath &file);
    // Brings the records, the copies held and the folder's names to the
    // disk. 0, or the error number of the first that failed.
    int Flush();
    // Lets others undo or remove the run.
    void Unlock() { records_.Reset(); }

private:
    // Cuts the record file back to RecordBytes(), the next record going on
    // there. False when it cannot.
    bool CutRecordsBack();

    QString run_;
    TPath path_;
    TDescriptor folder_;
    TDescriptor records_; // locked while the run goes on
    qint64 recordBytes_ = 0;
    bool broken_ = false;
    std::vector<TDescriptor> unflushed_; // clones and copies not flushed yet
};
