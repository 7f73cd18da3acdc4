#include "journal/RunFolder.h"

#include "fs/Errors.h"
#include "fs/FileLock.h"
#include "fs/OldBytesKeeper.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flushing a long batch of copies at its end would hold a descriptor per copy.
constexpr size_t kMostUnflushed = 64;

QString MakeRunFolder(const TPath &journal, int journalFd, const QDateTime &began) {
    for (TRunName name = FirstRunName(journal, began);; ++name.sequence) {
        const QString run = name.Text(journal);
        if (::mkdirat(journalFd, run.toStdString().c_str(), 0700) == 0)
            return run;
        if (errno != EEXIST)
            JournalCreateFailure(journal, errno);
    }
}

} // namespace

TRunFolder::TRunFolder(const TPath &journal, int journalFd, const QDateTime &began,
                       const std::function<QByteArray(const QString &run)> &info)
    : run_(MakeRunFolder(journal, journalFd, began)), path_(journal / run_.toStdString()) {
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

TRunFolder::~TRunFolder() {
    for (const int fd : unflushed_)
        ::close(fd);
}

// The record file is open for appending: the next write goes at its end.
bool TRunFolder::CutRecordsBack() {
    return ::ftruncate(records_.Get(), recordBytes_) == 0;
}

void TRunFolder::Hold(TDescriptor kept, const TPath &file) {
    if (unflushed_.size() == kMostUnflushed) {
        const int oldest = unflushed_.front();
        unflushed_.erase(unflushed_.begin());
        const bool flushed = ::fsync(oldest) == 0;
        const int error = errno;
        ::close(oldest);
        if (!flushed)
            throw KeepError(file, path_, error);
    }
    unflushed_.push_back(kept.Release());
}

// The writing of all the bytes is started first, and the records flushed
// before the copies and the folder, so that one commit mostly serves all.
int TRunFolder::Flush() {
    for (const int fd : unflushed_)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    int error = ::fdatasync(records_.Get()) != 0 ? errno : 0;
    for (const int fd : unflushed_) {
        if (!error && ::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    unflushed_.clear();
    if (!error && ::fsync(folder_.Get()) != 0)
        error = errno;
    return error;
}
