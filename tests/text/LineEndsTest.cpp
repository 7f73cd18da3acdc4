#include "text/LineEnds.h"
#include "support/TestSupport.h"

namespace {

struct LineEndCase {
    const char *text;
    LineEndForm form;
    const char *written;
};

TEST(LineEnds, AreKeptOrWrittenAsAsked) {
    const LineEndCase cases[] = {
        {"a\r\nb\nc\rd", LineEndForm::Keep, "a\r\nb\nc\rd"},
        {"a\r\nb\nc\rd", LineEndForm::CrLf, "a\r\nb\r\nc\r\nd\r\n"},
        {"a\r\nb\nc\rd\n", LineEndForm::Lf, "a\nb\nc\nd\n"},
        {"", LineEndForm::CrLf, ""},
        {"\r\r\n", LineEndForm::Lf, "\n\n"},
    };
    for (const LineEndCase &c : cases)
        EXPECT_EQ(WithLineEnds(QString::fromUtf8(c.text), c.form), QString::fromUtf8(c.written))
            << c.text;
}

// The line holding a position, as the rule splits lines, both in text and in
// bytes: where it starts, and its text without the line end.
struct LineAroundCase {
    const char *text;
    qsizetype at;
    qsizetype start;
    const char *line;
};

TEST(LineEnds, TheLineAroundAPositionLeavesTheLineEndOut) {
    const LineAroundCase cases[] = {
        {"", 0, 0, ""},
        {"abc", 0, 0, "abc"},
        {"abc", 3, 0, "abc"}, // at the end
        {"ab\r\ncd", 1, 0, "ab"},
        {"ab\r\ncd", 2, 0, "ab"}, // on the CR: the line it ends
        {"ab\r\ncd", 3, 3, ""},   // between CR and LF: no line
        {"ab\r\ncd", 4, 4, "cd"},
        {"ab\r\ncd", 6, 4, "cd"},
        {"ab\rcd\ref", 4, 3, "cd"}, // lone CRs
        {"ab\ncd\nef", 8, 6, "ef"},
        {"ab\ncd", 3, 3, "cd"}, // a lone LF
        {"ab\n", 3, 3, ""},     // after the last line end: an empty line
        {"\n\r\n", 1, 1, ""},
    };
    for (const LineAroundCase &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QStringView line = LineAround(text, c.at);
        EXPECT_EQ(line.toString(), QString::fromUtf8(c.line)) << c.text << " at " << c.at;
        EXPECT_EQ(line.data() - text.data(), c.start) << c.text << " at " << c.at;
        EXPECT_EQ(StartOfLine(QByteArrayView(c.text), c.at), c.start) << c.text << " at " << c.at;
    }
}

} // namespace
