#include "ButtonJobs.h"
#include "settings/Wording.h"
#include "FaultSupport.h"
#include "fs/Errors.h"
#include "jobs/LinkCut.h"
#include "jobs/Run.h"

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Changes the tree while the run goes on: `change` runs at every step of the
// run (before it enters a folder, and while it waits for its workers) until
// it returns true.
class DuringWalk : public TRunSink {
public:
    explicit DuringWalk(std::function<bool()> change) : change_(std::move(change)) {}
    bool Done() const { return done_; }
    void Step() override {
        if (!done_)
            done_ = change_();
    }
    void Done(const TPath &file, const TFileOutcome &) override { reported.push_back(file); }
    TFileList reported; // in the order the run reported them

private:
    std::function<bool()> change_;
    bool done_ = false;
};

class ChangingTree : public ::testing::Test {
protected:
    bool Listed(const TFileList &list, const TPath &file) {
        return std::find(list.begin(), list.end(), file) != list.end();
    }
    TempFolder dir;
};

TEST_F(ChangingTree, APageDeletedAfterTheListingIsVisitedAndSkipped) {
    const TPath gone = dir.Write("gone.htm", PageWithLink(1));
    const TPath kept = dir.Write("kept.htm", PageWithLink(2));
    DuringWalk change([&] { return fs::remove(gone); });
    const TFileList list = TButtonJobs(change).Cut(dir.Path(), ".htm", CutMode::Utf8);
    EXPECT_TRUE(change.Done());
    EXPECT_TRUE(Listed(list, gone)) << "listed before it went";
    EXPECT_EQ(Bytes(kept), PageCut(2));
    EXPECT_FALSE(fs::exists(gone)) << "nothing was written in its place";
}

TEST_F(ChangingTree, APageDeletedAfterTheListingStopsAReadBySignature) {
    const TPath gone = dir.Write("gone.htm", "x<a>");
    const TPath kept = dir.Write("kept.htm", "y<a>");
    DuringWalk change([&] { return fs::remove(gone); });
    try {
        TButtonJobs(change).Cut(dir.Path(), ".htm", CutMode::Unicode);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_EQ(Sentence(e), QString("Cannot open file \"%1\". No such file or directory")
                                   .arg(QString::fromStdString(gone.native())));
    }
    EXPECT_FALSE(fs::exists(gone));
    const QByteArray keptBytes = Bytes(kept);
    EXPECT_TRUE(keptBytes == "y\r\n" || keptBytes == "y<a>") << keptBytes.toStdString();
}

TEST_F(ChangingTree, APageReplacedByAFolderIsWalkedAsAFolder) {
    const TPath turned = dir.Write("turned.htm", PageWithLink(1));
    DuringWalk change([&] {
        fs::remove(turned);
        dir.Write("turned.htm/inner.htm", PageWithLink(2));
        return true;
    });
    const TFileList list = TButtonJobs(change).Cut(dir.Path(), ".htm", CutMode::Utf8);
    EXPECT_EQ(list, TFileList{turned / "inner.htm"});
    EXPECT_EQ(Bytes(turned / "inner.htm"), PageCut(2));

    // The conversion does not enter folders, whatever they were when listed.
    const TPath other = dir.Write("other.txt", "plain\n");
    DuringWalk again([&] {
        fs::remove(other);
        fs::create_directory(other);
        return true;
    });
    EXPECT_TRUE(TButtonJobs(again).Convert(dir.Path(), ".*", Encoding::Utf8).empty());
}

// What a page among many became after its folder was listed, and what the
// run finds in its place.
struct BecameCase {
    const char *what;
    // Changes `page` (in `dir`, beside a folder outside the tree); gives the
    // files the run lists in its place.
    std::function<TFileList(const TPath &page, TempFolder &dir, const TPath &outside)> change;
    // Checks what the run did there.
    std::function<void(const TPath &page, const TPath &outside)> check;
};
void PrintTo(const BecameCase &c, std::ostream *os) {
    *os << c.what;
}

class PageBecame : public ::testing::TestWithParam<BecameCase> {};

// However the run meets the pages (the walk opening each, or its workers
// many at once), the page is taken as it is when it is met, and what it
// became comes in its place: in the list and in the report, between the
// pages listed before and after it.
TEST_P(PageBecame, IsTakenAsItIsInItsPlace) {
    const BecameCase &c = GetParam();
    TempFolder dir, outside;
    const int pages = 3 * TRun::kBatchFiles;
    for (int i = 0; i < pages; ++i)
        dir.Write("p" + std::to_string(i) + ".htm", PageWithLink(i));
    const TPath page = dir.Path() / "p20.htm";
    TFileList expected;
    DuringWalk change([&] { // right after the listing, before any page is met
        for (const auto &entry : fs::directory_iterator(dir.Path())) {
            if (entry.path() != page) {
                expected.push_back(entry.path());
                continue;
            }
            const TFileList became = c.change(page, dir, outside.Path());
            expected.insert(expected.end(), became.begin(), became.end());
        }
        return true;
    });
    const TFileList list = TButtonJobs(change).Cut(dir.Path(), ".htm", CutMode::Utf8);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(change.reported, expected);
    for (int i = 0; i < pages; ++i)
        if (i != 20)
            EXPECT_EQ(Bytes(dir.Path() / ("p" + std::to_string(i) + ".htm")), PageCut(i));
    c.check(page, outside.Path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageBecame,
    ::testing::Values(
        BecameCase{"a folder of pages",
                   [](const TPath &page, TempFolder &dir, const TPath &) {
                       fs::remove(page);
                       return TFileList{dir.Write("p20.htm/inner.htm", PageWithLink(100))};
                   },
                   [](const TPath &page, const TPath &) {
                       EXPECT_EQ(Bytes(page / "inner.htm"), PageCut(100));
                   }},
        BecameCase{"a link to a file of the tree",
                   [](const TPath &page, TempFolder &dir, const TPath &) {
                       fs::remove(page);
                       fs::create_symlink(dir.Write("target.txt", PageWithLink(100)), page);
                       return TFileList{page};
                   },
                   [](const TPath &page, const TPath &) {
                       EXPECT_TRUE(fs::is_symlink(page));
                       EXPECT_EQ(Bytes(page.parent_path() / "target.txt"), PageCut(100));
                   }},
        BecameCase{"a link leading outside",
                   [](const TPath &page, TempFolder &, const TPath &outside) {
                       fs::remove(page);
                       const TPath target = outside / "target.htm";
                       std::ofstream(target, std::ios::binary) << PageWithLink(100).toStdString();
                       fs::create_symlink(target, page);
                       return TFileList{page};
                   },
                   [](const TPath &, const TPath &outside) {
                       EXPECT_EQ(Bytes(outside / "target.htm"), PageWithLink(100));
                   }},
        BecameCase{"a folder that holds no page",
                   [](const TPath &page, TempFolder &, const TPath &) {
                       fs::remove(page);
                       fs::create_directory(page);
                       return TFileList{};
                   },
                   [](const TPath &page, const TPath &) { EXPECT_TRUE(fs::is_directory(page)); }}));

// A run that keeps no list of what it visits (the command line's) holds only
// the files not in place yet: a page that became a folder of pages far into a
// long listing is still reported in its place, what it holds between the
// pages listed before and after it.
TEST_F(ChangingTree, APageThatBecameAFolderFarIntoALongListingIsReportedInItsPlace) {
    const int pages = 8 * TRun::kFilesInFlight;
    for (int i = 0; i < pages; ++i)
        dir.Write("p" + std::to_string(i) + ".htm", PageWithLink(i));
    TFileList expected;
    DuringWalk change([&] { // right after the listing, before any page is met
        int at = 0;
        for (const auto &entry : fs::directory_iterator(dir.Path())) {
            if (at++ != pages - TRun::kFilesInFlight / 2) {
                expected.push_back(entry.path());
                continue;
            }
            fs::remove(entry.path());
            expected.push_back(
                dir.Write(entry.path().filename().string() + "/inner.htm", PageWithLink(pages)));
        }
        return true;
    });
    TRun run(change, {.listVisited = false});
    CutLinksInTree(dir.Path(), {".htm"}, CutMode::Utf8, run);
    EXPECT_EQ(change.reported, expected);
    EXPECT_EQ(Bytes(expected[size_t(pages - TRun::kFilesInFlight / 2)]), PageCut(pages));
}

TEST_F(ChangingTree, AFolderRemovedWhileItIsWalkedEndsQuietly) {
    // More pages than a run keeps in flight: the walk is still inside the
    // folder when the first of them is put in place.
    const int pages = 3 * TRun::FilesInFlight();
    for (int i = 0; i < pages; ++i)
        dir.Write("sub/p" + std::to_string(i) + ".htm", PageWithLink(i));
    int cutBeforeRemoval = 0;
    // The first page cut fills the work buffer: the walk is inside the folder.
    const TWorkBuffer *buffer = nullptr;
    DuringWalk change([&] {
        if (!buffer->Text().contains(u"<html>page"))
            return false;
        for (int i = 0; i < pages; ++i)
            cutBeforeRemoval +=
                Bytes(dir.Path() / "sub" / ("p" + std::to_string(i) + ".htm")) == PageCut(i);
        fs::remove_all(dir.Path() / "sub");
        return true;
    });
    TButtonJobs jobs(change);
    buffer = &jobs.Buffer();
    const TFileList list = jobs.Cut(dir.Path(), ".htm", CutMode::Utf8);
    EXPECT_TRUE(change.Done());
    EXPECT_GE(cutBeforeRemoval, 1);
    EXPECT_LT(cutBeforeRemoval, pages);
    EXPECT_FALSE(fs::exists(dir.Path() / "sub"));
    EXPECT_LE(list.size(), size_t(pages));
}

} // namespace
