#include "Files.h"

#include "CodePage.h"
#include "Errors.h"

#include <cerrno>
#include <cstdio>
#include <random>

#ifdef _WIN32
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#else
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString OpenErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(DisplayPath(path), reason);
}

QString CreateErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Cannot create file \"%1\". %2").arg(DisplayPath(path), reason);
}

QString WriteErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Stream write error on file \"%1\". %2; the file was left unchanged")
        .arg(DisplayPath(path), reason);
}

} // namespace

QString DisplayPath(const TPath &path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    QByteArrayView rest(path.native().data(), qsizetype(path.native().size()));
    QString shown;
    for (;;) {
        const Decoded decoded = Decode(rest, Encoding::Utf8);
        if (!decoded.fault)
            return shown + decoded.text;
        const qsizetype bad = decoded.fault->byteOffset;
        shown += Decode(rest.first(bad), Encoding::Utf8).text;
        shown += QStringLiteral("\\x") + QString::number(uchar(rest[bad]), 16).toUpper();
        rest = rest.sliced(bad + 1);
    }
#endif
}

TPath PathFromText(const QString &text) {
#ifdef _WIN32
    return TPath(text.toStdWString());
#else
    return TPath(text.toUtf8().toStdString());
#endif
}

bool FileExists(const TPath &path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool DirectoryExists(const TPath &path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

#ifdef _WIN32

std::optional<TFileStamp> StampOf(const TPath &path) {
    const QFileInfo info(QString::fromStdWString(path.native()));
    if (!info.isFile())
        return std::nullopt;
    TFileStamp stamp;
    stamp.size = std::uintmax_t(info.size());
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    return stamp;
}

QByteArray ReadWholeFile(const TPath &path, bool *noFile, TFileStamp *stamp) {
    if (noFile && (*noFile = !FileExists(path)))
        return {};
    if (stamp)
        *stamp = StampOf(path).value_or(TFileStamp{});
    QFile file(QString::fromStdWString(path.native()));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(OpenErrorMessage(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Stream read error on file \"%1\". %2")
                             .arg(DisplayPath(path), file.errorString()));
    return bytes;
}

struct TPreparedReplacement::State {
    TPath path;
    TPath folder;
    std::unique_ptr<QSaveFile> file;
};

TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce) {
    const QString name = QString::fromStdWString(path.native());
    const QFileInfo info(name);
    if (info.exists() && !info.isWritable())
        throw EFCreateError(CreateErrorMessage(path, QStringLiteral("Access is denied")));
    auto state = std::make_unique<TPreparedReplacement::State>();
    state->path = path;
    state->folder = path.parent_path();
    state->file = std::make_unique<QSaveFile>(name);
    QSaveFile &file = *state->file;
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(CreateErrorMessage(path, file.errorString()));
    produce([&](QByteArrayView bytes) {
        if (file.write(bytes.data(), bytes.size()) != bytes.size())
            throw EWriteError(WriteErrorMessage(path, file.errorString()));
    });
    if (!file.flush())
        throw EWriteError(WriteErrorMessage(path, file.errorString()));
    TPreparedReplacement prepared;
    prepared.state_ = std::move(state);
    return prepared;
}

void TPreparedReplacement::Commit() {
    if (!state_->file->commit())
        throw EWriteError(WriteErrorMessage(state_->path, state_->file->errorString()));
    state_.reset();
}

const TPath &TPreparedReplacement::Folder() const {
    return state_->folder;
}

// The rename of a committed file is in the file system's own journal there.
void FlushFolder(const TPath &) {}

void ReplaceFileSafely(const TPath &path, const TContentProducer &produce) {
    PrepareReplacement(path, produce).Commit();
}

#else

namespace {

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
        state_.fetch_add(1);
    }
    ~TerminationHeldBack() {
        const unsigned before = state_.fetch_sub(1);
        if ((before & kHolders) == 1 && (before >> kSignalShift) != 0)
            EndBy(int(before >> kSignalShift));
    }
    TerminationHeldBack(const TerminationHeldBack &) = delete;
    TerminationHeldBack &operator=(const TerminationHeldBack &) = delete;

private:
    // One word, so that a signal and the last holder's release cannot miss
    // each other: the number of holders, and above it the signal held back.
    static constexpr unsigned kSignalShift = 16, kHolders = (1u << kSignalShift) - 1;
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
    static void Catch(int signal) {
        for (unsigned seen = state_.load(); (seen & kHolders) != 0;) {
            if ((seen >> kSignalShift) != 0)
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

// Closes a descriptor and, unless released, removes the temporary name that
// was given to it, so that a failure leaves nothing behind.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (fd >= 0)
            ::close(fd);
        if (!name.empty())
            ::unlink(name.c_str());
    }
    // Held while a named temporary file waits for its commit; released last.
    std::unique_ptr<TerminationHeldBack> heldBack;
    int fd = -1;
    std::string name; // empty while the file has no name in the folder
};

std::string TemporaryName(const std::string &folder) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return folder + "/.tarsk-" + suffix + ".tmp";
}

// Gives the unnamed temporary file a name in `folder`, or creates a named one
// where the file system has no unnamed temporary files.
int OpenTemporary(const std::string &folder, TemporaryFile &temp) {
#ifdef O_TMPFILE
    temp.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temp.fd >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(folder);
        temp.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (temp.fd >= 0) {
            temp.name = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int NameTemporary(const std::string &folder, TemporaryFile &temp) {
    if (!temp.name.empty())
        return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp.name = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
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

} // namespace

static TFileStamp StampOfStat(const struct stat &st) {
    return {std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino), std::uintmax_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::optional<TFileStamp> StampOf(const TPath &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOfStat(st);
}

QByteArray ReadWholeFile(const TPath &path, bool *noFile, TFileStamp *stamp) {
    if (noFile)
        *noFile = false;
    // Non-blocking open, so that a named pipe or a device met by a walk is
    // refused instead of hanging the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (noFile && (errno == ENOENT || errno == ENOTDIR)) {
            *noFile = true;
            return {};
        }
        throw EFOpenError(OpenErrorMessage(path, SystemErrorText(errno)));
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (noFile && statted && S_ISDIR(st.st_mode)) {
        ::close(fd);
        *noFile = true;
        return {};
    }
    if (!statted || !S_ISREG(st.st_mode)) {
        const QString reason = !statted ? SystemErrorText(errno)
                               : S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR)
                                                     : QStringLiteral("Not a regular file");
        ::close(fd);
        throw EFOpenError(OpenErrorMessage(path, reason));
    }
    if (stamp)
        *stamp = StampOfStat(st);
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int reason = errno;
            ::close(fd);
            throw EReadError(QStringLiteral("Stream read error on file \"%1\". %2")
                                 .arg(DisplayPath(path), SystemErrorText(reason)));
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

// What a prepared replacement holds until it is committed or dropped.
struct TPreparedReplacement::State {
    TPath path;         // as the user named it
    std::string target; // the file replaced: a link's target, not the link
    TPath folder;       // the folder holding the target
    TemporaryFile temp;
};

TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce) {
    auto state = std::make_unique<TPreparedReplacement::State>();
    state->path = path;
    // A link keeps being a link: the file it leads to is the one replaced.
    std::string target = path.native();
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved)
            throw EFCreateError(CreateErrorMessage(path, SystemErrorText(errno)));
        target = resolved;
        std::free(resolved);
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            throw EFCreateError(CreateErrorMessage(path, SystemErrorText(EISDIR)));
        // Root passes every permission check, so a file without any write bit
        // is refused on its bits alone: it was made read-only on purpose.
        if ((st.st_mode & 0222) == 0)
            throw EFCreateError(CreateErrorMessage(path, SystemErrorText(EACCES)));
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            throw EFCreateError(CreateErrorMessage(path, SystemErrorText(errno)));
    }
    const auto slash = target.rfind('/');
    state->folder = slash == std::string::npos ? std::string(".")
                    : slash == 0 ? std::string("/")
                                 : target.substr(0, slash);
    state->target = std::move(target);

    TemporaryFile &temp = state->temp;
    // A named temporary file (where the file system has no unnamed ones) lives
    // from here on: a stop waits until it is handed over or removed.
    const TerminationHeldBack held;
    if (const int failure = OpenTemporary(state->folder.native(), temp))
        throw EFCreateError(CreateErrorMessage(path, SystemErrorText(failure)));
    produce([&](QByteArrayView bytes) {
        if (!WriteAll(temp.fd, bytes))
            throw EWriteError(WriteErrorMessage(path, SystemErrorText(errno)));
    });
    if (exists) {
        // Owner first: changing it clears the set-user and set-group bits,
        // which the mode set next restores.
        if (::fchown(temp.fd, st.st_uid, st.st_gid) != 0 && errno == EPERM)
            (void)::fchown(temp.fd, uid_t(-1), st.st_gid); // a group of ours may still be kept
        if (::fchmod(temp.fd, st.st_mode & 07777) != 0)
            throw EFCreateError(CreateErrorMessage(path, SystemErrorText(errno)));
    } else if (::fchmod(temp.fd, 0666 & ~ProcessUmask()) != 0) {
        throw EFCreateError(CreateErrorMessage(path, SystemErrorText(errno)));
    }
    if (::fsync(temp.fd) != 0)
        throw EWriteError(WriteErrorMessage(path, SystemErrorText(errno)));
    if (!temp.name.empty())
        temp.heldBack = std::make_unique<TerminationHeldBack>(); // until the name is gone
    TPreparedReplacement prepared;
    prepared.state_ = std::move(state);
    return prepared;
}

void TPreparedReplacement::Commit() {
    State &state = *state_;
    TemporaryFile &temp = state.temp;
    const TerminationHeldBack held; // outlives the name, so a stop comes after the clean-up
    if (const int failure = NameTemporary(state.folder.native(), temp))
        throw EFCreateError(CreateErrorMessage(state.path, SystemErrorText(failure)));
    if (::rename(temp.name.c_str(), state.target.c_str()) != 0)
        throw EFCreateError(CreateErrorMessage(state.path, SystemErrorText(errno)));
    temp.name.clear(); // it is the file now
    state_.reset();
}

const TPath &TPreparedReplacement::Folder() const {
    return state_->folder;
}

void FlushFolder(const TPath &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

void ReplaceFileSafely(const TPath &path, const TContentProducer &produce) {
    PrepareReplacement(path, produce).Commit();
}

#endif

void ReplaceFileSafely(const TPath &path, std::initializer_list<QByteArrayView> parts) {
    ReplaceFileSafely(path, [parts](const TContentWriter &write) {
        for (const QByteArrayView bytes : parts)
            write(bytes);
    });
}

TPreparedReplacement::TPreparedReplacement() = default;
TPreparedReplacement::TPreparedReplacement(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement &TPreparedReplacement::operator=(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement::~TPreparedReplacement() = default;
