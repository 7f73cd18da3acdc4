// Reading an opened file on Windows, by offset.
#include "fs/OpenedFile.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"

#include <algorithm>

namespace {

// Reads at most `length` bytes at `offset`; 0 at the end. Each read names its
// offset, so that threads reading pieces of one file do not disturb another.
qsizetype ReadPiece(HANDLE file, qint64 offset, qsizetype length, char *out, DWORD &error) {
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

qsizetype TOpenedFile::ReadSome(qint64 offset, qsizetype length, char *out) const {
    DWORD error = 0;
    const qsizetype got = ReadPiece(HandleOf(int(Native())), offset, length, out, error);
    if (got < 0)
        throw ReadError(path_, ErrorNumberOf(error));
    return got;
}
