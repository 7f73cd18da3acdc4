#include "fs/ConfinedTree.h"

#include "fs/Errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#include <csignal>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

TConfinementTestSeams gConfinementTestSeams;

namespace {

// The reason given when the name no longer leads to the file that was read:
// someone replaced it meanwhile, and renaming over their file would lose it.
QString ChangedMeanwhile() {
    return QStringLiteral("Another file took its place while it was rewritten; nothing was "
                          "changed");
}

} // namespace

TTreeFile::TTreeFile(TTreeFile &&) noexcept = default;
TTreeFile &TTreeFile::operator=(TTreeFile &&) noexcept = default;
TTreeFile::~TTreeFile() = default;

TTreeFolder::TTreeFolder(TTreeFolder &&other) noexcept = default;

TTreeFolder::TTreeFolder(TConfinedTree &tree, const TTreeFolder *outer, TPath path,
                         std::string inTree, FolderId id, std::shared_ptr<TFolderHandle> handle)
    : tree_(&tree), outer_(outer), path_(std::move(path)), inTree_(std::move(inTree)), id_(id),
      handle_(std::move(handle)) {}

TConfinedTree::~TConfinedTree() {
    top_.reset(); // its handle counts among the root's
}

TFolderToFlush::TFolderToFlush(std::shared_ptr<TFolderHandle> folder, std::uintmax_t device,
                               std::uintmax_t inode)
    : folder_(std::move(folder)), device_(device), inode_(inode) {}

bool TFolderToFlush::operator<(const TFolderToFlush &other) const {
    return std::tie(device_, inode_) < std::tie(other.device_, other.inode_);
}

void TTreeFile::Replace(std::initializer_list<QByteArrayView> parts) {
    Replace([parts](const TContentWriter &write) {
        for (const QByteArrayView bytes : parts)
            write(bytes);
    });
}

#ifndef _WIN32

// ---------------------------------------------------------------------------
// Linux

namespace {

// An open descriptor, closed with its owner.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    TDescriptor(TDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor &operator=(TDescriptor &&other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~TDescriptor() { Reset(); }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FolderId IdOf(const struct stat &st) {
    return FolderId{std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino)};
}

// The path `path` names beneath a folder, joined to `more`.
std::string Join(const std::string &path, const std::string &more) {
    return path.empty() ? more : path + '/' + more;
}

std::deque<std::string> Components(const std::string &path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// A chain of links longer than this is a loop, as for the kernel.
constexpr int kMaxLinks = 40;

// The content of a link, or nullopt with errno set (EINVAL: it is no link).
std::optional<std::string> ReadLink(int folder, const std::string &name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (got < 0)
            return std::nullopt;
        if (std::size_t(got) < target.size()) {
            target.resize(std::size_t(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Names of our temporary files: ".tarsk-" and 16 hexadecimal digits, ".tmp".
constexpr char kTemporaryPrefix[] = ".tarsk-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryPrefix - 1 + 16 + 4;

bool HasTemporaryName(const std::string &name) {
    if (name.size() != kTemporaryNameLength || name.rfind(kTemporaryPrefix, 0) != 0 ||
        name.compare(name.size() - 4, 4, kTemporarySuffix) != 0)
        return false;
    for (std::size_t i = sizeof kTemporaryPrefix - 1; i < name.size() - 4; ++i)
        if (!std::isxdigit((unsigned char)name[i]) || std::isupper((unsigned char)name[i]))
            return false;
    return true;
}

std::string TemporaryName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[kTemporaryNameLength + 1];
    std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix,
                  static_cast<unsigned long long>(random()), kTemporarySuffix);
    return name;
}

// The mark a temporary file of ours carries from before it has a name: an
// extended attribute that only this program sets. A file is removed as a
// leftover of ours only when it has both the mark and the name.
//
// A file system without extended attributes of the user namespace (ENOTSUP:
// some network and FAT file systems, and tmpfs before Linux 6.6) takes the
// temporary file unmarked. A leftover there cannot be told from a file of the
// user's own that happens to have such a name, so it is never removed: it
// stays in the folder, holding the complete new content beside the untouched
// original, and a walk meets it as any other file.
constexpr char kMarkAttribute[] = "user.tarsk.temporary";
constexpr char kMarkValue[] = "tarsk";

void Mark(int fd) {
    (void)::fsetxattr(fd, kMarkAttribute, kMarkValue, sizeof kMarkValue - 1, 0);
}

bool Marked(int fd) {
    char value[sizeof kMarkValue];
    const ssize_t got = ::fgetxattr(fd, kMarkAttribute, value, sizeof value);
    return got == ssize_t(sizeof kMarkValue - 1) && std::equal(value, value + got, kMarkValue);
}

// Removes `name` from `folder` when it is a temporary file of ours: our name,
// our mark, a regular file with no other link, owned by the folder's owner or
// by this process (a replacement gives it the owner of the file it replaces).
// True when it was removed.
bool RemoveIfOurs(int folder, const struct stat &folderStat, const std::string &name) {
    TDescriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (st.st_uid != folderStat.st_uid && st.st_uid != ::geteuid()) || !Marked(fd.Get()))
        return false;
    // The name must still lead to the file that was checked.
    struct stat now;
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, st))
        return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// While it lives, a request to stop (SIGTERM, SIGINT, SIGHUP, SIGQUIT) waits
// until the file is replaced or the temporary file removed: taking effect in
// between, it would leave the temporary file behind (a named one lives from
// linkat to rename, or all along where the file system has no unnamed
// temporary files). The window's other threads may receive such a signal too,
// so it is caught, not blocked; outside a replacement it ends the program at
// once, as it would have. Signals the program handles or ignores otherwise
// are left alone. SIGKILL cannot be caught. Replacements may be prepared on
// several threads at once: a stop waits for the last of them.
class TerminationHeldBack {
public:
    TerminationHeldBack() {
        static const bool installed = Install();
        (void)installed;
        // Once a stop is taking effect, no replacement may begin another step:
        // the thread waits here for the end.
        if (state_.fetch_add(1) & kEnding)
            for (;;)
                ::pause();
    }
    ~TerminationHeldBack() {
        for (unsigned seen = state_.load();;) {
            const bool last = (seen & kHolders) == 1;
            const unsigned held = (seen >> kSignalShift) & kSignalBits;
            if (state_.compare_exchange_weak(seen, last && held ? kEnding : seen - 1)) {
                if (last && held)
                    EndBy(int(held));
                return;
            }
        }
    }
    TerminationHeldBack(const TerminationHeldBack &) = delete;
    TerminationHeldBack &operator=(const TerminationHeldBack &) = delete;

private:
    // One word, so that a signal and the last holder's release cannot miss
    // each other: the number of holders, above it the signal held back, and
    // at the top whether a stop is taking effect.
    static constexpr unsigned kSignalShift = 16, kHolders = (1u << kSignalShift) - 1;
    static constexpr unsigned kSignalBits = 0xFF, kEnding = 1u << 31;
    static inline std::atomic<unsigned> state_{0};

    static bool Install() {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction catching {};
            catching.sa_handler = &Catch;
            sigemptyset(&catching.sa_mask);
            catching.sa_flags = SA_RESTART;
            ::sigaction(signal, &catching, nullptr);
        }
        return true;
    }
    // The signal may reach any thread. With no replacement in a step it ends
    // the program; the mark set first keeps another thread from beginning a
    // step (naming a temporary file) in the instant the end takes.
    static void Catch(int signal) {
        for (unsigned seen = state_.load();;) {
            if ((seen & kHolders) == 0) {
                if (state_.compare_exchange_weak(seen, seen | kEnding))
                    break;
                continue;
            }
            if (((seen >> kSignalShift) & kSignalBits) != 0)
                return; // one is held back already
            if (state_.compare_exchange_weak(seen, seen | (unsigned(signal) << kSignalShift)))
                return;
        }
        EndBy(signal);
    }
    // What the signal would have done uncaught: end the program by it.
    static void EndBy(int signal) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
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

// The temporary file in the folder that holds the file. Closes its descriptor
// and, unless released, removes the name it was given, so that a failure
// leaves nothing behind.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {}
    // Held while a named temporary file waits for its commit; released last.
    std::unique_ptr<TerminationHeldBack> heldBack;
    ~TemporaryFile() {
        if (!name.empty())
            ::unlinkat(folder_, name.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // An unnamed file, or a named one where the file system has none. 0 or
    // the error.
    int Open() {
#ifdef O_TMPFILE
        fd = TDescriptor(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd.Valid()) {
            Mark(fd.Get());
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = TemporaryName();
            fd = TDescriptor(::openat(folder_, candidate.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.Valid()) {
                name = std::move(candidate);
                Mark(fd.Get());
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Gives the unnamed file its name in the folder. 0 or the error.
    int Name() {
        if (!name.empty())
            return 0;
        const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = TemporaryName();
            if (::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                name = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    TDescriptor fd;
    std::string name; // empty while the file has no name in the folder

private:
    int folder_;
};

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

// Whether the kernel resolves paths beneath a folder itself (openat2, Linux
// 5.6); asked once, by the first resolution.
std::atomic<bool> noOpenat2{false};

} // namespace

// How many folder handles a walk holds. Shared with each of them, since a
// file met in the tree may outlive the tree while a run finishes with it.
using THeldCount = std::shared_ptr<std::atomic<int>>;

// An open folder; a walk's are counted, so that it keeps within its
// descriptors.
class TFolderHandle {
public:
    TFolderHandle(TDescriptor descriptor, THeldCount held)
        : fd(std::move(descriptor)), held_(std::move(held)) {
        if (held_)
            ++*held_;
    }
    ~TFolderHandle() {
        if (held_)
            --*held_;
    }
    TFolderHandle(const TFolderHandle &) = delete;
    TFolderHandle &operator=(const TFolderHandle &) = delete;
    TDescriptor fd;

private:
    THeldCount held_;
};

// The picked folder and what resolution beneath it needs.
struct TConfinedTree::Root {
    std::shared_ptr<TFolderHandle> handle;
    // Absolute paths that name the picked folder, without a trailing
    // separator: an absolute link starting with one of them stays inside.
    std::vector<std::string> names;
    // Folder handles held at once; beyond that a walk lets outer ones go.
    int budget = 0;
    THeldCount held = std::make_shared<std::atomic<int>>(0);

    // The path beneath the picked folder that the absolute `target` names, or
    // nullopt when it names something outside.
    std::optional<std::string> Beneath(const std::string &target) const {
        std::string cleaned; // repeated separators collapsed
        for (const char c : target)
            if (c != '/' || cleaned.empty() || cleaned.back() != '/')
                cleaned += c;
        for (const std::string &name : names) {
            if (cleaned == name || cleaned == name + '/')
                return std::string();
            if (cleaned.size() > name.size() && cleaned.compare(0, name.size(), name) == 0 &&
                cleaned[name.size()] == '/')
                return cleaned.substr(name.size() + 1);
        }
        return std::nullopt;
    }

    // The folder at `path` beneath the picked folder, links followed as long
    // as they stay beneath it, as a path-only handle; invalid with errno set
    // otherwise: EXDEV when the path leads outside.
    TDescriptor ResolveFolder(const std::string &path) const {
        if (!gConfinementTestSeams.withoutOpenat2 && !noOpenat2.load()) {
            open_how how{};
            how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            const std::string relative = path.empty() ? std::string(".") : path;
            const long fd =
                ::syscall(SYS_openat2, handle->fd.Get(), relative.c_str(), &how, sizeof how);
            if (fd >= 0)
                return TDescriptor(int(fd));
            if (errno == ENOSYS)
                noOpenat2.store(true);
            // EXDEV: an absolute link on the way, which may still lead inside,
            // or ".." above the folder; EAGAIN: a rename raced the lookup.
            else if (errno != EXDEV && errno != EAGAIN && errno != EINVAL && errno != E2BIG)
                return TDescriptor();
        }
        return WalkBeneath(path);
    }

    // The same, one name at a time: each is opened without following links,
    // and a link is read and its target walked in its place; ".." never goes
    // above the picked folder.
    TDescriptor WalkBeneath(const std::string &path) const {
        std::vector<TDescriptor> entered; // the folders below the picked one, in order
        const auto current = [&] {
            return entered.empty() ? handle->fd.Get() : entered.back().Get();
        };
        std::deque<std::string> left = Components(path);
        for (int links = 0; !left.empty();) {
            const std::string name = std::move(left.front());
            left.pop_front();
            if (name == "..") {
                if (entered.empty()) {
                    errno = EXDEV;
                    return TDescriptor();
                }
                entered.pop_back();
                continue;
            }
            TDescriptor next(
                ::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.Valid()) {
                entered.push_back(std::move(next));
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP)
                return TDescriptor();
            const std::optional<std::string> target = ReadLink(current(), name);
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return TDescriptor();
            }
            if (!target) {
                // No link: a folder again (it changed meanwhile) is tried anew.
                struct stat st;
                if (errno == EINVAL &&
                    ::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode)) {
                    left.push_front(name);
                    continue;
                }
                errno = errno == EINVAL ? ENOTDIR : errno;
                return TDescriptor();
            }
            std::string rest = *target;
            if (!rest.empty() && rest.front() == '/') {
                const std::optional<std::string> beneath = Beneath(rest);
                if (!beneath) {
                    errno = EXDEV;
                    return TDescriptor();
                }
                entered.clear();
                rest = *beneath;
            }
            std::deque<std::string> parts = Components(rest);
            left.insert(left.begin(), parts.begin(), parts.end());
        }
        return TDescriptor(::openat(current(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
};

// What a file of the tree is made of.
struct TTreeFile::State {
    std::shared_ptr<TFolderHandle> holder; // the folder that holds the file
    std::string name;                      // the file's name in that folder
    TDescriptor fd;                        // opened when the file was met, until it is read
    int openError = 0;                     // why it could not be opened when it was met
    bool atPath = false;
    std::optional<struct stat> read; // the file that was read last, once it was

    int Folder() const { return holder ? holder->fd.Get() : -1; }
};

TTreeFile::TTreeFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

TTreeFile TTreeFile::AtPath(const TPath &path) {
    auto state = std::make_unique<State>();
    state->atPath = true;
    TTreeFile file(std::move(state));
    file.path_ = path;
    return file;
}

namespace {

TFileStamp StampOfStat(const struct stat &st) {
    return {std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino), std::uintmax_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

} // namespace

QByteArray TTreeFile::Read(bool *noFile, TFileStamp *stamp) {
    State &s = *state_;
    if (noFile)
        *noFile = false;
    // Non-blocking opens, so that a named pipe or a device is refused instead
    // of hanging the window.
    if (!s.fd.Valid() && s.atPath) {
        s.fd = TDescriptor(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        s.openError = s.fd.Valid() ? 0 : errno;
    } else if (!s.fd.Valid() && s.read && s.Folder() >= 0) { // read again
        s.fd = TDescriptor(::openat(s.Folder(), s.name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        s.openError = s.fd.Valid() ? 0 : errno;
    }
    if (!s.fd.Valid()) {
        const int error = s.openError ? s.openError : ENOENT;
        if (noFile && (error == ENOENT || error == ENOTDIR)) {
            *noFile = true;
            return {};
        }
        throw EFOpenError(OpenErrorMessage(path_, SystemErrorText(error)));
    }
    const TDescriptor fd = std::move(s.fd);
    struct stat st;
    const bool statted = ::fstat(fd.Get(), &st) == 0;
    if (noFile && statted && S_ISDIR(st.st_mode)) {
        *noFile = true;
        return {};
    }
    if (!statted || !S_ISREG(st.st_mode)) {
        const QString reason = !statted              ? SystemErrorText(errno)
                               : S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR)
                                                     : QStringLiteral("Not a regular file");
        throw EFOpenError(OpenErrorMessage(path_, reason));
    }
    if (stamp)
        *stamp = StampOfStat(st);
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd.Get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(ReadErrorMessage(path_, SystemErrorText(errno)));
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    s.read = st;
    return bytes;
}

std::optional<TFileStamp> TTreeFile::Stamp() const {
    const State &s = *state_;
    struct stat st;
    if (s.atPath && !s.holder ? ::stat(path_.c_str(), &st) != 0
                              : s.Folder() < 0 || ::fstatat(s.Folder(), s.name.c_str(), &st,
                                                            AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOfStat(st);
}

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

TPreparedReplacement TTreeFile::Prepare(const TContentProducer &produce) {
    State &s = *state_;
    if (s.atPath && !s.holder) {
        // A link keeps being a link: the file it leads to is the one replaced.
        std::string target = path_.native();
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char *resolved = ::realpath(target.c_str(), nullptr);
            if (!resolved)
                throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
            target = resolved;
            std::free(resolved);
        }
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : target.substr(0, slash);
        TDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.Valid())
            throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
        s.name = slash == std::string::npos ? target : target.substr(slash + 1);
        s.holder = std::make_shared<TFolderHandle>(std::move(fd), nullptr);
    }
    if (s.Folder() < 0) // met as a link whose target could not be reached
        throw EFCreateError(
            CreateErrorMessage(path_, SystemErrorText(s.openError ? s.openError : ENOENT)));
    const int folder = s.Folder();
    const char *name = s.name.c_str();

    auto state = std::make_unique<TPreparedReplacement::State>(s.holder);
    TPreparedReplacement::State &r = *state;
    r.path = path_;
    r.name = s.name;
    if (::fstat(folder, &r.folderStat) != 0)
        throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
    // The file to replace is the one that was read, if it was: should its
    // name lead elsewhere by now, the commit refuses (a run decides the file
    // again before it commits).
    struct stat now;
    const bool existsNow = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existsNow && errno != ENOENT)
        throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
    r.exists = s.read || existsNow;
    struct stat &st = r.checked;
    st = s.read ? *s.read : now;
    if (r.exists) {
        if (!S_ISREG(st.st_mode))
            throw EFCreateError(CreateErrorMessage(
                path_, S_ISLNK(st.st_mode) ? ChangedMeanwhile() : SystemErrorText(EISDIR)));
        // Root passes every permission check, so a file without any write bit
        // is refused on its bits alone: it was made read-only on purpose.
        if ((st.st_mode & 0222) == 0)
            throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(EACCES)));
        if (existsNow && SameFile(now, st) &&
            ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
    }

    TemporaryFile &temp = r.temp;
    // A named temporary file (where the file system has no unnamed ones) lives
    // from here on: a stop waits until it is handed over or removed.
    const TerminationHeldBack held;
    if (const int failure = temp.Open())
        throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(failure)));
    const int fd = temp.fd.Get();
    produce([&](QByteArrayView bytes) {
        if (!WriteAll(fd, bytes))
            throw EWriteError(WriteErrorMessage(path_, SystemErrorText(errno)));
    });
    if (r.exists) {
        // Owner first: changing it clears the set-user and set-group bits,
        // which the mode set next restores.
        // Where the owner may not be given, a group of ours may still be kept;
        // failing that, the file is ours, as any file we write would be.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno == EPERM &&
            ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
    } else if (::fchmod(fd, 0666 & ~ProcessUmask()) != 0) {
        throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(errno)));
    }
    if (::fsync(fd) != 0)
        throw EWriteError(WriteErrorMessage(path_, SystemErrorText(errno)));
    if (!temp.name.empty())
        temp.heldBack = std::make_unique<TerminationHeldBack>(); // until the name is gone
    TPreparedReplacement prepared;
    prepared.state_ = std::move(state);
    return prepared;
}

void TTreeFile::Replace(const TContentProducer &produce) {
    Prepare(produce).Commit();
}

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
            throw EFCreateError(CreateErrorMessage(r.path, SystemErrorText(failure)));
        if (gConfinementTestSeams.temporaryNamed)
            gConfinementTestSeams.temporaryNamed();
        // The name must still lead to the file that was checked; a file that did
        // not exist must not have appeared.
        struct stat now;
        const bool existsNow = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
        if (existsNow != r.exists || (r.exists && !SameFile(now, r.checked)))
            throw EFCreateError(CreateErrorMessage(r.path, ChangedMeanwhile()));
        if (::renameat2(folder, temp.name.c_str(), folder, name, r.exists ? 0 : RENAME_NOREPLACE) !=
                0 &&
            (r.exists || errno != EINVAL ||
             ::renameat(folder, temp.name.c_str(), folder, name) != 0))
            throw EFCreateError(CreateErrorMessage(r.path, errno == EEXIST && !r.exists
                                                               ? ChangedMeanwhile()
                                                               : SystemErrorText(errno)));
        temp.name.clear(); // it is the file now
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

TPreparedReplacement::TPreparedReplacement() = default;
TPreparedReplacement::TPreparedReplacement(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement &TPreparedReplacement::operator=(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement::~TPreparedReplacement() = default;

// ---------------------------------------------------------------------------
// The tree

std::unique_ptr<TConfinedTree> TConfinedTree::Open(const TPath &folder) {
    TDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        return nullptr;
    std::unique_ptr<TConfinedTree> tree(new TConfinedTree);
    tree->root_ = std::make_unique<Root>();
    Root &root = *tree->root_;
    root.handle = std::make_shared<TFolderHandle>(std::move(fd), root.held);

    // The names an absolute link may give the picked folder: the path the
    // user picked and the folder's real path, each only while it still leads
    // to the folder that was opened.
    std::error_code ec;
    const TPath picked = std::filesystem::absolute(folder, ec).lexically_normal();
    char *real = ::realpath(folder.c_str(), nullptr);
    for (std::string name :
         {ec ? std::string() : picked.native(), real ? std::string(real) : std::string()}) {
        struct stat named;
        if (name.empty() || ::stat(name.c_str(), &named) != 0 || !SameFile(named, st))
            continue;
        while (!name.empty() && name.back() == '/')
            name.pop_back(); // the root folder becomes the empty name
        root.names.push_back(name);
    }
    std::free(real);

    // A quarter of the descriptors the process may open, and no more than
    // 256: the rest stay for the files, the window and the system.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    root.budget = int(std::clamp<rlim_t>(limit.rlim_cur / 4, 4, 256));

    TPath path = folder;
    if (path.native().empty() || path.native().back() != '/')
        path = TPath(path.native() + '/');
    tree->top_.reset(
        new TTreeFolder(*tree, nullptr, std::move(path), std::string(), IdOf(st), root.handle));
    return tree;
}

TTreeFolder::~TTreeFolder() = default;

std::shared_ptr<TFolderHandle> TTreeFolder::Open() const {
    if (handle_)
        return handle_;
    TConfinedTree::Root &root = *tree_->root_;
    const TDescriptor found = root.ResolveFolder(inTree_);
    if (!found.Valid())
        return nullptr;
    TDescriptor fd(::openat(found.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || IdOf(st) != id_)
        return nullptr;
    handle_ = std::make_shared<TFolderHandle>(std::move(fd), root.held);
    return handle_;
}

std::vector<TTreeEntry> TTreeFolder::List(StrayTemporaries strays) {
    std::vector<TTreeEntry> entries;
    const std::shared_ptr<TFolderHandle> here = Open();
    if (!here)
        return entries;
    struct stat folderStat;
    if (::fstat(here->fd.Get(), &folderStat) != 0)
        return entries;
    const int listing = ::fcntl(here->fd.Get(), F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return entries;
    }
    ::rewinddir(dir); // the copy shares its position with the handle
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            type = ::fstatat(here->fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                       ? DT_UNKNOWN
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        }
        if (type == DT_REG && strays == StrayTemporaries::Remove && HasTemporaryName(name) &&
            RemoveIfOurs(here->fd.Get(), folderStat, name))
            continue;
        entries.push_back({name, type == DT_DIR   ? EntryType::Folder
                                 : type == DT_REG ? EntryType::File
                                 : type == DT_LNK ? EntryType::Link
                                                  : EntryType::Other});
    }
    ::closedir(dir);
    return entries;
}

TVisit TTreeFolder::Visit(const TTreeEntry &entry) {
    return Meet(entry.name, entry.type);
}

TVisit TTreeFolder::Meet(const TPath::string_type &name, EntryType listed) {
    TConfinedTree::Root &root = *tree_->root_;
    const TPath path(path_.native() + name);
    const auto failing = [&](int error, std::shared_ptr<TFolderHandle> holder) {
        auto state = std::make_unique<TTreeFile::State>();
        state->holder = std::move(holder);
        state->name = name;
        state->openError = error;
        TTreeFile file(std::move(state));
        file.path_ = path;
        return file;
    };
    const auto fileFailing = [&](int error, std::shared_ptr<TFolderHandle> holder) {
        return TVisit{TVisit::Kind::File, path, std::nullopt, failing(error, std::move(holder))};
    };
    // A link leading outside can be named, never read nor replaced.
    const auto outside = [&] {
        return TVisit{TVisit::Kind::Outside, path, std::nullopt, failing(EXDEV, nullptr)};
    };
    std::shared_ptr<TFolderHandle> here = Open();
    if (!here) // the folder went away or is another one now
        return fileFailing(ENOENT, nullptr);

    // Where the entry leads: this folder and the name, or for a link the
    // folder that holds its target and the target's name there.
    std::shared_ptr<TFolderHandle> holder = here;
    std::string holderInTree = inTree_;
    std::string target = name;
    bool link = listed == EntryType::Link;
    for (int links = 0;;) {
        TDescriptor fd;
        if (!link) {
            fd = TDescriptor(::openat(holder->fd.Get(), target.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!fd.Valid() && errno != ELOOP) {
                if (listed == EntryType::Folder && links == 0)
                    return TVisit{TVisit::Kind::Closed, path, std::nullopt, std::nullopt};
                return fileFailing(errno, holder);
            }
        }
        if (fd.Valid()) {
            struct stat st;
            if (::fstat(fd.Get(), &st) != 0)
                return fileFailing(errno, holder);
            if (!S_ISDIR(st.st_mode)) {
                auto state = std::make_unique<TTreeFile::State>();
                state->holder = std::move(holder);
                state->name = target;
                state->fd = std::move(fd);
                TTreeFile file(std::move(state));
                file.path_ = path;
                return TVisit{TVisit::Kind::File, path, std::nullopt, std::move(file)};
            }
            const FolderId id = IdOf(st);
            for (const TTreeFolder *inside = this; inside; inside = inside->outer_)
                if (inside->id_ == id)
                    return TVisit{TVisit::Kind::Repeated, path, std::nullopt, std::nullopt};
            // Keep within the budget: let go the handle of the outermost
            // folder held on the way here (never the picked folder's).
            if (*root.held >= root.budget) {
                TTreeFolder *outermost = nullptr;
                for (const TTreeFolder *inside = this; inside->outer_; inside = inside->outer_)
                    if (inside->handle_ && inside != this)
                        outermost = const_cast<TTreeFolder *>(inside);
                if (outermost)
                    outermost->handle_.reset();
            }
            TTreeFolder folder(*tree_, this, TPath(path.native() + '/'), Join(inTree_, name), id,
                               std::make_shared<TFolderHandle>(std::move(fd), root.held));
            return TVisit{TVisit::Kind::Folder, path, std::move(folder), std::nullopt};
        }

        // A link: its target, beneath the picked folder.
        if (++links > kMaxLinks)
            return fileFailing(ELOOP, nullptr);
        const std::optional<std::string> content = ReadLink(holder->fd.Get(), target);
        if (!content) {
            if (errno == EINVAL) { // no link (any more): open it as it is now
                link = false;
                continue;
            }
            return fileFailing(errno, nullptr);
        }
        std::string full;
        if (!content->empty() && content->front() == '/') {
            const std::optional<std::string> beneath = root.Beneath(*content);
            if (!beneath)
                return outside();
            full = *beneath;
        } else {
            full = Join(holderInTree, *content);
        }
        // The folder part first, then the last name in it, which may be a
        // link again. A target ending in "..", "." or a separator is a folder.
        while (!full.empty() && full.back() == '/')
            full.pop_back();
        const std::size_t slash = full.rfind('/');
        std::string last = slash == std::string::npos ? full : full.substr(slash + 1);
        std::string folderPart = slash == std::string::npos ? std::string() : full.substr(0, slash);
        if (last.empty() || last == "." || last == "..") {
            folderPart = full;
            last = ".";
        }
        TDescriptor folder = root.ResolveFolder(folderPart);
        if (!folder.Valid()) {
            if (errno == EXDEV)
                return outside();
            return fileFailing(errno, nullptr);
        }
        holder = std::make_shared<TFolderHandle>(std::move(folder), root.held);
        holderInTree = folderPart;
        target = last;
        link = false;
    }
}

#else

// ---------------------------------------------------------------------------
// Windows
//
// The same rule for symbolic links and junctions: an entry that is a reparse
// point is opened through it, and followed only when the final path of what
// it leads to lies beneath the final path of the picked folder. Windows has no
// openat: the file is then read and replaced by its final path, checked when
// it was met, so that a swap in the instant between the check and the use is
// not caught as it is on Linux. The temporary files are QSaveFile's own.

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The final path of an open handle, without the "\\?\" prefix; empty when
// it cannot be had.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                    FILE_NAME_NORMALIZED);
        if (got == 0)
            return {};
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(got + 1);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

// True when `path` is `folder` or lies beneath it; names compare without case.
bool IsBeneath(const std::wstring &path, const std::wstring &folder) {
    if (folder.empty() || path.size() < folder.size() ||
        CompareStringOrdinal(path.data(), int(folder.size()), folder.data(), int(folder.size()),
                             TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

FolderId IdOf(const BY_HANDLE_FILE_INFORMATION &info) {
    return FolderId{info.dwVolumeSerialNumber,
                    (std::uintmax_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

class TFolderHandle {
public:
    explicit TFolderHandle(HANDLE open) : handle(open) {}
    ~TFolderHandle() { CloseHandle(handle); }
    TFolderHandle(const TFolderHandle &) = delete;
    TFolderHandle &operator=(const TFolderHandle &) = delete;
    HANDLE handle;
};

struct TConfinedTree::Root {
    std::shared_ptr<TFolderHandle> handle;
    std::wstring finalPath;
};

struct TTreeFile::State {
    TPath target; // the final path of the file, checked beneath the picked folder
    bool outside = false;
};

TTreeFile::TTreeFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

TTreeFile TTreeFile::AtPath(const TPath &path) {
    auto state = std::make_unique<State>();
    state->target = path;
    TTreeFile file(std::move(state));
    file.path_ = path;
    return file;
}

QByteArray TTreeFile::Read(bool *noFile, TFileStamp *stamp) {
    if (state_->outside)
        throw EFOpenError(OpenErrorMessage(path_, SystemErrorText(EXDEV)));
    return ReadWholeFile(state_->target, noFile, stamp);
}

std::optional<TFileStamp> TTreeFile::Stamp() const {
    return state_->outside ? std::nullopt : StampOf(state_->target);
}

TPreparedReplacement TTreeFile::Prepare(const TContentProducer &produce) {
    if (state_->outside)
        throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(EXDEV)));
    return PrepareReplacement(state_->target, produce);
}

void TTreeFile::Replace(const TContentProducer &produce) {
    Prepare(produce).Commit();
}

void TFolderToFlush::Flush() const {}

std::unique_ptr<TConfinedTree> TConfinedTree::Open(const TPath &folder) {
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto open = std::make_shared<TFolderHandle>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    std::unique_ptr<TConfinedTree> tree(new TConfinedTree);
    tree->root_ = std::make_unique<Root>();
    tree->root_->handle = open;
    tree->root_->finalPath = FinalPath(handle);
    TPath path = folder;
    if (path.native().empty() || path.native().back() != L'\\')
        path = TPath(path.native() + L'\\');
    tree->top_.reset(
        new TTreeFolder(*tree, nullptr, std::move(path), std::string(), IdOf(info), open));
    return tree;
}

TTreeFolder::~TTreeFolder() = default;

// Windows lets a process hold millions of handles: none is let go.
std::shared_ptr<TFolderHandle> TTreeFolder::Open() const {
    return handle_;
}

// Our temporary files there are QSaveFile's, which removes its own.
std::vector<TTreeEntry> TTreeFolder::List(StrayTemporaries) {
    std::vector<TTreeEntry> entries;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((path_.native() + L'*').c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const DWORD attributes = found.dwFileAttributes;
        entries.push_back({name, attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryType::Link
                                 : attributes & FILE_ATTRIBUTE_DIRECTORY   ? EntryType::Folder
                                                                           : EntryType::File});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

TVisit TTreeFolder::Visit(const TTreeEntry &entry) {
    return Meet(entry.name, entry.type);
}

TVisit TTreeFolder::Meet(const TPath::string_type &name, EntryType listed) {
    const TPath path(path_.native() + name);
    const auto file = [&](TPath target, bool outside) {
        auto state = std::make_unique<TTreeFile::State>();
        state->target = std::move(target);
        state->outside = outside;
        TTreeFile met(std::move(state));
        met.path_ = path;
        return met;
    };
    // Opened as it is first, to tell a symbolic link or a junction; then,
    // for one of those, through it.
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE && !GetFileInformationByHandle(handle, &info)) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (listed == EntryType::Folder)
            return TVisit{TVisit::Kind::Closed, path, std::nullopt, std::nullopt};
        return TVisit{TVisit::Kind::File, path, std::nullopt, file(path, false)};
    }
    auto open = std::make_shared<TFolderHandle>(handle);
    const std::wstring target = FinalPath(handle);
    if (!IsBeneath(target, tree_->root_->finalPath))
        return TVisit{TVisit::Kind::Outside, path, std::nullopt, file(path, true)};
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return TVisit{TVisit::Kind::File, path, std::nullopt, file(TPath(target), false)};
    const FolderId id = IdOf(info);
    for (const TTreeFolder *inside = this; inside; inside = inside->outer_)
        if (inside->id_ == id)
            return TVisit{TVisit::Kind::Repeated, path, std::nullopt, std::nullopt};
    TTreeFolder folder(*tree_, this, TPath(path.native() + L'\\'), std::string(), id,
                       std::move(open));
    return TVisit{TVisit::Kind::Folder, path, std::move(folder), std::nullopt};
}

#endif
