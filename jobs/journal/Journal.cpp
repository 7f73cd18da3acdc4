#include "jobs/journal/Journal.h"

#include "fs/Errors.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The hash. Qt 6.4 computes SHA-256 at about 60 MB/s, which would add more
// than two seconds to the conversion of an 80 MB file (its old and its new
// bytes are hashed); OpenSSL's uses the processor's SHA instructions.

struct TContentHash::Context {
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

TContentHash::TContentHash() : context_(std::make_unique<Context>()) {
    if (!context_->digest || EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

TContentHash::~TContentHash() = default;

void TContentHash::Add(QByteArrayView bytes) {
    EVP_DigestUpdate(context_->digest, bytes.data(), size_t(bytes.size()));
}

QByteArray TContentHash::Result() {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->digest, hash, &length);
    return QByteArray(reinterpret_cast<const char *>(hash), qsizetype(length));
}

QByteArray TContentHash::Of(std::initializer_list<QByteArrayView> parts) {
    TContentHash hash;
    for (const QByteArrayView part : parts)
        hash.Add(part);
    return hash.Result();
}

namespace {

const char *const kRunInfo = "run.json";
const char *const kRecords = "files.jsonl";

struct KeepLimits {
    qint64 runs = 20;
    qint64 bytes = qint64(1) << 30;
};

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> TimeIn(const QJsonObject &object, const QString &key) {
    if (!object.contains(key))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(object[key].toString(), Qt::ISODateWithMs);
    return time.isValid() ? std::optional(time) : std::nullopt;
}

// A name is recorded as text when its bytes are UTF-8, and by its bytes
// (base64) otherwise, so that every name comes back exactly.
void PutPath(QJsonObject &object, const QString &key, const TPath &path) {
    const QByteArray bytes = QByteArray::fromStdString(path.native());
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes)
        object[key] = text;
    else
        object[key + QStringLiteral("Base64")] = QString::fromLatin1(bytes.toBase64());
}

TPath PathIn(const QJsonObject &object, const QString &key) {
    const QString base64 = key + QStringLiteral("Base64");
    if (object.contains(base64))
        return TPath(QByteArray::fromBase64(object[base64].toString().toLatin1()).toStdString());
    return TPath(object[key].toString().toUtf8().toStdString());
}

QString WayName(TKeepWay way) {
    switch (way) {
    case TKeepWay::Clone:
        return QStringLiteral("clone");
    case TKeepWay::Link:
        return QStringLiteral("link");
    case TKeepWay::Copy:
        break;
    }
    return QStringLiteral("copy");
}

std::optional<TKeepWay> WayNamed(const QString &name) {
    for (const TKeepWay way : {TKeepWay::Clone, TKeepWay::Link, TKeepWay::Copy})
        if (WayName(way) == name)
            return way;
    return std::nullopt;
}

bool IsRunName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}-\\d{6}-\\d{4}$"));
    return pattern.match(name).hasMatch();
}

qint64 LimitFromEnvironment(const char *name, qint64 fallback, bool withUnits) {
    const QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty())
        return fallback;
    QString digits = value;
    qint64 unit = 1;
    if (withUnits) {
        const qsizetype letter = QStringLiteral("KMGT").indexOf(value.back().toUpper());
        if (letter >= 0) {
            digits.chop(1);
            unit = qint64(1) << (10 * (letter + 1));
        }
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    const qint64 least = withUnits ? 0 : 1;
    if (!ok || number < least || number > std::numeric_limits<qint64>::max() / unit)
        throw EPlatformError(
            withUnits ? QStringLiteral("%1 must be a number of bytes, or of K, M, G or T bytes "
                                       "when followed by that letter, not \"%2\"")
                            .arg(QString::fromLatin1(name), value)
                      : QStringLiteral("%1 must be a whole number of runs, at least 1, not \"%2\"")
                            .arg(QString::fromLatin1(name), value));
    return number * unit;
}

KeepLimits ReadKeepLimits() {
    const KeepLimits defaults;
    return {LimitFromEnvironment("TARSK_KEEP_RUNS", defaults.runs, false),
            LimitFromEnvironment("TARSK_KEEP_BYTES", defaults.bytes, true)};
}

// The runs in the journal's folder, newest first.
std::vector<QString> RunNames(const TPath &root) {
    std::vector<QString> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QString::fromStdString(it->path().filename().native());
        if (IsRunName(name) && it->is_directory(ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

QString NoRunMessage(const QString &run) {
    return QStringLiteral("There is no run \"%1\" in the undo journal \"%2\"")
        .arg(run, DisplayPath(JournalFolder()));
}

TPath RunFolder(const QString &run) {
    const TPath folder = JournalFolder() / run.toStdString();
    if (!IsRunName(run) || !DirectoryExists(folder))
        throw EFOpenError(NoRunMessage(run));
    return folder;
}

std::optional<QJsonObject> ReadJsonObject(const TPath &file) {
    bool noFile = false;
    try {
        const QByteArray bytes = ReadWholeFile(file, &noFile);
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!noFile && document.isObject())
            return document.object();
    } catch (const EPlatformError &) {
    }
    return std::nullopt;
}

// The bytes of the files in a run's folder, for a run that did not record
// them when it ended.
qint64 FolderBytes(const TPath &folder) {
    qint64 total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto size = it->file_size(ec);
        total += ec ? 0 : qint64(size);
    }
    return total;
}

std::optional<TRunFile> FileFromRecord(const TPath &runFolder, QByteArrayView line) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    static const QRegularExpression keptName(QStringLiteral("^\\d{6,}\\.old$"));
    const QString kept = record["kept"].toString();
    const std::optional<TKeepWay> way = WayNamed(record["way"].toString());
    TRunFile file;
    file.path = PathIn(record, QStringLiteral("path"));
    file.oldSize = record["oldSize"].toInteger(-1);
    file.oldHash = QByteArray::fromHex(record["oldSha256"].toString().toLatin1());
    file.newHash = QByteArray::fromHex(record["newSha256"].toString().toLatin1());
    file.removedText = record["removed"].toString();
    if (!way || !keptName.match(kept).hasMatch() || file.path.empty() || file.oldSize < 0 ||
        file.oldHash.size() != 32 || file.newHash.size() != 32)
        return std::nullopt;
    file.way = *way;
    file.kept = runFolder / kept.toStdString();
    return file;
}

std::vector<TRunFile> FilesOfRun(const TPath &runFolder) {
    std::vector<TRunFile> files;
    const QByteArray records = ReadWholeFile(runFolder / kRecords);
    // Only lines that end are records: a kill can leave the last one torn.
    for (qsizetype start = 0, end; (end = records.indexOf('\n', start)) >= 0; start = end + 1)
        if (auto file =
                FileFromRecord(runFolder, QByteArrayView(records).sliced(start, end - start)))
            files.push_back(std::move(*file));
    return files;
}

std::optional<TRunSummary> SummaryOfRun(const TPath &runFolder) {
    const std::optional<QJsonObject> info = ReadJsonObject(runFolder / kRunInfo);
    if (!info)
        return std::nullopt;
    TRunSummary summary;
    summary.run = QString::fromStdString(runFolder.filename().native());
    summary.began = TimeIn(*info, "began").value_or(QDateTime());
    summary.ended = TimeIn(*info, "ended");
    summary.undone = TimeIn(*info, "undone");
    summary.folder = PathIn(*info, QStringLiteral("folder"));
    summary.job = (*info)["job"].toString();
    if (summary.ended) {
        summary.files = (*info)["files"].toInteger();
        summary.bytesKept = (*info)["bytesKept"].toInteger();
    } else {
        try {
            summary.files = qint64(FilesOfRun(runFolder).size());
        } catch (const EPlatformError &) {
        }
        summary.bytesKept = FolderBytes(runFolder);
    }
    return summary;
}

// Records more about a run in its run.json, through the one safe replacement.
void UpdateRunInfo(const TPath &runFolder, const std::function<void(QJsonObject &)> &update) {
    QJsonObject info = ReadJsonObject(runFolder / kRunInfo).value_or(QJsonObject());
    update(info);
    ReplaceFileSafely(runFolder / kRunInfo, {QJsonDocument(info).toJson(QJsonDocument::Compact)});
}

// Removes a run unless it is going on or being undone (its record file is
// locked then). Returns false when it was kept for that.
bool RemoveRun(const TPath &runFolder) {
    const Descriptor records(::open((runFolder / kRecords).c_str(), O_RDONLY | O_CLOEXEC));
    if (records.Get() >= 0 && ::flock(records.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    std::error_code ec;
    fs::remove_all(runFolder, ec);
    return true;
}

void Prune(const KeepLimits &limits) {
    const TPath root = JournalFolder();
    qint64 keptRuns = 0, keptBytes = 0;
    bool removing = false;
    for (const QString &run : RunNames(root)) {
        const TPath runFolder = root / run.toStdString();
        const std::optional<TRunSummary> summary = SummaryOfRun(runFolder);
        const qint64 bytes = summary ? summary->bytesKept : FolderBytes(runFolder);
        removing = removing ||
                   (keptRuns > 0 && (keptRuns >= limits.runs || keptBytes + bytes > limits.bytes));
        if (!removing || !RemoveRun(runFolder)) {
            ++keptRuns;
            keptBytes += bytes;
        }
    }
}

// Creates the missing folders of `folder`, user-only, and makes the journal's
// own two user-only even when they were there.
void MakeJournalFolders(const TPath &folder) {
    TPath made;
    for (const TPath &part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            throw EFCreateError(QStringLiteral("Cannot create the undo journal \"%1\". %2")
                                    .arg(DisplayPath(made), SystemErrorText(errno)));
    }
    for (const TPath &own : {folder.parent_path(), folder})
        if (::chmod(own.c_str(), 0700) != 0)
            throw EFCreateError(QStringLiteral("Cannot create the undo journal \"%1\". %2")
                                    .arg(DisplayPath(own), SystemErrorText(errno)));
}

// Writes all of `bytes` to a descriptor; the system's reason when that fails.
std::optional<QString> WriteTo(int fd, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno != EINTR)
            return SystemErrorText(errno);
        bytes = bytes.sliced(std::max<ssize_t>(written, 0));
    }
    return std::nullopt;
}

bool Inside(const std::string &path, const std::string &folder) {
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::optional<std::string> Resolved(const TPath &path) {
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string text = resolved;
    std::free(resolved);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Writing a run's journal.

struct TJournal::Open {
    ~Open() {
        for (const int fd : unflushed)
            ::close(fd);
    }

    QString run;
    TPath folder, runFolder;
    TKeepWay firstTried = TKeepWay::Clone;
    KeepLimits limits;
    Descriptor runFolderFd;
    Descriptor records; // locked while the run goes on
    qint64 files = 0, keptBytes = 0, recordsBytes = 0;
    std::vector<int> unflushed; // clones and copies not flushed yet
    TPath firstUnflushed;       // the file the next flush is for
    bool dirty = false;         // records or names not flushed yet
    bool brokenRecords = false; // a torn record could not be cut off: nothing more is kept
    bool ended = false;
    std::set<dev_t> cannotClone, cannotLink; // file systems that said so
};

namespace {

// Flushing a long batch of copies at its end would hold a descriptor per copy.
constexpr size_t kMostUnflushed = 64;

QString KeepFailure(const TPath &file, const TPath &runFolder, const QString &reason) {
    return QStringLiteral("Cannot keep the old content of \"%1\" in the undo journal \"%2\". %3; "
                          "the run stopped before changing the file")
        .arg(DisplayPath(file), DisplayPath(runFolder), reason);
}

} // namespace

TJournal::TJournal(const TPath &folder, const QString &job, TKeepWay firstTried)
    : open_(std::make_unique<Open>()) {
    Open &o = *open_;
    o.limits = ReadKeepLimits();
    o.folder = fs::absolute(folder);
    o.firstTried = firstTried;
    const TPath root = JournalFolder();
    MakeJournalFolders(root);
    const auto fail = [&](const TPath &what, int error) {
        throw EFCreateError(QStringLiteral("Cannot create the undo journal \"%1\". %2")
                                .arg(DisplayPath(what), SystemErrorText(error)));
    };

    const QDateTime began = QDateTime::currentDateTimeUtc();
    const QString stamp = began.toString(QStringLiteral("yyyyMMdd-HHmmss-"));
    // After the newest run of the same second, whose sequence numbers may
    // have been freed by runs removed from the bound.
    int sequence = 0;
    for (const QString &run : RunNames(root))
        if (run.startsWith(stamp)) {
            sequence = run.sliced(stamp.size()).toInt() + 1;
            break;
        }
    for (;; ++sequence) {
        if (sequence == 10000)
            fail(root, EEXIST);
        o.run = stamp + QStringLiteral("%1").arg(sequence, 4, 10, QChar(u'0'));
        o.runFolder = root / o.run.toStdString();
        if (::mkdir(o.runFolder.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST)
            fail(root, errno);
    }
    o.runFolderFd.Reset(::open(o.runFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (o.runFolderFd.Get() < 0 || ::fchmod(o.runFolderFd.Get(), 0700) != 0)
        fail(o.runFolder, errno);
    o.records.Reset(::openat(o.runFolderFd.Get(), kRecords,
                             O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (o.records.Get() < 0 || ::flock(o.records.Get(), LOCK_EX) != 0)
        fail(o.runFolder / kRecords, errno);

    QJsonObject info;
    info["run"] = o.run;
    info["began"] = began.toString(Qt::ISODateWithMs);
    PutPath(info, QStringLiteral("folder"), o.folder);
    info["job"] = job;
    const Descriptor infoFile(
        ::openat(o.runFolderFd.Get(), kRunInfo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const QByteArray infoBytes = QJsonDocument(info).toJson(QJsonDocument::Compact);
    if (infoFile.Get() < 0 || WriteTo(infoFile.Get(), infoBytes) || ::fsync(infoFile.Get()) != 0 ||
        ::fsync(o.runFolderFd.Get()) != 0)
        fail(o.runFolder / kRunInfo, errno);
    Prune(o.limits);
}

TJournal::~TJournal() {
    try {
        End();
    } catch (const std::exception &) {
        // Whatever was kept is on disk; only the end's figures are missing,
        // and the listing counts them from the files.
    }
}

const QString &TJournal::Run() const {
    return open_->run;
}

void TJournal::Keep(const TFileChange &change) {
    Stage(change);
    Flush();
}

void TJournal::Stage(const TPath &file, const TFileStamp &read, QByteArrayView oldBytes,
                     const QByteArray &newHash, const TFileOutcome &change) {
    Stage({file, oldBytes, newHash, change.removed, read});
}

void TJournal::Stage(const TFileChange &change) {
    Open &o = *open_;
    const TPath path = fs::absolute(change.path);
    const auto fail = [&](const QString &reason) {
        throw EWriteError(KeepFailure(path, o.runFolder, reason));
    };
    char kept[32];
    std::snprintf(kept, sizeof kept, "%06lld.old", static_cast<long long>(o.files + 1));
    if (o.brokenRecords)
        fail(QStringLiteral("Its record file could not be repaired after an earlier failure"));
    const int at = o.runFolderFd.Get();
    const qint64 oldSize = change.oldBytes.size();

    // The file as it is now, which a clone or a link keeps: only while it
    // still has the size the run read.
    struct stat st {};
    const auto isTheFileRead = [&](const struct stat &now) {
        return !change.read || (std::uintmax_t(now.st_dev) == change.read->device &&
                                std::uintmax_t(now.st_ino) == change.read->inode);
    };
    const bool sameSize = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          qint64(st.st_size) == oldSize && isTheFileRead(st);
    const auto keptIsTheFile = [&](int fd) {
        struct stat keptSt {};
        const bool same = (fd >= 0 ? ::fstat(fd, &keptSt) : ::fstatat(at, kept, &keptSt, 0)) == 0 &&
                          qint64(keptSt.st_size) == oldSize && (fd >= 0 || isTheFileRead(keptSt));
        return same && (fd >= 0 || (keptSt.st_ino == st.st_ino && keptSt.st_dev == st.st_dev));
    };

    TKeepWay way = TKeepWay::Copy;
    Descriptor keptFd;
    if (o.firstTried == TKeepWay::Clone && sameSize && !o.cannotClone.contains(st.st_dev)) {
        const Descriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        keptFd.Reset(::openat(at, kept, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (keptFd.Get() < 0)
            fail(SystemErrorText(errno));
        struct stat sourceSt {};
        if (source.Get() >= 0 && ::fstat(source.Get(), &sourceSt) == 0 && isTheFileRead(sourceSt) &&
            ::ioctl(keptFd.Get(), FICLONE, source.Get()) == 0 && keptIsTheFile(keptFd.Get())) {
            way = TKeepWay::Clone;
        } else {
            if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL)
                o.cannotClone.insert(st.st_dev);
            keptFd.Reset();
            ::unlinkat(at, kept, 0);
        }
    }
    if (way == TKeepWay::Copy && o.firstTried <= TKeepWay::Link && sameSize && st.st_nlink == 1 &&
        !o.cannotLink.contains(st.st_dev)) {
        if (::linkat(AT_FDCWD, path.c_str(), at, kept, AT_SYMLINK_FOLLOW) == 0) {
            if (keptIsTheFile(-1))
                way = TKeepWay::Link;
            else
                ::unlinkat(at, kept, 0);
        } else if (errno == EXDEV) {
            o.cannotLink.insert(st.st_dev);
        }
    }
    if (way == TKeepWay::Copy) {
        keptFd.Reset(::openat(at, kept, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (keptFd.Get() < 0)
            fail(SystemErrorText(errno));
        if (const std::optional<QString> failure = WriteTo(keptFd.Get(), change.oldBytes)) {
            keptFd.Reset();
            ::unlinkat(at, kept, 0);
            fail(*failure);
        }
    }

    QJsonObject record;
    PutPath(record, QStringLiteral("path"), path);
    record["oldSize"] = oldSize;
    record["oldSha256"] = QString::fromLatin1(TContentHash::Of({change.oldBytes}).toHex());
    record["newSha256"] = QString::fromLatin1(change.newHash.toHex());
    if (!change.removedText.isEmpty())
        record["removed"] = change.removedText;
    record["way"] = WayName(way);
    record["kept"] = QString::fromLatin1(kept);
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    if (const std::optional<QString> failure = WriteTo(o.records.Get(), line)) {
        keptFd.Reset();
        ::unlinkat(at, kept, 0);
        // A part of the line must not run into the next record.
        if (::ftruncate(o.records.Get(), o.recordsBytes) != 0)
            o.brokenRecords = true;
        fail(*failure);
    }

    ++o.files;
    o.keptBytes += oldSize;
    o.recordsBytes += line.size();
    o.dirty = true;
    if (o.firstUnflushed.empty())
        o.firstUnflushed = path;
    if (keptFd.Get() >= 0) {
        if (o.unflushed.size() == kMostUnflushed) {
            const int oldest = o.unflushed.front();
            o.unflushed.erase(o.unflushed.begin());
            const bool flushed = ::fsync(oldest) == 0;
            const int error = errno;
            ::close(oldest);
            if (!flushed)
                fail(SystemErrorText(error));
        }
        o.unflushed.push_back(keptFd.Release());
    }
}

void TJournal::Flush() {
    Open &o = *open_;
    if (!o.dirty)
        return;
    // Every flush costs a commit of the file system's own journal: the
    // writing of all the bytes is started first, and the records flushed
    // before the copies and the folder, so that one commit mostly serves all.
    for (const int fd : o.unflushed)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    int error = ::fdatasync(o.records.Get()) != 0 ? errno : 0;
    for (const int fd : o.unflushed) {
        if (!error && ::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    o.unflushed.clear();
    if (!error && ::fsync(o.runFolderFd.Get()) != 0)
        error = errno;
    if (error)
        throw EWriteError(KeepFailure(o.firstUnflushed, o.runFolder, SystemErrorText(error)));
    o.dirty = false;
    o.firstUnflushed.clear();
}

TRunJournal::TRunJournal(TPath folder, QString job)
    : folder_(std::move(folder)), job_(std::move(job)) {}

TRunJournal::~TRunJournal() = default;

void TRunJournal::Stage(const TPath &file, const TFileStamp &read, QByteArrayView oldBytes,
                        const QByteArray &newHash, const TFileOutcome &change) {
    if (!journal_)
        journal_ = std::make_unique<TJournal>(folder_, job_);
    journal_->Stage(file, read, oldBytes, newHash, change);
}

void TRunJournal::Flush() {
    if (journal_)
        journal_->Flush();
}

TContentProducer TJournal::Recording(TFileChange change, TContentProducer produce) {
    return [this, change = std::move(change),
            produce = std::move(produce)](const TContentWriter &write) mutable {
        TContentHash hash;
        produce([&](QByteArrayView piece) {
            hash.Add(piece);
            write(piece);
        });
        change.newHash = hash.Result();
        Keep(change);
    };
}

void TJournal::End() {
    Open &o = *open_;
    if (o.ended)
        return;
    o.ended = true;
    Flush();
    UpdateRunInfo(o.runFolder, [&](QJsonObject &info) {
        info["ended"] = Now();
        info["files"] = o.files;
        info["bytesKept"] = o.keptBytes + o.recordsBytes;
    });
    o.records.Reset(); // lets the run be undone or removed
    Prune(o.limits);
}

// ---------------------------------------------------------------------------
// Reading the journal and undoing a run.

TPath JournalFolder() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.isEmpty() && state.startsWith('/'))
        return TPath(state.toStdString()) / "tarsk" / "runs";
    const QByteArray home = qgetenv("HOME");
    const TPath homeFolder =
        home.isEmpty() ? PathFromText(QDir::homePath()) : TPath(home.toStdString());
    return homeFolder / ".local" / "state" / "tarsk" / "runs";
}

std::vector<TRunSummary> ListRuns() {
    std::vector<TRunSummary> runs;
    const TPath root = JournalFolder();
    for (const QString &run : RunNames(root))
        if (std::optional<TRunSummary> summary = SummaryOfRun(root / run.toStdString()))
            runs.push_back(std::move(*summary));
    return runs;
}

std::vector<TRunFile> RunFiles(const QString &run) {
    return FilesOfRun(RunFolder(run));
}

namespace {

TUndoStep UndoFile(const TRunFile &file, const std::optional<std::string> &folder, bool dryRun) {
    const QString shown = DisplayPath(file.path);
    const auto step = [&](TUndoOutcome outcome, const QString &message) {
        return TUndoStep{file.path, outcome, message.arg(shown)};
    };
    const std::optional<std::string> target = Resolved(file.path);
    if (!target) {
        if (errno == ENOENT || errno == ENOTDIR)
            return step(TUndoOutcome::Missing, QStringLiteral("\"%1\" is gone; left alone"));
        return step(TUndoOutcome::Failed,
                    QStringLiteral("Cannot open file \"%1\". ") + SystemErrorText(errno));
    }
    if (!folder || !Inside(*target, *folder))
        return step(TUndoOutcome::Outside,
                    QStringLiteral("\"%1\" does not lie inside the folder of the run; refused"));
    try {
        const QByteArray now = TContentHash::Of({ReadWholeFile(*target)});
        if (now == file.oldHash)
            return step(TUndoOutcome::AlreadyAsBefore,
                        QStringLiteral("\"%1\" already holds its old content"));
        if (now != file.newHash)
            return step(TUndoOutcome::ChangedSince,
                        QStringLiteral("\"%1\" was changed after the run; left alone"));
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, e.Message()};
    }
    QByteArray old;
    try {
        old = ReadWholeFile(file.kept);
    } catch (const EPlatformError &) {
    }
    if (TContentHash::Of({old}) != file.oldHash)
        return step(TUndoOutcome::KeptDamaged,
                    QStringLiteral("The journal's copy of the old content of \"%1\" is missing "
                                   "or damaged; left alone"));
    if (dryRun)
        return step(TUndoOutcome::Restored, QStringLiteral("Would put back \"%1\""));
    try {
        ReplaceFileSafely(*target, {old});
    } catch (const EPlatformError &e) {
        return {file.path, TUndoOutcome::Failed, e.Message()};
    }
    return step(TUndoOutcome::Restored, QStringLiteral("Put back \"%1\""));
}

} // namespace

TUndoTotals UndoRun(const QString &run, bool dryRun, const TUndoSink &sink) {
    const TPath runFolder = RunFolder(run);
    const std::optional<TRunSummary> summary = SummaryOfRun(runFolder);
    if (!summary)
        throw EFOpenError(NoRunMessage(run));
    // Held to the end: the run is not going on, and nobody removes it meanwhile.
    const Descriptor records(::open((runFolder / kRecords).c_str(), O_RDONLY | O_CLOEXEC));
    if (records.Get() < 0)
        throw EFOpenError(NoRunMessage(run));
    if (::flock(records.Get(), LOCK_EX | LOCK_NB) != 0)
        throw EPlatformError(
            QStringLiteral("The run %1 is still going on or being undone; it can be undone once "
                           "that has ended")
                .arg(run));
    const std::vector<TRunFile> files = FilesOfRun(runFolder);
    const std::optional<std::string> folder = Resolved(summary->folder);

    TUndoTotals totals;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const TUndoStep step = UndoFile(*file, folder, dryRun);
        switch (step.outcome) {
        case TUndoOutcome::Restored:
            ++totals.restored;
            break;
        case TUndoOutcome::AlreadyAsBefore:
            ++totals.alreadyAsBefore;
            break;
        default:
            ++totals.leftAlone;
        }
        if (sink)
            sink(step);
    }
    if (!dryRun)
        UpdateRunInfo(runFolder, [](QJsonObject &info) { info["undone"] = Now(); });
    return totals;
}

void PruneRuns() {
    Prune(ReadKeepLimits());
}
