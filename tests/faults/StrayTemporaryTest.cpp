#include "FaultSupport.h"

#include <fstream>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mount.h>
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
// folder removes it, and so it does an empty one a kill left before marking
// it. Files that only look like it are the user's and stay.
TEST(StrayTemporary, LeftByAKillAndRemovedByTheNextRunLookAlikesKept) {
    TempFolder dir;
    const TPath page = dir.Write("sub/page.htm", PageWithLink(1));
    JobOptions killed;
    killed.launcher = {TARSK_FAILING_SYSCALL, "renameat2", "kill"};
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
    // Empty and unmarked: of mode 0600 it is what a kill between creating a
    // temporary file and marking it leaves; of another mode it is the user's.
    const TPath createdOnly = dir.Write("sub/.tarsk-00000000000000cc.tmp", "");
    const TPath emptyOwn = dir.Write("sub/.tarsk-00000000000000dd.tmp", "");
    constexpr fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(createdOnly, ownerOnly, fs::perm_options::replace);
    fs::permissions(emptyOwn, ownerOnly | fs::perms::group_read, fs::perm_options::replace);

    const JobResult next = RunJob("links", dir.Path());
    EXPECT_EQ(next.exitCode, 0) << next.error;
    EXPECT_EQ(next.visited, page.native() + "\n");
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_FALSE(fs::exists(createdOnly));
    EXPECT_TRUE(fs::exists(emptyOwn));
    EXPECT_EQ(Bytes(page), PageCut(1));
    for (const TPath &file : {unmarked, linked, named})
        EXPECT_EQ(Bytes(file), "user's own") << file;
}

// A dry run writes nothing, leftovers included: it names each one and leaves
// it, and its folder's time, as they were. A real run names each one it
// removed. Both in the text report and in JSON.
TEST(StrayTemporary, ADryRunReportsLeftoversAndARealRunReportsThoseItRemoved) {
    struct Case {
        bool dryRun;
        bool json;
    };
    for (const Case c :
         {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.dryRun ? "dry run" : "real run") + (c.json ? ", json" : ""));
        TempFolder dir;
        const TPath page = dir.Write("site/page.htm", PageWithLink(1));
        const TPath leftover = dir.Write("site/.tarsk-00000000000000ee.tmp", PageCut(1));
        if (::setxattr(leftover.c_str(), "user.tarsk.temporary", "tarsk", 5, 0) != 0)
            GTEST_SKIP() << "this file system takes no extended attributes of the user namespace";
        const long long folderTime = ModifiedNs(leftover.parent_path());

        std::vector<std::string> command = {
            "env",         "XDG_STATE_HOME=" + (dir.Path() / "state").native(),
            TARSK_PROGRAM, "cut",
            "--rule",      "last-line"};
        if (c.dryRun)
            command.push_back("--dry-run");
        if (c.json)
            command.push_back("--json");
        command.push_back((dir.Path() / "site").native());
        const JobResult ran = RunCommand(command);
        EXPECT_EQ(ran.exitCode, 0) << ran.error;

        std::string told;
        for (const std::string &line : Lines(ran.visited))
            if (line.find(leftover.native()) != std::string::npos)
                told = line;
        if (c.json)
            EXPECT_EQ(told, "{\"outcome\":\"leftover\",\"path\":\"" + leftover.native() +
                                "\",\"removed\":" + (c.dryRun ? "false" : "true") + "}");
        else
            EXPECT_EQ(told, (c.dryRun ? "would remove " : "removed ") + leftover.native() +
                                ": a temporary file left by an interrupted run");
        EXPECT_EQ(fs::exists(leftover), c.dryRun);
        EXPECT_EQ(Bytes(page) == PageWithLink(1), c.dryRun);
        if (c.dryRun) {
            EXPECT_EQ(Bytes(leftover), PageCut(1));
            EXPECT_EQ(ModifiedNs(leftover.parent_path()), folderTime);
        }
    }
}

} // namespace

namespace {

// A FUSE file system (bindfs over a folder of its own) for as long as it
// lives; why not, where it cannot be had here.
class FuseMount {
public:
    FuseMount() {
        if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
            why_ = "bindfs is not installed";
            return;
        }
        const std::string command =
            "bindfs '" + below_.Path().native() + "' '" + mount_.Path().native() + "' 2>&1";
        mounted_ = std::system(command.c_str()) == 0;
        if (!mounted_)
            why_ = "FUSE cannot be mounted here (no /dev/fuse, or not allowed)";
    }
    ~FuseMount() {
        if (mounted_)
            ::umount2(mount_.Path().c_str(), MNT_DETACH);
    }
    const std::string &WhyNot() const { return why_; }
    const TPath &Path() const { return mount_.Path(); }

private:
    TempFolder below_, mount_;
    bool mounted_ = false;
    std::string why_;
};

// Where a file system has no unnamed temporary files, every page a run has in
// flight is written under a temporary name: a kill leaves each of them. The
// next run removes every one it left, wherever it left them.
TEST(StrayTemporary, WithoutUnnamedTemporariesTheNextRunRemovesEveryLeftover) {
    const FuseMount fuse;
    if (!fuse.WhyNot().empty())
        GTEST_SKIP() << fuse.WhyNot();
    const int unnamed = ::open(fuse.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        GTEST_SKIP() << "this FUSE file system has unnamed temporary files";
    }
    std::map<TPath, int> pages;
    for (int i = 0; i < 400; ++i)
        pages[fuse.Path() / ("d" + std::to_string(i % 8)) / ("p" + std::to_string(i) + ".htm")] = i;
    for (const auto &[page, number] : pages) {
        fs::create_directories(page.parent_path());
        std::ofstream(page, std::ios::binary) << PageWithLink(number).toStdString();
    }

    JobOptions killed;
    killed.launcher = {TARSK_FAILING_SYSCALL, "renameat2", "kill"};
    const JobResult first = RunJob("links", fuse.Path(), killed);
    EXPECT_EQ(first.exitCode, -1) << "not killed: " << first.error;
    const std::size_t left = TemporaryFilesBelow(fuse.Path()).size();
    EXPECT_GE(left, 1u);
    for (const auto &[page, number] : pages) {
        const QByteArray bytes = Bytes(page);
        EXPECT_TRUE(bytes == PageWithLink(number) || bytes == PageCut(number)) << page;
    }

    const JobResult next = RunJob("links", fuse.Path());
    EXPECT_EQ(next.exitCode, 0) << next.error;
    EXPECT_EQ(TemporaryFilesBelow(fuse.Path()), std::vector<TPath>{})
        << "of " << left << " left by the kill";
    for (const auto &[page, number] : pages)
        EXPECT_EQ(Bytes(page), PageCut(number)) << page;
    std::printf("a kill left %zu temporary files on FUSE; the next run removed them\n", left);
}

} // namespace
