#include "FaultSupport.h"
#include "settings/Wording.h"
#include "settings/JournalEnvironment.h"
#include "journal/Listing.h"
#include "journal/Undo.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct PageTree {
    std::map<TPath, int> numbers; // every page with a link and the number it was made with
    int pages = 0;
};

// Pages in `folders` folders, one in four with a link to cut: each cut page
// is flushed to the disk, which is what makes a run take its time.
PageTree MakePages(const TempFolder &dir, int folders, int perFolder) {
    PageTree tree;
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < perFolder; ++i, ++tree.pages) {
            const int number = f * perFolder + i;
            const std::string name = "d" + std::to_string(f) + "/p" + std::to_string(i) + ".htm";
            if (number % 4 == 0)
                tree.numbers[dir.Write(name, PageWithLink(number))] = number;
            else
                dir.Write(name, PageCut(number));
        }
    return tree;
}

// Killed at random moments while it cuts the links of a tree of pages, the job
// leaves every page either as it was or completely cut. Every other run is
// ended with SIGTERM instead of SIGKILL: that one is held back while a page is
// replaced, so it must never leave a temporary file. After each run the cut
// pages are put back, so that every run has the whole tree to work on.
TEST(Killed, EveryPageHoldsItsOldOrItsNewBytes) {
    TempFolder dir;
    const PageTree tree = MakePages(dir, 30, 100);
    const TreeBytes untouched = ReadTree(dir.Path());
    const auto restore = [&](const std::vector<TPath> &pages) {
        for (const TPath &page : pages)
            dir.Write(fs::relative(page, dir.Path()).native(), PageWithLink(tree.numbers.at(page)));
    };

    const auto started = Clock::now();
    const JobResult whole = RunJob("links", dir.Path());
    const auto wholeRun = Clock::now() - started;
    ASSERT_EQ(whole.exitCode, 0) << whole.error;
    ASSERT_EQ(Lines(whole.visited).size(), size_t(tree.pages));
    std::vector<TPath> all;
    for (const auto &[page, number] : tree.numbers) {
        ASSERT_EQ(Bytes(page), PageCut(number)) << page;
        all.push_back(page);
    }
    restore(all);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(wholeRun).count());
    int kills = 0, terminations = 0, pagesCut = 0, leftTemporaries = 0;
    // Thirty seconds of runs, longer on a slow machine until each signal has
    // ended a few, but never past three minutes: built with the sanitizers a
    // whole run takes seconds, and reading the tree back after each one as
    // long again.
    const auto budget = Clock::now() + std::chrono::seconds(30);
    const auto deadline = Clock::now() + std::chrono::seconds(180);
    const auto goOn = [&] {
        return Clock::now() < deadline &&
               (Clock::now() < budget || std::min(kills, terminations) < 5);
    };
    for (int run = 0; goOn() && run < 800; ++run) {
        const int signal = run % 2 == 0 ? SIGKILL : SIGTERM;
        const pid_t job = StartJob("links", dir.Path());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ASSERT_EQ(::kill(job, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(job, &status, 0), job);
        if (WIFSIGNALED(status)) // else it finished before the signal
            ++(signal == SIGKILL ? kills : terminations);
        std::vector<TPath> cut;
        for (const auto &[page, bytes] : ReadTree(dir.Path())) {
            if (!untouched.contains(page))
                continue; // a temporary file, judged below
            if (tree.numbers.contains(page) && bytes == PageCut(tree.numbers.at(page)))
                cut.push_back(page);
            else
                ASSERT_EQ(bytes, untouched.at(page)) << page << " after run " << run;
        }
        // SIGKILL between giving the finished temporary file its name and
        // exchanging it with the page leaves it behind, and so does one
        // between the exchange and the removal of the old page from under
        // the temporary name; those gaps are a few system calls wide and
        // cannot be closed on Linux. Such a file must hold a complete cut
        // page whose original is still untouched, or the original of a page
        // now cut; anything else is a failure.
        for (const TPath &temporary : TemporaryFilesBelow(dir.Path())) {
            ++leftTemporaries;
            EXPECT_EQ(signal, SIGKILL) << "SIGTERM left " << temporary;
            const QByteArray bytes = Bytes(temporary);
            const auto original =
                std::find_if(tree.numbers.begin(), tree.numbers.end(), [&](const auto &page) {
                    if (page.first.parent_path() != temporary.parent_path())
                        return false;
                    const QByteArray now = Bytes(page.first);
                    const QByteArray &before = untouched.at(page.first);
                    return (bytes == PageCut(page.second) && now == before) ||
                           (bytes == before && now == PageCut(page.second));
                });
            EXPECT_TRUE(original != tree.numbers.end()) << "run " << run << " left " << temporary
                                                        << " holding " << bytes.size() << " bytes";
            fs::remove(temporary);
        }
        pagesCut += int(cut.size());
        restore(cut);
    }
    EXPECT_GE(kills, 5) << "too few kills landed inside a run";
    EXPECT_GE(terminations, 5) << "too few terminations landed inside a run";
    std::printf("%d runs killed and %d terminated over %d pages, %d pages cut before the signal, "
                "%d temporary files left by SIGKILL; a whole run takes %lld ms\n",
                kills, terminations, tree.pages, pagesCut, leftTemporaries,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(wholeRun).count()));
}

} // namespace

namespace {

// Killed at any moment, a run leaves a journal that covers every page it
// replaced: undo then gives every page its old bytes.
TEST(Killed, UndoAfterAKillGivesEveryPageBack) {
    TempFolder dir;
    MakePages(dir, 10, 100);
    const TreeBytes untouched = ReadTree(dir.Path());
    const auto undoLast = [&] {
        const TPath journal = JournalFolderFromEnvironment();
        const std::vector<TRunSummary> runs = ListRuns(journal);
        if (!runs.empty())
            UndoRun(journal, runs.front().run, false, [](const TUndoStep &step) {
                EXPECT_TRUE(step.outcome == TUndoOutcome::Restored ||
                            step.outcome == TUndoOutcome::AlreadyAsBefore)
                    << StepSentence(step, false).toStdString();
            });
    };
    // The second of two whole runs is timed: the first may also remove the
    // runs of earlier tests from the journal when it ends.
    Clock::duration wholeRun{};
    for (int run = 0; run < 2; ++run) {
        const auto started = Clock::now();
        ASSERT_EQ(RunJob("links", dir.Path()).exitCode, 0);
        wholeRun = Clock::now() - started;
        undoLast();
        ASSERT_EQ(ReadTree(dir.Path()), untouched);
    }

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(wholeRun).count());
    int killed = 0;
    for (int run = 0; run < 20; ++run) {
        const pid_t job = StartJob("links", dir.Path());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ASSERT_EQ(::kill(job, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(job, &status, 0), job);
        killed += WIFSIGNALED(status);
        for (const TPath &temporary : TemporaryFilesBelow(dir.Path()))
            fs::remove(temporary); // the next run would: it carries our mark
        undoLast();
        ASSERT_EQ(ReadTree(dir.Path()), untouched) << "after run " << run;
    }
    EXPECT_GE(killed, 5) << "too few kills landed inside a run";
}

} // namespace
