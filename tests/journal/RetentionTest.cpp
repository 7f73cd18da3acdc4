// Retention (journal/Retention.h): the limits remove whole runs, oldest
// first.
#include "journal/Retention.h"

#include "journal/JournalSupport.h"
#include "journal/Listing.h"
#include "journal/Records.h"

#include <vector>

namespace {

namespace fs = std::filesystem;

// Five runs of one page each are made under each limit. At about 10 KB a run, 25 * 1024 bytes hold
// two runs but not three, a limit of one byte still leaves the newest run, and empty limits leave
// all five.
TEST(Journal, TheBoundRemovesWholeOldRunsOnly) {
    struct Case {
        TKeepLimits keep;
        size_t runsLeft;
    };
    // Each run keeps a page of about 10 KB.
    for (const Case &c :
         {Case{{.runs = 3}, 3}, Case{{.bytes = 25 * 1024}, 2}, Case{{.bytes = 1}, 1},
          Case{{.runs = 2, .bytes = qint64(1) << 30}, 2}, Case{{}, 5}}) {
        SCOPED_TRACE(std::to_string(c.keep.runs) + " runs, " + std::to_string(c.keep.bytes) +
                     " bytes");
        Site site;
        site.settings.keep = c.keep;
        std::vector<QString> made;
        for (int i = 0; i < 5; ++i)
            made.push_back(CutRun(site, {site.Page("p" + std::to_string(i) + ".htm", i, 10000)}));
        // The counts below hold only once the removal has ended.
        WaitForPruning();

        const std::vector<TRunSummary> left = ListRuns(site.Journal());
        ASSERT_EQ(left.size(), c.runsLeft);
        for (size_t i = 0; i < left.size(); ++i) {
            // The list is newest first and made is oldest first: with two left, left[0] is made[4]
            // and left[1] is made[3].
            EXPECT_EQ(left[i].run, made[made.size() - 1 - i]);
            const std::vector<TRunFile> files = RunFiles(site.Journal(), left[i].run);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(Bytes(files[0].kept).size(), files[0].oldSize);
        }
        // Counting folder entries shows that removed runs leave nothing behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(site.Journal()), {}),
                  std::ptrdiff_t(c.runsLeft));
    }
}

} // namespace
