#include "cli/CliSupport.h"
#include "hash/ContentHash.h"
#include "journal/Records.h"
#include "support/TestSupport.h"

#include <QDateTime>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// `tarsk undo` as its users meet it: which run it takes, what it says of a
// journal that is not as the run wrote it, and what it gives back of a page
// besides its bytes.

namespace {

namespace fs = std::filesystem;

const QByteArray kPage = "a\n<a>b</a>\n", kCut = "a\n\n";

// A site with a journal of its own, and `tarsk` run with that journal.
struct Journaled {
    TempFolder dir;
    TPath site = dir.MakeFolder("site");
    TPath state = dir.Path() / "state";

    TPath Journal() const { return state / "tarsk" / "runs"; }
    TPath RunFolder(const QString &run) const { return Journal() / run.toStdString(); }

    Ran Run(const QStringList &arguments) const {
        QProcessEnvironment environment = TarskEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), Text(state));
        return Tarsk(arguments, environment);
    }
    // Cuts the pages of `folder` and gives the run's name.
    QString Cut(const TPath &folder) const {
        const Ran cut = Run({"cut", "--rule", "last-line", Text(folder)});
        EXPECT_EQ(cut.status, 0) << cut.err.toStdString();
        std::vector<QString> runs;
        for (const auto &entry : fs::directory_iterator(Journal()))
            runs.push_back(QtPath(entry.path().filename()));
        return runs.empty() ? QString() : *std::max_element(runs.begin(), runs.end());
    }
};

// The summary `undo --json` ends with; empty when it printed none.
QJsonObject Summary(const Ran &undo) {
    const std::vector<QJsonObject> lines = JsonLines(undo.out);
    return lines.empty() ? QJsonObject() : lines.back()["summary"].toObject();
}

// The modification time of `file`, in nanoseconds since 1970.
long long UnixModifiedNs(const TPath &file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

struct Damage {
    const char *what;
    void (*damage)(const TPath &records);
    int restored;     // -1: nothing is undone, and no summary is printed
    const char *says; // words of what undo prints on standard error
};
void PrintTo(const Damage &c, std::ostream *os) {
    *os << c.what;
}

void Rewrite(const TPath &records, const QByteArray &bytes) {
    std::ofstream(records, std::ios::binary | std::ios::trunc) << bytes.toStdString();
}

class DamagedJournal : public ::testing::TestWithParam<Damage> {};

// A run that ended, its journal damaged since: undo puts back only what its
// sound records tell, says the journal is damaged, and fails.
TEST_P(DamagedJournal, IsToldAsSuchAndFailsTheUndo) {
    const Damage &c = GetParam();
    Journaled site;
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        site.dir.Write(std::string("site/") + name, kPage);
    const QString run = site.Cut(site.site);
    c.damage(site.RunFolder(run) / kRecords);

    const Ran undo = site.Run({"undo", "--json", run});
    EXPECT_EQ(undo.status, 1) << undo.out.toStdString();
    EXPECT_TRUE(undo.err.contains(QString::fromUtf8(c.says))) << undo.err.toStdString();
    int putBack = 0;
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        putBack += Bytes(site.site / name) == kPage;
    EXPECT_EQ(putBack, std::max(c.restored, 0));
    const QJsonObject summary = Summary(undo);
    if (c.restored >= 0) {
        EXPECT_EQ(summary["restored"].toInt(), c.restored);
        EXPECT_EQ(summary["left_alone"].toInt(), 3 - c.restored);
    } else {
        EXPECT_TRUE(summary.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedJournal,
    ::testing::Values(
        Damage{"the last record torn",
               [](const TPath &records) {
                   const QByteArray bytes = Bytes(records);
                   Rewrite(records, bytes.first(bytes.size() - 20));
               },
               2, "is damaged: the run changed 3 files and the records of 2 of them can be read"},
        Damage{"every record garbage",
               [](const TPath &records) { Rewrite(records, "{}\nnot a record\n{\"kept\":1}\n"); },
               0, "is damaged: the run changed 3 files and the records of 0 of them can be read"},
        Damage{"a record changed in place",
               [](const TPath &records) {
                   // Each record still reads as one, its way of keeping another.
                   QByteArray bytes = Bytes(records);
                   bytes.replace("\"way\":\"copy\"", "\"way\":\"was-copy\"")
                       .replace("\"way\":\"link\"", "\"way\":\"copy\"")
                       .replace("\"way\":\"clone\"", "\"way\":\"link\"")
                       .replace("\"way\":\"was-copy\"", "\"way\":\"clone\"");
                   Rewrite(records, bytes);
               },
               3, "is damaged: its records are not as the run wrote them"},
        Damage{"a named pipe in place of the records",
               [](const TPath &records) {
                   fs::remove(records);
                   ASSERT_EQ(::mkfifo(records.c_str(), 0600), 0);
               },
               -1, "Not a regular file"}));

// A page the cut replaced while keeping it read-only is put back so, with the
// modification time it had before the cut. As root, no write bit at all is
// what makes a page read-only.
TEST(UndoCommand, PutsBackAReadOnlyPageAsItFoundItWithItsOldTime) {
    Journaled site;
    const TPath page = site.dir.Write("site/locked.htm", kPage);
    const TPath plain = site.dir.Write("site/plain.htm", kPage);
    const struct timespec old[2] = {{1000000000, 5}, {1000000000, 123456789}};
    for (const TPath &file : {page, plain})
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    ASSERT_EQ(::chmod(page.c_str(), 0444), 0);
    const QString run = site.Cut(site.site);
    ASSERT_EQ(Bytes(page), kCut);

    const Ran undo = site.Run({"undo", run});
    EXPECT_EQ(undo.status, 0) << undo.out.toStdString() << undo.err.toStdString();
    for (const TPath &file : {page, plain}) {
        EXPECT_EQ(Bytes(file), kPage) << file;
        EXPECT_EQ(UnixModifiedNs(file), 1000000000123456789LL) << file;
    }
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// Undo with no run named takes the newest run not undone yet, and says so
// when that is not the newest; with every run undone it says that, and fails;
// a newer run it cannot read stops it with the reason.
TEST(UndoCommand, TakesTheNewestRunNotUndoneYet) {
    Journaled site;
    const TPath first = site.dir.Write("site/one/a.htm", kPage);
    const TPath second = site.dir.Write("site/two/b.htm", kPage);
    const QString older = site.Cut(site.site / "one");
    const QString newer = site.Cut(site.site / "two");
    ASSERT_NE(older, newer);
    ASSERT_EQ(site.Run({"undo", newer}).status, 0);
    ASSERT_EQ(Bytes(second), kPage);

    const Ran undo = site.Run({"undo"});
    EXPECT_EQ(undo.status, 0) << undo.err.toStdString();
    EXPECT_TRUE(undo.out.startsWith(QStringLiteral("The newest run, %1, is undone already; "
                                                   "undoing %2, the newest run not undone yet\n")
                                        .arg(newer, older)))
        << undo.out.toStdString();
    EXPECT_TRUE(undo.out.contains(QStringLiteral("%1: 1 put back").arg(older)))
        << undo.out.toStdString();
    EXPECT_EQ(Bytes(first), kPage);

    const Ran none = site.Run({"undo"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, QStringLiteral("tarsk: Every run kept in %1 is undone already: there is "
                                       "nothing to undo\n")
                            .arg(DisplayPath(site.Journal())));

    // A newer run whose record cannot be read is not passed over for an older one.
    const TPath third = site.dir.Write("site/three/c.htm", kPage);
    const QString newest = site.Cut(site.site / "three");
    std::ofstream(site.RunFolder(newest) / kRunInfo, std::ios::trunc) << "{\"run\":";
    const Ran unreadable = site.Run({"undo"});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err,
              QStringLiteral("tarsk: The undo journal's record \"%1\" cannot be read: it is "
                             "damaged\n")
                  .arg(DisplayPath(site.RunFolder(newest) / kRunInfo)));
    EXPECT_EQ(Bytes(third), kCut);
}

// --all-since RUN undoes RUN and every later run not undone yet, newest
// first, and leaves the runs before it.
TEST(UndoCommand, AllSinceUndoesTheLaterRunsNewestFirst) {
    Journaled site;
    const TPath first = site.dir.Write("site/one/a.htm", kPage);
    const TPath second = site.dir.Write("site/two/b.htm", kPage);
    const TPath third = site.dir.Write("site/three/c.htm", kPage);
    const QString one = site.Cut(site.site / "one");
    const QString two = site.Cut(site.site / "two");
    const QString three = site.Cut(site.site / "three");
    ASSERT_TRUE(one < two && two < three) << one.toStdString() << two.toStdString();

    const Ran undo = site.Run({"undo", "--all-since", two});
    EXPECT_EQ(undo.status, 0) << undo.err.toStdString();
    const qsizetype newer = undo.out.indexOf(three + ": 1 put back");
    const qsizetype older = undo.out.indexOf(two + ": 1 put back");
    EXPECT_TRUE(newer >= 0 && older > newer) << undo.out.toStdString();
    EXPECT_EQ(Bytes(first), kCut);
    EXPECT_EQ(Bytes(second), kPage);
    EXPECT_EQ(Bytes(third), kPage);
    // Nothing after it is left to undo; a run that is not there is refused.
    const Ran again = site.Run({"undo", "--all-since", two, "--json"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, QString());
    const Ran missing = site.Run({"undo", "--all-since", "20990101-000000-0000"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("There is no run \"20990101-000000-0000\""))
        << missing.err.toStdString();
}

// A journal another user keeps, which this one may not read, is told as
// such by every command that reads it, not taken for an empty one.
TEST(UndoCommand, AJournalTheUserCannotReadSaysSo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as a user without rights needs root";
    Journaled site;
    site.dir.Write("site/a.htm", kPage);
    const QString run = site.Cut(site.site);
    ASSERT_FALSE(run.isEmpty());
    // nobody must reach the program: a copy of it outside the build folder.
    TempFolder bin;
    const TPath program = bin.Path() / "tarsk";
    fs::copy_file(TARSK_PROGRAM, program);
    for (const TPath &folder : {bin.Path(), site.dir.Path(), site.state})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((site.state / "tarsk").c_str(), 0700), 0);
    const QString unreadable = QStringLiteral("tarsk: Cannot read the undo journal \"%1\": "
                                              "Permission denied\n")
                                   .arg(DisplayPath(site.Journal()));
    for (const QStringList &command : {QStringList{"runs"}, QStringList{"runs", run},
                                       QStringList{"undo"}, QStringList{"undo", run}}) {
        const Ran ran =
            RunProgram("setpriv",
                       QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                   "XDG_STATE_HOME=" + Text(site.state), Text(program)} +
                           command,
                       TarskEnvironment());
        EXPECT_EQ(ran.status, 1) << command.join(' ').toStdString();
        EXPECT_EQ(ran.err, unreadable) << command.join(' ').toStdString();
    }
    EXPECT_EQ(Bytes(site.site / "a.htm"), kCut);
}

// Writes the journal of a run that cut `pages` (each holding kCut, its old
// bytes kPage) over and over, `records` records in all, as a run killed
// before its end leaves it: one record a line, each written as it is made,
// never all held at once.
QString WriteBigRun(const Journaled &site, const std::vector<TPath> &pages, qint64 records) {
    const QString run = QStringLiteral("20270101-000000-0000");
    const TPath folder = site.RunFolder(run);
    fs::create_directories(folder);
    fs::permissions(site.state / "tarsk", fs::perms::owner_all);
    fs::permissions(site.Journal(), fs::perms::owner_all);
    fs::permissions(folder, fs::perms::owner_all);
    struct stat st {};
    EXPECT_EQ(::stat(site.site.c_str(), &st), 0);
    std::ofstream(folder / kRunInfo, std::ios::binary)
        << NewRunInfo(run, QDateTime::currentDateTimeUtc(),
                      {site.site, {std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino)}},
                      QStringLiteral("cut .htm"))
               .toStdString();
    std::ofstream lines(folder / kRecords, std::ios::binary);
    const QByteArray oldHash = TContentHash::Of({kPage}), newHash = TContentHash::Of({kCut});
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char kept[32];
        std::snprintf(kept, sizeof kept, "%06zu.old", i + 1);
        std::ofstream(folder / kept, std::ios::binary) << kPage.toStdString();
    }
    for (qint64 i = 0; i < records; ++i) {
        const std::size_t page = std::size_t(i) % pages.size();
        char kept[32];
        std::snprintf(kept, sizeof kept, "%06zu.old", page + 1);
        lines
            << RecordLine(
                   {pages[page], kPage.size(), oldHash, newHash, {}, TKeepWay::Copy, folder / kept})
                   .toStdString();
    }
    return run;
}

// The peak resident memory, in KiB, of `tarsk` run with `arguments` and
// the site's journal: a process of its own, measured by the system as it
// ends. The test's own process stays small up to then.
long PeakKibOfTarsk(const Journaled &site, const std::vector<std::string> &arguments, int &status) {
    std::vector<std::string> words{TARSK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string state = site.state.native();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::setenv("LANG", "C", 1);
        ::unsetenv("DISPLAY");
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    rusage usage{};
    EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
    return usage.ru_maxrss;
}

// A run of a million records is undone holding a piece of its records at a
// time: the whole file would take some 250 MB, its files parsed far more.
TEST(UndoCommand, UndoesAMillionRecordsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps memory of its own: the peak would be the sanitizer's";
#endif
    Journaled site;
    std::vector<TPath> pages;
    for (int i = 0; i < 100; ++i)
        pages.push_back(site.dir.Write("site/p" + std::to_string(i) + ".htm", kCut));
    const qint64 records = 1000000;
    const QString run = WriteBigRun(site, pages, records);

    int status = -1;
    const long peakKib = PeakKibOfTarsk(site, {"undo", "--quiet", run.toStdString()}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LE(peakKib, 128 * 1024) << "peak KiB";
    RecordProperty("peak_kib", std::to_string(peakKib));
    std::printf("peak resident memory of undo over %lld records: %ld KiB\n",
                static_cast<long long>(records), peakKib);
    for (const TPath &page : pages)
        EXPECT_EQ(Bytes(page), kPage) << page;
}

} // namespace
