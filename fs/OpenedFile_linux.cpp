// Reading an opened file on Linux: by offset, so that threads reading
// pieces of one file do not disturb each other.
#include "fs/OpenedFile.h"

#include "fs/Errors.h"

#include <cerrno>
#include <unistd.h>

qsizetype TOpenedFile::ReadSome(qint64 offset, qsizetype length, char *out) const {
    for (;;) {
        const ssize_t got = ::pread(int(Native()), out, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReadError(path_, errno);
        return qsizetype(got);
    }
}
