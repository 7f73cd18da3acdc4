#include "FaultSupport.h"

namespace {

namespace fs = std::filesystem;

// The file-size limit stands for a full disk: the write of a page larger than
// the limit fails part-way, as it would when the disk fills up.
TEST(DiskFull, StopsTheRunWithTheWriteErrorAndLosesNothing) {
    TempFolder dir;
    const int limit = 64 * 1024;
    const TPath big = dir.Write("big.htm", PageWithLink(0, 4 * limit));
    for (int i = 1; i <= 20; ++i)
        dir.Write("small" + std::to_string(i) + ".htm", PageWithLink(i));

    JobOptions fullDisk;
    fullDisk.fileSizeLimit = limit;
    const JobResult run = RunJob("links", dir.Path(), fullDisk);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.error.starts_with("Stream write error on file \"" + big.native() + "\"."))
        << run.error;
    EXPECT_NE(run.error.find("File too large"), std::string::npos) << run.error;
    EXPECT_EQ(Bytes(big), PageWithLink(0, 4 * limit));
    EXPECT_TRUE(TemporaryFilesBelow(dir.Path()).empty());
    // The walk meets the entries in the order the folder lists them: the pages
    // before the big one are cut, the ones after it untouched.
    bool beforeBig = true;
    for (const auto &entry : fs::directory_iterator(dir.Path())) {
        if (entry.path() == big) {
            beforeBig = false;
            continue;
        }
        const int number = std::stoi(entry.path().stem().native().substr(5));
        EXPECT_EQ(Bytes(entry.path()), beforeBig ? PageCut(number) : PageWithLink(number))
            << entry.path();
    }
}

} // namespace
