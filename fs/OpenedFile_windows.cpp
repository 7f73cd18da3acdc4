// Reading an opened file on Windows, by offset.
#include "fs/OpenedFile.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Reads at most `length` bytes at `offset`; 0 at the end. Each read names its
// offset, so that threads reading pieces of one file do not disturb another.
qsizetype ReadSome(HANDLE file, qint64 offset, qsizetype length, char *out, DWORD &error) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(file, out, DWORD(std::min<qsizetype>(length, qsizetype(1) << 30)), &got, &at)) {
        error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return error = 0, 0;
        return -1;
    }
    return qsizetype(got);
}

} // namespace

void TOpenedFile::ReadAt(qint64 offset, qsizetype length, char *out) const {
    const HANDLE file = HandleOf(int(Native()));
    while (length > 0) {
        DWORD error = 0;
        const qsizetype got = ReadSome(file, offset, length, out, error);
        if (got < 0)
            throw ReadError(path_, ErrorNumberOf(error));
        if (got == 0)
            throw EReadError(ReadErrorMessage(
                path_, QCoreApplication::translate("OpenedFile",
                                                   "The file was made shorter while it was read")),
                path_);
        out += got;
        offset += got;
        length -= got;
    }
}

QByteArray TOpenedFile::ReadAll() const {
    if (Size() > 0) {
        QByteArray bytes(qsizetype(Size()), Qt::Uninitialized);
        ReadAt(0, bytes.size(), bytes.data());
        return bytes;
    }
    const HANDLE file = HandleOf(int(Native()));
    QByteArray bytes;
    char piece[4096];
    for (qint64 at = 0;;) {
        DWORD error = 0;
        const qsizetype got = ReadSome(file, at, sizeof piece, piece, error);
        if (got < 0)
            throw ReadError(path_, ErrorNumberOf(error));
        if (got == 0)
            return bytes;
        bytes.append(piece, got);
        at += got;
    }
}
