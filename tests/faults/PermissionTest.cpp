#include "FaultSupport.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The helper runs as nobody; the fixtures are owned by root or by nobody as
// each case needs.
class WithoutRights : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making a user without rights needs root";
        // nobody must reach the helper and the folder: copy the helper out of
        // the build folder, and open the temporary folders to everyone.
        helper = bin.Path() / "tarsk_fault_job";
        fs::copy_file(TARSK_FAULT_JOB, helper);
        ASSERT_EQ(::chmod(bin.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(state.Path().c_str(), kNobody, kNobody), 0);
    }

    JobResult RunAsNobody(const std::string &job) {
        JobOptions options;
        // nobody keeps the undo journal in a folder of its own.
        options.launcher = {"setpriv",       "--reuid=65534",
                            "--regid=65534", "--clear-groups",
                            "env",           "XDG_STATE_HOME=" + state.Path().native()};
        options.helper = helper.native();
        return RunJob(job, dir.Path(), options);
    }

    TPath Page(const std::string &name, uid_t owner, mode_t mode) {
        const TPath page = dir.Write(name, PageWithLink(1));
        EXPECT_EQ(::chown(page.c_str(), owner, owner), 0);
        EXPECT_EQ(::chmod(page.c_str(), mode), 0);
        return page;
    }

    TempFolder bin, dir, state;
    TPath helper;
};

struct RightsCase {
    const char *what;
    const char *name; // a folder on the way is root's and may not be written by nobody
    uid_t owner;
    mode_t mode;
    const char *error; // the message's first words
};
void PrintTo(const RightsCase &c, std::ostream *os) {
    *os << c.what;
}

class MissingRight : public WithoutRights, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(MissingRight, StopsTheRunAndKeepsThePage) {
    const RightsCase &c = GetParam();
    const TPath page = Page(c.name, c.owner, c.mode);
    const JobResult run = RunAsNobody("links");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.error, c.error + (" \"" + page.native() + "\". Permission denied\n"));
    EXPECT_EQ(Bytes(page), PageWithLink(1));
    EXPECT_TRUE(TemporaryFilesBelow(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingRight,
    ::testing::Values(RightsCase{"unreadable page", "secret.htm", 0, 0600, "Cannot open file"},
                      RightsCase{"page that may not be written", "theirs.htm", 0, 0644,
                                 "Cannot create file"},
                      RightsCase{"page in a folder that may not be written", "locked/mine.htm",
                                 kNobody, 0644, "Cannot create file"}));

TEST_F(WithoutRights, AnUnreadableFolderContributesNothingAndRaisesNothing) {
    const TPath hidden = Page("closed/inside.htm", kNobody, 0644);
    ASSERT_EQ(::chmod(hidden.parent_path().c_str(), 0700), 0);
    const TPath open = Page("open.htm", kNobody, 0644);
    const JobResult run = RunAsNobody("links");
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.visited, open.native() + "\n");
    EXPECT_EQ(Bytes(open), PageCut(1));
    EXPECT_EQ(Bytes(hidden), PageWithLink(1));
}

} // namespace
