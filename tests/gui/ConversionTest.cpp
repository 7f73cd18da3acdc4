#include "Unit1.h"
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "support/TestSupport.h"
#include "text/CodePage.h"

#include <random>


namespace {

struct ConvertCase {
    const char *what;
    const char *cvcode;
    QByteArray before;
    QByteArray after; // empty: the file keeps its bytes and its time
};
void PrintTo(const ConvertCase &c, std::ostream *os) {
    *os << c.what;
}

class ConvertOneFile : public ::testing::TestWithParam<ConvertCase> {
protected:
    TForm1 form;
    TempFolder dir;
};

TEST_P(ConvertOneFile, WritesExactlyTheTargetEncoding) {
    const ConvertCase &c = GetParam();
    const TPath file = dir.Write("page.htm", c.before);
    const long long stamp = ModifiedNs(file);
    form.convertcode(file, c.cvcode);
    if (c.after.isEmpty()) {
        EXPECT_EQ(Bytes(file), c.before);
        EXPECT_EQ(ModifiedNs(file), stamp);
        return;
    }
    EXPECT_EQ(Bytes(file), c.after);
    // The same direction a second time finds the signature (or its absence)
    // and writes the same bytes again.
    form.convertcode(file, c.cvcode);
    EXPECT_EQ(Bytes(file), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertOneFile,
    ::testing::Values(
        ConvertCase{"legacy to utf-8", "utf8", "\xD6\xD0\r\n\x80",
                    BOM "\xE4\xB8\xAD\r\n\xE2\x82\xAC\r\n"},
        ConvertCase{"utf-8 to legacy", "ansi", BOM "\xE4\xB8\xAD\r\n", "\xD6\xD0\r\n"},
        ConvertCase{"utf-16le to legacy", "ansi", QByteArray("\xFF\xFE\x2D\x4E\r\0", 6),
                    "\xD6\xD0\r\n"},
        ConvertCase{"utf-16be to utf-8", "utf8", QByteArray("\xFE\xFF\x4E\x2D\0\n", 6),
                    BOM "\xE4\xB8\xAD\r\n"},
        ConvertCase{"utf-8 without signature counts as legacy", "utf8", "\xC3\xA9\n",
                    BOM "\xE8\x8C\x85\r\n"},
        ConvertCase{"line ends become CR LF", "ansi", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        ConvertCase{"capital UTF8 means legacy", "UTF8", BOM "x", "x\r\n"},
        ConvertCase{"user-defined pairs and 0xFF survive", "utf8", "\xAA\xA1\xFF",
                    BOM "\xEE\x80\x80\xEF\xA3\xB5\r\n"},
        ConvertCase{"empty file stays empty", "utf8", "", ""},
        ConvertCase{"empty file stays empty, legacy", "ansi", "", ""},
        ConvertCase{"ill-formed utf-8 behind a signature", "ansi", BOM "a\xFF", ""},
        ConvertCase{"ill-formed utf-8 behind a signature, to utf-8", "utf8", BOM "a\xFF", ""},
        ConvertCase{"a NUL byte: an image, not text", "utf8", Raw("GIF89a\0\x01\xD6\xD0"), ""}));

struct RefusedConversion {
    const char *what;
    const char *cvcode;
    QByteArray bytes;
    const char *says;
};

class RefusesLossyConversion : public ConvertOneFile {};

TEST_F(RefusesLossyConversion, NamesWhatAndWhereAndKeepsTheFile) {
    const RefusedConversion cases[] = {
        {"emoji to code page 936", "ansi", BOM "ok\r\n\xF0\x9F\x98\x80",
         "U+1F600 at line 2, column 1"},
        {"cyrillic yi to code page 936", "ansi", BOM "a\xD1\x97", "U+0457 at line 1, column 2"},
        {"no character of code page 936", "utf8", "ab\r\n\x81\x30", "bytes 81 30 at byte offset 4"},
        {"lone lead byte at the end", "utf8", "ab\xD6", "bytes D6 at byte offset 2"},
        {"utf-16 odd last byte", "utf8",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5),
         "byte offset 4"},
        {"utf-16 unpaired surrogate", "utf8", QByteArray("\xFE\xFF\xDC\x00", 4),
         "bytes DC 00 at byte offset 2"},
    };
    for (const RefusedConversion &c : cases) {
        const TPath file = dir.Write("page.htm", c.bytes);
        try {
            form.convertcode(file, c.cvcode);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(Sentence(e).contains(c.says))
                << c.what << ": " << Sentence(e).toStdString();
            EXPECT_TRUE(Sentence(e).contains("page.htm")) << c.what;
            EXPECT_TRUE(Sentence(e).contains("left unchanged")) << c.what;
        }
        EXPECT_EQ(Bytes(file), c.bytes) << c.what;
    }
}

QStringList Names(const TFileList &files) {
    QStringList names;
    for (const TPath &f : files)
        names << DisplayPath(f.filename());
    names.sort();
    return names;
}

TEST_F(ConvertOneFile, FolderWithImagesAndSubfoldersConvertsInOneRun) {
    dir.Write("index.htm", "\xD6\xD0<a>\r\n");
    dir.Write("logo.png", Raw("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"));
    dir.Write("README", "plain");
    dir.Write("sub/inner.htm", "\xD6\xD0");
    dir.MakeFolder("empty");
    const TFileList files = form.ConvertFileList(dir.Path(), ".*", "utf8");
    EXPECT_EQ(Names(files), QStringList({"README", "index.htm", "logo.png"}));
    EXPECT_EQ(Bytes(dir.Path() / "index.htm"), BOM "\xE4\xB8\xAD<a>\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "README"), BOM "plain\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "logo.png"), Raw("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"));
    EXPECT_EQ(Bytes(dir.Path() / "sub/inner.htm"), "\xD6\xD0");
}

TEST_F(ConvertOneFile, FolderWithOnlySubfoldersOrMissingGivesNothing) {
    dir.Write("a/b.htm", "x");
    EXPECT_TRUE(form.ConvertFileList(dir.Path(), ".*", "utf8").empty());
    EXPECT_TRUE(form.ConvertFileList(dir.Path() / "missing", ".*", "utf8").empty());
    EXPECT_EQ(Names(form.ConvertFileList(dir.Path() / "a", ".php", "utf8")), QStringList());
}

TEST_F(ConvertOneFile, AnErrorStopsTheRunAndKeepsTheFile) {
    dir.Write("bad.htm", "\x81");
    EXPECT_THROW(form.ConvertFileList(dir.Path(), ".*", "utf8"), EConvertError);
    EXPECT_EQ(Bytes(dir.Path() / "bad.htm"), "\x81");
}

TEST_F(ConvertOneFile, AReadOnlyFileIsRefusedUnlessItHasNoLines) {
    const TPath empty = dir.Write("empty.htm", "");
    const TPath text = dir.Write("text.htm", "abc");
    MakeReadOnly(empty);
    MakeReadOnly(text);
    form.convertcode(empty, "utf8");
    EXPECT_THROW(form.convertcode(text, "utf8"), EFCreateError);
    EXPECT_EQ(Bytes(text), "abc");
}

// Random code-page-936 pages: ASCII, Chinese, the euro sign, 0xFF and the
// user-defined pairs, on lines ended by every line-end form.
class RandomPage {
public:
    explicit RandomPage(unsigned seed) : random_(seed) {}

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
            for (;;) { // any pair the code page maps exactly
                const QByteArray pair{char(Pick(0x81, 0xFE)), char(Pick(0x40, 0xFE))};
                if (!Decode(pair, Encoding::Legacy).fault)
                    return pair;
            }
        }
    }

    std::mt19937 random_;
};

TEST_F(ConvertOneFile, ConversionIsItsOwnInverseOnRandomPages) {
    RandomPage pages(20261215);
    for (int round = 0; round < 300; ++round) {
        const bool crlfOnly = round % 2 == 0;
        const QByteArray original = pages.Next(crlfOnly);
        const TPath file = dir.Write("page.htm", original);
        form.convertcode(file, "utf8");
        const QByteArray asUtf8 = Bytes(file);
        form.convertcode(file, "utf8");
        ASSERT_EQ(Bytes(file), asUtf8) << "round " << round;
        form.convertcode(file, "ansi");
        const QByteArray back = Bytes(file);
        if (crlfOnly) {
            ASSERT_EQ(back, original) << "round " << round;
        }
        form.convertcode(file, "ansi");
        ASSERT_EQ(Bytes(file), back) << "round " << round;
        form.convertcode(file, "utf8");
        ASSERT_EQ(Bytes(file), asUtf8) << "round " << round;
    }
}

} // namespace
