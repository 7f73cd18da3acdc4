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
    // Without waiting: a named pipe in the file's place opens at once, and
    // its reader then finds it no regular file, instead of hanging.
    TDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Valid() && ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        file.Reset();
        errno = error;
    }
    return file;
}
