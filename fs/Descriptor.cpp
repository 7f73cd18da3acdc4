// What writing and copying through descriptors does the same on every
// system, above each system's calls (WriteSome, ReadSomeAt, CopyInSystem).
#include "fs/Descriptor.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>

bool WriteAll(int fd, QByteArrayView bytes) {
    const char *data = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 done = WriteSome(fd, data, left);
        if (done < 0)
            return false;
        data += done;
        left -= done;
    }
    return true;
}

bool CopyFileContent(int from, qint64 offset, int to, qint64 size) {
    const qint64 end = offset + size;
    if (!CopyInSystem(from, offset, to, end))
        return false;
    // What the system did not copy goes through memory, read by offset.
    QByteArray piece(qsizetype(std::min<qint64>(end - offset, qint64(1) << 20)), Qt::Uninitialized);
    while (offset < end) {
        const qint64 got =
            ReadSomeAt(from, offset, std::min<qint64>(piece.size(), end - offset), piece.data());
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!WriteAll(to, QByteArrayView(piece.constData(), qsizetype(got))))
            return false;
        offset += got;
    }
    return true;
}
