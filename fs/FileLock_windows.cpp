// The lock on Windows is LockFileEx's, which the system ends with the handle,
// also when the process is killed. Windows enforces a locked range against
// the reads and writes of every other handle, so the lock takes one byte far
// beyond any a record file will ever hold: the listing and undo still read
// the records of a run going on, as they do on Linux.
#include "fs/FileLock.h"

#include "fs/NativeHandle_windows.h"

#include <cerrno>

namespace {

// The locked byte lies at 2^62, which no file reaches and every file system
// still takes as a lock's offset.
constexpr DWORD kLockedByteHigh = 0x40000000;

bool LockByte(HANDLE file, DWORD flags) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockedByteHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at);
}

} // namespace

bool LockFile(int file) {
    if (LockByte(HandleOf(file), 0))
        return true;
    errno = LastErrorNumber();
    return false;
}

TDescriptor OpenLockedNow(const TPath &path) {
    // Shared with a remover too, so that pruning can take away the run whose
    // lock it holds; shared with the run's own writing handle.
    const HANDLE handle = ::CreateFileW(LongPath(path.native()).c_str(), GENERIC_READ, kShareFile,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = LastErrorNumber();
        return TDescriptor();
    }
    TDescriptor file = AdoptHandle(handle);
    if (!file.Valid())
        return file;
    if (!LockByte(HandleOf(file.Get()), LOCKFILE_FAIL_IMMEDIATELY)) {
        const DWORD error = ::GetLastError();
        file.Reset();
        errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                           : ErrorNumberOf(error);
    }
    return file;
}
