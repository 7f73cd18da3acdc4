#include "fs/OldBytesKeeper.h"

#include "fs/Errors.h"


#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

TDescriptor TOldBytesKeeper::OpenToKeep(const TPath &file) {
    return TDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

namespace {

TOldBytesKeeper::TLook LookOfStat(const struct stat &st) {
    TOldBytesKeeper::TLook look;
    look.stamp.device = std::uintmax_t(st.st_dev);
    look.stamp.inode = std::uintmax_t(st.st_ino);
    look.stamp.size = std::uintmax_t(st.st_size);
    look.stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    look.links = std::uintmax_t(st.st_nlink);
    look.plainFile = S_ISREG(st.st_mode);
    return look;
}

} // namespace

bool TOldBytesKeeper::LookAt(int fd, TLook &look) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    look = LookOfStat(st);
    return true;
}

void TOldBytesKeeper::Drop(TDescriptor &file, const char *kept) const {
    file.Reset();
    ::unlinkat(at_, kept, 0);
}

TDescriptor TOldBytesKeeper::CreateKept(const Source &source, const char *kept) const {
    TDescriptor file(::openat(at_, kept, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        Fail(source.old.path, errno);
    return file;
}

// The clone, of the file found to be the file read, and of its size once
// made; none when it cannot be made.
TDescriptor TOldBytesKeeper::ByClone(const Source &source, const char *kept) {
    TDescriptor clone = CreateKept(source, kept);
    struct stat cloneSt {};
    if (::ioctl(clone.Get(), FICLONE, source.fd) == 0 && ::fstat(clone.Get(), &cloneSt) == 0 &&
        qint64(cloneSt.st_size) == source.old.size)
        return clone;
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL)
        cannotClone_.insert(source.Device());
    Drop(clone, kept);
    return clone;
}

// The link, to the file open, not to whatever its name leads to now; kept
// only when it turns out to be that file and of its size.
bool TOldBytesKeeper::ByLink(const Source &source, const char *kept) {
    const std::string opened = "/proc/self/fd/" + std::to_string(source.fd);
    if (::linkat(AT_FDCWD, opened.c_str(), at_, kept, AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EXDEV)
            cannotLink_.insert(source.Device());
        return false;
    }
    struct stat linked {};
    if (::fstatat(at_, kept, &linked, 0) == 0) {
        const TLook look = LookOfStat(linked);
        if (look.stamp.device == source.now.stamp.device &&
            look.stamp.inode == source.now.stamp.inode && source.AsRead(look))
            return true;
    }
    ::unlinkat(at_, kept, 0);
    return false;
}
