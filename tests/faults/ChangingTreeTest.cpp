#include "FaultSupport.h"
#include "Unit1.h"
#include "fs/Errors.h"

#include <QRadioButton>

#include <algorithm>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Changes the tree from inside the walk's yield to the event loop: `change`
// runs at every yield until it returns true. Each run posts the next one, and
// the event loop delivers a call posted while it delivers others only at its
// next pass, so it runs exactly once per yield.
class DuringWalk {
public:
    explicit DuringWalk(std::function<bool()> change) : change_(std::move(change)) { Post(); }
    bool Done() const { return done_; }

private:
    void Post() {
        QMetaObject::invokeMethod(
            &receiver_,
            [this] {
                done_ = change_();
                if (!done_)
                    Post();
            },
            Qt::QueuedConnection);
    }
    QObject receiver_; // a call still posted goes with it
    std::function<bool()> change_;
    bool done_ = false;
};

class ChangingTree : public ::testing::Test {
protected:
    bool Listed(const TFileList &list, const TPath &file) {
        return std::find(list.begin(), list.end(), file) != list.end();
    }
    TForm1 form;
    TempFolder dir;
};

TEST_F(ChangingTree, APageDeletedAfterTheListingIsVisitedAndSkipped) {
    const TPath gone = dir.Write("gone.htm", PageWithLink(1));
    const TPath kept = dir.Write("kept.htm", PageWithLink(2));
    DuringWalk change([&] { return fs::remove(gone); });
    const TFileList list = form.MakeFileList(dir.Path(), ".htm");
    EXPECT_TRUE(change.Done());
    EXPECT_TRUE(Listed(list, gone)) << "listed before it went";
    EXPECT_EQ(Bytes(kept), PageCut(2));
    EXPECT_FALSE(fs::exists(gone)) << "nothing was written in its place";
}

TEST_F(ChangingTree, APageDeletedAfterTheListingStopsAReadBySignature) {
    form.RadioButton2->setChecked(true);
    const TPath gone = dir.Write("gone.htm", "x<a>");
    const TPath kept = dir.Write("kept.htm", "y<a>");
    DuringWalk change([&] { return fs::remove(gone); });
    try {
        form.MakeFileList(dir.Path(), ".htm");
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_EQ(e.Message(), QString("Cannot open file \"%1\". No such file or directory")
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
    const TFileList list = form.MakeFileList(dir.Path(), ".htm");
    EXPECT_EQ(list, TFileList{turned / "inner.htm"});
    EXPECT_EQ(Bytes(turned / "inner.htm"), PageCut(2));

    // The conversion does not enter folders, whatever they were when listed.
    const TPath other = dir.Write("other.txt", "plain\n");
    DuringWalk again([&] {
        fs::remove(other);
        fs::create_directory(other);
        return true;
    });
    EXPECT_TRUE(form.ConvertFileList(dir.Path(), ".*", "utf8").empty());
}

TEST_F(ChangingTree, AFolderRemovedWhileItIsWalkedEndsQuietly) {
    const int pages = 50;
    for (int i = 0; i < pages; ++i)
        dir.Write("sub/p" + std::to_string(i) + ".htm", PageWithLink(i));
    int cutBeforeRemoval = 0;
    // The first page cut fills the work buffer: the walk is inside the folder.
    DuringWalk change([&] {
        if (!form.Memo1Lines().Text().contains(u"<html>page"))
            return false;
        for (int i = 0; i < pages; ++i)
            cutBeforeRemoval +=
                Bytes(dir.Path() / "sub" / ("p" + std::to_string(i) + ".htm")) == PageCut(i);
        fs::remove_all(dir.Path() / "sub");
        return true;
    });
    const TFileList list = form.MakeFileList(dir.Path(), ".htm");
    EXPECT_TRUE(change.Done());
    EXPECT_GE(cutBeforeRemoval, 1);
    EXPECT_LT(cutBeforeRemoval, pages);
    EXPECT_FALSE(fs::exists(dir.Path() / "sub"));
    EXPECT_LE(list.size(), size_t(pages));
}

} // namespace
