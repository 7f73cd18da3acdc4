/*
 * Linux system calls beneath the shared descriptor code: calls cut short by a signal are repeated,
 * while partial counts go back to the callers, which loop.
 */
#include "fs/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

// The old descriptor is closed first, so `fd` must not be the one already held.
void TDescriptor::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

long OpenDescriptorLimit() {
    rlimit limit{};
    // No limit, or an unreadable one, counts as 1048576, which also caps larger limits.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1L << 20;
    return long(std::min<rlim_t>(limit.rlim_cur, 1L << 20));
}

bool FlushToDisk(int fd) {
    return ::fsync(fd) == 0;
}

qint64 WriteSome(int fd, const char *data, qint64 length) {
    for (;;) {
        const ssize_t done = ::write(fd, data, size_t(length));
        if (done >= 0 || errno != EINTR)
            return done;
    }
}

qint64 ReadSomeAt(int fd, qint64 offset, qint64 length, char *out) {
    for (;;) {
        const ssize_t got = ::pread(fd, out, size_t(length), off_t(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool CopyInSystem(int from, qint64 &offset, int to, qint64 end) {
    loff_t at = offset;
    while (at < end) {
        // The call advances `at` itself; the null pointer makes it use and move `to`'s own offset.
        const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, size_t(end - at), 0);
        if (copied > 0)
            continue;
        // `from` ended before `end`; a zero return sets no errno.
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
    // After a partial copy, CopyFileContent resumes here, matching `to`'s offset.
    offset = at;
    return true;
}
