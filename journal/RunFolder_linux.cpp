#include "journal/RunFolder.h"

#include "fs/FileLock.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder `run` made in the journal, user-only: 0, or the error number.
int MakeFolderIn(int journalFd, const QString &run) {
    return ::mkdirat(journalFd, run.toStdString().c_str(), 0700) == 0 ? 0 : errno;
}

} // namespace

TRunFolder::TRunFolder(const TPath &journal, int journalFd, const QDateTime &began,
                       const std::function<QByteArray(const QString &run)> &info)
    : run_(MakeRunFolder(journal, began,
                         [&](const QString &run) { return MakeFolderIn(journalFd, run); })),
      path_(journal / run_.toStdString()) {
    folder_.Reset(::openat(journalFd, run_.toStdString().c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_.Valid() || ::fchmod(folder_.Get(), 0700) != 0)
        JournalCreateFailure(path_, errno);
    records_.Reset(::openat(folder_.Get(), kRecords,
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!records_.Valid() || !LockFile(records_.Get()))
        JournalCreateFailure(path_ / kRecords, errno);

    const TDescriptor infoFile(
        ::openat(folder_.Get(), kRunInfo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!infoFile.Valid() || !WriteAll(infoFile.Get(), info(run_)) ||
        ::fsync(infoFile.Get()) != 0 || ::fsync(folder_.Get()) != 0)
        JournalCreateFailure(path_ / kRunInfo, errno);
}

// The record file is open for appending: the next write goes at its end.
bool TRunFolder::CutRecordsBack() {
    return ::ftruncate(records_.Get(), recordBytes_) == 0;
}

// The writing of all the bytes is started first, and the records flushed
// before the copies and the folder, so that one commit mostly serves all.
int TRunFolder::Flush() {
    for (const TDescriptor &kept : unflushed_)
        ::sync_file_range(kept.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    int error = ::fdatasync(records_.Get()) != 0 ? errno : 0;
    for (const TDescriptor &kept : unflushed_)
        if (!error && !FlushToDisk(kept.Get()))
            error = errno;
    unflushed_.clear();
    if (!error && ::fsync(folder_.Get()) != 0)
        error = errno;
    return error;
}
