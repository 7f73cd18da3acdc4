/*
 * Turns a file's raw bytes into text and lines, and text back into bytes ready to be written.
 * Reading first settles a SignatureReading (encoding, where the body starts, strictness), from the
 * signature, the caller's choice or a UTF-8 check; the body is then decoded and TLineList cuts it
 * into lines. A decoding fault is carried along with the text and raised only when RequireExact is
 * called. Writing encodes the whole text, refuses what could not be read back, and only then
 * replaces the file. The error builders at the end return their errors for the caller to throw.
 */
#include "textfiles/TextFile.h"

#include "text/LineEnds.h"

#include "fs/Errors.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

// The signatures a read by signature knows, in the order it tests them, with
// the encoding each announces. UTF-8 behind its signature is read strictly.
struct Signature {
    QByteArrayView bytes;
    Encoding encoding;
    bool strict;
};
const Signature kSignatures[] = {{kUtf8Signature, Encoding::Utf8, true},
                                 {QByteArrayView("\xFF\xFE", 2), Encoding::Utf16LE, false},
                                 {QByteArrayView("\xFE\xFF", 2), Encoding::Utf16BE, false}};

// The signature `bytes` begin with; null when there is none.
const Signature *SignatureAtStart(QByteArrayView bytes) {
    for (const Signature &signature : kSignatures)
        if (bytes.startsWith(signature.bytes))
            return &signature;
    return nullptr;
}

// Line and column (both from 1, columns counted in characters) of `index`.
std::pair<qsizetype, qsizetype> LineAndColumn(QStringView text, qsizetype index) {
    qsizetype line = 1, column = 1;
    for (qsizetype i = 0; i < index; ++i) {
        if (const qsizetype lineEnd = LineEndAt(text, i, index)) {
            i += lineEnd - 1;
            ++line;
            column = 1;
        } else if (!text[i].isLowSurrogate()) {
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
    // In UTF-16 a zero byte is ordinary, as in 41 00 for the letter A, so only other encodings are
    // searched.
    file.holdsNul = encoding != Encoding::Utf16LE && encoding != Encoding::Utf16BE &&
                    !bytes.isEmpty() && // memchr must not be given the null of an empty view
                    std::memchr(bytes.data(), 0, size_t(bytes.size())) != nullptr;
    return file;
}

FileText DecodeFileBytes(const FileBytes &file) {
    FileText text = DecodeFileText(QByteArrayView(file.bytes).sliced(file.bodyOffset),
                                   file.encoding, file.bodyOffset);
    // A strict file with a fault becomes empty text and the fault is dropped, so it has no lines
    // and RequireExact lets it pass. Only holdsNul is kept from the decoding.
    if (file.strict && text.fault)
        text = FileText{{}, file.encoding, file.bodyOffset, {}, text.holdsNul};
    return text;
}

TByteSpan LastLineInBytes(QByteArrayView body) {
    // One line end at the very end closes the last line and starts no other.
    qsizetype end = body.size();
    // For "a\r\n" end goes from 3 to 2 here and to 1 below, giving the span of "a". For "a\n\r"
    // only the CR goes, since LF CR is two line ends, and the last line is empty.
    if (end > 0 && body[end - 1] == '\n')
        --end;
    if (end > 0 && body[end - 1] == '\r' && (end == body.size() || body[end] == '\n'))
        --end;
    return {StartOfLine(body, end), end};
}

bool LastLineMayContain(const FileBytes &file, QStringView ascii) {
    // Here the bytes cannot be searched for ASCII, so the answer is a cautious true. Only false is
    // certain; true means the caller has to decode and look.
    if (!AsciiBytesStandAlone(file.encoding))
        return true;
    const QByteArrayView body = QByteArrayView(file.bytes).sliced(file.bodyOffset);
    const TByteSpan last = LastLineInBytes(body);
    const QByteArrayView line = body.sliced(last.start, last.end - last.start);
    for (qsizetype at = 0; at + ascii.size() <= line.size(); ++at) {
        qsizetype matched = 0;
        // The cast matters where char is signed: a byte from 0x80 up would otherwise compare as a
        // negative number. An empty `ascii` matches at once.
        while (matched < ascii.size() && uchar(line[at + matched]) == ascii[matched].unicode())
            ++matched;
        if (matched == ascii.size())
            return true;
    }
    return false;
}

SignatureReading ReadingBySignature(QByteArrayView bytes) {
    const Signature *signature = SignatureAtStart(bytes);
    if (!signature)
        return SignatureReading{Encoding::Legacy, 0, false};
    return SignatureReading{signature->encoding, signature->bytes.size(), signature->strict};
}

SignatureReading ReadingOf(QByteArrayView bytes, SourceChoice choice) {
    // The whole content is checked as UTF-8 only when the answer can decide something; otherwise
    // true is passed on and goes unused.
    const bool asked = choice == SourceChoice::Auto && !SignatureAtStart(bytes);
    return ReadingOf(bytes, !asked || !FirstUtf8Fault(bytes), choice);
}

SignatureReading ReadingOf(QByteArrayView front, bool wellFormedUtf8, SourceChoice choice) {
    // A signature outranks even an explicit choice. `front` may be just the start of the file, but
    // must be long enough to show a whole signature if there is one.
    if (SignatureAtStart(front) || choice == SourceChoice::BySignature)
        return ReadingBySignature(front);
    // Text in code page 936 is hardly ever well-formed UTF-8 as well: its
    // pairs would have to fall into UTF-8's lead and trail ranges line after
    // line. Well-formed UTF-8 is what today's sites hold.
    const bool utf8 =
        choice == SourceChoice::Utf8 || (choice == SourceChoice::Auto && wellFormedUtf8);
    return SignatureReading{utf8 ? Encoding::Utf8 : Encoding::Legacy, 0, false};
}

bool IsPlainAscii(QByteArrayView bytes) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and pass the
    // test. Empty input counts as plain ASCII.
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; });
}

FileBytes ReadBytesBySignature(const TPath &path, TFileStamp *stamp) {
    TTreeFile file = TTreeFile::AtPath(path);
    return ReadBytesBySignature(file, stamp);
}

FileBytes ReadBytesBySignature(TTreeFile &file, TFileStamp *stamp) {
    return BytesBySignature(file.Read(nullptr, stamp));
}

FileBytes BytesBySignature(QByteArray bytes) {
    // This must come before the move below, which takes the bytes away; the reading keeps an
    // offset, not a view of them.
    const SignatureReading reading = ReadingBySignature(bytes);
    return FileBytes{std::move(bytes), reading.encoding, reading.bodyOffset, reading.strict};
}

FileText ReadFileBySignature(const TPath &path) {
    return DecodeFileBytes(ReadBytesBySignature(path));
}

TLineList::TLineList(FileText file) : file_(std::move(file)) {
    // Taken from file_, since the parameter has been moved from. The spans are offsets into this
    // text, which must not change afterwards.
    const QStringView text = file_.text;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype lineEnd = LineEndAt(text, i, n);
        if (lineEnd == 0)
            continue;
        lines_.push_back({start, i - start});
        i += lineEnd - 1;
        start = i + 1;
    }
    // Only text after the last line end makes a further line: "a\r\nb" gives {0, 1} and {3, 1},
    // "a\r\n" just {0, 1}, and empty text none.
    if (start < n)
        lines_.push_back({start, n - start});
}

// The view points into the list's own text, so it must not outlive the list. The index is not
// checked here.
QStringView TLineList::operator[](qsizetype index) const {
    const Span span = lines_[size_t(index)];
    return QStringView(file_.text).sliced(span.start, span.length);
}

// True when every line, the last included, ends in CR LF, and for empty text. Each line must start
// two characters past the end of the one before: "a\r\nb\r\n" gives 3, then 6, its size. A lone LF
// fails the CR test; after a lone CR the next line starts one too early, or the text is too short.
bool TLineList::IsCanonical() const {
    qsizetype expected = 0;
    for (const Span &span : lines_) {
        if (span.start != expected)
            return false;
        expected = span.start + span.length + 2;
        if (expected > file_.text.size() || file_.text[expected - 2] != u'\r')
            return false;
    }
    return expected == file_.text.size();
}

void TLineList::RequireExact(const TPath &path) const {
    if (file_.fault)
        throw UndecodableBytesError(path, *file_.fault, file_.bodyOffset, file_.encoding);
}

TLineList LoadLinesBySignature(const TPath &path) {
    return TLineList(ReadFileBySignature(path));
}

QByteArray EncodeTextForFile(const TPath &path, QStringView text, Encoding encoding,
                             bool signature) {
    Encoded encoded = Encode(text, encoding);
    // A character without a code is reported before a look-alike signature, and both before
    // anything is written.
    if (encoded.badIndex) {
        const auto [line, column] = LineAndColumn(text, *encoded.badIndex);
        throw NoCodeError(path, CodePointAt(text, *encoded.badIndex), line, column, encoding);
    }
    if (!signature)
        RefuseSignatureLookalike(path, encoded.bytes, encoding);
    // These are UTF-8's signature bytes whatever `encoding` is, so callers must ask for a
    // signature only with UTF-8.
    if (signature)
        encoded.bytes.prepend(kUtf8Signature);
    // A member of a local is not moved implicitly on return; without std::move the bytes would be
    // copied.
    return std::move(encoded.bytes);
}

void WriteTextFile(const TPath &path, QStringView text, Encoding encoding, bool signature) {
    // The content is fully encoded before ReplaceFileSafely is entered, so an encoding error
    // leaves the file untouched.
    ReplaceFileSafely(path, {EncodeTextForFile(path, text, encoding, signature)});
}

// The fault's offset counts from the body; adding bodyOffset makes it count from the file's first
// byte, so 10 behind a three-byte signature is reported as 13. In NoCodeError the same `number`
// field holds the line instead.
EConvertError UndecodableBytesError(const TPath &path, const DecodeFault &fault,
                                    qsizetype bodyOffset, Encoding encoding) {
    return EConvertError(TError{.kind = TErrorKind::NotACharacter,
                                .path = path,
                                .encoding = encoding,
                                .bytes = fault.bytes,
                                .number = bodyOffset + fault.byteOffset});
}

EConvertError NoCodeError(const TPath &path, char32_t character, qsizetype line, qsizetype column,
                          Encoding encoding) {
    return EConvertError(TError{.kind = TErrorKind::NoCode,
                                .path = path,
                                .encoding = encoding,
                                .number = line,
                                .column = column,
                                .character = character});
}

void RefuseSignatureLookalike(const TPath &path, QByteArrayView start, Encoding encoding) {
    // Text without a signature may begin with the very bytes of one: "锘" is
    // EF BB in code page 936. Such a file would read back by its signature as
    // other text, so it is not written.
    if (const Signature *lookalike = SignatureAtStart(start))
        throw EConvertError(TError{.kind = TErrorKind::LooksLikeSignature,
                                   .path = path,
                                   .encoding = encoding,
                                   .bytes = lookalike->bytes.toByteArray()});
}
