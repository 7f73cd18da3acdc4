/*
 * Turns the bytes of a file into text and lines, and text back into bytes. Reading picks the
 * encoding from the leading signature, decodes what follows it and splits the result into spans
 * over the one decoded string. A decoding fault does not stop the reading: it travels with the
 * text until RequireExact turns it into an exception. Writing encodes the whole text first, so
 * that a character without a code throws before the file is replaced.
 */
#include "TextFile.h"

#include "Errors.h"

#include <QStringList>

#include <cstring>

namespace {

const char kUtf8Signature[] = "\xEF\xBB\xBF";

QString HexBytes(const QByteArray &bytes) {
    QStringList parts;
    // The cast keeps a byte above 7F from turning into a negative number where char is signed.
    for (const char b : bytes)
        parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u' ');
}

// Line and column (both from 1, columns counted in characters) of `index`.
std::pair<qsizetype, qsizetype> LineAndColumn(QStringView text, qsizetype index) {
    qsizetype line = 1, column = 1;
    for (qsizetype i = 0; i < index; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end, and the look ahead stops short of `index` itself.
            if (c == u'\r' && i + 1 < index && text[i + 1] == u'\n')
                ++i;
            ++line;
            column = 1;
        } else if (!c.isLowSurrogate()) {
            // A surrogate pair adds one column, at its high half.
            ++column;
        }
    }
    return {line, column};
}

} // namespace

FileText DecodeFileText(QByteArrayView bytes, Encoding encoding, qsizetype bodyOffset) {
    Decoded decoded = Decode(bytes, encoding);
    FileText file;
    file.text = std::move(decoded.text);
    file.encoding = encoding;
    file.bodyOffset = bodyOffset;
    file.fault = std::move(decoded.fault);
    // UTF-16 is left out because each of its plain ASCII characters holds a zero byte.
    file.holdsNul = encoding != Encoding::Utf16LE && encoding != Encoding::Utf16BE &&
                    std::memchr(bytes.data(), 0, size_t(bytes.size())) != nullptr;
    return file;
}

FileText ReadFileBySignature(const TPath &path) {
    const QByteArray bytes = ReadWholeFile(path);
    const QByteArrayView all(bytes);
    if (all.startsWith(kUtf8Signature)) {
        FileText file = DecodeFileText(all.sliced(3), Encoding::Utf8, 3);
        // The fault goes with the text, so RequireExact does not throw for such a file; only
        // holdsNul is carried over.
        if (file.fault) // strict: ill-formed UTF-8 behind a signature reads as no text
            file = FileText{{}, Encoding::Utf8, 3, {}, file.holdsNul};
        return file;
    }
    if (all.startsWith("\xFF\xFE"))
        return DecodeFileText(all.sliced(2), Encoding::Utf16LE, 2);
    if (all.startsWith("\xFE\xFF"))
        return DecodeFileText(all.sliced(2), Encoding::Utf16BE, 2);
    return DecodeFileText(all, Encoding::Legacy, 0);
}

TLineList::TLineList(FileText file) : file_(std::move(file)) {
    const QString &text = file_.text;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] != u'\r' && s[i] != u'\n')
            continue;
        lines_.push_back({start, i - start});
        if (s[i] == u'\r' && i + 1 < n && s[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text behind the last line end is a line too, but a closing line end starts no new one:
    // "a\r\nb\r\n" gives the spans {0, 1} and {3, 1}.
    if (start < n)
        lines_.push_back({start, n - start});
}

// The view points into file_.text, so it must not outlive the list; `index` is not checked.
QStringView TLineList::operator[](qsizetype index) const {
    const Span span = lines_[size_t(index)];
    return QStringView(file_.text).sliced(span.start, span.length);
}

bool TLineList::IsCanonical() const {
    qsizetype expected = 0;
    for (const Span &span : lines_) {
        if (span.start != expected)
            return false;
        expected = span.start + span.length + 2;
        // Looking at the CR is enough. After a lone CR the next span starts one place before
        // `expected`, or the text ends short of it: "a\rb" fails above with 3 expected and 2
        // found.
        if (expected > file_.text.size() || file_.text[expected - 2] != u'\r')
            return false;
    }
    return expected == file_.text.size();
}

void TLineList::RequireExact(const TPath &path) const {
    if (!file_.fault)
        return;
    // The fault's offset counts from behind the signature; adding bodyOffset gives the place in
    // the file.
    throw EConvertError(
        QStringLiteral("Cannot convert file \"%1\": the bytes %2 at byte offset %3 are no "
                       "character of %4; the file was left unchanged")
            .arg(DisplayPath(path), HexBytes(file_.fault->bytes),
                 QString::number(file_.bodyOffset + file_.fault->byteOffset),
                 EncodingName(file_.encoding)));
}

TLineList LoadLinesBySignature(const TPath &path) { return TLineList(ReadFileBySignature(path)); }

void WriteTextFile(const TPath &path, QStringView text, Encoding encoding, bool signature) {
    const Encoded encoded = Encode(text, encoding);
    if (encoded.badIndex) {
        const auto [line, column] = LineAndColumn(text, *encoded.badIndex);
        const char32_t c = CodePointAt(text, *encoded.badIndex);
        throw EConvertError(QStringLiteral("Cannot convert file \"%1\": the character U+%2 at "
                                           "line %3, column %4 has no code in %5; the file was "
                                           "left unchanged")
                                .arg(DisplayPath(path),
                                     QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'))
                                .arg(line)
                                .arg(column)
                                .arg(EncodingName(encoding)));
    }
    ReplaceFileSafely(path, {signature ? QByteArrayView(kUtf8Signature, 3) : QByteArrayView(),
                             QByteArrayView(encoded.bytes)});
}
