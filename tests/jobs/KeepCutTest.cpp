/*
 * Tests the cut that takes a link off the last line of a page and leaves the other bytes as they
 * were. One table of pages is run three times: read whole, in pieces, and as a dry run, and the
 * three must agree on the outcome and on the text removed. Each test writes its page into a folder
 * of its own, cuts it, and compares bytes, times and the folder's listing. Separate tests cover
 * UTF-16 that cannot be read exactly and a walk over a tree.
 */
#include "fs/Errors.h"
#include "settings/Wording.h"
#include "jobs/LinkCut.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"

#include <string_view>

// The cut that keeps each page's encoding: the result is the page's bytes
// with exactly the link taken out, whatever the encoding, signature and line
// ends. Run through the jobs alone, without the window.

namespace {

namespace fs = std::filesystem;
using Kind = TFileOutcome::Kind;

// A run without a keeper, used up by one call. The outcome is returned by value and is all the
// tests look at besides the file, so the sink can go with the function.
TFileOutcome CutKeeping(const TPath &file, TRunOptions options = {}) {
    RecordingSink sink;
    TRun run(sink, options);
    return CutLink(file, CutMode::Keep, run);
}

// The same cut of a page as one too big to be read whole: its last line is
// read from the end and its front goes over without being held.
TFileOutcome CutKeepingInPieces(const TPath &file) {
    RecordingSink sink;
    TRun run(sink);
    return run.Act(file, CutDecision(CutMode::Keep, 0));
}

// Lists whatever stands directly in the folder, so that a test can show that a cut leaves no
// second file beside the page. The order is not fixed, which does not matter while one name is
// expected.
std::vector<std::string> Entries(const TPath &folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The kind is stated on its own because an empty result is a real one here: a page that is only
// "<a>" is changed and ends up with no bytes.
struct KeepCase {
    const char *what;
    QByteArray before;
    Kind kind;
    QByteArray after = {}; // for a changed page
    QString removed = {};  // for a changed page
};
void PrintTo(const KeepCase &c, std::ostream *os) {
    *os << c.what;
}

// 0x81 0x61 is one character of code page 936 whose second byte is "a".
const QString kGbA = QString(QChar(0x4E64));

// The cut runs from the first "<a" of the last line to that line's end mark, which stays:
// "ab<a>1</a>mid<a>2</a>\n" becomes "ab\n". Nothing is added where the end mark is missing. In
// "x<a>\n\n" the last line is the empty one, so the link is out of reach. In little-endian UTF-16
// U+613C is stored as 3C 61, the bytes of "<a", and must not be taken for a link. A NUL outside
// UTF-16 makes the page no text, even when there is no link to cut.
const KeepCase kCases[] = {
    {.what = "utf-8 without signature, LF ends",
     .before = "<p>\xE4\xB8\xAD</p>\n</html><a href=\"x\">spam</a>\n",
     .kind = Kind::Changed,
     .after = "<p>\xE4\xB8\xAD</p>\n</html>\n",
     .removed = u"<a href=\"x\">spam</a>"_qs},
    {.what = "utf-8 with signature, CR LF ends",
     .before = BOM "a\r\nb<a>\xE4\xB8\xAD</a>\r\n",
     .kind = Kind::Changed,
     .after = BOM "a\r\nb\r\n",
     .removed = u"<a>\u4E2D</a>"_qs},
    {.what = "code page 936 whose second bytes are ASCII letters",
     .before = "\x81\x61\x81\x41\r\n\x81\x61<a>\x81\x61</a>\r\n",
     .kind = Kind::Changed,
     .after = "\x81\x61\x81\x41\r\n\x81\x61\r\n",
     .removed = "<a>" + kGbA + "</a>"},
    {.what = "CR ends",
     .before = "a\rb<a>\r",
     .kind = Kind::Changed,
     .after = "a\rb\r",
     .removed = u"<a>"_qs},
    {.what = "no final line end",
     .before = "a\nb<a>",
     .kind = Kind::Changed,
     .after = "a\nb",
     .removed = u"<a>"_qs},
    {.what = "mixed ends: the last one stays",
     .before = "a\rb\nc<a>x\r\n",
     .kind = Kind::Changed,
     .after = "a\rb\nc\r\n",
     .removed = u"<a>x"_qs},
    {.what = "a last line that is only a link",
     .before = "a\r\n<a href=x>y</a>\r\n",
     .kind = Kind::Changed,
     .after = "a\r\n\r\n",
     .removed = u"<a href=x>y</a>"_qs},
    {.what = "a page that is only a link",
     .before = "<a>",
     .kind = Kind::Changed,
     .after = "",
     .removed = u"<a>"_qs},
    {.what = "two links and the text between them go",
     .before = "ab<a>1</a>mid<a>2</a>\n",
     .kind = Kind::Changed,
     .after = "ab\n",
     .removed = u"<a>1</a>mid<a>2</a>"_qs},
    {.what = "bytes that are no UTF-8 behind its signature stay",
     .before = BOM "\xC0\n<a>",
     .kind = Kind::Changed,
     .after = BOM "\xC0\n",
     .removed = u"<a>"_qs},
    {.what = "utf-16 LE with signature",
     .before = Utf16(u"a\r\nb<a>\u4E2D</a>\r\n", false),
     .kind = Kind::Changed,
     .after = Utf16(u"a\r\nb\r\n", false),
     .removed = u"<a>\u4E2D</a>"_qs},
    {.what = "utf-16 BE with signature",
     .before = Utf16(u"a\nb<a>x</a>\n", true),
     .kind = Kind::Changed,
     .after = Utf16(u"a\nb\n", true),
     .removed = u"<a>x</a>"_qs},
    {.what = "utf-16 without final line end, a pair kept",
     .before = Utf16(u"\U0001F600\r\n\U0001F600<a>\U0001F600", false),
     .kind = Kind::Changed,
     .after = Utf16(u"\U0001F600\r\n\U0001F600", false),
     .removed = u"<a>\U0001F600"_qs},
    {.what = "utf-16 whose units hold the bytes of \"<a\"",
     .before = Utf16(u"\u613C\u3C61\r\nx", false),
     .kind = Kind::Unchanged},
    {.what = "a NUL byte: no text", .before = QByteArray("x\0y\n<a>", 7), .kind = Kind::NotText},
    {.what = "a NUL byte behind the UTF-8 signature: no text",
     .before = QByteArray(BOM "x\0<a>", 8),
     .kind = Kind::NotText},
    {.what = "a NUL byte in a last line without a link: no text",
     .before = QByteArray("x<a>\n\0y", 7),
     .kind = Kind::NotText},
    {.what = "the link on an earlier line stays",
     .before = "<a>\r\nb\r\n",
     .kind = Kind::Unchanged},
    {.what = "an empty last line protects the link", .before = "x<a>\n\n", .kind = Kind::Unchanged},
    {.what = "a lone CR after the link ends an empty last line",
     .before = "x<a>\n\r",
     .kind = Kind::Unchanged},
    {.what = "capital A is no link", .before = "x<A href=y>", .kind = Kind::Unchanged},
    {.what = "empty page", .before = "", .kind = Kind::Unchanged},
    {.what = "only a signature", .before = BOM, .kind = Kind::Unchanged},
};

class KeepCut : public ::testing::TestWithParam<KeepCase> {
protected:
    TempFolder dir;
};

// Reads the page whole. A page that is not changed must keep its time as well as its bytes, which
// rules out a rewrite with equal content.
TEST_P(KeepCut, LeavesThePageMinusExactlyTheLink) {
    const KeepCase &c = GetParam();
    const TPath file = dir.Write("page.htm", c.before);
    const long long stamp = ModifiedNs(file);
    const TFileOutcome outcome = CutKeeping(file);
    EXPECT_EQ(outcome.kind, c.kind);
    if (c.kind == Kind::Changed) {
        EXPECT_EQ(Bytes(file), c.after);
        EXPECT_EQ(CutOf(outcome).removed, c.removed);
        // Cut once, nothing is left to cut.
        EXPECT_EQ(CutKeeping(file).kind, Kind::Unchanged);
        // Compared again after the second cut, since an outcome of "unchanged" alone would not
        // show that the file was left as it was.
        EXPECT_EQ(Bytes(file), c.after);
    } else {
        EXPECT_EQ(Bytes(file), c.before);
        EXPECT_EQ(ModifiedNs(file), stamp);
    }
    // The folder is new for each test, so a temporary file left behind by the cut would show up
    // here as a second name.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"page.htm"});
}

// Must give the same result as the whole reading for each row, including those that are refused as
// no text.
TEST_P(KeepCut, InPiecesCutsTheSame) {
    const KeepCase &c = GetParam();
    const TPath file = dir.Write("page.htm", c.before);
    const TFileOutcome outcome = CutKeepingInPieces(file);
    EXPECT_EQ(outcome.kind, c.kind);
    // Asked of unchanged pages too, where the removed text has to be empty; a default QString in
    // the table compares equal to an empty one.
    EXPECT_EQ(CutOf(outcome).removed, c.removed);
    EXPECT_EQ(Bytes(file), c.kind == Kind::Changed ? c.after : c.before);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"page.htm"});
}

// The outcome still says "changed" and carries the text that would go, so a caller has to know
// from its own options that nothing was written.
TEST_P(KeepCut, DryRunDecidesTheSameAndTouchesNothing) {
    const KeepCase &c = GetParam();
    const TPath file = dir.Write("page.htm", c.before);
    const long long stamp = ModifiedNs(file);
    const TFileOutcome outcome = CutKeeping(file, {.dryRun = true});
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(CutOf(outcome).removed, c.removed);
    EXPECT_EQ(Bytes(file), c.before);
    EXPECT_EQ(ModifiedNs(file), stamp);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"page.htm"});
}

INSTANTIATE_TEST_SUITE_P(Pages, KeepCut, ::testing::ValuesIn(kCases));

// UTF-16 whose bytes are no text is cut only when it is read exactly; the
// page keeps its bytes and the message names it.
TEST(KeepCutRefusal, Utf16ThatIsNotExactTextKeepsItsBytes) {
    // Offsets count from the start of the file. In the first page the signature takes bytes 0 and
    // 1 and "x" bytes 2 and 3, so the lone surrogate is at 4, stored as 00 D8. In the second, the
    // signature and six units fill 14 bytes, and the odd "y", 79, is at 14.
    const struct {
        QByteArray bytes;
        const char *says;
    } pages[] = {{Utf16(u"x\xD800<a>", false), "bytes 00 D8 at byte offset 4"},
                 {Utf16(u"x<a>\r\n", false) + "y", "bytes 79 at byte offset 14"}};
    for (const auto &page : pages) {
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(inPieces ? "cut in pieces" : "cut whole");
            TempFolder dir;
            const TPath file = dir.Write("page.htm", page.bytes);
            try {
                // The outcome is dropped on purpose: either way of cutting has to throw, and the
                // next line is reached only if it did not.
                inPieces ? CutKeepingInPieces(file) : CutKeeping(file);
                ADD_FAILURE() << "no error";
            } catch (const EConvertError &error) {
                EXPECT_TRUE(Sentence(error).contains("page.htm")) << Sentence(error).toStdString();
                EXPECT_TRUE(Sentence(error).contains(page.says)) << Sentence(error).toStdString();
            }
            // Checked after the catch, so it holds for both ways of cutting: the error has to come
            // before the page is replaced.
            EXPECT_EQ(Bytes(file), page.bytes);
        }
    }
}

// Over a tree, every page with one of the extensions is visited and cut, the
// others are not looked at.
TEST(KeepCutTree, CutsEveryPageWithTheExtensionsAndNothingElse) {
    // The page lies two folders down and has its extension in capitals, so the walk has to descend
    // and to compare without regard to case.
    TempFolder dir;
    const TPath page = dir.Write("a/b/page.HTM", "x<a>\n");
    const TPath script = dir.Write("c.js", "y<a>");
    const TPath other = dir.Write("a/notes.txt", "z<a>\n");
    RecordingSink sink;
    TRun run(sink);
    const TFileList visited =
        CutLinksInTree(dir.Path(), NativeNames({".htm", ".js"}), CutMode::Keep, run);
    EXPECT_EQ(visited.size(), 2u);
    // The sink must be told of the same files, in the same order, as the list that is returned.
    EXPECT_EQ(sink.files, visited);
    EXPECT_EQ(Bytes(page), "x\n");
    EXPECT_EQ(Bytes(script), "y");
    EXPECT_EQ(Bytes(other), "z<a>\n");
}

} // namespace
