// A run's folder on Windows. It is made and opened in one step, relative to
// the journal's handle, and is user-only by what it inherits: the journal
// has just been made so (OpenJournalFolder), and what is made in it takes its
// one entry, as the files made in the run's folder take it in turn.
#include "journal/RunFolder.h"

#include "fs/Errors.h"
#include "fs/FileLock.h"
#include "fs/NativeHandle_windows.h"
#include "fs/OldBytesKeeper.h"
#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <cerrno>

#include <io.h>

namespace {

// Flushing a long batch of copies at its end would hold a handle per copy.
constexpr size_t kMostUnflushed = 64;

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

bool FlushFile(int fd) {
    if (::FlushFileBuffers(HandleOf(fd)))
        return true;
    errno = LastErrorNumber();
    return false;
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

TDescriptor MakeRunFolder(const TPath &journal, int journalFd, const QDateTime &began,
                          QString &made) {
    for (TRunName name = FirstRunName(journal, began);; ++name.sequence) {
        const QString run = name.Text(journal);
        // Shared with a remover, so that pruning can take the run away once
        // it has ended, while this run's journal is still open.
        const HANDLE folder =
            OpenRelative(HandleOf(journalFd), run.toStdWString(), kRunFolderAccess, kShareFile,
                         FILE_CREATE, FILE_DIRECTORY_FILE);
        if (folder != INVALID_HANDLE_VALUE) {
            made = run;
            TDescriptor open = AdoptHandle(folder);
            if (!open.Valid())
                JournalCreateFailure(journal / run.toStdWString(), errno);
            return open;
        }
        const int error = LastErrorNumber();
        if (error != EEXIST)
            JournalCreateFailure(journal, error);
    }
}

} // namespace

TRunFolder::TRunFolder(const TPath &journal, int journalFd, const QDateTime &began,
                       const std::function<QByteArray(const QString &run)> &info) {
    folder_ = MakeRunFolder(journal, journalFd, began, run_);
    path_ = journal / run_.toStdWString();
    // Only this run writes its records, so that its handle's place is always
    // their end, as where the file is opened for appending.
    records_ = MakeFile(folder_.Get(), kRecords);
    if (!records_.Valid() || !LockFile(records_.Get()))
        JournalCreateFailure(path_ / kRecords, errno);

    const TDescriptor infoFile = MakeFile(folder_.Get(), kRunInfo);
    if (!infoFile.Valid() || !WriteAll(infoFile.Get(), info(run_)) || !FlushFile(infoFile.Get()) ||
        !FlushFolder(folder_.Get()))
        JournalCreateFailure(path_ / kRunInfo, errno);
}

TRunFolder::~TRunFolder() {
    for (const int fd : unflushed_)
        ::_close(fd);
}

bool TRunFolder::CutRecordsBack() {
    return CutBack(HandleOf(records_.Get()), recordBytes_);
}

void TRunFolder::Hold(TDescriptor kept, const TPath &file) {
    if (unflushed_.size() == kMostUnflushed) {
        const int oldest = unflushed_.front();
        unflushed_.erase(unflushed_.begin());
        const bool flushed = FlushFile(oldest);
        const int error = errno;
        ::_close(oldest);
        if (!flushed)
            throw KeepError(file, path_, error);
    }
    unflushed_.push_back(kept.Release());
}

// Windows cannot start the writing of a file without waiting for it, as
// Linux can: each is flushed in turn, the records first.
int TRunFolder::Flush() {
    int error = FlushFile(records_.Get()) ? 0 : errno;
    for (const int fd : unflushed_) {
        if (!error && !FlushFile(fd))
            error = errno;
        ::_close(fd);
    }
    unflushed_.clear();
    if (!error && !FlushFolder(folder_.Get()))
        error = errno;
    return error;
}
