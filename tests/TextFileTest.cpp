/*
 * Checks line splitting, the choice of encoding by signature, and the bytes and errors of reading
 * and writing. Splitting runs on text built in memory; the other tests write small files into a
 * TempFolder and pass them through the real load and write functions. Where an exception is
 * expected, FAIL stands right behind the call, so that a call which returns normally fails the
 * test too.
 */
#include "Errors.h"
#include "TestSupport.h"
#include "TextFile.h"

namespace {

QStringList LinesOf(const TLineList &list) {
    QStringList lines;
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines << list[i].toString();
    return lines;
}

TLineList Split(const QString &text) {
    FileText file;
    file.text = text;
    return TLineList(std::move(file));
}

struct SplitCase {
    const char *text;
    QStringList lines;
    bool canonical;
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, LineEndsAreCrLfLoneCrOrLoneLf) {
    const TLineList list = Split(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(LinesOf(list), GetParam().lines) << GetParam().text;
    EXPECT_EQ(list.IsCanonical(), GetParam().canonical) << GetParam().text;
}

// LF followed by CR is two line ends, so "a\n\rb" holds an empty line in the middle, while CR LF
// is one. Text is canonical when every line closes with CR LF, which empty text meets by having no
// lines.
INSTANTIATE_TEST_SUITE_P(
    TextOfLines, Splitting,
    ::testing::Values(SplitCase{"", {}, true}, SplitCase{"a\r\nb", {"a", "b"}, false},
                      SplitCase{"a\rb\nc", {"a", "b", "c"}, false},
                      SplitCase{"a\r\n", {"a"}, true}, SplitCase{"\r\n", {""}, true},
                      SplitCase{"\r\n\r\n", {"", ""}, true},
                      SplitCase{"a\n\rb", {"a", "", "b"}, false},
                      SplitCase{"a\r\nb\r\n", {"a", "b"}, true}));

struct SignatureCase {
    const char *what;
    QByteArray bytes;
    QStringList lines;
};
// GoogleTest finds this function by its name and prints the label in place of the raw bytes of the
// case.
void PrintTo(const SignatureCase &c, std::ostream *os) { *os << c.what; }

class BySignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(BySignature, ChoosesTheEncodingFromTheFirstBytes) {
    TempFolder dir;
    const TPath file = dir.Write("page.htm", GetParam().bytes);
    EXPECT_EQ(LinesOf(LoadLinesBySignature(file)), GetParam().lines) << GetParam().what;
}

// The UTF-16 cases give their length, 8, because a plain literal would be read only up to its
// first zero byte. One literal is split behind \xFE since the hex escape would take the "a" after
// it as another digit.
INSTANTIATE_TEST_SUITE_P(
    Read, BySignature,
    ::testing::Values(
        SignatureCase{"utf-8 signature", "\xEF\xBB\xBF\xE4\xB8\xAD\r\nb", {"中", "b"}},
        SignatureCase{"utf-16le signature", QByteArray("\xFF\xFE" "a\0\n\0b\0", 8), {"a", "b"}},
        SignatureCase{"utf-16be signature", QByteArray("\xFE\xFF\0a\0\r\0b", 8), {"a", "b"}},
        SignatureCase{"single byte FF is legacy", "\xFF", {QString(QChar(0xF8F5))}},
        SignatureCase{"no signature is legacy", "\xD6\xD0\n", {"中"}},
        SignatureCase{"ill-formed utf-8 behind the signature gives no lines",
                      "\xEF\xBB\xBF" "a\r\nb\xC0\x80<a>", {}},
        SignatureCase{"just the signature", "\xEF\xBB\xBF", {}}));

// The NUL in b.htm stands behind a UTF-8 signature and still counts; the zero bytes in c.htm are
// halves of UTF-16 characters and do not.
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
        FAIL() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot open file \"")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("gone.htm. No such file or directory") ||
                    e.Message().contains("gone.htm\". No such file or directory"));
    }
}

TEST(RequireExact, NamesTheFileBytesAndOffset) {
    TempFolder dir;
    // "ab", CR LF and D6 D0 take the offsets 0 to 5, so the fault lies at 6: 81 opens a two-byte
    // character in code page 936, and the file ends before its second byte.
    const TPath file = dir.Write("x.htm", "ab\r\n\xD6\xD0\x81");
    const TLineList list = LoadLinesBySignature(file);
    try {
        list.RequireExact(file);
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        const QString m = e.Message();
        EXPECT_TRUE(m.contains(QString::fromStdString(file.native()))) << m.toStdString();
        EXPECT_TRUE(m.contains("bytes 81 at byte offset 6")) << m.toStdString();
        EXPECT_TRUE(m.contains("code page 936")) << m.toStdString();
        EXPECT_TRUE(m.contains("left unchanged")) << m.toStdString();
    }
}

TEST(WriteTextFile, ExactBytesWithAndWithoutSignature) {
    TempFolder dir;
    const TPath file = dir.Write("a.txt", "old");
    WriteTextFile(file, u"a\r\nb\r\n", Encoding::Utf8, true);
    EXPECT_EQ(Bytes(file), "\xEF\xBB\xBF" "a\r\nb\r\n");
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
        // U+1F600 is two code units in the QString but one character: 中 and x take columns 1 and
        // 2, so it stands at column 3.
        EXPECT_TRUE(e.Message().contains("U+1F600 at line 2, column 3")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("a.txt")) << e.Message().toStdString();
    }
    EXPECT_EQ(Bytes(file), "keep me");
}

} // namespace
