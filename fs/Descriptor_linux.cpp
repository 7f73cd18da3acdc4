#include "fs/Descriptor.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

void TDescriptor::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

long OpenDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1L << 20;
    return long(std::min<rlim_t>(limit.rlim_cur, 1L << 20));
}

bool WriteAll(int fd, QByteArrayView bytes) {
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        left -= done;
    }
    return true;
}

bool CopyFileContent(int from, qint64 start, int to, qint64 size) {
    loff_t offset = start;
    const loff_t end = start + size;
    while (offset < end) {
        const ssize_t copied =
            ::copy_file_range(from, &offset, to, nullptr, size_t(end - offset), 0);
        if (copied > 0)
            continue;
        if (copied == 0) {
            errno = EIO;
            return false;
        }
        if (errno == EINTR)
            continue;
        // Across file systems on older kernels, or where neither supports it.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    while (offset < end) {
        const ssize_t got = ::pread(from, piece.data(),
                                    size_t(std::min<qint64>(piece.size(), end - offset)), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        if (!WriteAll(to, QByteArrayView(piece.constData(), got)))
            return false;
        offset += got;
    }
    return true;
}
