#include "jobs/journal/Descriptor.h"

#include "fs/Errors.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

void Descriptor::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

std::optional<QString> WriteTo(int fd, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno != EINTR)
            return SystemErrorText(errno);
        bytes = bytes.sliced(std::max<ssize_t>(written, 0));
    }
    return std::nullopt;
}
