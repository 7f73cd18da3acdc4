#include "ButtonJobs.h"
#include "settings/Wording.h"
#include "FaultSupport.h"
#include "settings/JournalEnvironment.h"
#include "fs/Errors.h"
#include "journal/Listing.h"
#include "journal/Undo.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

// Every inside page starts as this, in UTF-8 with signature; every job turns
// it into one of the four forms below. Nothing inside holds "OUTSIDE".
const QByteArray kPage = "\xEF\xBB\xBF\xE4\xB8\xAD\r\n\xE6\x96\x87<a href=x>spam</a>\r\n";
const QByteArray kForms[] = {
    kPage,
    "\xEF\xBB\xBF\xE4\xB8\xAD\r\n\xE6\x96\x87\r\n", // cut, UTF-8
    "\xD6\xD0\r\n\xCE\xC4<a href=x>spam</a>\r\n",   // converted to code page 936
    "\xD6\xD0\r\n\xCE\xC4\r\n",                     // cut, code page 936
};
bool OneOfTheForms(const QByteArray &bytes) {
    return std::find(std::begin(kForms), std::end(kForms), bytes) != std::end(kForms);
}

// Content and modification time of everything below a folder, links not
// followed.
using Snapshot = std::map<TPath, std::pair<QByteArray, long long>>;
Snapshot Take(const TPath &folder) {
    Snapshot taken;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
        const long long modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        taken[entry.path()] = {entry.is_regular_file() && !entry.is_symlink() ? Bytes(entry.path())
                                                                              : QByteArray(),
                               modified};
    }
    return taken;
}

enum class Job { CutUtf8, CutUnicode, ToUtf8, ToLegacy };
constexpr Job kJobs[] = {Job::CutUtf8, Job::CutUnicode, Job::ToUtf8, Job::ToLegacy};
const char *Name(Job job) {
    switch (job) {
    case Job::CutUtf8:
        return "cut in UTF-8 mode";
    case Job::CutUnicode:
        return "cut in UNICODE mode";
    case Job::ToUtf8:
        return "GB->UTF8";
    case Job::ToLegacy:
        return "UTF8->GB";
    }
    return "";
}

// Root runs the jobs over a tree that nobody owns and may change, beside
// root's own files that the tree's links lead to: a page, a text, a folder of
// pages and a folder shaped like one of the tree's.
class Confinement : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the tree's owner and the one who runs the jobs must differ";
        const std::string secret = "\xEF\xBB\xBFOUTSIDE\r\nroot's<a href=x>own</a>";
        outside.Write("secret.htm", QByteArray::fromStdString(secret));
        outside.Write("secret.txt", "OUTSIDE \xD6\xD0 text\r\n");
        outside.Write("pages/p.htm", QByteArray::fromStdString(secret));
        outside.Write("a/b/page.htm", QByteArray::fromStdString(secret));
        ASSERT_EQ(::chmod(outside.Path().c_str(), 0755), 0);

        for (const char *page : {"page.htm", "text.txt", "sub/page.htm", "a/b/page.htm"})
            dir.Write(page, kPage);
        const TPath out = outside.Path();
        const std::string up = "../" + out.filename().native();
        for (const auto &[target, link] : std::vector<std::pair<TPath, std::string>>{
                 {out / "secret.htm", "page-swap"},
                 {out / "secret.txt", "text-swap"},
                 {out / "pages", "sub-swap"},
                 {out / "a", "a-swap"},
                 {out / "secret.htm", "out.htm"},
                 {up + "/secret.txt", "up.txt"},
                 {up + "/pages", "up-folder"},
                 {out, "out-folder"},
                 {dir.Path() / "sub/page.htm", "in.htm"},
                 {"sub", "in-folder"},
             })
            fs::create_symlink(target, dir.Path() / link);
        for (const auto &entry : fs::recursive_directory_iterator(dir.Path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        before = Take(outside.Path());
    }

    // Runs a job as its button would, on the tree or on `folder`; an error
    // ends it as it would end the run, and is counted.
    void Run(Job job, std::optional<TPath> folder = std::nullopt) {
        const TPath &named = folder ? *folder : dir.Path();
        try {
            switch (job) {
            case Job::CutUtf8:
            case Job::CutUnicode:
                jobs.Cut(named, ".htm", job == Job::CutUtf8 ? CutMode::Utf8 : CutMode::Unicode);
                break;
            case Job::ToUtf8:
            case Job::ToLegacy:
                jobs.Convert(named, ".*", job == Job::ToUtf8 ? Encoding::Utf8 : Encoding::Legacy);
                break;
            }
        } catch (const EPlatformError &e) {
            ++errors;
            // What went wrong, without the file's name.
            ++reasons[Sentence(e).section(QStringLiteral("\". "), 1).toStdString()];
        }
    }

    // Nothing inside holds anything but one of the page's forms.
    void ExpectInsideWhole() {
        for (const auto &entry : fs::recursive_directory_iterator(dir.Path())) {
            if (!entry.is_regular_file() || entry.is_symlink())
                continue;
            const QByteArray bytes = Bytes(entry.path());
            EXPECT_FALSE(bytes.contains("OUTSIDE")) << entry.path() << " holds outside content";
            EXPECT_TRUE(OneOfTheForms(bytes))
                << entry.path() << " is torn: " << bytes.toHex().toStdString();
        }
        EXPECT_TRUE(TemporaryFilesBelow(dir.Path()).empty());
    }

    TRunSink sink;
    TButtonJobs jobs{sink};
    TempFolder outside, dir;
    Snapshot before;
    int errors = 0;
    std::map<std::string, int> reasons;
};

TEST_F(Confinement, EveryJobLeavesOutsideAloneAndStillWorksInside) {
    for (const Job job : kJobs) {
        for (const char *page : {"page.htm", "text.txt", "sub/page.htm", "a/b/page.htm"})
            dir.Write(page, kPage);
        Run(job);
        EXPECT_EQ(errors, 0) << Name(job);
        EXPECT_EQ(Take(outside.Path()), before) << Name(job);
        ExpectInsideWhole();
        const QByteArray cut = job == Job::CutUtf8 ? kForms[1] : kForms[3];
        if (job == Job::CutUtf8 || job == Job::CutUnicode) {
            for (const char *page : {"page.htm", "sub/page.htm", "a/b/page.htm"})
                EXPECT_EQ(Bytes(dir.Path() / page), cut) << Name(job) << ": " << page;
        } else {
            // The page below is converted through the link to it, "in.htm".
            const QByteArray converted = job == Job::ToUtf8 ? kPage : kForms[2];
            for (const char *page : {"page.htm", "text.txt", "sub/page.htm"})
                EXPECT_EQ(Bytes(dir.Path() / page), converted) << Name(job) << ": " << page;
            EXPECT_EQ(Bytes(dir.Path() / "a/b/page.htm"), kPage) << "not in the folder";
        }
        // Links keep being links, wherever they lead.
        EXPECT_TRUE(fs::is_symlink(dir.Path() / "out.htm"));
        EXPECT_TRUE(fs::is_symlink(dir.Path() / "in.htm"));
    }
}

// A process of nobody's that exchanges, as fast as it can, each entry of the
// tree named first in a pair with the one named second, in one step, so that
// the entry is always either; until it is stopped.
class Swapper {
public:
    explicit Swapper(const TPath &folder,
                     const std::vector<std::pair<std::string, std::string>> &pairs) {
        for (const auto &[name, swap] : pairs)
            paths_.emplace_back((folder / name).native(), (folder / swap).native());
        swaps_ = static_cast<std::atomic<long> *>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                         PROT_READ | PROT_WRITE,
                                                         MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(swaps_, MAP_FAILED);
        new (swaps_) std::atomic<long>(0);
        pid_ = ::fork();
        EXPECT_GE(pid_, 0);
        if (pid_ != 0)
            return;
        // The child: system calls only, until it is killed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        // Ends with the test, however it ends (set after the change of user,
        // which clears it).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() == 1)
            ::_exit(1);
        for (;;)
            for (const auto &[name, swap] : paths_)
                if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) ==
                    0)
                    swaps_->fetch_add(1, std::memory_order_relaxed);
    }
    // Holds it still, every pair as it was, until Resume().
    void Pause() {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        EXPECT_EQ(WaitFor(status, WUNTRACED), pid_) << std::strerror(errno);
        for (const auto &[name, swap] : paths_) {
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                EXPECT_EQ(
                    ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE),
                    0);
            }
        }
    }
    void Resume() { ::kill(pid_, SIGCONT); }
    // waitpid, again when a signal of the test's own (a child of another
    // test's run ending) interrupts it.
    pid_t WaitFor(int &status, int options) const {
        pid_t waited;
        do
            waited = ::waitpid(pid_, &status, options);
        while (waited < 0 && errno == EINTR);
        return waited;
    }
    // Stops it; the swaps it made.
    long Stop() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        EXPECT_EQ(WaitFor(status, 0), pid_) << std::strerror(errno);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper could not become nobody";
        const long swapped = swaps_->load();
        ::munmap(swaps_, sizeof(std::atomic<long>));
        return swapped;
    }

private:
    std::vector<std::pair<std::string, std::string>> paths_;
    std::atomic<long> *swaps_ = nullptr;
    pid_t pid_ = -1;
};

// A swapper of nobody's swaps entries for links to root's files and folders
// while root runs every job again and again: a page for a link to a page, a
// text for a link to a text, a folder for a link to a folder, and a parent
// folder for a link to a folder holding the same names.
TEST_F(Confinement, ASwapperRacingTheJobsNeverReachesOutside) {
    Swapper swapper(dir.Path(), {{"page.htm", "page-swap"},
                                 {"text.txt", "text-swap"},
                                 {"sub", "sub-swap"},
                                 {"a", "a-swap"}});
    std::map<Job, int> runs;
    int total = 0, outsideChecks = 0;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(60);
    while (total < 2000 && Clock::now() < deadline) {
        const Job job = kJobs[total % 4];
        Run(job);
        ++runs[job];
        ++total;
        const Snapshot now = Take(outside.Path());
        ++outsideChecks;
        if (now != before) {
            ADD_FAILURE() << Name(job) << " changed something outside in run " << total;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const long swapped = swapper.Stop();

    EXPECT_GE(total, 1000);
    EXPECT_GT(swapped, total) << "the swapper hardly ran";
    EXPECT_EQ(Take(outside.Path()), before);
    ExpectInsideWhole();
    std::printf("%d racing runs in %.1f s (%d %s, %d %s, %d %s, %d %s), %d stopped by an error, "
                "against %ld swaps; outside checked after every run\n",
                total, seconds, runs[Job::CutUtf8], Name(Job::CutUtf8), runs[Job::CutUnicode],
                Name(Job::CutUnicode), runs[Job::ToUtf8], Name(Job::ToUtf8), runs[Job::ToLegacy],
                Name(Job::ToLegacy), errors, swapped);
    for (const auto &[reason, count] : reasons)
        std::printf("  %5d stopped by: %s\n", count, reason.c_str());
}

// The folder a run is given is opened one name at a time, a link of another
// owner's not followed: a swapper putting its link to root's pages in the
// folder's place again and again while runs start never brings them in.
TEST_F(Confinement, ANamedFolderSwappedAtStartUpNeverLeadsOutside) {
    Swapper swapper(dir.Path(), {{"sub", "sub-swap"}});
    int total = 0;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(20);
    while (total < 600 && Clock::now() < deadline) {
        Run(kJobs[total % 4], dir.Path() / "sub");
        ++total;
        if (Take(outside.Path()) != before) {
            ADD_FAILURE() << Name(kJobs[(total - 1) % 4]) << " changed something outside in run "
                          << total;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const long swapped = swapper.Stop();
    EXPECT_GE(total, 100);
    EXPECT_GT(swapped, total) << "the swapper hardly ran";
    EXPECT_EQ(Take(outside.Path()), before);
    std::printf("%d runs named the swapped folder in %.1f s, %d refused, against %ld swaps\n",
                total, seconds, errors, swapped);
}

// Root cuts and undoes the cut, again and again, while the swapper swaps a
// page, a folder and a parent folder for links to root's files and folders
// that hold exactly what the cut wrote: an undo that looked a path up again
// after it checked the file would find there the content it expects, and
// write the old page over root's file. The pages are made whole again
// between the cycles, with the swapper held still.
TEST_F(Confinement, ASwapperRacingUndoNeverReachesOutside) {
    const TPath victims = outside.Path() / "victims";
    for (const char *page : {"page.htm", "sub/page.htm", "a/b/page.htm"})
        outside.Write(std::string("victims/") + page, kForms[1]);
    for (const auto &[target, link] :
         std::vector<std::pair<TPath, std::string>>{{victims / "page.htm", "page-undo"},
                                                    {victims / "sub", "sub-undo"},
                                                    {victims / "a", "a-undo"}}) {
        fs::create_symlink(target, dir.Path() / link);
        ASSERT_EQ(::lchown((dir.Path() / link).c_str(), kNobody, kNobody), 0);
    }
    before = Take(outside.Path());
    const TPath journal = JournalFolderFromEnvironment();

    Swapper swapper(dir.Path(), {{"page.htm", "page-undo"}, {"sub", "sub-undo"}, {"a", "a-undo"}});
    std::map<TUndoOutcome, int> outcomes;
    std::map<std::string, int> failures;
    int cycles = 0, undoRefused = 0;
    QString lastUndone;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(60);
    while (cycles < 600 && Clock::now() < deadline) {
        ++cycles;
        // Every page to cut again, whatever names the last cut met it by.
        swapper.Pause();
        for (const char *page : {"page.htm", "sub/page.htm", "a/b/page.htm"})
            dir.Write(page, kPage);
        swapper.Resume();
        Run(Job::CutUtf8);
        const std::vector<TRunSummary> runs = ListRuns(journal);
        if (!runs.empty() && runs.front().run != lastUndone) {
            lastUndone = runs.front().run;
            try {
                UndoRun(journal, lastUndone, false, [&](const TUndoStep &step) {
                    ++outcomes[step.outcome];
                    if (step.outcome == TUndoOutcome::Failed)
                        ++failures[StepSentence(step, false)
                                       .section(QStringLiteral("\". "), 1)
                                       .toStdString()];
                });
            } catch (const EPlatformError &) {
                ++undoRefused;
            }
        }
        if (Take(outside.Path()) != before) {
            ADD_FAILURE() << "undo changed something outside in cycle " << cycles;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const long swapped = swapper.Stop();

    EXPECT_GE(cycles, 100);
    EXPECT_GT(swapped, cycles) << "the swapper hardly ran";
    EXPECT_GT(outcomes[TUndoOutcome::Restored], cycles / 4) << "undo hardly put anything back";
    EXPECT_EQ(Take(outside.Path()), before);
    ExpectInsideWhole();
    std::printf("%d cuts each undone in %.1f s against %ld swaps: %d pages put back, %d already "
                "as before, %d changed, %d gone, %d led outside, %d failed; %d undos refused "
                "whole\n",
                cycles, seconds, swapped, outcomes[TUndoOutcome::Restored],
                outcomes[TUndoOutcome::AlreadyAsBefore], outcomes[TUndoOutcome::ChangedSince],
                outcomes[TUndoOutcome::Missing], outcomes[TUndoOutcome::Outside],
                outcomes[TUndoOutcome::Failed], undoRefused);
    for (const auto &[reason, count] : failures)
        std::printf("  %5d pages not put back: %s\n", count, reason.c_str());
}

} // namespace
