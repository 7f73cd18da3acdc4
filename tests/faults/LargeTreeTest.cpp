#include "ButtonJobs.h"
#include "FaultSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// More than a thousand folders deep, under the open-file limit a desktop
// session usually has (1024): the page at the bottom is still reached and cut.
TEST(LargeTree, AThousandAndMoreNestedFolders) {
    TempFolder dir;
    TPath deep = dir.Path();
    for (int level = 0; level < 1100; ++level)
        fs::create_directory(deep /= "d");
    const TPath page = dir.Write(fs::relative(deep, dir.Path()) / "bottom.htm", PageWithLink(1));
    const TPath top = dir.Write("top.htm", PageWithLink(2));
    JobOptions desktop;
    desktop.openFileLimit = 1024;
    const JobResult run = RunJob("links", dir.Path(), desktop);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    const std::vector<std::string> visited = Lines(run.visited);
    EXPECT_EQ(visited.size(), 2u);
    EXPECT_NE(std::find(visited.begin(), visited.end(), page.native()), visited.end());
    EXPECT_EQ(Bytes(page), PageCut(1));
    EXPECT_EQ(Bytes(top), PageCut(2));
}

// A run keeps as many pages in flight as the open-file limit allows: under a
// small one, every page is still cut.
// A chain of `depth` folders named "d" in `top`, one page at the bottom;
// deeper than a path the system takes whole, so it is made and removed one
// folder at a time.
class FolderChain {
public:
    FolderChain(const TPath &top, int depth) : top_(top), depth_(depth) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < depth && fd >= 0; ++level) {
            ::mkdirat(fd, "d", 0755);
            const int inner = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = inner;
        }
        EXPECT_GE(fd, 0) << "the chain could not be made";
        const int page = ::openat(fd, "page.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const QByteArray bytes = PageWithLink(1);
        EXPECT_EQ(::write(page, bytes.data(), size_t(bytes.size())), bytes.size());
        ::close(page);
        ::close(fd);
    }
    ~FolderChain() {
        int fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < depth_ && fd >= 0; ++level) {
            const int inner = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = inner;
        }
        if (fd < 0)
            return;
        ::unlinkat(fd, "page.htm", 0);
        for (int level = 0; level < depth_; ++level) {
            const int outer = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = outer;
            ::unlinkat(fd, "d", AT_REMOVEDIR);
        }
        ::close(fd);
    }

private:
    TPath top_;
    int depth_;
};

// Twenty thousand folders deep: the walk keeps its way on a stack of its own
// and little for each folder, so the page at the bottom is reached by a cut
// and by a conversion within a small bound on memory, whatever the depth.
TEST(LargeTree, TwentyThousandNestedFoldersWithinBoundedMemory) {
    TempFolder dir;
    const TPath site = dir.MakeFolder("site");
    const FolderChain chain(site, 20000);
    const std::string state = "XDG_STATE_HOME=" + (dir.Path() / "state").native();
    const std::vector<std::vector<std::string>> commands = {
        {"cut", "--dry-run"},
        {"convert", "-r", "--to", "utf8", "--dry-run"},
        {"cut"},
    };
    constexpr long kPeakKb = 128 * 1024;
    for (const std::vector<std::string> &job : commands) {
        SCOPED_TRACE(job[0] + (job.size() > 1 ? " " + job[1] : std::string()));
        std::vector<std::string> command = {"env", state, TARSK_PROGRAM};
        command.insert(command.end(), job.begin(), job.end());
        command.push_back(site.native());
        const JobResult ran = RunCommand(command);
        EXPECT_EQ(ran.exitCode, 0) << ran.error;
        EXPECT_NE(ran.visited.find("1 file visited"), std::string::npos)
            << ran.visited.substr(0, 500);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer keeps memory of its own: the peak would be the sanitizer's.
        EXPECT_LE(ran.peakMemoryKb, kPeakKb);
#endif
    }
}

TEST(LargeTree, ManyPagesUnderASmallOpenFileLimit) {
    TempFolder dir;
    const int pages = 400;
    for (int i = 0; i < pages; ++i)
        dir.Write("site/p" + std::to_string(i) + ".htm", PageWithLink(i));
    JobOptions small;
    small.openFileLimit = 64;
    const JobResult run = RunJob("links", dir.Path(), small);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(Lines(run.visited).size(), size_t(pages));
    for (int i = 0; i < pages; ++i)
        ASSERT_EQ(Bytes(dir.Path() / "site" / ("p" + std::to_string(i) + ".htm")), PageCut(i)) << i;
}

// Thousands of pages in hundreds of folders, a few changed in each, under an
// open-file limit a quarter of which holds only a handful of files: the cut,
// its journal kept, completes and changes every page it should, and the
// report says that it ran with fewer files at once than it would.
TEST(LargeTree, ThousandsOfPagesInManyFoldersUnderALowOpenFileLimit) {
    TempFolder dir;
    const int folders = 400, pagesPerFolder = 8;
    const auto pagePath = [&](int folder, int page) {
        return dir.Path() / "site" / ("f" + std::to_string(folder)) /
               ("p" + std::to_string(page) + ".htm");
    };
    // Every fourth page has a link on its last line; the others end in none.
    for (int folder = 0; folder < folders; ++folder)
        for (int page = 0; page < pagesPerFolder; ++page)
            dir.Write(fs::relative(pagePath(folder, page), dir.Path()),
                      page % 4 == 0 ? PageWithLink(folder) : PageCut(folder));
    JobOptions low;
    low.openFileLimit = 64;
    const JobResult run = RunCommand({"env", "XDG_STATE_HOME=" + (dir.Path() / "state").native(),
                                      "LANGUAGE=en", TARSK_PROGRAM, "cut", "--encoding", "utf8",
                                      "--quiet", (dir.Path() / "site").native()},
                                     low);
    ASSERT_EQ(run.exitCode, 0) << run.error << run.visited.substr(0, 2000);
    const int pages = folders * pagesPerFolder;
    EXPECT_NE(run.visited.find(std::to_string(pages) +
                               " files visited: " + std::to_string(pages / 4) + " changed"),
              std::string::npos)
        << run.visited.substr(0, 2000);
    EXPECT_NE(run.visited.find("open-file limit"), std::string::npos)
        << run.visited.substr(0, 2000);
    for (int folder = 0; folder < folders; ++folder)
        for (int page = 0; page < pagesPerFolder; ++page)
            ASSERT_EQ(Bytes(pagePath(folder, page)), PageCut(folder)) << folder << "/" << page;
    // For scripts, the same as one object before the files: a sixteenth of
    // the limit in flight, against the usual number.
    const JobResult json =
        RunCommand({"env", "XDG_STATE_HOME=" + (dir.Path() / "state").native(), TARSK_PROGRAM,
                    "cut", "--dry-run", "--json", (dir.Path() / "site").native()},
                   low);
    EXPECT_EQ(json.exitCode, 0) << json.error;
    EXPECT_EQ(
        Lines(json.visited).front(),
        "{\"files-at-once\":4,\"open-file-limit\":64,\"outcome\":\"fewer-at-once\",\"usual\":" +
            std::to_string(TRun::kFilesInFlight) + "}");
}

// The command line's peak memory over a site of `pages` pages, a hundred to a
// folder and one in a hundred with a link on its last line: of the dry run
// of the default cut (a survey of the site, then the cut), and of the cut by
// the last line. The report is the list of the files visited, so neither
// keeps one that grows with the tree.
std::pair<long, long> PeakKbOfDryRunAndCut(const TempFolder &dir, int pages) {
    const TPath top = dir.Path(), site = top / "site";
    for (int i = 0; i < pages; ++i)
        dir.Write("site/d" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".htm",
                  i % 100 == 0 ? PageWithLink(i) : PageCut(i));
    std::pair<long, long> peaks;
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> command = {"env", "XDG_STATE_HOME=" + (top / "state").native(),
                                            TARSK_PROGRAM, "cut", "--quiet"};
        for (const char *option : dryRun ? std::vector<const char *>{"--dry-run"}
                                         : std::vector<const char *>{"--encoding", "utf8"})
            command.push_back(option);
        command.push_back(site.native());
        const JobResult ran = RunCommand(command);
        EXPECT_EQ(ran.exitCode, 0) << ran.error;
        EXPECT_NE(ran.visited.find(std::to_string(pages) + " files visited"), std::string::npos)
            << ran.visited.substr(0, 500);
        (dryRun ? peaks.first : peaks.second) = ran.peakMemoryKb;
    }
    EXPECT_EQ(Bytes(site / "d0" / "p0.htm"), PageCut(0));
    return peaks;
}

TEST(LargeTree, PeakMemoryStaysFlatFromATreeToOneTenTimesAsBig) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps memory of its own: the peak would be the sanitizer's";
#endif
    TempFolder small, large;
    const int pages = 2000;
    const auto [smallDry, smallCut] = PeakKbOfDryRunAndCut(small, pages);
    const auto [largeDry, largeCut] = PeakKbOfDryRunAndCut(large, 10 * pages);
    // Half a kilobyte a page kept would make the larger peak half as big again.
    constexpr double kFlat = 1.2;
    EXPECT_LE(double(largeDry), kFlat * double(smallDry)) << smallDry << " KB, then " << largeDry;
    EXPECT_LE(double(largeCut), kFlat * double(smallCut)) << smallCut << " KB, then " << largeCut;
}

TEST(LargeTree, AHundredThousandFilesInOneFolder) {
    TempFolder dir;
    const int files = 100000;
    for (int i = 0; i < files; ++i) {
        const std::string name = (dir.Path() / ("f" + std::to_string(i) + ".htm")).native();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    const TPath page = dir.Write("page.htm", PageWithLink(1));
    TRunSink sink;
    const TFileList list = TButtonJobs(sink).Cut(dir.Path(), ".htm", CutMode::Utf8);
    EXPECT_EQ(list.size(), size_t(files + 1));
    EXPECT_EQ(Bytes(page), PageCut(1));
    EXPECT_EQ(fs::file_size(dir.Path() / "f99999.htm"), 0u);
}

// Folder links that lead back up, to the folder itself or round between two
// siblings: the walk ends, and every page is cut.
TEST(LargeTree, LinksThatLoop) {
    TempFolder dir;
    const TPath a = dir.Write("a/p.htm", PageWithLink(1));
    const TPath x = dir.Write("x/p.htm", PageWithLink(2));
    const TPath y = dir.Write("y/p.htm", PageWithLink(3));
    fs::create_directory_symlink(".", dir.Path() / "a/self");
    fs::create_directory_symlink("..", dir.Path() / "a/up");
    fs::create_directory_symlink("../y", dir.Path() / "x/to-y");
    fs::create_directory_symlink("../x", dir.Path() / "y/to-x");
    TRunSink sink;
    const TFileList list = TButtonJobs(sink).Cut(dir.Path(), ".htm", CutMode::Utf8);
    // x and y are each met on their own and once through the other's link.
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(Bytes(a), PageCut(1));
    EXPECT_EQ(Bytes(x), PageCut(2));
    EXPECT_EQ(Bytes(y), PageCut(3));
}

// A link to a page outside the tree is listed like any page, but what it leads
// to is neither read nor rewritten.
TEST(LargeTree, ALinkToAPageOutsideTheTreeIsListedButNotFollowed) {
    TempFolder outside, dir;
    const TPath target = outside.Write("o.htm", PageWithLink(1));
    const TPath link = dir.Path() / "link.htm";
    fs::create_symlink(target, link);
    fs::create_symlink(outside.Path() / "missing.htm", dir.Path() / "dangling.htm");
    TRunSink sink;
    const TFileList list = TButtonJobs(sink).Cut(dir.Path(), ".htm", CutMode::Utf8);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(Bytes(target), PageWithLink(1));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_FALSE(fs::exists(outside.Path() / "missing.htm"));
    EXPECT_TRUE(TemporaryFilesBelow(dir.Path()).empty());
    EXPECT_TRUE(TemporaryFilesBelow(outside.Path()).empty());
}

} // namespace
