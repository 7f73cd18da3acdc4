/*
 * Tests that converting a page between UTF-8 with signature and the legacy code page writes exact
 * bytes, or leaves the file alone. A test writes bytes into a temporary folder, calls the
 * fixture's helpers, which start a fresh run per call, and then reads the file back. Three places
 * show what happened: the bytes on disk, the files the keeper was handed, and the text left in the
 * work buffer. Tables cover the single pages and the refusals, further tests cover folders and
 * read-only files, and random pages are sent there and back.
 */
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "fs/Paths.h"
#include "jobs/Conversion.h"
#include "jobs/WorkBufferSink.h"
#include "support/RecordingKeeper.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"
#include "text/CodePage.h"

#include <random>

// The window's conversion, driven through the jobs alone: each conversion is
// a run of its own, with a work buffer and a keeper, as the window's are.

namespace {

// The run is made anew in each helper, but buffer, sink and keeper live as long as the test. What
// they gather therefore adds up over several conversions in one test, and a check on the keeper
// must be placed with that in mind.
class Conversion : public ::testing::Test {
protected:
    void Convert(const TPath &file, Encoding target) {
        TRun run(sink, {}, &keeper);
        ConvertFile(file, target, run);
    }
    // Returns the files the run visited, which is more than the files it changed: an image that
    // keeps its bytes is in the list too.
    TFileList ConvertAll(const TPath &folder, const char *extension, Encoding target) {
        TRun run(sink, {}, &keeper);
        return ConvertFolder(folder, NativeNames({extension}), target, run);
    }

    // Declared ahead of the sink, which is built from it and from the recording one; members are
    // constructed in the order they are declared, so moving the sink up would hand it objects not
    // yet built.
    TWorkBuffer buffer;
    RecordingSink recording;
    // The window's sink: the work buffer holds the lines of the last file told.
    TWorkBufferSink sink{buffer, recording};
    RecordingKeeper keeper;
    TempFolder dir;
};

// One row of the table. An empty result stands for "unchanged", which costs nothing here because
// the rows that expect no bytes at all also start with none.
struct ConvertCase {
    const char *what;
    Encoding target;
    QByteArray before;
    QByteArray after = {}; // empty: the file keeps its bytes and its time
};
// GoogleTest finds this by argument lookup and prints the row's description in a failure instead
// of a dump of the struct's bytes.
void PrintTo(const ConvertCase &c, std::ostream *os) {
    *os << c.what;
}

// The fixture already derives from the test base class, so the parameter comes in through the
// interface alone; TestWithParam would bring in that base a second time.
class ConvertOneFile : public Conversion, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertOneFile, WritesExactlyTheTargetEncoding) {
    const ConvertCase &c = GetParam();
    const TPath file = dir.Write("page.htm", c.before);
    // Taken after the file is written and before the conversion, so that an equal time afterwards
    // shows the file was not even rewritten with the same bytes.
    const long long stamp = ModifiedNs(file);
    Convert(file, c.target);
    if (c.after.isEmpty()) {
        EXPECT_EQ(Bytes(file), c.before);
        EXPECT_EQ(ModifiedNs(file), stamp);
        EXPECT_TRUE(keeper.staged.empty());
        return;
    }
    EXPECT_EQ(Bytes(file), c.after);
    // Has to stand before the second conversion, since the keeper goes on collecting and this
    // compares its whole list.
    EXPECT_EQ(keeper.staged, std::vector<TPath>{file});
    // The same direction a second time finds the signature (or its absence)
    // and writes the same bytes again.
    Convert(file, c.target);
    EXPECT_EQ(Bytes(file), c.after);
}

// Worked rows: D6 D0 is U+4E2D, in UTF-8 E4 B8 AD, and 80 is the euro sign, E2 82 AC. Without a
// signature C3 A9 is read as one legacy pair, U+8305, not as an accented letter. The user-defined
// pair AA A1 becomes U+E000 and the single FF becomes U+F8F5. Arrays with a NUL inside are given a
// length or go through Raw, because a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertOneFile,
    ::testing::Values(
        ConvertCase{.what = "legacy to utf-8",
                    .target = Encoding::Utf8,
                    .before = "\xD6\xD0\r\n\x80",
                    .after = BOM "\xE4\xB8\xAD\r\n\xE2\x82\xAC\r\n"},
        ConvertCase{.what = "utf-8 to legacy",
                    .target = Encoding::Legacy,
                    .before = BOM "\xE4\xB8\xAD\r\n",
                    .after = "\xD6\xD0\r\n"},
        ConvertCase{.what = "utf-16le to legacy",
                    .target = Encoding::Legacy,
                    .before = QByteArray("\xFF\xFE\x2D\x4E\r\0", 6),
                    .after = "\xD6\xD0\r\n"},
        ConvertCase{.what = "utf-16be to utf-8",
                    .target = Encoding::Utf8,
                    .before = QByteArray("\xFE\xFF\x4E\x2D\0\n", 6),
                    .after = BOM "\xE4\xB8\xAD\r\n"},
        ConvertCase{.what = "utf-8 without signature counts as legacy",
                    .target = Encoding::Utf8,
                    .before = "\xC3\xA9\n",
                    .after = BOM "\xE8\x8C\x85\r\n"},
        ConvertCase{.what = "line ends become CR LF",
                    .target = Encoding::Legacy,
                    .before = "a\rb\nc\r\nd",
                    .after = "a\r\nb\r\nc\r\nd\r\n"},
        ConvertCase{.what = "the signature goes and the last line gets its end",
                    .target = Encoding::Legacy,
                    .before = BOM "x",
                    .after = "x\r\n"},
        ConvertCase{.what = "user-defined pairs and 0xFF survive",
                    .target = Encoding::Utf8,
                    .before = "\xAA\xA1\xFF",
                    .after = BOM "\xEE\x80\x80\xEF\xA3\xB5\r\n"},
        ConvertCase{.what = "empty file stays empty", .target = Encoding::Utf8, .before = ""},
        ConvertCase{
            .what = "empty file stays empty, legacy", .target = Encoding::Legacy, .before = ""},
        ConvertCase{.what = "ill-formed utf-8 behind a signature",
                    .target = Encoding::Legacy,
                    .before = BOM "a\xFF"},
        ConvertCase{.what = "ill-formed utf-8 behind a signature, to utf-8",
                    .target = Encoding::Utf8,
                    .before = BOM "a\xFF"},
        ConvertCase{.what = "a NUL byte: an image, not text",
                    .target = Encoding::Utf8,
                    .before = Raw("GIF89a\0\x01\xD6\xD0")}));

struct RefusedConversion {
    const char *what;
    Encoding target;
    QByteArray bytes;
    const char *says;
};

// Two kinds of place are told. A character the target lacks is named by line and column, with the
// signature not counted; bytes that cannot be read are named by their offset in the file,
// signature included. So in FF FE 61 00 62 the odd last byte is at offset 4. That literal is split
// in two because the "a" would otherwise be taken as a further digit of the hex escape.
TEST_F(Conversion, RefusesALossyConversionNamingWhatAndWhereAndKeepsTheFile) {
    const RefusedConversion cases[] = {
        {.what = "emoji to code page 936",
         .target = Encoding::Legacy,
         .bytes = BOM "ok\r\n\xF0\x9F\x98\x80",
         .says = "U+1F600 at line 2, column 1"},
        {.what = "cyrillic yi to code page 936",
         .target = Encoding::Legacy,
         .bytes = BOM "a\xD1\x97",
         .says = "U+0457 at line 1, column 2"},
        {.what = "no character of code page 936",
         .target = Encoding::Utf8,
         .bytes = "ab\r\n\x81\x30",
         .says = "bytes 81 30 at byte offset 4"},
        {.what = "lone lead byte at the end",
         .target = Encoding::Utf8,
         .bytes = "ab\xD6",
         .says = "bytes D6 at byte offset 2"},
        {.what = "utf-16 odd last byte",
         .target = Encoding::Utf8,
         .bytes = QByteArray("\xFF\xFE"
                             "a\0b",
                             5),
         .says = "byte offset 4"},
        {.what = "utf-16 unpaired surrogate",
         .target = Encoding::Utf8,
         .bytes = QByteArray("\xFE\xFF\xDC\x00", 4),
         .says = "bytes DC 00 at byte offset 2"},
    };
    for (const RefusedConversion &c : cases) {
        const TPath file = dir.Write("page.htm", c.bytes);
        try {
            Convert(file, c.target);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(Sentence(e).contains(c.says))
                << c.what << ": " << Sentence(e).toStdString();
            EXPECT_TRUE(Sentence(e).contains("page.htm")) << c.what;
            EXPECT_TRUE(Sentence(e).contains("left unchanged")) << c.what;
        }
        // Stands outside the try block, so the bytes are compared whether or not the error came.
        EXPECT_EQ(Bytes(file), c.bytes) << c.what;
    }
    EXPECT_TRUE(keeper.staged.empty());
}

// Sorted, because a folder is listed in no promised order; only the last part of each path is
// kept.
QStringList Names(const TFileList &files) {
    QStringList names;
    for (const TPath &f : files)
        names << DisplayPath(f.filename());
    names.sort();
    return names;
}

// The picture is visited but keeps its bytes because it holds NULs, and the page in the subfolder
// stays legacy, since a folder conversion does not descend. The extension ".*" also takes in
// README, which has none.
TEST_F(Conversion, FolderWithImagesAndSubfoldersConvertsInOneRun) {
    dir.Write("index.htm", "\xD6\xD0<a>\r\n");
    dir.Write("logo.png", Raw("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"));
    dir.Write("README", "plain");
    dir.Write("sub/inner.htm", "\xD6\xD0");
    dir.MakeFolder("empty");
    const TFileList files = ConvertAll(dir.Path(), ".*", Encoding::Utf8);
    EXPECT_EQ(Names(files), QStringList({"README", "index.htm", "logo.png"}));
    EXPECT_EQ(Bytes(dir.Path() / "index.htm"), BOM "\xE4\xB8\xAD<a>\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "README"), BOM "plain\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "logo.png"), Raw("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"));
    EXPECT_EQ(Bytes(dir.Path() / "sub/inner.htm"), "\xD6\xD0");
}

// A missing folder gives an empty list and no error, the same as a folder without matching files.
TEST_F(Conversion, FolderWithOnlySubfoldersOrMissingGivesNothing) {
    dir.Write("a/b.htm", "x");
    EXPECT_TRUE(ConvertAll(dir.Path(), ".*", Encoding::Utf8).empty());
    EXPECT_TRUE(ConvertAll(dir.Path() / "missing", ".*", Encoding::Utf8).empty());
    EXPECT_EQ(Names(ConvertAll(dir.Path() / "a", ".php", Encoding::Utf8)), QStringList());
}

// A lone 81 is half a pair, so it cannot be decoded; the error passes out through the folder
// conversion to the caller.
TEST_F(Conversion, AnErrorStopsTheRunAndKeepsTheFile) {
    dir.Write("bad.htm", "\x81");
    EXPECT_THROW(ConvertAll(dir.Path(), ".*", Encoding::Utf8), EConvertError);
    EXPECT_EQ(Bytes(dir.Path() / "bad.htm"), "\x81");
}

TEST_F(Conversion, AReadOnlyFileIsRefusedUnlessItHasNoLines) {
    const TPath empty = dir.Write("empty.htm", "");
    const TPath text = dir.Write("text.htm", "abc");
    MakeReadOnly(empty);
    MakeReadOnly(text);
    // Must not throw: an empty file has nothing to write, so its being read-only never comes into
    // play.
    Convert(empty, Encoding::Utf8);
    EXPECT_THROW(Convert(text, Encoding::Utf8), EFCreateError);
    EXPECT_EQ(Bytes(text), "abc");
    // What was meant for it is in the work buffer all the same.
    EXPECT_EQ(buffer.Text(), "abc\r\n");
}

// Random code-page-936 pages: ASCII, Chinese, the euro sign, 0xFF and the
// user-defined pairs, on lines ended by every line-end form.
class RandomPage {
public:
    // A fixed seed makes a failing round come back on the next run with the same standard library;
    // another library may draw other pages from it.
    explicit RandomPage(unsigned seed) : random_(seed) {}

    // With crlfOnly each line, the last included, ends in CR LF, which is the form a conversion
    // writes. Otherwise the ends are mixed and the last line has one in only about half the pages.
    // Zero lines give an empty page.
    QByteArray Next(bool crlfOnly) {
        QByteArray page;
        const int lines = Pick(0, 12);
        for (int l = 0; l < lines; ++l) {
            const int characters = Pick(0, 30);
            for (int c = 0; c < characters; ++c)
                page += Character();
            static const char *const ends[] = {"\r\n", "\r", "\n"};
            const bool last = l + 1 == lines;
            if (crlfOnly)
                page += "\r\n";
            else if (!last || Pick(0, 1))
                page += ends[Pick(0, 2)];
        }
        return page;
    }

private:
    // Both bounds are included. Each draw advances the generator, so adding or moving a call
    // changes all the pages after it.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    QByteArray Character() {
        switch (Pick(0, 5)) {
        case 0:
            return QByteArray(1, char(Pick(0x20, 0x7E)));
        case 1:
            return "\x80";
        case 2:
            return "\xFF";
        case 3: // user-defined area AAA1-AFFE
            return QByteArray{char(Pick(0xAA, 0xAF)), char(Pick(0xA1, 0xFE))};
        default:
            // The ranges also hold pairs with no character, such as those with 7F as second byte;
            // these fail to decode and are drawn again until one fits.
            for (;;) { // any pair the code page maps exactly
                const QByteArray pair{char(Pick(0x81, 0xFE)), char(Pick(0x40, 0xFE))};
                if (!Decode(pair, Encoding::Legacy).fault)
                    return pair;
            }
        }
    }

    std::mt19937 random_;
};

// Each target is applied twice, to show that the second pass changes nothing, and UTF-8 is then
// reached again from the legacy form.
TEST_F(Conversion, IsItsOwnInverseOnRandomPages) {
    RandomPage pages(20261215);
    for (int round = 0; round < 300; ++round) {
        const bool crlfOnly = round % 2 == 0;
        const QByteArray original = pages.Next(crlfOnly);
        const TPath file = dir.Write("page.htm", original);
        Convert(file, Encoding::Utf8);
        const QByteArray asUtf8 = Bytes(file);
        Convert(file, Encoding::Utf8);
        ASSERT_EQ(Bytes(file), asUtf8) << "round " << round;
        Convert(file, Encoding::Legacy);
        const QByteArray back = Bytes(file);
        // Only these pages can come back byte for byte. In the others the line ends have become CR
        // LF, so "a\rb" returns as "a\r\nb\r\n".
        if (crlfOnly) {
            ASSERT_EQ(back, original) << "round " << round;
        }
        Convert(file, Encoding::Legacy);
        ASSERT_EQ(Bytes(file), back) << "round " << round;
        Convert(file, Encoding::Utf8);
        ASSERT_EQ(Bytes(file), asUtf8) << "round " << round;
    }
}

} // namespace
