#include "fs/FileLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

bool LockFile(int file) {
    int locked;
    do
        locked = ::flock(file, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

TDescriptor OpenLockedNow(const TPath &path) {
    TDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Valid() && ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        file.Reset();
        errno = error;
    }
    return file;
}
