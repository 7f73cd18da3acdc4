// Undo (journal/Undo.h): what it puts back, what it leaves alone and names,
// a run it refuses whole.
#include "journal/Undo.h"
#include "settings/Wording.h"

#include "fs/Errors.h"
#include "hash/ContentHash.h"
#include "journal/JournalSupport.h"
#include "journal/Listing.h"
#include "journal/Records.h"
#include "journal/Writer.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Modification times tell whether a page was written at all: putting back identical bytes would
// pass a comparison of content but move the time. They are taken after the cut and after the real
// undo, and held against what the next call leaves.
TEST(Journal, UndoingTwiceOrADryRunWritesNothing) {
    Site site;
    const std::vector<TPath> files{site.Page("a.htm", 1), site.Page("b.htm", 2)};
    const QString run = CutRun(site, files);
    std::map<TPath, long long> cutTimes;
    for (const TPath &file : files)
        cutTimes[file] = ModifiedNs(file);

    // The dry run names the outcome a real undo would have, so both pages count as Restored while
    // their times stay those of the cut.
    for (const auto &[file, outcome] : Undo(site, run, true))
        EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
    for (const TPath &file : files)
        EXPECT_EQ(ModifiedNs(file), cutTimes[file]) << file;
    EXPECT_FALSE(ListRuns(site.Journal())[0].undone.has_value());

    Undo(site, run);
    std::map<TPath, long long> undoneTimes;
    for (const TPath &file : files)
        undoneTimes[file] = ModifiedNs(file);
    // The second undo finds the old bytes in place and says so, instead of taking the pages for
    // changed since the run.
    for (const auto &[file, outcome] : Undo(site, run))
        EXPECT_EQ(outcome, TUndoOutcome::AlreadyAsBefore) << file;
    for (const TPath &file : files)
        EXPECT_EQ(ModifiedNs(file), undoneTimes[file]) << file;
}

// Five pages are cut, four are then disturbed in different ways, and one undo has to tell them
// apart. The fifth shows that refused pages do not keep a sound one from being restored.
TEST(Journal, AFileNotAsTheRunLeftItIsNamedAndLeftAlone) {
    Site site;
    const TPath edited = site.Page("edited.htm", 1);
    const TPath removed = site.Page("removed.htm", 2);
    const TPath ledOutside = site.Page("outside.htm", 3);
    const TPath damaged = site.Page("damaged.htm", 4);
    const TPath untouched = site.Page("untouched.htm", 5);
    const QByteArray untouchedBefore = Bytes(untouched);
    const QString run = CutRun(site, {edited, removed, ledOutside, damaged, untouched});
    const QByteArray ledOutsideCut = Bytes(ledOutside), damagedCut = Bytes(damaged);

    site.dir.Write("site/edited.htm", "edited by hand");
    fs::remove(removed);
    // Replaced by a link to a file outside the folder that holds what the run wrote.
    const TPath elsewhere = site.dir.Write("elsewhere.htm", ledOutsideCut);
    fs::remove(ledOutside);
    // Reading through the link gives exactly the bytes the run wrote, so a check of content alone
    // would accept the page. Outside shows that where the path leads counts too.
    fs::create_symlink(elsewhere, ledOutside);
    for (const TRunFile &file : RunFiles(site.Journal(), run))
        if (file.path == damaged) {
            // The kept file may be a hard link. Removing its name first makes the stream create a
            // new file, where writing through it would alter the bytes under any other name.
            fs::remove(file.kept); // the journal's old bytes of that page are lost
            std::ofstream(file.kept) << "not the old bytes";
        }

    std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes[edited], TUndoOutcome::ChangedSince);
    EXPECT_EQ(outcomes[removed], TUndoOutcome::Missing);
    EXPECT_EQ(outcomes[ledOutside], TUndoOutcome::Outside);
    EXPECT_EQ(outcomes[damaged], TUndoOutcome::KeptDamaged);
    EXPECT_EQ(outcomes[untouched], TUndoOutcome::Restored);
    EXPECT_EQ(Bytes(edited), "edited by hand");
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(Bytes(elsewhere), ledOutsideCut);
    // With its kept bytes damaged, the page stays as the run cut it.
    EXPECT_EQ(Bytes(damaged), damagedCut);
    EXPECT_EQ(Bytes(untouched), untouchedBefore);
    // Only what was put back counts: the run is not said to be undone.
    const TRunSummary listed = ListRuns(site.Journal())[0];
    EXPECT_FALSE(listed.undone.has_value());
    ASSERT_TRUE(listed.partlyUndone.has_value());
    EXPECT_EQ(listed.leftAlone, 4);
}

// The run's folder put aside and another put at its path, holding pages
// that hold what the run wrote: undo refuses it whole and touches neither.
TEST(Journal, ARunFolderReplacedSinceIsRefusedWhole) {
    // A link can be told by its kind, a copied folder only by its identity, as its names and bytes
    // are the same.
    for (const bool byLink : {true, false}) {
        SCOPED_TRACE(byLink ? "a link in its place" : "another folder in its place");
        Site site;
        const std::vector<TPath> files{site.Page("a.htm", 1), site.Page("d/b.htm", 2)};
        const QString run = CutRun(site, files);
        // Paths are taken relative to the folder, so that trees under different roots compare
        // equal when their pages do.
        const auto pages = [](const TPath &folder) {
            std::map<TPath, QByteArray> bytes;
            for (const auto &entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    bytes[fs::relative(entry.path(), folder)] = Bytes(entry.path());
            return bytes;
        };
        const std::map<TPath, QByteArray> cut = pages(site.folder);
        ASSERT_EQ(cut.size(), 2u);
        // The rename keeps the very folder the run worked in alive under another name; the copy is
        // a new folder with equal pages.
        fs::rename(site.folder, site.dir.Path() / "site.old");
        fs::copy(site.dir.Path() / "site.old", site.dir.Path() / "elsewhere",
                 fs::copy_options::recursive);
        if (byLink)
            fs::create_symlink(site.dir.Path() / "elsewhere", site.folder);
        else
            fs::rename(site.dir.Path() / "elsewhere", site.folder);

        try {
            // The callback fails the test, because the refusal has to come before undo reaches a
            // first page.
            UndoRun(site.Journal(), run, false,
                    [](const TUndoStep &step) { ADD_FAILURE() << "undo reached " << step.path; });
            ADD_FAILURE() << "no error";
        } catch (const EPlatformError &e) {
            EXPECT_EQ(Sentence(e), QStringLiteral("The folder \"%1\" is no longer the folder the "
                                                  "run %2 worked in; nothing was put back")
                                       .arg(DisplayPath(site.folder), run));
        }
        EXPECT_EQ(pages(site.dir.Path() / "site.old"), cut);
        EXPECT_EQ(pages(site.folder), cut);
        const TRunSummary listed = ListRuns(site.Journal())[0];
        EXPECT_FALSE(listed.undone || listed.partlyUndone);
    }
}

// Folders made one name at a time, so deep that no path to the bottom fits
// the system's limit.
struct DeepFolders {
    // Each level adds 101 bytes, the name and its slash, so 60 levels make 6060, more than the
    // 4096 of PATH_MAX on Linux.
    static constexpr int kDepth = 60;
    const std::string name = std::string(100, 'd');

    // The bottom folder beneath `top`, opened one name at a time.
    int Bottom(const TPath &top, bool make) const {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kDepth && fd >= 0; ++level) {
            if (make) {
                EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
            }
            // The child is opened relative to its parent before the parent is closed, so no long
            // path is needed and at most two of these descriptors are open at once. A failure
            // gives -1, which ends the loop and is reported after it. The caller closes the
            // descriptor returned.
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        EXPECT_GE(fd, 0);
        return fd;
    }
    QByteArray Read(const TPath &top, const char *page) const {
        const int bottom = Bottom(top, false);
        const int fd = ::openat(bottom, page, O_RDONLY | O_CLOEXEC);
        // One read takes at most 65536 bytes. A failed open or read gives "unreadable" instead,
        // which makes the caller's comparison fail.
        QByteArray bytes(1 << 16, '\0');
        const ssize_t got = fd < 0 ? -1 : ::read(fd, bytes.data(), size_t(bytes.size()));
        ::close(fd);
        ::close(bottom);
        return got < 0 ? QByteArray("unreadable") : bytes.left(got);
    }
    // Removes them bottom up, where a path would be too long.
    static void Remove(int folder, const std::string &name) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Without AT_REMOVEDIR unlinkat refuses a folder, and that failure sends the call one
        // level down. A name that does not exist fails too, but then the open above fails and the
        // inner call returns at once. The folder goes last, since it must be empty to be removed.
        for (const auto &entry : {name, std::string("deep.htm")})
            if (::unlinkat(fd, entry.c_str(), 0) != 0)
                Remove(fd, entry);
        ::close(fd);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
};

// A page deeper than the path limit, which the run cut, is put back, and the
// run is then undone.
TEST(Journal, APageDeeperThanThePathLimitIsPutBack) {
    Site site;
    const DeepFolders deep;
    const QByteArray page = Bytes(site.Page("top.htm", 1));
    const int bottom = deep.Bottom(site.folder, true);
    ASSERT_EQ(::close(::openat(bottom, "deep.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    ::close(bottom);
    {
        const int fd = deep.Bottom(site.folder, false);
        const int file = ::openat(fd, "deep.htm", O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::write(file, page.data(), size_t(page.size())), page.size());
        ::close(file);
        ::close(fd);
    }
    // This guards the test itself: with fewer levels or a shorter name the path could fit, and the
    // rest would prove nothing.
    ASSERT_GT(DeepFolders::kDepth * (deep.name.size() + 1), size_t(PATH_MAX));
    const QString run = CutTreeRun(site);
    ASSERT_EQ(RunFiles(site.Journal(), run).size(), 2u);
    EXPECT_EQ(deep.Read(site.folder, "deep.htm"), Cut(page));

    const std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes.size(), 2u);
    for (const auto &[file, outcome] : outcomes)
        EXPECT_EQ(outcome, TUndoOutcome::Restored) << file.native().size() << " bytes long";
    EXPECT_EQ(deep.Read(site.folder, "deep.htm"), page);
    EXPECT_EQ(Bytes(site.folder / "top.htm"), page);
    EXPECT_TRUE(ListRuns(site.Journal())[0].undone.has_value());

    const int folder = ::open(site.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DeepFolders::Remove(folder, deep.name);
    ::close(folder);
}

// A run killed half-way leaves its journal as it was at that moment, the last
// record possibly torn.
TEST(Journal, ARunKilledHalfWayIsUndoneAndItsTornRecordIgnored) {
    Site site;
    std::vector<TPath> files;
    for (int i = 1; i <= 4; ++i)
        files.push_back(site.Page("p" + std::to_string(i) + ".htm", i));
    std::map<TPath, QByteArray> before;
    for (const TPath &file : files)
        before[file] = Bytes(file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No exception may carry the child back into the test framework, where it would go on as a
        // second copy of the tests. It exits with 2 instead, which the parent tells from death by
        // a signal.
        try {
            TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
            // Only three of the four pages are cut; the fourth must come through the undo
            // unchanged.
            for (int i = 0; i < 3; ++i) {
                const QByteArray old = ReadWholeFile(files[i]);
                journal.Keep({files[i], old, TContentHash::Of({Cut(old)}), {}});
                ReplaceFileSafely(files[i], {Cut(old)});
            }
            const TPath records = site.Journal() / journal.Run().toStdString() / "files.jsonl";
            const QByteArray whole = ReadWholeFile(records);
            // Three records of about equal length are in the file, so a fifth of it is less than
            // one: of 900 bytes, 180, where a record has 300. That leaves the start of a fourth
            // record without its end. The stream is a temporary, so it is flushed and closed
            // before the signal.
            std::ofstream(records, std::ios::app) << whole.left(whole.size() / 5).toStdString();
            ::raise(SIGKILL);
        } catch (...) {
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<TRunSummary> runs = ListRuns(site.Journal());
    ASSERT_EQ(runs.size(), 1u);
    // SIGKILL lets no destructor run, so the journal could not note an end.
    EXPECT_FALSE(runs[0].ended.has_value());
    EXPECT_EQ(runs[0].files, 3);
    std::map<TPath, TUndoOutcome> outcomes = Undo(site, runs[0].run);
    EXPECT_EQ(outcomes.size(), 3u);
    for (const TPath &file : files)
        EXPECT_EQ(Bytes(file), before[file]) << file;
}

// One name has the form of a run's but matches none; the other would lead out of the journal if
// joined to its path. Both must give the same kind of error.
TEST(Journal, AnUnknownRunIsNamedInTheError) {
    Site site;
    for (const QString &run : {QStringLiteral("20260101-000000-0000"), QStringLiteral("../x")}) {
        try {
            UndoRun(site.Journal(), run, false, {});
            FAIL() << "no error";
        } catch (const EFOpenError &e) {
            EXPECT_TRUE(Sentence(e).startsWith("There is no run \"" + run + "\""))
                << Sentence(e).toStdString();
        }
    }
}

} // namespace
