#include "fs/OldBytesKeeper.h"

#include "fs/Errors.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file whose old bytes are kept: what the run read, the descriptor it is
// kept from, and what that descriptor leads to now.
struct TOldBytesKeeper::Source {
    const TOldBytes &old;
    int fd = -1;
    struct stat now {};

    bool IsTheFileRead(const struct stat &st) const {
        return !old.read || (std::uintmax_t(st.st_dev) == old.read->device &&
                             std::uintmax_t(st.st_ino) == old.read->inode);
    }
    // Still the file read, with the size and the time of modification read:
    // what it holds now is what the run read.
    bool AsRead(const struct stat &st) const {
        return S_ISREG(st.st_mode) && qint64(st.st_size) == old.size && IsTheFileRead(st) &&
               (!old.read || std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec ==
                                 old.read->modifiedNs);
    }
    bool Held() const { return old.bytes.size() == old.size; }
};

TKeptBytes TOldBytesKeeper::Keep(const TOldBytes &old, const char *kept) {
    Source source{old};
    TDescriptor opened;
    source.fd = old.opened ? int(old.opened->Native()) : -1;
    if (source.fd < 0) {
        opened.Reset(::open(old.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        source.fd = opened.Get();
    }
    const bool asRead =
        source.fd >= 0 && ::fstat(source.fd, &source.now) == 0 && source.AsRead(source.now);
    if (asRead && firstTried_ == TKeepWay::Clone && !cannotClone_.contains(source.now.st_dev))
        if (TDescriptor clone = ByClone(source, kept); clone.Get() >= 0)
            return {TKeepWay::Clone, std::move(clone)};
    if (asRead && firstTried_ <= TKeepWay::Link && source.now.st_nlink == 1 &&
        !cannotLink_.contains(source.now.st_dev) && ByLink(source, kept))
        return {TKeepWay::Link, TDescriptor()};
    if (!source.Held() && !asRead)
        Fail(source.old.path, QCoreApplication::translate("Keeping", "It changed after it was read"));
    return {TKeepWay::Copy, ByCopy(source, kept)};
}

void TOldBytesKeeper::Drop(TDescriptor &file, const char *kept) const {
    file.Reset();
    ::unlinkat(at_, kept, 0);
}

TDescriptor TOldBytesKeeper::CreateKept(const Source &source, const char *kept) const {
    TDescriptor file(::openat(at_, kept, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        Fail(source.old.path, SystemErrorText(errno));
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
        cannotClone_.insert(source.now.st_dev);
    Drop(clone, kept);
    return clone;
}

// The link, to the file open, not to whatever its name leads to now; kept
// only when it turns out to be that file and of its size.
bool TOldBytesKeeper::ByLink(const Source &source, const char *kept) {
    const std::string opened = "/proc/self/fd/" + std::to_string(source.fd);
    if (::linkat(AT_FDCWD, opened.c_str(), at_, kept, AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EXDEV)
            cannotLink_.insert(source.now.st_dev);
        return false;
    }
    struct stat linked {};
    if (::fstatat(at_, kept, &linked, 0) == 0 && SameFile(linked, source.now) &&
        source.AsRead(linked))
        return true;
    ::unlinkat(at_, kept, 0);
    return false;
}

// The bytes the run held, or else those of the file, copied by the system
// in the kernel; those then must still be the bytes the run read.
TDescriptor TOldBytesKeeper::ByCopy(const Source &source, const char *kept) const {
    TDescriptor copy = CreateKept(source, kept);
    const auto fail = [&](int error) {
        Drop(copy, kept);
        Fail(source.old.path, SystemErrorText(error));
    };
    if (source.Held()) {
        if (!WriteAll(copy.Get(), source.old.bytes))
            fail(errno);
        return copy;
    }
    if (!CopyFileContent(source.fd, 0, copy.Get(), source.old.size))
        fail(errno);
    struct stat after {};
    if (::fstat(source.fd, &after) != 0 || !source.AsRead(after)) {
        Drop(copy, kept);
        Fail(source.old.path, QCoreApplication::translate("Keeping", "It changed after it was read"));
    }
    return copy;
}
