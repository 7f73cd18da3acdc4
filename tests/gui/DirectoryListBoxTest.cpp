/*
 * Checks the folder list box and the drive combo box, mostly against real folders made in a
 * temporary folder. The fixture shows the box, reads its rows back as text and finds the row of a
 * folder; the tests then compare things that must move together, namely the box's folder, the
 * process's working folder and the listed rows. Opening is tested once per gesture, with failures
 * caught by ErrorRecorder so that the box can be seen to stay where it was. The last tests look at
 * which file system the combo box shows and which roots are offered.
 */
#include "widgets/DirectoryListBox.h"
#include "GuiTestSupport.h"
#include "fs/Errors.h"
#include "support/TestSupport.h"
#include "widgets/DriveComboBox.h"

#include <QSignalSpy>
#include <QStorageInfo>
#include <QTest>

#include <cerrno>

namespace {

namespace fs = std::filesystem;

class FolderTree : public ::testing::Test {
protected:
    FolderTree() {
        box.show();
        // EXPECT and not ASSERT, because a constructor cannot use the fatal macros. The wait is
        // needed by the double clicks, which are sent to the native window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    }

    QStringList Rows() const {
        QStringList rows;
        for (int i = 0; i < box.count(); ++i)
            rows.append(box.item(i)->text());
        return rows;
    }
    int RowOf(const TPath &folder) const {
        for (int i = 0; i < box.count(); ++i)
            if (box.FolderAt(i) == folder)
                return i;
        ADD_FAILURE() << "no entry for " << folder;
        return -1;
    }
    // The entries down to `folder`: the root, then one per name.
    static QStringList PathRows(const TPath &folder) {
        // The root is a row of its own, so /x/T gives "/", "x" and "T". The folder itself is
        // therefore row size() - 1, which the tests use as the expected current row.
        QStringList rows{DisplayPath(folder.root_path())};
        for (const TPath &name : folder.relative_path())
            rows.append(DisplayPath(name));
        return rows;
    }

    // Being the first member, this is built before the box and destroyed after it, so the working
    // folder is saved before the box exists and put back once it is gone.
    KeepWorkingFolder keep;
    TempFolder dir;
    TDirectoryListBox box;
};

TEST_F(FolderTree, StartsAtTheWorkingFolder) {
    const TPath start = dir.MakeFolder("start");
    fs::current_path(start);
    TDirectoryListBox fresh;
    EXPECT_EQ(fresh.Directory(), start);
    EXPECT_EQ(fresh.currentRow(), PathRows(start).size() - 1);
}

TEST_F(FolderTree, ListsThePathThenTheVisibleSubfoldersSorted) {
    const TPath top = dir.MakeFolder("T");
    for (const char *name : {"b", "A", "a2", "C", ".hidden", "C/deeper"})
        dir.MakeFolder(std::string("T/") + name);
    dir.Write("T/file.txt", "not a folder");
    fs::create_directory_symlink(top / "b", top / "link to b");

    box.SetDirectory(top);

    // Left out are the hidden folder, the file and C/deeper, which lies one level too low. The
    // order sets case aside, and the link is listed because it leads to a folder.
    QStringList expected = PathRows(top);
    expected << "A"
             << "a2"
             << "b"
             << "C"
             << "link to b";
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(box.Directory(), top);
    EXPECT_EQ(fs::current_path(), top);
    // The current folder is the highlighted entry; every entry knows its folder.
    EXPECT_EQ(box.currentRow(), PathRows(top).size() - 1);
    EXPECT_EQ(box.FolderAt(0), top.root_path());
    EXPECT_EQ(box.FolderAt(box.currentRow()), top);
    EXPECT_EQ(box.FolderAt(box.count() - 1), top / "link to b");
}

struct SortCase {
    const char *what;
    QLocale locale;
    QStringList created;
    QStringList listed;
};
void PrintTo(const SortCase &c, std::ostream *os) {
    *os << c.what;
}

class FolderTreeSorting : public FolderTree, public ::testing::WithParamInterface<SortCase> {
protected:
    ~FolderTreeSorting() override { QLocale::setDefault(saved); }
    // Holds the default locale from before the test body, because a default-built QLocale copies
    // the default of that moment. Without the destructor's reset, later tests would run under the
    // case's locale.
    QLocale saved;
};

TEST_P(FolderTreeSorting, FollowsTheUsersLocale) {
    const SortCase &c = GetParam();
    QLocale::setDefault(c.locale);
    const TPath top = dir.MakeFolder("T");
    for (const QString &name : c.created)
        fs::create_directory(top / PathFromText(name));
    box.SetDirectory(top);
    EXPECT_EQ(Rows().mid(PathRows(top).size()), c.listed) << c.what;
}

// In each case the expected order differs from plain code order. The Chinese names are U+4E2D,
// U+554A and U+7238, yet the first comes last, as zhong follows a and ba; Öl would follow Zug by
// code but belongs next to Ofen.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTreeSorting,
    ::testing::Values(SortCase{"English: case aside, accents by their letter",
                               QLocale(QLocale::English),
                               {"Zebra", "apple", "Éclair", "banana", "Apple2"},
                               {"apple", "Apple2", "banana", "Éclair", "Zebra"}},
                      SortCase{"Chinese: by pinyin",
                               QLocale(QLocale::Chinese, QLocale::China),
                               {"中", "啊", "爸"},
                               {"啊", "爸", "中"}},
                      SortCase{"German: umlaut with its letter",
                               QLocale(QLocale::German),
                               {"Zug", "Öl", "Ofen", "Post"},
                               {"Ofen", "Öl", "Post", "Zug"}}));

TEST_F(FolderTree, NamesThatAreNoUtf8Survive) {
    const TPath odd = dir.MakeFolder("T/caf\xE9");
    box.SetDirectory(dir.Path() / "T");
    // E9 with nothing after it is not valid UTF-8, so the row shows it as an escape. Opening must
    // still use the raw byte, which is why native() paths are compared and not texts.
    EXPECT_EQ(Rows().last(), "caf\\xE9");
    box.setCurrentRow(RowOf(odd));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.Directory().native(), odd.native());
    EXPECT_EQ(fs::current_path().native(), odd.native());
}

enum class Gesture { DoubleClick, Enter };
void PrintTo(Gesture gesture, std::ostream *os) {
    *os << (gesture == Gesture::Enter ? "Enter" : "double click");
}

class FolderTreeOpening : public FolderTree, public ::testing::WithParamInterface<Gesture> {
protected:
    void Open(const TPath &folder) {
        const int row = RowOf(folder);
        if (GetParam() == Gesture::Enter) {
            box.setCurrentRow(row);
            QTest::keyClick(&box, Qt::Key_Return);
        } else {
            // As the window system reports it: press, release, press, release.
            const QPoint at =
                box.viewport()->mapTo(&box, box.visualItemRect(box.item(row)).center());
            // visualItemRect speaks in viewport coordinates, while the event goes to the window.
            // Mapping to the box is enough because the box has no parent and so is the window.
            QTest::mouseDClick(box.windowHandle(), Qt::LeftButton, {}, at);
        }
    }
};

TEST_P(FolderTreeOpening, MakesTheEntryCurrentAndTheWorkingFolder) {
    const TPath top = dir.MakeFolder("T");
    dir.MakeFolder("T/sub/inner");
    box.SetDirectory(top);
    // The spy starts after SetDirectory, so the count of 2 below covers the two openings alone.
    QSignalSpy changed(&box, &TDirectoryListBox::DirectoryChanged);

    Open(top / "sub");
    EXPECT_EQ(box.Directory(), top / "sub");
    EXPECT_EQ(fs::current_path(), top / "sub");
    EXPECT_EQ(Rows().last(), "inner");

    // Back up through an entry on the way down.
    Open(dir.Path());
    EXPECT_EQ(box.Directory(), dir.Path());
    EXPECT_EQ(fs::current_path(), dir.Path());
    EXPECT_EQ(Rows().last(), "T");
    EXPECT_EQ(changed.count(), 2);
}

TEST_P(FolderTreeOpening, AFolderThatIsGoneShowsTheErrorAndTheTreeStays) {
    ErrorRecorder errors;
    const TPath top = dir.MakeFolder("T");
    const TPath gone = dir.MakeFolder("T/gone");
    box.SetDirectory(top);
    const QStringList before = Rows();
    // Removed only after the box has listed it, so the row is still there to be opened.
    fs::remove(gone);

    Open(gone);

    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_EQ(errors.shown[0].message, SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(box.Directory(), top);
    EXPECT_EQ(fs::current_path(), top);
    EXPECT_EQ(Rows(), before);
}

TEST_P(FolderTreeOpening, ARefusedFolderShowsFileAccessDenied) {
    ErrorRecorder errors;
    const TPath top = dir.MakeFolder("T");
    const TPath locked = dir.MakeFolder("T/locked");
    box.SetDirectory(top);
    fs::permissions(locked, fs::perms::none);
    {
        WithoutPrivileges asAnyUser;
        if (!asAnyUser.Active()) {
            // GTEST_SKIP returns from the test at once, so the permissions have to be given back
            // here as well as at the end.
            fs::permissions(locked, fs::perms::owner_all);
            GTEST_SKIP() << "this system does not let the test give up its privileges";
        }
        Open(locked);
    }
    fs::permissions(locked, fs::perms::owner_all);

    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_EQ(errors.shown[0].message, "File access denied.");
    EXPECT_EQ(box.Directory(), top);
    EXPECT_EQ(fs::current_path(), top);
}

TEST_F(FolderTree, AHighlightedEntryIsNotOpened) {
    const TPath top = dir.MakeFolder("T");
    dir.MakeFolder("T/sub");
    box.SetDirectory(top);
    box.setCurrentRow(RowOf(top / "sub"));
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.Directory(), top);
    EXPECT_EQ(fs::current_path(), top);
}

INSTANTIATE_TEST_SUITE_P(Gestures, FolderTreeOpening,
                         ::testing::Values(Gesture::DoubleClick, Gesture::Enter));

TEST(DriveSelector, ShowsTheFileSystemOfTheWorkingFolder) {
    KeepWorkingFolder keep;
    TempFolder dir;
    fs::current_path(dir.Path());
    TDriveComboBox drives;
    ASSERT_GT(drives.count(), 0);
    // Where the mount table is silent about the working folder, `/` holds it.
    const QString root = QStorageInfo(QDir::currentPath()).rootPath();
    EXPECT_EQ(drives.Drive(), PathFromText(root.isEmpty() ? QDir::rootPath() : root));
    drives.ShowDriveOf(TPath("/"));
    EXPECT_EQ(drives.Drive(), TPath("/"));
}

// What is mounted changes while the program runs; opening the list reads it
// anew and keeps showing the file system of the folder shown before.
TEST(DriveSelector, OpeningTheListReadsTheMountsAnew) {
    TDriveComboBox drives;
    const int mounted = drives.count();
    drives.ShowDriveOf(TPath("/"));
    // Emptying the box stands for a list that no longer fits. The popup must refill it and still
    // select "/", which can then no longer be read from the old entries.
    drives.clear();
    drives.showPopup();
    EXPECT_EQ(drives.count(), mounted);
    EXPECT_EQ(drives.Drive(), TPath("/"));
    drives.hidePopup();
}

// The mount table as a fresh chroot or a container may give it: silent about
// `/` and about the folder shown, or naming a mount point that is gone.
TEST(DriveSelector, OffersTheRootFolderAndTheShownFileSystemWhateverTheMountTableSays) {
    TempFolder dir;
    dir.MakeFolder("a");
    dir.MakeFolder("b");
    // Names other than "/" and "" stand for folders in `dir`; "gone" is none.
    struct Case {
        const char *what;
        QStringList mounted;
        QString shown;
        QStringList offered;
    };
    const Case cases[] = {
        {"silent table, shown file system unknown", {}, "", {"/"}},
        {"silent table, shown file system known", {}, "a", {"/", "a"}},
        {"table without the root", {"b", "a"}, "", {"/", "a", "b"}},
        {"roots named twice", {"/", "b", "a", "b"}, "a", {"/", "a", "b"}},
        {"mount point no longer a folder", {"gone", "a"}, "gone", {"/", "a"}},
    };
    // The names are taken by value and changed in the copy. "/" and the empty name pass through as
    // they are, so the root stays real and an unknown file system stays unknown.
    const auto inDir = [&](QStringList names) {
        for (QString &name : names)
            if (name != "/" && !name.isEmpty())
                name = DisplayPath(dir.Path() / PathFromText(name));
        return names;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OfferedRoots(inDir(c.mounted), inDir({c.shown}).front()), inDir(c.offered));
    }
}

} // namespace
