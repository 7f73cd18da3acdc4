// A run's folder in the journal (journal/RunFolder.h): its name, its
// owner-only files, its lock, and records that follow each other whole.
#include "journal/RunFolder.h"

#include "fs/Errors.h"
#include "fs/FileLock.h"
#include "journal/JournalSupport.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

QByteArray InfoOf(const QString &run) {
    return "info of " + run.toUtf8();
}

TRunFolder Begin(const OpenJournal &journal, const QDateTime &began) {
    return TRunFolder(journal.site.Journal(), journal.fd.Get(), began, InfoOf);
}

// The second a run began and, after the newest run of that second (those
// removed since leave their numbers free), the next number.
TEST(RunFolder, IsNamedAfterItsSecondAndTheNextNumberOfThatSecond) {
    const OpenJournal journal;
    EXPECT_EQ(Begin(journal, At(5)).Run(), "20270104-120005-0000");
    EXPECT_EQ(Begin(journal, At(5)).Run(), "20270104-120005-0001");
    EXPECT_EQ(Begin(journal, At(6)).Run(), "20270104-120006-0000");
    EXPECT_EQ(Begin(journal, At(5, 0, 9)).Run(), "20270104-090005-0000");
    fs::create_directory(journal.site.Journal() / "20270104-120005-0007");
    EXPECT_EQ(Begin(journal, At(5)).Run(), "20270104-120005-0008");
    // A file in the way of the next name is no run: the name after it is taken.
    journal.site.dir.Write("state/tarsk/runs/20270104-120005-0009", "not a run");
    EXPECT_EQ(Begin(journal, At(5)).Run(), "20270104-120005-0010");
}

TEST(RunFolder, ASecondWithoutAFreeNumberIsRefused) {
    const OpenJournal journal;
    fs::create_directory(journal.site.Journal() / "20270104-120005-9999");
    EXPECT_THROW(Begin(journal, At(5)), EFCreateError);
    EXPECT_EQ(RunNames(journal.site.Journal()), std::vector<QString>{"20270104-120005-9999"});
}

// Even under a umask that lets everyone in, nobody else may read what a run
// keeps.
TEST(RunFolder, IsTheUsersAloneAndHoldsItsInfoAndLockedRecords) {
    const OpenJournal journal;
    const mode_t umaskBefore = ::umask(0);
    {
        TRunFolder folder = Begin(journal, At(5));
        ::umask(umaskBefore);
        EXPECT_EQ(folder.Path(), journal.site.Journal() / "20270104-120005-0000");
        EXPECT_EQ(ModeOf(folder.Path()), 0700u);
        EXPECT_EQ(ModeOf(folder.Path() / kRecords), 0600u);
        EXPECT_EQ(ModeOf(folder.Path() / kRunInfo), 0600u);
        EXPECT_EQ(Bytes(folder.Path() / kRunInfo), "info of 20270104-120005-0000");
        EXPECT_EQ(Bytes(folder.Path() / kRecords), "");

        EXPECT_FALSE(OpenLockedNow(folder.Path() / kRecords).Valid());
        EXPECT_EQ(errno, EWOULDBLOCK);
        folder.Unlock();
        EXPECT_TRUE(OpenLockedNow(folder.Path() / kRecords).Valid());
    }
    ::umask(umaskBefore);
}

// A file larger than this process may write makes the write stop part-way,
// the way a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit before_{};
    void (*oldHandler_)(int);
};

// A record that cannot be written whole is cut back: the next one follows
// the last whole record, and no part of the failed one runs into it.
TEST(RunFolder, RecordsFollowEachOtherWholeAndOneWrittenPartWayIsCutBack) {
    const OpenJournal journal;
    TRunFolder folder = Begin(journal, At(5));
    const TPath records = folder.Path() / kRecords;
    EXPECT_EQ(folder.AppendRecord("one\n"), 0);
    EXPECT_EQ(folder.AppendRecord("two\n"), 0);
    EXPECT_EQ(folder.RecordBytes(), 8);
    {
        const FileSizeLimit limit(10); // room for two bytes of the next record
        EXPECT_EQ(folder.AppendRecord("three, too long\n"), EFBIG);
    }
    EXPECT_FALSE(folder.Broken());
    EXPECT_EQ(Bytes(records), "one\ntwo\n");
    EXPECT_EQ(folder.AppendRecord("four\n"), 0);
    EXPECT_EQ(Bytes(records), "one\ntwo\nfour\n");
    EXPECT_EQ(folder.RecordBytes(), 13);
}

// Whether `fd` is open on `file` still, not on a file opened since under the
// number it had.
bool HoldsOpen(int fd, const TPath &file) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec) == file;
}

// Copies held for the next flush are bounded: past a number, the oldest are
// flushed and let go first, and the flush lets go of the rest.
TEST(RunFolder, HoldsABoundedNumberOfCopiesOldestLetGoFirst) {
    const OpenJournal journal;
    TRunFolder folder = Begin(journal, At(5));
    std::vector<std::pair<int, TPath>> held;
    for (int i = 0; i < 200; ++i) {
        const TPath copy =
            fs::canonical(journal.site.dir.Write("copies/" + std::to_string(i), "old bytes"));
        TDescriptor kept(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(kept.Valid());
        held.emplace_back(kept.Get(), copy);
        folder.Hold(std::move(kept), journal.site.folder / "page.htm");
    }
    std::vector<bool> open;
    for (const auto &[fd, copy] : held)
        open.push_back(HoldsOpen(fd, copy));
    const auto firstOpen = std::find(open.begin(), open.end(), true);
    EXPECT_NE(firstOpen, open.begin()) << "every copy is still held";
    EXPECT_NE(firstOpen, open.end()) << "no copy is held until the flush";
    EXPECT_TRUE(std::all_of(firstOpen, open.end(), [](bool o) { return o; }))
        << "a copy was let go before an older one";
    EXPECT_EQ(folder.Flush(), 0);
    for (const auto &[fd, copy] : held)
        EXPECT_FALSE(HoldsOpen(fd, copy)) << copy;
}

} // namespace
