/*
 * Checks how a file's bytes become lines and how text goes back to bytes. Loading picks an
 * encoding from the first bytes, decodes, and splits at CR LF, lone CR or lone LF; text that did
 * not decode exactly is reported when RequireExact is called, not while loading. Writing must give
 * exact bytes or refuse and leave the old file alone. The last group compares LastLineMayContain,
 * which looks at undecoded bytes, with what the decoded lines hold. Tests that need a file write
 * it to a TempFolder of their own.
 */
#include "textfiles/TextFile.h"
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "support/TestSupport.h"

namespace {

QStringList LinesOf(const TLineList &list) {
    QStringList lines;
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines << list[i].toString();
    return lines;
}

// Sets just the text and leaves the other members of FileText at their defaults, so splitting is
// tested without a file or a decoding step.
TLineList Split(const QString &text) {
    FileText file;
    file.text = text;
    return TLineList(std::move(file));
}

struct SplitCase {
    const char *text;
    QStringList lines;
    // True in the table when each line, the last included, ends in CR LF, and for empty text;
    // "a\r\nb" is not canonical because b has no line end.
    bool canonical;
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, LineEndsAreCrLfLoneCrOrLoneLf) {
    const TLineList list = Split(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(LinesOf(list), GetParam().lines) << GetParam().text;
    EXPECT_EQ(list.IsCanonical(), GetParam().canonical) << GetParam().text;
}

// A line end closes a line and does not open another: "a\r\n" is one line, "\r\n\r\n" two blank
// ones. LF CR is no pair, so "a\n\rb" has a blank line in the middle.
INSTANTIATE_TEST_SUITE_P(
    TextOfLines, Splitting,
    ::testing::Values(SplitCase{"", {}, true}, SplitCase{"a\r\nb", {"a", "b"}, false},
                      SplitCase{"a\rb\nc", {"a", "b", "c"}, false}, SplitCase{"a\r\n", {"a"}, true},
                      SplitCase{"\r\n", {""}, true}, SplitCase{"\r\n\r\n", {"", ""}, true},
                      SplitCase{"a\n\rb", {"a", "", "b"}, false},
                      SplitCase{"a\r\nb\r\n", {"a", "b"}, true}));

struct SignatureCase {
    const char *what;
    // A QByteArray with an explicit length where the bytes hold NULs, as in the UTF-16 cases;
    // built from a plain literal it would end at the first NUL.
    QByteArray bytes;
    QStringList lines;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the object's bytes.
void PrintTo(const SignatureCase &c, std::ostream *os) {
    *os << c.what;
}

class BySignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(BySignature, ChoosesTheEncodingFromTheFirstBytes) {
    TempFolder dir;
    const TPath file = dir.Write("page.htm", GetParam().bytes);
    EXPECT_EQ(LinesOf(LoadLinesBySignature(file)), GetParam().lines) << GetParam().what;
}

// One FF is only half of a UTF-16 signature, so it is read as legacy. Ill-formed UTF-8 costs the
// whole file its lines, even the good line in front of the fault. Some literals are split after a
// hex escape because a following "a" or "b" would be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Read, BySignature,
    ::testing::Values(
        SignatureCase{"utf-8 signature", "\xEF\xBB\xBF\xE4\xB8\xAD\r\nb", {"中", "b"}},
        SignatureCase{"utf-16le signature",
                      QByteArray("\xFF\xFE"
                                 "a\0\n\0b\0",
                                 8),
                      {"a", "b"}},
        SignatureCase{"utf-16be signature", QByteArray("\xFE\xFF\0a\0\r\0b", 8), {"a", "b"}},
        SignatureCase{"single byte FF is legacy", "\xFF", {QString(QChar(0xF8F5))}},
        SignatureCase{"no signature is legacy", "\xD6\xD0\n", {"中"}},
        SignatureCase{"ill-formed utf-8 behind the signature gives no lines",
                      "\xEF\xBB\xBF"
                      "a\r\nb\xC0\x80<a>",
                      {}},
        SignatureCase{"just the signature", "\xEF\xBB\xBF", {}}));

// In UTF-16 an ASCII character has a zero byte as one half, so a NUL byte says nothing there.
// Behind a UTF-8 signature it still marks the file as not text.
TEST(ReadBySignature, FlagsNulOutsideUtf16) {
    TempFolder dir;
    EXPECT_FALSE(LoadLinesBySignature(dir.Write("a.png", Raw("\x89PNG\0\0<a"))).IsText());
    EXPECT_FALSE(LoadLinesBySignature(dir.Write("b.htm", Raw("\xEF\xBB\xBFx\0<a"))).IsText());
    EXPECT_TRUE(LoadLinesBySignature(dir.Write("c.htm", Raw("\xFF\xFE<\0a\0"))).IsText());
}

TEST(ReadBySignature, MissingFileRaisesTheOpenError) {
    TempFolder dir;
    try {
        LoadLinesBySignature(dir.Path() / "gone.htm");
        // FAIL ends the test here; without it a load that throws nothing would pass.
        FAIL() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_TRUE(Sentence(e).startsWith("Cannot open file \"")) << Sentence(e).toStdString();
        EXPECT_TRUE(Sentence(e).contains("gone.htm. No such file or directory") ||
                    Sentence(e).contains("gone.htm\". No such file or directory"));
    }
}

TEST(RequireExact, NamesTheFileBytesAndOffset) {
    TempFolder dir;
    const TPath file = dir.Write("x.htm", "ab\r\n\xD6\xD0\x81");
    // Stands outside the try block: loading must accept the faulty byte, and only RequireExact may
    // raise the error.
    const TLineList list = LoadLinesBySignature(file);
    try {
        list.RequireExact(file);
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        const QString m = Sentence(e);
        EXPECT_TRUE(m.contains(DisplayPath(file))) << m.toStdString();
        // The offset counts bytes from zero: "ab\r\n" takes 0 to 3, the pair D6 D0 takes 4 and 5,
        // so the lone 81 is at 6. Counted in characters it would be 5.
        EXPECT_TRUE(m.contains("bytes 81 at byte offset 6")) << m.toStdString();
        EXPECT_TRUE(m.contains("code page 936")) << m.toStdString();
        EXPECT_TRUE(m.contains("left unchanged")) << m.toStdString();
    }
}

TEST(WriteTextFile, ExactBytesWithAndWithoutSignature) {
    TempFolder dir;
    const TPath file = dir.Write("a.txt", "old");
    WriteTextFile(file, u"a\r\nb\r\n", Encoding::Utf8, true);
    EXPECT_EQ(Bytes(file), "\xEF\xBB\xBF"
                           "a\r\nb\r\n");
    // The new content is 6 bytes where the file held 9, so a write that did not shorten the file
    // would show.
    WriteTextFile(file, u"a\r\nb\r\n", Encoding::Legacy, false);
    EXPECT_EQ(Bytes(file), "a\r\nb\r\n");
}

TEST(WriteTextFile, RefusalNamesCharacterLineAndColumnAndKeepsTheFile) {
    TempFolder dir;
    const TPath file = dir.Write("a.txt", "keep me");
    const QString text = QString::fromUtf8("line one\r\n中x\xF0\x9F\x98\x80y\r\n");
    try {
        WriteTextFile(file, text, Encoding::Legacy, false);
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        // Columns count characters from one: 中 is 1, x is 2, the emoji 3. The emoji's two UTF-16
        // units are named as one code point.
        EXPECT_TRUE(Sentence(e).contains("U+1F600 at line 2, column 3"))
            << Sentence(e).toStdString();
        EXPECT_TRUE(Sentence(e).contains("a.txt")) << Sentence(e).toStdString();
    }
    // Encoding has to fail before the file is touched; emptying it first would lose the old text.
    EXPECT_EQ(Bytes(file), "keep me");
}

struct LastLineCase {
    const char *what;
    Encoding encoding;
    QByteArray bytes;
    // False is a firm no; true may only mean that the text must be decoded to find out, as the
    // UTF-16 case shows with a lone "x".
    bool mayContain;
};
void PrintTo(const LastLineCase &c, std::ostream *os) {
    *os << c.what;
}

class LastLineInBytes : public ::testing::TestWithParam<LastLineCase> {};

TEST_P(LastLineInBytes, FindsTheLastLineWithoutDecoding) {
    const LastLineCase &c = GetParam();
    EXPECT_EQ(LastLineMayContain(FileBytes{c.bytes, c.encoding}, u"<a"), c.mayContain) << c.what;
}

// The byte search works for legacy text because "<", CR and LF lie below 0x40, where no second
// byte of a code page 936 pair can be. So D6 in front of "<a" does not swallow the "<".
INSTANTIATE_TEST_SUITE_P(
    Cases, LastLineInBytes,
    ::testing::Values(
        LastLineCase{"link on the only line", Encoding::Utf8, "x<a>", true},
        LastLineCase{"one line end closes the last line", Encoding::Utf8, "b\r\nx<a>\r\n", true},
        LastLineCase{"a blank last line", Encoding::Utf8, "x<a>\r\n\r\n", false},
        LastLineCase{"link on an earlier line", Encoding::Legacy, "<a>\r\nb", false},
        LastLineCase{"lone CR ends a line", Encoding::Legacy, "x<a>\ry", false},
        LastLineCase{"lone LF after CR ends two lines", Encoding::Legacy, "x<a>\n\r", false},
        LastLineCase{"capital A", Encoding::Utf8, "x<A>", false},
        LastLineCase{"link split by a line end", Encoding::Utf8, "x<\na", false},
        LastLineCase{"lead byte in front of the link", Encoding::Legacy, "\xD6<a", true},
        LastLineCase{"chinese around the link", Encoding::Legacy, "\xD6\xD0<a>\xCE\xC4", true},
        LastLineCase{"no text at all", Encoding::Utf8, "", false},
        LastLineCase{"utf-16 is always decoded", Encoding::Utf16LE, QByteArray("x\0", 2), true}));

// In the bytes or decoded, the last line holds the same ASCII: every short
// string of line ends, link bytes, Chinese and stray bytes agrees.
TEST(LastLineInBytes, AgreesWithTheDecodedText) {
    // Twelve bytes, so lengths 0 to 5 give 271453 strings for each encoding. E4 B8 AD is one UTF-8
    // character, while other orders of the same bytes give ill-formed text.
    const QByteArray alphabet("\r\n<ax\xD6\xD0\xE4\xB8\xAD\x81\xC0");
    for (const Encoding encoding : {Encoding::Utf8, Encoding::Legacy}) {
        int containing = 0;
        for (int length = 0; length <= 5; ++length) {
            std::vector<int> digit(size_t(length), 0);
            for (;;) {
                QByteArray bytes;
                for (int d : digit)
                    bytes += alphabet[d];
                const TLineList lines(DecodeFileBytes(FileBytes{bytes, encoding}));
                // Bytes that decode to no lines count as not containing the link; checking Count
                // first also keeps Last from being called on an empty list.
                const bool contains = lines.Count() > 0 && lines.Last().contains(u"<a");
                ASSERT_EQ(LastLineMayContain(FileBytes{bytes, encoding}, u"<a"), contains)
                    << bytes.toHex().toStdString() << " in "
                    << EncodingName(encoding).toStdString();
                containing += contains;
                size_t at = 0;
                // Counts up in base 12 with the first digit fastest: 11,0 becomes 0,1. When the
                // last digit wraps too, this length is done; length 0 stops after its one empty
                // string.
                while (at < digit.size() && ++digit[at] == alphabet.size())
                    digit[at++] = 0;
                if (at == digit.size())
                    break;
            }
        }
        // Guards against empty agreement: if both sides said no throughout, the comparisons above
        // would still pass.
        EXPECT_GT(containing, 1000) << EncodingName(encoding).toStdString();
    }
}

TEST(LastLineInBytes, LooksBehindTheSignatureOnly) {
    TempFolder dir;
    const FileBytes signedPage = ReadBytesBySignature(dir.Write("a.htm", "\xEF\xBB\xBFx<a>"));
    EXPECT_EQ(signedPage.encoding, Encoding::Utf8);
    EXPECT_TRUE(LastLineMayContain(signedPage, u"<a"));
    EXPECT_FALSE(LastLineMayContain(
        ReadBytesBySignature(dir.Write("c.htm", "\xEF\xBB\xBFx<a>\r\n\r\n")), u"<a"));
    const FileBytes utf16 = ReadBytesBySignature(dir.Write("b.htm", QByteArray("\xFF\xFEx\0", 4)));
    EXPECT_EQ(utf16.encoding, Encoding::Utf16LE);
    // The page holds just "x", yet the answer is true, because UTF-16 is not searched in its
    // bytes.
    EXPECT_TRUE(LastLineMayContain(utf16, u"<a"));
}

} // namespace
