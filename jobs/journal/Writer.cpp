#include "jobs/journal/Writer.h"

#include "fs/Descriptor.h"
#include "fs/Errors.h"
#include "jobs/journal/Hash.h"
#include "jobs/journal/Records.h"
#include "jobs/journal/Retention.h"
#include "jobs/journal/StateFolder.h"

#include <QCoreApplication>

#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Flushing a long batch of copies at its end would hold a descriptor per copy.
constexpr size_t kMostUnflushed = 64;

// Makes the folder of a run that begins at `began` in `journal`: named after
// that second and, after the newest run of the same second, the next
// sequence number (those of runs removed by the limits may be free again).
// Returns its name.
QString MakeRunFolder(const TPath &journal, int journalFd, const QDateTime &began) {
    const QString stamp = began.toString(QStringLiteral("yyyyMMdd-HHmmss-"));
    int sequence = 0;
    for (const QString &run : RunNames(journal))
        if (run.startsWith(stamp)) {
            sequence = run.sliced(stamp.size()).toInt() + 1;
            break;
        }
    for (;; ++sequence) {
        if (sequence == 10000)
            JournalCreateFailure(journal, EEXIST);
        const QString run = stamp + QStringLiteral("%1").arg(sequence, 4, 10, QChar(u'0'));
        if (::mkdirat(journalFd, run.toStdString().c_str(), 0700) == 0)
            return run;
        if (errno != EEXIST)
            JournalCreateFailure(journal, errno);
    }
}

} // namespace

struct TJournal::Open {
    ~Open() {
        for (const int fd : unflushed)
            ::close(fd);
    }

    // Holds a kept clone or copy of `path` open until the next flush; the
    // oldest is flushed now when too many are.
    void Hold(TDescriptor file, const TPath &path) {
        if (unflushed.size() == kMostUnflushed) {
            const int oldest = unflushed.front();
            unflushed.erase(unflushed.begin());
            const bool flushed = ::fsync(oldest) == 0;
            const int error = errno;
            ::close(oldest);
            if (!flushed)
                throw EWriteError(KeepFailure(path, runFolder, SystemErrorText(error)));
        }
        unflushed.push_back(file.Release());
    }

    TJournalSettings settings;
    QString run;
    TSiteFolder folder;
    TPath runFolder;
    TDescriptor runFolderFd;
    TDescriptor records; // locked while the run goes on
    std::optional<TOldBytesKeeper> keeper;
    qint64 files = 0, keptBytes = 0, recordsBytes = 0;
    std::vector<int> unflushed; // clones and copies not flushed yet
    TPath firstUnflushed;       // the file the next flush is for
    bool dirty = false;         // records or names not flushed yet
    bool brokenRecords = false; // a torn record could not be cut off: nothing more is kept
    bool ended = false;
};

TJournal::TJournal(const TJournalSettings &settings, const TSiteFolder &folder, const QString &job,
                   TKeepWay firstTried)
    : open_(std::make_unique<Open>()) {
    Open &o = *open_;
    o.settings = settings;
    // Without a trailing separator, so that the path of every file kept
    // continues it with one.
    std::string absolute = fs::absolute(folder.path).native();
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    o.folder = {absolute, folder.id};
    const TPath &root = settings.folder;
    const TDescriptor rootFd = OpenJournalFolder(root, true);

    const QDateTime began = QDateTime::currentDateTimeUtc();
    o.run = MakeRunFolder(root, rootFd.Get(), began);
    o.runFolder = root / o.run.toStdString();
    o.runFolderFd.Reset(::openat(rootFd.Get(), o.run.toStdString().c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (o.runFolderFd.Get() < 0 || ::fchmod(o.runFolderFd.Get(), 0700) != 0)
        JournalCreateFailure(o.runFolder, errno);
    o.keeper.emplace(o.runFolder, o.runFolderFd.Get(), firstTried);
    o.records.Reset(::openat(o.runFolderFd.Get(), kRecords,
                             O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (o.records.Get() < 0 || ::flock(o.records.Get(), LOCK_EX) != 0)
        JournalCreateFailure(o.runFolder / kRecords, errno);

    const TDescriptor infoFile(
        ::openat(o.runFolderFd.Get(), kRunInfo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (infoFile.Get() < 0 || !WriteAll(infoFile.Get(), NewRunInfo(o.run, began, o.folder, job)) ||
        ::fsync(infoFile.Get()) != 0 || ::fsync(o.runFolderFd.Get()) != 0)
        JournalCreateFailure(o.runFolder / kRunInfo, errno);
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

void TJournal::Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                     const TFileOutcome &change) {
    Stage({file, old.bytes, newHash, change.removed, old.stamp, old.file, old.hash});
}

void TJournal::Stage(const TFileChange &change) {
    Open &o = *open_;
    const TPath path = fs::absolute(change.path);
    char kept[32];
    std::snprintf(kept, sizeof kept, "%06lld.old", static_cast<long long>(o.files + 1));
    if (o.brokenRecords)
        throw EWriteError(KeepFailure(
            path, o.runFolder,
            QCoreApplication::translate(
                "Writer", "Its record file could not be repaired after an earlier failure")));

    const bool held = change.oldHash.isEmpty();
    if (!held && !change.read)
        throw std::logic_error("the stamp of a file not held whole tells its size");
    const qint64 size = held ? change.oldBytes.size() : qint64(change.read->size);
    TKeptBytes bytes =
        o.keeper->Keep({path, change.oldBytes, size, change.read, change.opened}, kept);
    const QByteArray line = RecordLine(
        {path, size, held ? TContentHash::Of({change.oldBytes}) : change.oldHash, change.newHash,
         change.removedText, bytes.way, o.runFolder / kept});
    if (!WriteAll(o.records.Get(), line)) {
        const QString failure = SystemErrorText(errno);
        o.keeper->Drop(bytes.file, kept);
        // A part of the line must not run into the next record.
        if (::ftruncate(o.records.Get(), o.recordsBytes) != 0)
            o.brokenRecords = true;
        throw EWriteError(KeepFailure(path, o.runFolder, failure));
    }

    ++o.files;
    o.keptBytes += size;
    o.recordsBytes += line.size();
    o.dirty = true;
    if (o.firstUnflushed.empty())
        o.firstUnflushed = path;
    if (bytes.file.Get() >= 0)
        o.Hold(std::move(bytes.file), path);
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

void TJournal::End() {
    Open &o = *open_;
    if (o.ended)
        return;
    o.ended = true;
    Flush();
    RecordEnd(o.runFolder, o.files, o.keptBytes + o.recordsBytes);
    o.records.Reset(); // lets the run be undone or removed
    Prune(o.settings);
}

TRunJournal::TRunJournal(std::function<TJournalSettings()> settings, QString job)
    : settings_(std::move(settings)), job_(std::move(job)) {}

TRunJournal::~TRunJournal() = default;

void TRunJournal::Opened(const TTreeFolder &top) {
    folder_ = TSiteFolder{top.Path(), top.Id()};
}

void TRunJournal::Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                        const TFileOutcome &change) {
    if (!folder_)
        throw std::logic_error("a run staged a file before it told its folder");
    // If the settings or the new journal raise, journal_ stays null and the next Stage begins it
    // anew.
    if (!journal_)
        journal_ = std::make_unique<TJournal>(settings_(), *folder_, job_);
    journal_->Stage(file, old, newHash, change);
}

void TRunJournal::Flush() {
    if (journal_)
        journal_->Flush();
}
