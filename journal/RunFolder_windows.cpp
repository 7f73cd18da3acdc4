// A run's folder on Windows. It is made and opened in one step, relative to
// the journal's handle, and is user-only by what it inherits: the journal
// has just been made so (OpenJournalFolder), and what is made in it takes its
// one entry, as the files made in the run's folder take it in turn.
#include "journal/RunFolder.h"

#include "fs/FileLock.h"
#include "fs/NativeHandle_windows.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <cerrno>

namespace {

// Enough to make the run's files in it, keep links there and flush it.
constexpr ACCESS_MASK kRunFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_READ_ATTRIBUTES | READ_CONTROL;

// The file `name` made in `folder`, open for writing; invalid, with errno
// set, when it cannot be made.
TDescriptor MakeFile(int folder, const char *name) {
    const HANDLE file = OpenRelative(HandleOf(folder), WideName(name), FILE_GENERIC_WRITE,
                                     kShareFile, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (file == INVALID_HANDLE_VALUE) {
        errno = LastErrorNumber();
        return TDescriptor();
    }
    return AdoptHandle(file);
}

// A folder's names are in the file system's own journal; some file systems
// (and network shares) cannot be asked to flush a folder, and need not be.
bool FlushFolder(int fd) {
    if (::FlushFileBuffers(HandleOf(fd)))
        return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
        return true;
    errno = ErrorNumberOf(error);
    return false;
}

// Cuts `file` back to `size` bytes, and goes on writing there.
bool CutBack(HANDLE file, qint64 size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) &&
           ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

} // namespace

TRunFolder::TRunFolder(const TPath &journal, int journalFd, const QDateTime &began,
                       const std::function<QByteArray(const QString &run)> &info) {
    run_ = MakeRunFolder(journal, began, [&](const QString &run) {
        // Shared with a remover, so that pruning can take the run away once
        // it has ended, while this run's journal is still open.
        const HANDLE folder =
            OpenRelative(HandleOf(journalFd), run.toStdWString(), kRunFolderAccess, kShareFile,
                         FILE_CREATE, FILE_DIRECTORY_FILE);
        if (folder == INVALID_HANDLE_VALUE)
            return LastErrorNumber();
        folder_ = AdoptHandle(folder);
        if (!folder_.Valid())
            JournalCreateFailure(journal / run.toStdWString(), errno);
        return 0;
    });
    path_ = journal / run_.toStdWString();
    // Only this run writes its records, so that its handle's place is always
    // their end, as where the file is opened for appending.
    records_ = MakeFile(folder_.Get(), kRecords);
    if (!records_.Valid() || !LockFile(records_.Get()))
        JournalCreateFailure(path_ / kRecords, errno);

    const TDescriptor infoFile = MakeFile(folder_.Get(), kRunInfo);
    if (!infoFile.Valid() || !WriteAll(infoFile.Get(), info(run_)) ||
        !FlushToDisk(infoFile.Get()) || !FlushFolder(folder_.Get()))
        JournalCreateFailure(path_ / kRunInfo, errno);
}

bool TRunFolder::CutRecordsBack() {
    return CutBack(HandleOf(records_.Get()), recordBytes_);
}

// Windows cannot start the writing of a file without waiting for it, as
// Linux can: each is flushed in turn, the records first.
int TRunFolder::Flush() {
    int error = FlushToDisk(records_.Get()) ? 0 : errno;
    for (const TDescriptor &kept : unflushed_)
        if (!error && !FlushToDisk(kept.Get()))
            error = errno;
    unflushed_.clear();
    if (!error && !FlushFolder(folder_.Get()))
        error = errno;
    return error;
}
