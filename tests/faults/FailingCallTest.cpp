#include "FaultSupport.h"

#include "settings/JournalEnvironment.h"
#include "journal/Listing.h"
#include "journal/Undo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// fiu-run from Debian's fiu-utils fails a named C library call in the helper,
// only while the given function of ours is on the stack, with a chosen errno.
// Of the calls the replacement makes, fiu can fail write and fsync; the calls
// relative to a folder's handle (openat, renameat2) are failed through a
// seccomp filter instead (tarsk_failing_syscall); linkat, fchown, fchmod and
// faccessat are beyond both here.
//
// Empty when fiu can be used here, else why not.
std::string WhyNoFiu() {
#if defined(__SANITIZE_ADDRESS__)
    // fiu's preloaded library must come before AddressSanitizer's runtime,
    // which refuses that; the normal build runs these tests.
    return "fiu cannot run alongside AddressSanitizer";
#else
    if (std::system("command -v fiu-run >/dev/null 2>&1") != 0)
        return "fiu-run (Debian's fiu-utils) is not installed";
    return {};
#endif
}

// The exported name of the helper's function whose name contains `part`.
std::string SymbolOf(const std::string &part) {
    const std::string command = "nm -D --defined-only '" + std::string(TARSK_FAULT_JOB) + "'";
    std::FILE *nm = ::popen(command.c_str(), "r");
    std::string found;
    char line[1024];
    while (nm && std::fgets(line, sizeof line, nm))
        if (std::string text(line); found.empty() && text.find(part) != std::string::npos)
            found = text.substr(text.rfind(' ') + 1, text.find_last_not_of('\n') - text.rfind(' '));
    if (nm)
        ::pclose(nm);
    return found;
}

JobResult RunFailing(const std::string &job, const TPath &folder, const std::string &call,
                     const std::string &inFunction, int error) {
    if (call.rfind("seccomp:", 0) == 0) {
        JobOptions options;
        options.launcher = {TARSK_FAILING_SYSCALL, call.substr(8), std::to_string(error)};
        return RunJob(job, folder, options);
    }
    const std::string symbol = SymbolOf(inFunction);
    EXPECT_FALSE(symbol.empty()) << inFunction;
    JobOptions options;
    options.launcher = {"fiu-run",
                        "-x",
                        "-f",
                        "",
                        "-c",
                        "enable_stack_by_name name=" + call + ",func_name=" + symbol +
                            ",failinfo=" + std::to_string(error)};
    return RunJob(job, folder, options);
}

struct FailingCall {
    const char *call;       // fiu's name for the C library call, or seccomp:<call>
    const char *inFunction; // with fiu, fails only while this function runs
    int error;
    const char *job;
    const char *message; // %s stands for the page's path
};
void PrintTo(const FailingCall &c, std::ostream *os) {
    *os << c.call << " in " << (c.inFunction ? c.inFunction : "the job");
}

// Where the replacement's content is written and brought to the disk.
constexpr const char *kPrepare = "TTreeFile7Prepare";

class FailingCallTest : public ::testing::TestWithParam<FailingCall> {};

TEST_P(FailingCallTest, IsReportedAndLeavesThePageAsItWas) {
    const FailingCall &c = GetParam();
    if (const std::string why = WhyNoFiu(); !why.empty() && c.inFunction)
        GTEST_SKIP() << why;
    TempFolder dir;
    const TPath page = dir.Write("page.htm", PageWithLink(1));
    const JobResult run =
        RunFailing(c.job, dir.Path(), c.call, c.inFunction ? c.inFunction : "", c.error);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        run.error,
        QString::fromUtf8(c.message).arg(QString::fromStdString(page.native())).toStdString() +
            "\n");
    EXPECT_EQ(Bytes(page), PageWithLink(1));
    EXPECT_TRUE(TemporaryFilesBelow(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingCallTest,
    ::testing::Values(
        FailingCall{"seccomp:openat-tmpfile", nullptr, ENOSPC, "links",
                    "Cannot create file \"%1\". No space left on device"},
        FailingCall{"posix/io/rw/write", kPrepare, ENOSPC, "links",
                    "Stream write error on file \"%1\". No space left on device; the file was "
                    "left unchanged"},
        FailingCall{"posix/io/rw/write", kPrepare, EIO, "to-utf8",
                    "Stream write error on file \"%1\". Input/output error; the file was left "
                    "unchanged"},
        FailingCall{"posix/io/sync/fsync", kPrepare, EIO, "links",
                    "Stream write error on file \"%1\". Input/output error; the file was left "
                    "unchanged"},
        FailingCall{"seccomp:renameat2", nullptr, EXDEV, "to-utf8",
                    "Cannot create file \"%1\". Invalid cross-device link"},
        FailingCall{"seccomp:openat-entry", nullptr, EACCES, "unicode-links",
                    "Cannot open file \"%1\". Permission denied"},
        FailingCall{"posix/io/rw/pread", "TOpenedFile6ReadAt", EIO, "links",
                    "Stream read error on file \"%1\". Input/output error"}));

// The command line's JSON tells a script which file the system failed on and
// how: the word for what failed, and the system's error by its name.
TEST(FailingCallJson, NamesTheFileAndTheSystemsError) {
    const struct {
        const char *call;
        int error;
        const char *name;
    } cases[] = {{"openat-tmpfile", ENOSPC, "ENOSPC"}, {"renameat2", EXDEV, "EXDEV"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        TempFolder dir;
        const TPath page = dir.Write("site/page.htm", PageWithLink(1));
        const TPath out = dir.Path() / "report.json";
        const std::string command =
            std::string(TARSK_FAILING_SYSCALL) + " " + c.call + " " + std::to_string(c.error) +
            " env XDG_STATE_HOME='" + (dir.Path() / "state").native() + "' '" + TARSK_PROGRAM +
            "' cut --rule last-line --json '" + (dir.Path() / "site").native() + "' >'" +
            out.native() + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::vector<QJsonObject> refused;
        for (const QByteArray &line : Bytes(out).split('\n'))
            if (const QJsonObject object = QJsonDocument::fromJson(line).object();
                object["outcome"].toString() == "refused")
                refused.push_back(object);
        ASSERT_EQ(refused.size(), 1u) << Bytes(out).toStdString();
        EXPECT_EQ(refused[0]["path"].toString().toStdString(), page.native());
        EXPECT_EQ(refused[0]["reason"].toString(), "cannot-replace");
        EXPECT_EQ(refused[0]["errno"].toString(), c.name);
        EXPECT_EQ(Bytes(page), PageWithLink(1));
    }
}

// A call failing while a run records its end: a read takes nothing of the
// run's own record with it, since the end is written beside it and nothing
// is read back; a write fails the run with the reason. Either way the run
// can be undone whole afterwards.
TEST(FailingJournalEnd, FailsTheRunLoudlyOrNotAtAllAndLeavesItUndoable) {
    if (const std::string why = WhyNoFiu(); !why.empty())
        GTEST_SKIP() << why;
    const struct {
        const char *call;
        int error;
        int exitCode;
        const char *message; // %1 stands for the run's folder
    } cases[] = {
        {"posix/io/rw/pread", EIO, 0, ""},
        {"posix/io/rw/write", ENOSPC, 1,
         "Cannot record the end of the run in the undo journal \"%1\". No space left on "
         "device; what it kept is whole, and it can be undone as a run that did not end\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        TempFolder dir;
        const TPath page = dir.Write("page.htm", PageWithLink(1));
        const JobResult run = RunFailing("links", dir.Path(), c.call, "TJournal3End", c.error);
        const TPath journal = JournalFolderFromEnvironment();
        const std::vector<TRunSummary> runs = ListRuns(journal);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.error, QString::fromUtf8(c.message)
                                 .arg(DisplayPath(journal / runs.front().run.toStdString()))
                                 .toStdString());
        EXPECT_EQ(Bytes(page), PageCut(1));
        EXPECT_EQ(runs.front().folder, dir.Path());
        const TUndoTotals undone = UndoRun(journal, runs.front().run, false, {});
        EXPECT_EQ(undone.restored, 1);
        EXPECT_EQ(undone.leftAlone, 0);
        EXPECT_EQ(Bytes(page), PageWithLink(1));
    }
}

// A folder that cannot be read for its listing contributes nothing and
// raises nothing.
TEST(FailingFolderCall, EndsThatFolderQuietly) {
    TempFolder dir;
    const TPath page = dir.Write("a.htm", PageWithLink(1));
    const JobResult run = RunFailing("links", dir.Path(), "seccomp:getdents64", "", EIO);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.visited, "");
    EXPECT_EQ(Bytes(page), PageWithLink(1));
}

} // namespace
