#include "Unit1.h"
#include "settings/Wording.h"
#include "settings/JournalEnvironment.h"
#include "fs/Errors.h"
#include "jobs/WorkBufferSink.h"
#include "journal/Writer.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"

#include <QRadioButton>
#include <QRegularExpression>


namespace {

namespace fs = std::filesystem;

enum class Mode { Utf8, Unicode };

class LinkRemoval : public ::testing::Test {
protected:
    void Choose(Mode mode) {
        (mode == Mode::Utf8 ? form.RadioButton1 : form.RadioButton2)->setChecked(true);
    }
    // The window's cut of one page, or the same cut of it as a page too big to
    // be read whole: its last line read from the end, its front in pieces.
    void Cut(const TPath &file, Mode mode, bool inPieces) {
        Choose(mode);
        if (!inPieces)
            return form.FindBlackLink(file);
        TRunJournal journal(JournalSettingsFromEnvironment, QStringLiteral("cut .htm"));
        RecordingSink recording;
        TWorkBufferSink sink(form.Memo1Lines(), recording);
        TRun run(sink, {}, &journal);
        run.Act(file, CutDecision(mode == Mode::Utf8 ? CutMode::Utf8 : CutMode::Unicode, 0));
    }
    TForm1 form;
    TempFolder dir;
};

struct CutCase {
    const char *what;
    Mode mode;
    QByteArray before;
    QByteArray after; // empty: the file must keep its bytes and its time
};
void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.what;
}

class CutOneFile : public LinkRemoval, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutOneFile, LeavesExactlyTheExpectedBytes) {
    const CutCase &c = GetParam();
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "cut in pieces" : "cut whole");
        const TPath file = dir.Write("page.htm", c.before);
        const long long stamp = ModifiedNs(file);
        Cut(file, c.mode, inPieces);
        if (c.after.isEmpty()) {
            EXPECT_EQ(Bytes(file), c.before) << c.what;
            EXPECT_EQ(ModifiedNs(file), stamp) << c.what;
        } else {
            EXPECT_EQ(Bytes(file), c.after) << c.what;
            // Cut once, nothing is left to cut.
            const QByteArray once = Bytes(file);
            Cut(file, c.mode, inPieces);
            EXPECT_EQ(Bytes(file), once) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutOneFile,
    ::testing::Values(
        CutCase{"closing tags keep, link goes", Mode::Utf8,
                BOM "<html>\r\n</body></html><a href=\"x\">spam</a>",
                BOM "<html>\r\n</body></html>\r\n"},
        CutCase{"line starting with the link becomes empty", Mode::Utf8, BOM "a\r\n<a>x",
                BOM "a\r\n\r\n"},
        CutCase{"only line is the link", Mode::Utf8, BOM "<a href=y>", BOM "\r\n"},
        CutCase{"link on an earlier line stays", Mode::Utf8, BOM "<a>\r\nb", ""},
        CutCase{"blank last line protects the link", Mode::Utf8, BOM "x<a>\r\n\r\n", ""},
        CutCase{"capital A is no link", Mode::Utf8, BOM "x<A href=y>", ""},
        CutCase{"two links and the text between go", Mode::Utf8, BOM "ab<a>1</a>mid<a>2</a>",
                BOM "ab\r\n"},
        CutCase{"utf-8 without signature is no utf-8 page", Mode::Utf8, "x<a>", ""},
        CutCase{"empty file", Mode::Utf8, "", ""},
        CutCase{"empty file, unicode mode", Mode::Unicode, "", ""},
        CutCase{"lone LF and CR become CR LF", Mode::Utf8, BOM "a\nb\rc<a>", BOM "a\r\nb\r\nc\r\n"},
        CutCase{"a second signature is a character and stays", Mode::Utf8, BOM BOM "x<a>",
                BOM BOM "x\r\n"},
        CutCase{"characters outside code page 936 survive", Mode::Utf8,
                BOM "\xF0\x9F\x98\x80 \xC3\xA9 \xD1\x97 \xE2\x80\x8B\r\nend<a>",
                BOM "\xF0\x9F\x98\x80 \xC3\xA9 \xD1\x97 \xE2\x80\x8B\r\nend\r\n"},
        CutCase{"a NUL byte makes it no text file", Mode::Utf8, Raw(BOM "x\0y<a>"), ""},
        CutCase{"legacy page", Mode::Unicode, "\xD6\xD0\r\nx<a>", "\xD6\xD0\r\nx\r\n"},
        CutCase{"euro and user-defined pairs survive", Mode::Unicode, "\x80\xAA\xA1\xFF<a>",
                "\x80\xAA\xA1\xFF\r\n"},
        CutCase{"signed utf-8 is written legacy", Mode::Unicode, BOM "\xE4\xB8\xAD\r\n<a>",
                "\xD6\xD0\r\n\r\n"},
        CutCase{"utf-16 is written legacy", Mode::Unicode,
                QByteArray("\xFF\xFE\x2D\x4E\n\0<\0a\0", 10), "\xD6\xD0\r\n\r\n"},
        CutCase{"ill-formed utf-8 without a link on the last line", Mode::Utf8,
                BOM "a\xC0\r\nb\r\n", ""},
        CutCase{"stray lead byte without a link on the last line", Mode::Unicode, "a\x81\r\nb<A>",
                ""},
        CutCase{"ill-formed utf-8 behind a signature reads as nothing", Mode::Unicode,
                BOM "\xC0\r\nx<a>", ""},
        CutCase{"utf-8 mode ignores a legacy page", Mode::Utf8, "\xD6\xD0<a>", ""}));

struct RefusedCase {
    const char *what;
    Mode mode;
    QByteArray bytes;
    const char *says;
    // Cut in pieces, where it says less: bad bytes that end the front are
    // told without the "<a" behind them.
    const char *saysInPieces = nullptr;
};
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.what;
}

class RefusesLossyCut : public LinkRemoval, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusesLossyCut, StopsWithWhatAndWhereAndKeepsTheFile) {
    const RefusedCase &c = GetParam();
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "cut in pieces" : "cut whole");
        const TPath file = dir.Write("page.htm", c.bytes);
        try {
            Cut(file, c.mode, inPieces);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EConvertError &e) {
            const char *says = inPieces && c.saysInPieces ? c.saysInPieces : c.says;
            EXPECT_TRUE(Sentence(e).contains(says)) << c.what << ": " << Sentence(e).toStdString();
            EXPECT_TRUE(Sentence(e).contains("page.htm")) << Sentence(e).toStdString();
        }
        EXPECT_EQ(Bytes(file), c.bytes) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesLossyCut,
    ::testing::Values(
        RefusedCase{"ill-formed utf-8", Mode::Utf8, BOM "a\xC0\xAF\r\nb<a>",
                    "bytes C0 at byte offset 4"},
        RefusedCase{"lone lead byte", Mode::Unicode, "x<a>\x81", "bytes 81 at byte offset 4"},
        RefusedCase{"lead byte in front of the link", Mode::Unicode, "x\xD6<a>",
                    "bytes D6 3C at byte offset 1", "bytes D6 at byte offset 1"},
        RefusedCase{"emoji cannot become code page 936", Mode::Unicode,
                    BOM "ok\r\nx\xF0\x9F\x98\x80<a>", "U+1F600 at line 2, column 2"},
        RefusedCase{"zero width space cannot become code page 936", Mode::Unicode,
                    BOM "\xE2\x80\x8B<a>", "U+200B at line 1, column 1"},
        RefusedCase{"legacy text would begin with a utf-8 signature", Mode::Unicode,
                    BOM "\xE9\x94\x98\xE7\xB7\xBC<a>", "begin with the bytes EF BB BF"},
        RefusedCase{"utf-16 odd last byte", Mode::Unicode, QByteArray("\xFF\xFE<\0a\0x", 7),
                    "byte offset 6"},
        RefusedCase{"utf-16 unpaired surrogate", Mode::Unicode,
                    QByteArray("\xFF\xFE\x00\xD8<\0a\0", 8), "bytes 00 D8 at byte offset 2"}));

TEST(Before, CutsInFrontOfTheFirstOccurrence) {
    EXPECT_EQ(Before(u"<a", u"xy<a href>"), u"xy");
    EXPECT_TRUE(Before(u"<a", u"<a href>").isEmpty());
    EXPECT_TRUE(Before(u"<a", u"no link").isEmpty());
    EXPECT_EQ(Before(u"<a", u"1<A 2<a 3<a"), u"1<A 2");
}

TEST_F(LinkRemoval, LongLastLineKeepsExactlyItsHead) {
    QByteArray last(100000, 'x');
    last.replace(69999, 2, "<a");
    const TPath file = dir.Write("long.htm", BOM + last);
    form.FindBlackLink(file);
    EXPECT_EQ(Bytes(file), BOM + QByteArray(69999, 'x') + "\r\n");
}

// In pieces, the cut holds what it takes out, so it takes out no more than
// kLongestCutBytes: a longer last line is a page written on one line, and
// the page keeps its bytes.
TEST_F(LinkRemoval, InPiecesALastLineLongerThanALinkIsRefused) {
    for (const qint64 taken : {kLongestCutBytes, kLongestCutBytes + 1}) {
        const QByteArray link = "<a" + QByteArray(taken - 2, 'x');
        const QByteArray before = BOM "<p>\r\nkept" + link + "\r\n";
        const TPath file = dir.Write("long.htm", before);
        if (taken <= kLongestCutBytes) {
            Cut(file, Mode::Utf8, true);
            EXPECT_EQ(Bytes(file), BOM "<p>\r\nkept\r\n");
            continue;
        }
        try {
            Cut(file, Mode::Utf8, true);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(Sentence(e).contains("long.htm")) << Sentence(e).toStdString();
            EXPECT_TRUE(Sentence(e).contains(QString::number(kLongestCutBytes)))
                << Sentence(e).toStdString();
        }
        EXPECT_EQ(Bytes(file), before);
    }
}

TEST_F(LinkRemoval, WorkBufferHoldsWhatWasMeantForAReadOnlyFile) {
    const TPath file = dir.Write("ro.htm", BOM "a\r\nb<a>");
    MakeReadOnly(file);
    EXPECT_THROW(form.FindBlackLink(file), EFCreateError);
    EXPECT_EQ(Bytes(file), BOM "a\r\nb<a>");
    EXPECT_EQ(form.Memo1Lines().Text(), "a\r\nb\r\n");
}

TEST_F(LinkRemoval, SaveAndLoadUtfFileHelpers) {
    const TPath missing = dir.Path() / "missing.htm";
    SaveUTFFile(missing, QString(), true);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(LoadUTFFile(missing, true).text.isEmpty());
    const TPath file = dir.Write("abc.htm", "keep");
    SaveUTFFile(file, QString(), true);
    EXPECT_EQ(Bytes(file), "keep");
    SaveUTFFile(file, "abc", true);
    EXPECT_EQ(Bytes(file), BOM "abc");
    EXPECT_EQ(LoadUTFFile(file, true).text, "abc");
    // Without ReadHeader the signature is part of the body: it reads as U+FEFF.
    EXPECT_EQ(LoadUTFFile(file, false).text, QString(QChar(0xFEFF)) + "abc");
    EXPECT_TRUE(LoadUTFFile(dir.Write("short", "\xEF\xBB"), true).text.isEmpty());
}

QStringList Names(const TFileList &files, const TPath &root) {
    QStringList names;
    for (const TPath &f : files)
        names << QString::fromStdU16String(f.lexically_relative(root).generic_u16string());
    return names;
}

TEST_F(LinkRemoval, MatchesExtensionsTheWayTheButtonsNeed) {
    for (const char *name :
         {"a.htm", "b.HTM", "c.Htm", "d.html", ".htm", "noext", "e.htm.bak", "x.htm/inner.txt"})
        dir.Write(name, BOM "x<a>");
    QStringList htm = Names(form.MakeFileList(dir.Path(), ".htm"), dir.Path());
    htm.sort();
    EXPECT_EQ(htm, QStringList({".htm", "a.htm", "b.HTM", "c.Htm"}));
    EXPECT_EQ(Bytes(dir.Path() / "d.html"), BOM "x<a>");
    EXPECT_EQ(Bytes(dir.Path() / "b.HTM"), BOM "x\r\n");
    QStringList all = Names(form.MakeFileList(dir.Path(), ".*"), dir.Path());
    all.sort();
    EXPECT_EQ(all, QStringList({".htm", "a.htm", "b.HTM", "c.Htm", "d.html", "e.htm.bak", "noext",
                                "x.htm/inner.txt"}));
}

TEST_F(LinkRemoval, SubfolderFilesStandWhereTheSubfolderWasMet) {
    for (const char *name : {"a.php", "m.php", "z.php", "sub/one/two/deep.php", "sub/s.php"})
        dir.Write(name, BOM "x<a>");
    const QStringList got = Names(form.MakeFileList(dir.Path(), ".php"), dir.Path());
    ASSERT_EQ(got.size(), 5);
    const qsizetype first = got.indexOf(QRegularExpression("sub/.*"));
    EXPECT_TRUE(got.mid(first, 2).contains("sub/one/two/deep.php"));
    EXPECT_TRUE(got.mid(first, 2).contains("sub/s.php"));
    EXPECT_EQ(Bytes(dir.Path() / "sub/one/two/deep.php"), BOM "x\r\n");
}

TEST_F(LinkRemoval, FolderPathIsTrimmedAndMissingFoldersGiveNothing) {
    dir.Write("a.js", BOM "x<a>");
    const TFileList files =
        form.MakeFileList(PathFromText(" " + QtPath(dir.Path()) + " \t"), ".js");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir.Path() / "a.js");
    EXPECT_TRUE(form.MakeFileList(dir.Path() / "nowhere", ".js").empty());
    EXPECT_TRUE(form.MakeFileList(dir.MakeFolder("empty"), ".js").empty());
}

TEST_F(LinkRemoval, LinksToFoldersAreFollowedButNeverBackUpNorOutOfTheTree) {
    dir.Write("tree/a.htm", BOM "x<a>");
    dir.Write("tree/inner/c.htm", BOM "z<a>");
    dir.Write("other/b.htm", BOM "y<a>");
    fs::create_directory_symlink("inner", dir.Path() / "tree/side");
    fs::create_directory_symlink("..", dir.Path() / "tree/inner/up");
    fs::create_directory_symlink("..", dir.Path() / "tree/up");
    fs::create_directory_symlink(dir.Path() / "other", dir.Path() / "tree/other");
    QStringList got = Names(form.MakeFileList(dir.Path() / "tree", ".htm"), dir.Path());
    got.sort();
    // "side" stays inside and is followed; "inner/up" leads back to a folder
    // the walk is inside and is not; "up" and "other" lead out of the picked
    // folder and are not entered.
    EXPECT_EQ(got, QStringList({"tree/a.htm", "tree/inner/c.htm", "tree/side/c.htm"}));
    EXPECT_EQ(Bytes(dir.Path() / "other/b.htm"), BOM "y<a>");
}

TEST_F(LinkRemoval, NamesThatAreNoUtf8AreReachedAndCut) {
    const TPath odd = dir.Write("caf\xE9.htm", BOM "x<a>");
    const TFileList files = form.MakeFileList(dir.Path(), ".htm");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], odd);
    EXPECT_EQ(Bytes(odd), BOM "x\r\n");
    EXPECT_TRUE(DisplayPath(files[0]).endsWith("caf\\xE9.htm"));
}

TEST_F(LinkRemoval, AnErrorEndsTheWalkAndLeavesTheRestUntouched) {
    dir.Write("good.htm", BOM "x<a>");
    dir.Write("sub/bad.htm", BOM "\xC0<a>");
    EXPECT_THROW(form.MakeFileList(dir.Path(), ".htm"), EConvertError);
    EXPECT_EQ(Bytes(dir.Path() / "sub/bad.htm"), BOM "\xC0<a>");
}

TEST_F(LinkRemoval, EncodingChoiceIsReadForEveryFile) {
    const TPath legacy = dir.Write("a.htm", "\xD6\xD0<a>");
    Choose(Mode::Unicode);
    form.FindBlackLink(legacy);
    EXPECT_EQ(Bytes(legacy), "\xD6\xD0\r\n");
    const TPath signed8 = dir.Write("b.htm", BOM "\xE4\xB8\xAD<a>");
    Choose(Mode::Utf8);
    form.FindBlackLink(signed8);
    EXPECT_EQ(Bytes(signed8), BOM "\xE4\xB8\xAD\r\n");
}

} // namespace
