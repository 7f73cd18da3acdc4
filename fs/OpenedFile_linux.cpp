// Reading an opened file on Linux: by offset, so that threads reading
// pieces of one file do not disturb each other.
#include "fs/OpenedFile.h"

#include "fs/Errors.h"

#include <QCoreApplication>

#include <cerrno>
#include <unistd.h>

void TOpenedFile::ReadAt(qint64 offset, qsizetype length, char *out) const {
    while (length > 0) {
        const ssize_t got = ::pread(int(Native()), out, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReadError(path_, errno);
        if (got == 0)
            throw EReadError(ReadErrorMessage(
                path_, QCoreApplication::translate("OpenedFile",
                                                   "The file was made shorter while it was read")),
                path_);
        out += got;
        offset += got;
        length -= qsizetype(got);
    }
}

QByteArray TOpenedFile::ReadAll() const {
    if (Size() > 0) {
        QByteArray bytes(qsizetype(Size()), Qt::Uninitialized);
        ReadAt(0, bytes.size(), bytes.data());
        return bytes;
    }
    QByteArray bytes;
    char piece[4096];
    for (qint64 at = 0;;) {
        const ssize_t got = ::pread(int(Native()), piece, sizeof piece, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReadError(path_, errno);
        if (got == 0)
            return bytes;
        bytes.append(piece, got);
        at += got;
    }
}
