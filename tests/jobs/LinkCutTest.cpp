/*
 * Tests the link cut that also rewrites the page, as UTF-8 with signature or in the legacy code
 * page. The fixture's helpers start one run per call and share a work buffer and a keeper, and
 * most single-page tests go through the page both whole and in pieces. Tables hold the pages that
 * are cut or left alone and those refused because something would be lost. The remaining tests
 * cover the small text helpers, very long lines, read-only files, and the walk over a tree with
 * its order, its symbolic links and its errors.
 */
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "fs/Paths.h"
#include "jobs/LinkCut.h"
#include "jobs/WorkBufferSink.h"
#include "support/RecordingKeeper.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

// The cut that writes each page in one encoding (UTF-8 with its signature, or
// the legacy code page), driven through the jobs alone: each cut is a run of
// its own, with a work buffer and a keeper, as the window's are.

namespace {

namespace fs = std::filesystem;

// The two ways a page can be read for a cut. The tests loop over both, because the results have to
// match apart from the wording of some errors.
enum class Reading { Whole, InPieces };

// Text for SCOPED_TRACE, so that a failure inside the loop says which way of reading it came from.
const char *Named(Reading reading) {
    return reading == Reading::Whole ? "cut whole" : "cut in pieces";
}

class LinkCut : public ::testing::Test {
protected:
    // The cut of one page, or the same cut of it as a page too big to be read
    // whole: its last line read from the end, its front in pieces.
    void Cut(const TPath &file, CutMode mode, Reading reading = Reading::Whole) {
        TRun run(sink, {}, &keeper);
        if (reading == Reading::Whole)
            CutLink(file, mode, run);
        else
            run.Act(file, CutDecision(mode, 0));
    }
    // Fixed to the UTF-8 mode, so the tree tests write their pages with a signature; without one
    // this mode would leave them alone.
    TFileList CutTree(const TPath &folder, std::initializer_list<const char *> extensions) {
        TRun run(sink, {}, &keeper);
        return CutLinksInTree(folder, NativeNames(extensions), CutMode::Utf8, run);
    }

    // Declared ahead of the sink, which is built from these two and has to find them constructed.
    TWorkBuffer buffer;
    RecordingSink recording;
    // The window's sink: the work buffer holds the lines of the last file told.
    TWorkBufferSink sink{buffer, recording};
    // Its list is not emptied between runs, so a test that cuts several times either clears it or
    // counts on the sum.
    RecordingKeeper keeper;
    TempFolder dir;
};

// An empty result means "unchanged", so this table cannot express a page cut down to nothing. It
// does not need to: these modes end the last line with CR LF, and even a lone link leaves that.
struct CutCase {
    const char *what;
    CutMode mode = CutMode::Utf8;
    QByteArray before;
    QByteArray after = {}; // empty: the file must keep its bytes and its time
};
void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.what;
}

class CutOneFile : public LinkCut, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutOneFile, LeavesExactlyTheExpectedBytes) {
    const CutCase &c = GetParam();
    for (const Reading reading : {Reading::Whole, Reading::InPieces}) {
        SCOPED_TRACE(Named(reading));
        // The keeper serves both passes of the loop; without this the second pass would start with
        // the page from the first.
        keeper.staged.clear();
        // Written anew in each pass, since the pass before may have cut it, and its time is taken
        // only after that.
        const TPath file = dir.Write("page.htm", c.before);
        const long long stamp = ModifiedNs(file);
        Cut(file, c.mode, reading);
        if (c.after.isEmpty()) {
            EXPECT_EQ(Bytes(file), c.before) << c.what;
            EXPECT_EQ(ModifiedNs(file), stamp) << c.what;
            EXPECT_TRUE(keeper.staged.empty()) << c.what;
        } else {
            EXPECT_EQ(Bytes(file), c.after) << c.what;
            // Cut once, nothing is left to cut: the second cut rewrites nothing.
            const QByteArray once = Bytes(file);
            Cut(file, c.mode, reading);
            EXPECT_EQ(Bytes(file), once) << c.what;
            // Two cuts have run by now and the list holds the page once, so the second did not
            // stage it.
            EXPECT_EQ(keeper.staged, std::vector<TPath>{file}) << c.what;
        }
    }
}

// In the UTF-8 mode a page without the signature is left alone, link or not. The Unicode mode
// takes legacy, signed UTF-8 and UTF-16 pages and writes them legacy: FF FE 2D 4E, a line feed and
// "<a" become D6 D0 and two CR LF, one for the first line and one for the emptied last. Bad bytes
// do not matter while the last line has no link, as nothing is rewritten then. Bad UTF-8 behind a
// signature is refused in the UTF-8 mode but leaves the page unchanged in the Unicode mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutOneFile,
    ::testing::Values(
        CutCase{.what = "closing tags keep, link goes",
                .before = BOM "<html>\r\n</body></html><a href=\"x\">spam</a>",
                .after = BOM "<html>\r\n</body></html>\r\n"},
        CutCase{.what = "line starting with the link becomes empty",
                .before = BOM "a\r\n<a>x",
                .after = BOM "a\r\n\r\n"},
        CutCase{.what = "only line is the link", .before = BOM "<a href=y>", .after = BOM "\r\n"},
        CutCase{.what = "link on an earlier line stays", .before = BOM "<a>\r\nb"},
        CutCase{.what = "blank last line protects the link", .before = BOM "x<a>\r\n\r\n"},
        CutCase{.what = "capital A is no link", .before = BOM "x<A href=y>"},
        CutCase{.what = "two links and the text between go",
                .before = BOM "ab<a>1</a>mid<a>2</a>",
                .after = BOM "ab\r\n"},
        CutCase{.what = "utf-8 without signature is no utf-8 page", .before = "x<a>"},
        CutCase{.what = "empty file", .before = ""},
        CutCase{.what = "empty file, unicode mode", .mode = CutMode::Unicode, .before = ""},
        CutCase{.what = "lone LF and CR become CR LF",
                .before = BOM "a\nb\rc<a>",
                .after = BOM "a\r\nb\r\nc\r\n"},
        CutCase{.what = "a second signature is a character and stays",
                .before = BOM BOM "x<a>",
                .after = BOM BOM "x\r\n"},
        CutCase{.what = "characters outside code page 936 survive",
                .before = BOM "\xF0\x9F\x98\x80 \xC3\xA9 \xD1\x97 \xE2\x80\x8B\r\nend<a>",
                .after = BOM "\xF0\x9F\x98\x80 \xC3\xA9 \xD1\x97 \xE2\x80\x8B\r\nend\r\n"},
        CutCase{.what = "a NUL byte makes it no text file", .before = Raw(BOM "x\0y<a>")},
        CutCase{.what = "legacy page",
                .mode = CutMode::Unicode,
                .before = "\xD6\xD0\r\nx<a>",
                .after = "\xD6\xD0\r\nx\r\n"},
        CutCase{.what = "euro and user-defined pairs survive",
                .mode = CutMode::Unicode,
                .before = "\x80\xAA\xA1\xFF<a>",
                .after = "\x80\xAA\xA1\xFF\r\n"},
        CutCase{.what = "signed utf-8 is written legacy",
                .mode = CutMode::Unicode,
                .before = BOM "\xE4\xB8\xAD\r\n<a>",
                .after = "\xD6\xD0\r\n\r\n"},
        CutCase{.what = "utf-16 is written legacy",
                .mode = CutMode::Unicode,
                .before = QByteArray("\xFF\xFE\x2D\x4E\n\0<\0a\0", 10),
                .after = "\xD6\xD0\r\n\r\n"},
        CutCase{.what = "ill-formed utf-8 without a link on the last line",
                .before = BOM "a\xC0\r\nb\r\n"},
        CutCase{.what = "stray lead byte without a link on the last line",
                .mode = CutMode::Unicode,
                .before = "a\x81\r\nb<A>"},
        CutCase{.what = "ill-formed utf-8 behind a signature reads as nothing",
                .mode = CutMode::Unicode,
                .before = BOM "\xC0\r\nx<a>"},
        CutCase{.what = "utf-8 mode ignores a legacy page", .before = "\xD6\xD0<a>"}));

// A page that has a link to cut but cannot be written without loss, with the part of the message
// that must tell what and where.
struct RefusedCase {
    const char *what;
    CutMode mode = CutMode::Utf8;
    QByteArray bytes;
    const char *says;
    // Cut in pieces, where it says less: bad bytes that end the front are
    // told without the "<a" behind them.
    const char *saysInPieces = nullptr;
};
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.what;
}

class RefusesLossyCut : public LinkCut, public ::testing::WithParamInterface<RefusedCase> {};

// The file name has to be in the message as well, because over a tree the caller would otherwise
// not know which page stopped the run.
TEST_P(RefusesLossyCut, StopsWithWhatAndWhereAndKeepsTheFile) {
    const RefusedCase &c = GetParam();
    for (const Reading reading : {Reading::Whole, Reading::InPieces}) {
        SCOPED_TRACE(Named(reading));
        const TPath file = dir.Write("page.htm", c.bytes);
        try {
            Cut(file, c.mode, reading);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EConvertError &e) {
            const char *says =
                reading == Reading::InPieces && c.saysInPieces ? c.saysInPieces : c.says;
            EXPECT_TRUE(Sentence(e).contains(says)) << c.what << ": " << Sentence(e).toStdString();
            EXPECT_TRUE(Sentence(e).contains("page.htm")) << Sentence(e).toStdString();
        }
        EXPECT_EQ(Bytes(file), c.bytes) << c.what;
        // Nothing may be staged before the whole page is known to convert, or the keeper would
        // hold a copy of a page that was never changed.
        EXPECT_TRUE(keeper.staged.empty()) << c.what;
    }
}

// In "x", D6, "<a>" the lead byte D6 takes the "<", 3C, as its second byte, and the whole reading
// reports D6 3C. In pieces the front ends before the "<a", so D6 stands alone. The two characters
// in the signature row are stored in the legacy code page as bytes starting EF BB BF; written so,
// the page would be taken for UTF-8 the next time. Columns do not count the signature, offsets do:
// in the first row C0 comes after three signature bytes and "a", at offset 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesLossyCut,
    ::testing::Values(RefusedCase{.what = "ill-formed utf-8",
                                  .bytes = BOM "a\xC0\xAF\r\nb<a>",
                                  .says = "bytes C0 at byte offset 4"},
                      RefusedCase{.what = "lone lead byte",
                                  .mode = CutMode::Unicode,
                                  .bytes = "x<a>\x81",
                                  .says = "bytes 81 at byte offset 4"},
                      RefusedCase{.what = "lead byte in front of the link",
                                  .mode = CutMode::Unicode,
                                  .bytes = "x\xD6<a>",
                                  .says = "bytes D6 3C at byte offset 1",
                                  .saysInPieces = "bytes D6 at byte offset 1"},
                      RefusedCase{.what = "emoji cannot become code page 936",
                                  .mode = CutMode::Unicode,
                                  .bytes = BOM "ok\r\nx\xF0\x9F\x98\x80<a>",
                                  .says = "U+1F600 at line 2, column 2"},
                      RefusedCase{.what = "zero width space cannot become code page 936",
                                  .mode = CutMode::Unicode,
                                  .bytes = BOM "\xE2\x80\x8B<a>",
                                  .says = "U+200B at line 1, column 1"},
                      RefusedCase{.what = "legacy text would begin with a utf-8 signature",
                                  .mode = CutMode::Unicode,
                                  .bytes = BOM "\xE9\x94\x98\xE7\xB7\xBC<a>",
                                  .says = "begin with the bytes EF BB BF"},
                      RefusedCase{.what = "utf-16 odd last byte",
                                  .mode = CutMode::Unicode,
                                  .bytes = QByteArray("\xFF\xFE<\0a\0x", 7),
                                  .says = "byte offset 6"},
                      RefusedCase{.what = "utf-16 unpaired surrogate",
                                  .mode = CutMode::Unicode,
                                  .bytes = QByteArray("\xFF\xFE\x00\xD8<\0a\0", 8),
                                  .says = "bytes 00 D8 at byte offset 2"}));

// The search minds case, so "1<A 2<a 3<a" is cut in front of the second tag. An empty result has
// two meanings, nothing in front of the match or no match at all, and a caller has to tell them
// apart by other means.
TEST(Before, CutsInFrontOfTheFirstOccurrence) {
    EXPECT_EQ(Before(u"<a", u"xy<a href>"), u"xy");
    EXPECT_TRUE(Before(u"<a", u"<a href>").isEmpty());
    EXPECT_TRUE(Before(u"<a", u"no link").isEmpty());
    EXPECT_EQ(Before(u"<a", u"1<A 2<a 3<a"), u"1<A 2");
}

TEST_F(LinkCut, LongLastLineKeepsExactlyItsHead) {
    QByteArray last(100000, 'x');
    // The two letters replace positions 69999 and 70000, so exactly 69999 stay in front of them.
    last.replace(69999, 2, "<a");
    const TPath file = dir.Write("long.htm", BOM + last);
    Cut(file, CutMode::Utf8);
    EXPECT_EQ(Bytes(file), BOM + QByteArray(69999, 'x') + "\r\n");
}

// In pieces, the cut holds what it takes out, so it takes out no more than
// kLongestCutBytes: a longer last line is a page written on one line, and
// the page keeps its bytes.
TEST_F(LinkCut, InPiecesALastLineLongerThanALinkIsRefused) {
    // Tries the limit itself and one byte more. The length counts from the "<a" to the last "x";
    // the text "kept" in front and the CR LF behind are not part of what is taken out.
    for (const qint64 taken : {kLongestCutBytes, kLongestCutBytes + 1}) {
        const QByteArray link = "<a" + QByteArray(taken - 2, 'x');
        const QByteArray before = BOM "<p>\r\nkept" + link + "\r\n";
        const TPath file = dir.Write("long.htm", before);
        if (taken <= kLongestCutBytes) {
            Cut(file, CutMode::Utf8, Reading::InPieces);
            EXPECT_EQ(Bytes(file), BOM "<p>\r\nkept\r\n");
            continue;
        }
        try {
            Cut(file, CutMode::Utf8, Reading::InPieces);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(Sentence(e).contains("long.htm")) << Sentence(e).toStdString();
            // The message has to give the limit as a number, besides the name of the page.
            EXPECT_TRUE(Sentence(e).contains(QString::number(kLongestCutBytes)))
                << Sentence(e).toStdString();
        }
        EXPECT_EQ(Bytes(file), before);
    }
}

// The lines reach the buffer before the write fails, so the text that could not be saved is still
// there. It is the cut text, without signature and with the last line ended: two lines.
TEST_F(LinkCut, WorkBufferHoldsWhatWasMeantForAReadOnlyFile) {
    const TPath file = dir.Write("ro.htm", BOM "a\r\nb<a>");
    MakeReadOnly(file);
    EXPECT_THROW(Cut(file, CutMode::Utf8), EFCreateError);
    EXPECT_EQ(Bytes(file), BOM "a\r\nb<a>");
    EXPECT_EQ(buffer.Text(), "a\r\nb\r\n");
    EXPECT_EQ(buffer.Count(), 2);
}

TEST(UtfFile, SaveAndLoadHelpers) {
    TempFolder dir;
    const TPath missing = dir.Path() / "missing.htm";
    // A null text writes nothing: it neither creates a missing file nor, further down, empties one
    // that exists.
    SaveUTFFile(missing, QString(), true);
    EXPECT_FALSE(fs::exists(missing));
    // Loading a missing file gives empty text and no error.
    EXPECT_TRUE(LoadUTFFile(missing, true).text.isEmpty());
    const TPath file = dir.Write("abc.htm", "keep");
    SaveUTFFile(file, QString(), true);
    EXPECT_EQ(Bytes(file), "keep");
    SaveUTFFile(file, "abc", true);
    EXPECT_EQ(Bytes(file), BOM "abc");
    EXPECT_EQ(LoadUTFFile(file, true).text, "abc");
    // Without ReadHeader the signature is part of the body: it reads as U+FEFF.
    EXPECT_EQ(LoadUTFFile(file, false).text, QString(QChar(0xFEFF)) + "abc");
    // Two of the signature's three bytes are too few to be one, and the load returns empty text
    // for them.
    EXPECT_TRUE(LoadUTFFile(dir.Write("short", "\xEF\xBB"), true).text.isEmpty());
}

// Paths relative to the root, with forward slashes. They are left in the order of the walk,
// because one test checks that order; the others sort the list themselves.
QStringList Names(const TFileList &files, const TPath &root) {
    QStringList names;
    for (const TPath &f : files)
        names << QString::fromStdU16String(f.lexically_relative(root).generic_u16string());
    return names;
}

// A file named just ".htm" counts as having the extension, though std::filesystem would call that
// name a stem without one. "d.html" and "e.htm.bak" do not match, and the folder "x.htm" is not
// taken for a page.
TEST_F(LinkCut, TreeMatchesExtensionsWithoutCaseAndDotStarMatchesEveryFile) {
    for (const char *name :
         {"a.htm", "b.HTM", "c.Htm", "d.html", ".htm", "noext", "e.htm.bak", "x.htm/inner.txt"})
        dir.Write(name, BOM "x<a>");
    QStringList htm = Names(CutTree(dir.Path(), {".htm"}), dir.Path());
    htm.sort();
    EXPECT_EQ(htm, QStringList({".htm", "a.htm", "b.HTM", "c.Htm"}));
    EXPECT_EQ(Bytes(dir.Path() / "d.html"), BOM "x<a>");
    EXPECT_EQ(Bytes(dir.Path() / "b.HTM"), BOM "x\r\n");
    // The second walk lists files that the first has already cut: the list tells what was visited,
    // not what was changed.
    QStringList all = Names(CutTree(dir.Path(), {".*"}), dir.Path());
    all.sort();
    EXPECT_EQ(all, QStringList({".htm", "a.htm", "b.HTM", "c.Htm", "d.html", "e.htm.bak", "noext",
                                "x.htm/inner.txt"}));
}

// Where "sub" comes among the files beside it is not fixed, so the test finds the first path under
// it and asks that the other one follow directly. That holds only if a subfolder is finished
// before the walk goes on to the next name.
TEST_F(LinkCut, SubfolderFilesStandWhereTheSubfolderWasMet) {
    for (const char *name : {"a.php", "m.php", "z.php", "sub/one/two/deep.php", "sub/s.php"})
        dir.Write(name, BOM "x<a>");
    const QStringList got = Names(CutTree(dir.Path(), {".php"}), dir.Path());
    // Stops the test if the count is wrong, as the checks below slice the list.
    ASSERT_EQ(got.size(), 5);
    // Qt matches the pattern against a whole entry, hence the ".*" at its end.
    const qsizetype first = got.indexOf(QRegularExpression("sub/.*"));
    EXPECT_TRUE(got.mid(first, 2).contains("sub/one/two/deep.php"));
    EXPECT_TRUE(got.mid(first, 2).contains("sub/s.php"));
    EXPECT_EQ(Bytes(dir.Path() / "sub/one/two/deep.php"), BOM "x\r\n");
}

// Blanks and a tab around the folder's text must not hinder the walk, and the paths returned are
// built on the clean folder name.
TEST_F(LinkCut, FolderPathIsTrimmedAndMissingFoldersGiveNothing) {
    dir.Write("a.js", BOM "x<a>");
    const TFileList files = CutTree(PathFromText(" " + QtPath(dir.Path()) + " \t"), {".js"});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir.Path() / "a.js");
    EXPECT_TRUE(CutTree(dir.Path() / "nowhere", {".js"}).empty());
    EXPECT_TRUE(CutTree(dir.MakeFolder("empty"), {".js"}).empty());
}

// Relative link targets count from the folder the link is in: "side" leads to "tree/inner",
// "inner/up" to "tree", and "tree/up" to the folder above it. The page in "inner" is therefore
// visited under two paths, and whichever visit comes second finds no link left.
TEST_F(LinkCut, LinksToFoldersAreFollowedButNeverBackUpNorOutOfTheTree) {
    dir.Write("tree/a.htm", BOM "x<a>");
    dir.Write("tree/inner/c.htm", BOM "z<a>");
    dir.Write("other/b.htm", BOM "y<a>");
    fs::create_directory_symlink("inner", dir.Path() / "tree/side");
    fs::create_directory_symlink("..", dir.Path() / "tree/inner/up");
    fs::create_directory_symlink("..", dir.Path() / "tree/up");
    fs::create_directory_symlink(dir.Path() / "other", dir.Path() / "tree/other");
    QStringList got = Names(CutTree(dir.Path() / "tree", {".htm"}), dir.Path());
    got.sort();
    // "side" stays inside and is followed; "inner/up" leads back to a folder
    // the walk is inside and is not; "up" and "other" lead out of the picked
    // folder and are not entered.
    EXPECT_EQ(got, QStringList({"tree/a.htm", "tree/inner/c.htm", "tree/side/c.htm"}));
    EXPECT_EQ(Bytes(dir.Path() / "other/b.htm"), BOM "y<a>");
}

// The byte E9 followed by a dot is no UTF-8, so the name would not survive a trip through text.
// The paths are compared as paths, and only the form meant for display shows the byte as an
// escape.
TEST_F(LinkCut, NamesThatAreNoUtf8AreReachedAndCut) {
    const TPath odd = dir.Write("caf\xE9.htm", BOM "x<a>");
    const TFileList files = CutTree(dir.Path(), {".htm"});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], odd);
    EXPECT_EQ(Bytes(odd), BOM "x\r\n");
    EXPECT_TRUE(DisplayPath(files[0]).endsWith("caf\\xE9.htm"));
}

// The error leaves through the tree walk, and the bad page keeps its bytes. Nothing is checked
// about "good.htm", which the walk may already have cut when it meets the bad one.
TEST_F(LinkCut, AnErrorEndsTheWalkAndLeavesTheRestUntouched) {
    dir.Write("good.htm", BOM "x<a>");
    dir.Write("sub/bad.htm", BOM "\xC0<a>");
    EXPECT_THROW(CutTree(dir.Path(), {".htm"}), EConvertError);
    EXPECT_EQ(Bytes(dir.Path() / "sub/bad.htm"), BOM "\xC0<a>");
}

} // namespace
