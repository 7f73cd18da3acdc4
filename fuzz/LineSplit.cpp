// Splitting text into lines: no line holds a line end, and the lines followed
// by CR LF are the text with every kind of line end made CR LF.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Any sequence of UTF-16 code units, line ends and lone surrogates included.
    const QString text(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    const TLineList lines(FileText{text, Encoding::Utf16LE, 0, {}, false});
    const QStringList list = LinesOf(lines);
    for (const QString &line : list)
        Check(!line.contains(u'\r') && !line.contains(u'\n'), "no line holds a line end");
    Check((lines.Count() == 0) == text.isEmpty(), "only empty text has no lines");

    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (!normalised.isEmpty() && !normalised.endsWith(u'\n'))
        normalised += u'\n';
    normalised.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    Check(TextOfLines(list) == normalised, "the lines are the text, line ends made CR LF");
    Check(lines.IsCanonical() == (text == normalised), "canonical means CR LF after every line");
    return 0;
}
