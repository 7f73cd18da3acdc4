// The safe replacement on Linux: a temporary file of ours beside the file
// (unnamed where the file system allows), the new content brought to the
// disk in it, and at the commit a rename over the file, relative to the
// folder held open, once the name is seen to lead to the file that was
// checked. A stop asked for meanwhile waits until the rename or the removal.
#include "fs/ReplaceInFolder_linux.h"

#include "fs/Errors.h"
#include "fs/OpenedFile.h"
#include "fs/SignalHoldBack.h"
#include "fs/TemporaryFile_linux.h"


#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// See TFileStamp::SameContentAs.
bool SameContent(const struct stat &now, const struct stat &checked) {
    return SameFile(now, checked) && now.st_size == checked.st_size &&
           now.st_mtim.tv_sec == checked.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == checked.st_mtim.tv_nsec;
}

// A big file's new content on its way to the disk while the rest of it is
// produced: the disk starts on each stretch once it is written, and the
// flush at the end waits for the last stretch, not for the whole file. Only
// a start: the flush is what makes the content durable.
class EarlyWriteback {
public:
    explicit EarlyWriteback(int fd) : fd_(fd) {}
    void Written(qint64 bytes) {
        written_ += bytes;
        if (written_ - started_ < kStretchBytes)
            return;
        (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }

private:
    static constexpr qint64 kStretchBytes = qint64(8) << 20;
    int fd_;
    qint64 written_ = 0, started_ = 0;
};

// The file-creation mask, read once: setting it to read it is not safe while
// other threads create files.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

} // namespace

// What a prepared replacement holds until it is committed or dropped.
struct TPreparedReplacement::State {
    explicit State(std::shared_ptr<TFolderHandle> folder)
        : holder(std::move(folder)), temp(holder->fd.Get()) {}
    TPath path; // as the user named it
    std::shared_ptr<TFolderHandle> holder;
    struct stat folderStat {};
    std::string name;
    bool exists = false;
    struct stat checked {}; // the file as it was checked, when it exists
    TemporaryFile temp;
};

TPreparedReplacement PrepareInFolder(const TPath &path, std::shared_ptr<TFolderHandle> holder,
                                     const std::string &fileName,
                                     const std::optional<struct stat> &read,
                                     const TContentProducer &produce, ReadOnlyFiles readOnly,
                                     std::optional<std::int64_t> modifiedNs) {
    const int folder = holder->fd.Get();
    const char *name = fileName.c_str();
    auto state = std::make_unique<TPreparedReplacement::State>(std::move(holder));
    TPreparedReplacement::State &r = *state;
    r.path = path;
    r.name = fileName;
    if (::fstat(folder, &r.folderStat) != 0)
        throw CreateError(path, errno);
    // The file to replace is the one that was read, if it was: should its
    // name lead elsewhere by now, the commit refuses (a run decides the file
    // again before it commits).
    struct stat now;
    const bool existsNow = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existsNow && errno != ENOENT)
        throw CreateError(path, errno);
    r.exists = read || existsNow;
    struct stat &st = r.checked;
    st = read ? *read : now;
    if (r.exists) {
        if (S_ISLNK(st.st_mode))
            throw TookItsPlaceError(path);
        if (!S_ISREG(st.st_mode))
            throw CreateError(path, EISDIR);
        // Root passes every permission check, so a file without any write bit
        // is refused on its bits alone: it was made read-only on purpose.
        const bool refuseReadOnly = readOnly == ReadOnlyFiles::Refuse;
        if (refuseReadOnly && (st.st_mode & 0222) == 0)
            throw CreateError(path, EACCES);
        if (refuseReadOnly && existsNow && SameFile(now, st) &&
            ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            throw CreateError(path, errno);
    }

    TemporaryFile &temp = r.temp;
    // A named temporary file (where the file system has no unnamed ones) lives
    // from here on: a stop waits until it is handed over or removed.
    const TerminationHeldBack held;
    if (const int failure = temp.Open())
        throw CreateError(path, failure);
    const int fd = temp.fd.Get();
    EarlyWriteback writeback(fd);
    // A part of an open file is copied in the kernel (a clone of its blocks,
    // where the file system shares them).
    ProduceInto(fd, path, produce, [&](qint64 bytes) { writeback.Written(bytes); });
    if (r.exists) {
        // Owner first: changing it clears the set-user and set-group bits,
        // which the mode set next restores.
        // Where the owner may not be given, a group of ours may still be kept;
        // failing that, the file is ours, as any file we write would be.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM &&
            ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            throw CreateError(path, errno);
    } else if (::fchmod(fd, 0666 & ~ProcessUmask()) != 0) {
        throw CreateError(path, errno);
    }
    // Once every byte is written, which would set the time again.
    if (modifiedNs) {
        constexpr std::int64_t kNsPerSecond = 1000000000;
        std::int64_t seconds = *modifiedNs / kNsPerSecond, ns = *modifiedNs % kNsPerSecond;
        if (ns < 0) {
            ns += kNsPerSecond;
            --seconds;
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(ns)}};
        if (::futimens(fd, times) != 0)
            throw CreateError(path, errno);
    }
    if (::fsync(fd) != 0)
        throw WriteError(path, errno);
    if (!temp.name.empty())
        temp.heldBack = std::make_unique<TerminationHeldBack>(); // until the name is gone
    return TPreparedReplacement(std::move(state));
}

namespace {

// Puts the new file at the name by exchanging it with the old one, then looks
// at the old one where the new one stood: a line another program appended
// between the last look and the exchange is seen there, and the old file goes
// back to its name with it. A plain rename would have taken that line away
// with the old file unseen. False where the file system exchanges no names;
// the caller renames then.
bool ExchangedUnchanged(int folder, TemporaryFile &temp, const TPreparedReplacement::State &r) {
    const char *name = r.name.c_str();
    if (::renameat2(folder, temp.name.c_str(), folder, name, RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL)
            return false;
        throw CreateError(r.path, errno);
    }
    struct stat old;
    if (::fstatat(folder, temp.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameContent(old, r.checked)) {
        ::unlinkat(folder, temp.name.c_str(), 0);
        temp.name.clear();
        return true;
    }
    if (::renameat2(folder, temp.name.c_str(), folder, name, RENAME_EXCHANGE) == 0)
        throw ChangedError(r.path); // the new file, back under its temporary name, goes
    // The old file, with what was added to it, stays beside the page under
    // the temporary name, found and told as a leftover; nothing is lost.
    const int error = errno;
    temp.name.clear();
    throw CreateError(r.path, error);
}

} // namespace

void TPreparedReplacement::Commit() {
    State &r = *state_;
    const int folder = r.holder->fd.Get();
    const char *name = r.name.c_str();
    TemporaryFile &temp = r.temp;
    {
        const TerminationHeldBack held; // outlives the name, so a stop comes after the clean-up
        // A failure below removes the name at once, before the stop it may have
        // held back takes effect.
        struct Unnamed {
            TemporaryFile &temp;
            int folder;
            ~Unnamed() {
                if (!temp.name.empty())
                    ::unlinkat(folder, temp.name.c_str(), 0);
                temp.name.clear();
            }
        } const unnamed{temp, folder};
        if (const int failure = temp.Name())
            throw CreateError(r.path, failure);
        // The name must still lead to the file that was checked, with the
        // content it had then, the last look before the rename; a file that
        // did not exist must not have appeared.
        struct stat now;
        const bool existsNow = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
        if (existsNow != r.exists || (r.exists && !SameFile(now, r.checked)))
            throw TookItsPlaceError(r.path);
        if (r.exists && !SameContent(now, r.checked))
            throw ChangedError(r.path);
        if (!r.exists || !ExchangedUnchanged(folder, temp, r)) {
            if (::renameat2(folder, temp.name.c_str(), folder, name,
                            r.exists ? 0 : RENAME_NOREPLACE) != 0 &&
                (r.exists || errno != EINVAL ||
                 ::renameat(folder, temp.name.c_str(), folder, name) != 0)) {
                const int error = errno;
                if (error == EEXIST && !r.exists)
                    throw TookItsPlaceError(r.path);
                throw CreateError(r.path, error);
            }
            temp.name.clear(); // it is the file now
        }
    }
    state_.reset();
}

TFolderToFlush TPreparedReplacement::Folder() const {
    return TFolderToFlush(state_->holder, std::uintmax_t(state_->folderStat.st_dev),
                          std::uintmax_t(state_->folderStat.st_ino));
}

void TFolderToFlush::Flush() const {
    if (!folder_)
        return;
    // The handle may be one that only names the folder: fsync needs it open.
    const TDescriptor open(::openat(folder_->fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (open.Valid())
        (void)::fsync(open.Get());
}

TPreparedReplacement::TPreparedReplacement(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
TPreparedReplacement::TPreparedReplacement(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement &TPreparedReplacement::operator=(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement::~TPreparedReplacement() = default;
