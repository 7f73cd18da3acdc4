#include "FaultSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends numbered lines to a file as a log writer does, opening it for each
// line, until it goes; then tells how many it wrote. A line that went to a
// file renamed away meanwhile (opened before a replacement, written after
// it) is written again: no check before a rename can see a write made after
// it, so only the lines that reached the file while it stood at its name
// count against the run.
class Appender {
public:
    explicit Appender(TPath file)
        : file_(std::move(file)), writing_([this] {
              while (!done_) {
                  const std::string line = "line " + std::to_string(written_) + "\r\n";
                  while (!AppendedInPlace(line)) {
                  }
                  ++written_;
              }
          }) {}
    int Stop() {
        done_ = true;
        writing_.join();
        return written_;
    }

private:
    bool AppendedInPlace(const std::string &line) const {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat written, named;
        const bool inPlace = ::write(fd, line.data(), line.size()) == ssize_t(line.size()) &&
                             ::fstat(fd, &written) == 0 && ::stat(file_.c_str(), &named) == 0 &&
                             written.st_ino == named.st_ino;
        ::close(fd);
        return inPlace;
    }

    TPath file_;
    std::atomic<bool> done_ = false;
    std::atomic<int> written_ = 0;
    std::thread writing_;
};

// Another program appends to a small page in code page 936 all through a
// conversion or a cut. Whatever the run reports, every line it wrote is in
// the page afterwards, in its order: a page written after it was read is read
// and decided again, or refused as changing, never replaced by what was read
// before.
TEST(ConcurrentWriter, LosesNoLineAppendedWhileARunReplacesThePage) {
    const std::vector<std::vector<std::string>> commands = {
        {"convert", "--to", "utf8"},
        {"cut", "--rule", "last-line"},
    };
    for (const std::vector<std::string> &job : commands)
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE(job[0] + ", run " + std::to_string(run));
            TempFolder dir;
            const TPath page = dir.Write(
                "site/page.htm", "\xD6\xD0\xCE\xC4<a href=\"http://spam.example/\">x</a>\r\n");
            std::vector<std::string> command = {
                "env", "XDG_STATE_HOME=" + (dir.Path() / "state").native(), TARSK_PROGRAM};
            command.insert(command.end(), job.begin(), job.end());
            command.push_back((dir.Path() / "site").native());
            Appender appender(page);
            const JobResult ran = RunCommand(command);
            const int written = appender.Stop();
            EXPECT_TRUE(ran.exitCode == 0 || ran.exitCode == 1) << ran.error;

            const std::string bytes = Bytes(page).toStdString();
            std::size_t at = 0;
            for (int line = 0; line < written; ++line) {
                at = bytes.find("line " + std::to_string(line) + "\r\n", at);
                ASSERT_NE(at, std::string::npos)
                    << "line " << line << " of " << written << " lost; " << ran.visited;
            }
        }
}

// A line another program appends after the run's last look at a page and
// before its replacement takes the page's name is seen, and the page decided
// again with it: it is in the page afterwards, whichever job ran.
TEST(ConcurrentWriter, KeepsALineAppendedAtTheMomentOfTheReplacement) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A preloaded library must come before a sanitizer's runtime, which
    // refuses that; the normal build runs this test.
    GTEST_SKIP() << "a library preloaded cannot run alongside a sanitizer";
#endif
    for (const char *job : {"convert", "cut"}) {
        SCOPED_TRACE(job);
        TempFolder dir;
        const TPath page = dir.Write("site/page.htm",
                                     "\xD6\xD0\xCE\xC4<a href=\"http://spam.example/\">x</a>\r\n");
        std::vector<std::string> command = {
            "env", "XDG_STATE_HOME=" + (dir.Path() / "state").native(),
            "LD_PRELOAD=" TARSK_APPEND_BEFORE_RENAME, TARSK_PROGRAM, job};
        if (std::string(job) == "convert")
            command.insert(command.end(), {"--to", "utf8"});
        else
            command.insert(command.end(), {"--rule", "last-line"});
        command.push_back((dir.Path() / "site").native());
        const JobResult ran = RunCommand(command);
        EXPECT_EQ(ran.exitCode, 0) << ran.error;
        EXPECT_TRUE(Bytes(page).contains("appended at the last moment\r\n"))
            << Bytes(page).toStdString();
    }
}

// Two runs over one folder at once, a conversion and a cut, each changing
// every page: they go one after the other, so undoing them newest first, one
// pass, brings every page back. Were their replacements interleaved, a page
// the older run replaced after the newer one would be left alone by the
// newer run's undo, and the older one's would then put back the newer one's
// content.
TEST(ConcurrentRuns, OverOneFolderAreUndoneNewestFirstInOnePass) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder dir;
        const TPath site = dir.MakeFolder("site");
        for (int page = 0; page < 300; ++page)
            dir.Write("site/p" + std::to_string(page) + ".htm",
                      "\xD6\xD0\xCE\xC4 " + QByteArray::number(page) +
                          "\r\n<a href=\"http://spam.example/\">x</a>");
        const TreeBytes before = ReadTree(site);
        const std::vector<std::string> tarsk = {
            "env", "XDG_STATE_HOME=" + (dir.Path() / "state").native(), TARSK_PROGRAM};
        const auto command = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), tarsk.begin(), tarsk.end());
            return arguments;
        };
        JobResult converted;
        std::thread converting([&] {
            converted = RunCommand(command({"convert", "--to", "utf8", site.native()}));
        });
        const JobResult cut = RunCommand(command({"cut", "--rule", "last-line", site.native()}));
        converting.join();
        ASSERT_EQ(converted.exitCode, 0) << converted.error;
        ASSERT_EQ(cut.exitCode, 0) << cut.error;

        const JobResult runs = RunCommand(command({"runs", "--json"}));
        std::vector<std::string> newestFirst;
        for (const std::string &line : Lines(runs.visited))
            newestFirst.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line))["run"]
                                      .toString()
                                      .toStdString());
        ASSERT_EQ(newestFirst.size(), 2u) << runs.visited;
        for (const std::string &run : newestFirst) {
            const JobResult undone = RunCommand(command({"undo", run}));
            EXPECT_EQ(undone.exitCode, 0) << undone.visited;
        }
        const TreeBytes after = ReadTree(site);
        int notBack = 0;
        for (const auto &[path, bytes] : before)
            notBack += after.count(path) == 0 || after.at(path) != bytes;
        EXPECT_EQ(notBack, 0) << "of " << before.size() << " pages";
    }
}

} // namespace
