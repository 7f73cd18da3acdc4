#include "jobs/journal/Keeping.h"

#include "fs/Errors.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file whose old bytes are kept: its path, the bytes the run read, the
// stamp of the file read (when known), and what the path leads to now.
struct TOldBytesKeeper::Source {
    const TPath &path;
    QByteArrayView oldBytes;
    const std::optional<TFileStamp> &read;
    struct stat now {};

    bool IsTheFileRead(const struct stat &st) const {
        return !read || (std::uintmax_t(st.st_dev) == read->device &&
                         std::uintmax_t(st.st_ino) == read->inode);
    }
};

QString KeepFailure(const TPath &file, const TPath &runFolder, const QString &reason) {
    return QCoreApplication::translate("Keeping",
                                       "Cannot keep the old content of \"%1\" in the undo journal "
                                       "\"%2\". %3; the run stopped before changing the file")
        .arg(DisplayPath(file), DisplayPath(runFolder), reason);
}

TOldBytesKeeper::TOldBytesKeeper(TPath runFolder, int runFolderFd, TKeepWay firstTried)
    : runFolder_(std::move(runFolder)), at_(runFolderFd), firstTried_(firstTried) {}

TKeptBytes TOldBytesKeeper::Keep(const TPath &path, QByteArrayView oldBytes,
                                 const std::optional<TFileStamp> &read, const char *kept) {
    Source source{path, oldBytes, read, {}};
    // Whether the path leads to the file read, of the size read.
    const bool asRead = ::stat(path.c_str(), &source.now) == 0 && S_ISREG(source.now.st_mode) &&
                        qint64(source.now.st_size) == oldBytes.size() &&
                        source.IsTheFileRead(source.now);
    if (asRead && firstTried_ == TKeepWay::Clone && !cannotClone_.contains(source.now.st_dev))
        if (TDescriptor clone = ByClone(source, kept); clone.Get() >= 0)
            return {TKeepWay::Clone, std::move(clone)};
    if (asRead && firstTried_ <= TKeepWay::Link && source.now.st_nlink == 1 &&
        !cannotLink_.contains(source.now.st_dev) && ByLink(source, kept))
        return {TKeepWay::Link, TDescriptor()};
    return {TKeepWay::Copy, ByCopy(source, kept)};
}

void TOldBytesKeeper::Drop(TDescriptor &file, const char *kept) const {
    file.Reset();
    ::unlinkat(at_, kept, 0);
}

void TOldBytesKeeper::Fail(const Source &source, const QString &reason) const {
    throw EWriteError(KeepFailure(source.path, runFolder_, reason));
}

TDescriptor TOldBytesKeeper::CreateKept(const Source &source, const char *kept) const {
    TDescriptor file(::openat(at_, kept, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        Fail(source, SystemErrorText(errno));
    return file;
}

// The clone, of the file opened and found to be the file read, and of its
// size once made; none when it cannot be made.
TDescriptor TOldBytesKeeper::ByClone(const Source &source, const char *kept) {
    const TDescriptor from(
        ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    TDescriptor clone = CreateKept(source, kept);
    struct stat fromSt {
    }, cloneSt{};
    if (from.Get() >= 0 && ::fstat(from.Get(), &fromSt) == 0 && source.IsTheFileRead(fromSt) &&
        ::ioctl(clone.Get(), FICLONE, from.Get()) == 0 && ::fstat(clone.Get(), &cloneSt) == 0 &&
        qint64(cloneSt.st_size) == source.oldBytes.size())
        return clone;
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL)
        cannotClone_.insert(source.now.st_dev);
    Drop(clone, kept);
    return clone;
}

// The link, kept only when it turns out to lead to the file found at the
// path, still the file read and of its size.
bool TOldBytesKeeper::ByLink(const Source &source, const char *kept) {
    if (::linkat(AT_FDCWD, source.path.c_str(), at_, kept, AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EXDEV)
            cannotLink_.insert(source.now.st_dev);
        return false;
    }
    struct stat linked {};
    if (::fstatat(at_, kept, &linked, 0) == 0 && qint64(linked.st_size) == source.oldBytes.size() &&
        source.IsTheFileRead(linked) && linked.st_ino == source.now.st_ino &&
        linked.st_dev == source.now.st_dev)
        return true;
    ::unlinkat(at_, kept, 0);
    return false;
}

TDescriptor TOldBytesKeeper::ByCopy(const Source &source, const char *kept) const {
    TDescriptor copy = CreateKept(source, kept);
    if (!WriteAll(copy.Get(), source.oldBytes)) {
        const QString failure = SystemErrorText(errno);
        Drop(copy, kept);
        Fail(source, failure);
    }
    return copy;
}
