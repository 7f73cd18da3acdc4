#include "FaultSupport.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool CarriesOurMark(const TPath &file) {
    char value[16];
    return ::getxattr(file.c_str(), "user.tarsk.temporary", value, sizeof value) > 0;
}

// A run killed between naming the finished temporary file and renaming it
// over the page leaves that file, marked as ours; the next run that lists the
// folder removes it. Files that only look like it are the user's and stay.
TEST(StrayTemporary, LeftByAKillAndRemovedByTheNextRunLookAlikesKept) {
    TempFolder dir;
    const TPath page = dir.Write("sub/page.htm", PageWithLink(1));
    JobOptions killed;
    killed.launcher = {"env", "TARSK_KILL_ONCE_TEMPORARY_NAMED=1"};
    const JobResult first = RunJob("links", dir.Path(), killed);
    EXPECT_EQ(first.exitCode, -1) << "not killed: " << first.error;
    const std::vector<TPath> left = TemporaryFilesBelow(dir.Path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Bytes(left[0]), PageCut(1));
    EXPECT_EQ(Bytes(page), PageWithLink(1));
    if (!CarriesOurMark(left[0]))
        GTEST_SKIP() << "this file system takes no extended attributes of the user namespace";

    // Look-alikes: our name without our mark; our mark and name on a file with
    // a second name (someone else's); our mark with another name.
    const TPath unmarked = dir.Write("sub/.tarsk-0123456789abcdef.tmp", "user's own");
    const TPath linked = dir.Write("sub/.tarsk-00000000000000aa.tmp", "user's own");
    const TPath named = dir.Write("sub/tarsk-00000000000000bb.tmp", "user's own");
    for (const TPath &file : {linked, named})
        ASSERT_EQ(::setxattr(file.c_str(), "user.tarsk.temporary", "tarsk", 5, 0), 0);
    fs::create_hard_link(linked, dir.Path() / "second-name");

    const JobResult next = RunJob("links", dir.Path());
    EXPECT_EQ(next.exitCode, 0) << next.error;
    EXPECT_EQ(next.visited, page.native() + "\n");
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_EQ(Bytes(page), PageCut(1));
    for (const TPath &file : {unmarked, linked, named})
        EXPECT_EQ(Bytes(file), "user's own") << file;
}

} // namespace
