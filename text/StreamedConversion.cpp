#include "text/StreamedConversion.h"

#include "text/LineEnds.h"

#include "text/TextFile.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// The pieces of all conversions share the cores through one pool of their own,
// so that a caller running on Qt's global pool never waits for itself.
Q_GLOBAL_STATIC(QThreadPool, conversionPool)

bool IsUtf16(Encoding encoding) {
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
}

// A file's text in bytes: what follows its signature.
struct Body {
    QByteArrayView bytes;
    Encoding encoding = Encoding::Legacy;
    qsizetype offset = 0; // bytes of signature in front
};

// The body goes in code units: bytes, or the 16-bit units of UTF-16. Line ends
// are the units CR and LF; in UTF-8 and the legacy code page such a byte is
// never part of another character (AsciiBytesStandAlone).
qsizetype UnitSize(const Body &body) {
    return IsUtf16(body.encoding) ? 2 : 1;
}

char16_t UnitAt(const Body &body, qsizetype at) {
    const auto *b = reinterpret_cast<const uchar *>(body.bytes.data()) + at;
    switch (body.encoding) {
    case Encoding::Utf16LE:
        return char16_t(b[1] << 8 | b[0]);
    case Encoding::Utf16BE:
        return char16_t(b[0] << 8 | b[1]);
    case Encoding::Utf8:
    case Encoding::Legacy:
        break;
    }
    return b[0];
}

bool EndsWithLineEnd(const Body &body) {
    const char16_t last = UnitAt(body, body.bytes.size() - UnitSize(body));
    return last == u'\r' || last == u'\n';
}

// True when the body can be cut in front of `at` (0 < at < size, on a unit)
// so that both parts decode to exactly what they are in the whole: no
// character, no bad bytes a decoder reports together, and no CR LF is split.
bool MayCutAt(const Body &body, qsizetype at) {
    const qsizetype unit = UnitSize(body);
    const char16_t before = UnitAt(body, at - unit);
    if (before == u'\r' && at + unit <= body.bytes.size() && UnitAt(body, at) == u'\n')
        return false;
    switch (body.encoding) {
    case Encoding::Utf8:
        return before < 0x80;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return !QChar::isHighSurrogate(before);
    case Encoding::Legacy:
        break;
    }
    return LegacyBytes().alwaysAlone[before];
}

// A piece of the body, by offsets from its start.
struct Chunk {
    qsizetype start = 0, end = 0;
};

// Cuts the body into pieces of about `chunkBytes`, each ending at the first
// place behind that where it may be cut.
class ChunkCutter {
public:
    ChunkCutter(const Body &body, qsizetype chunkBytes)
        : body_(body), step_(std::max(chunkBytes, UnitSize(body))) {
        step_ += step_ % UnitSize(body); // a whole number of units
    }

    std::optional<Chunk> Next() {
        const qsizetype size = body_.bytes.size();
        if (start_ >= size)
            return std::nullopt;
        qsizetype end = start_ + step_;
        while (end < size && !MayCutAt(body_, end))
            end += UnitSize(body_);
        const Chunk chunk{start_, std::min(end, size)};
        start_ = chunk.end;
        return chunk;
    }

private:
    Body body_;
    qsizetype step_;
    qsizetype start_ = 0;
};

// Runs `work` on the pieces of a body on the pool, a few pieces ahead, and
// hands the outcomes back in file order. Whatever is still running when it
// goes is waited for, so the body outlives every use of it.
template <class Outcome> class InFileOrder {
public:
    using Work = std::function<Outcome(Chunk)>;
    InFileOrder(ChunkCutter cutter, Work work)
        : cutter_(std::move(cutter)), work_(std::move(work)),
          ahead_(2 * std::max(1, conversionPool()->maxThreadCount())) {}
    ~InFileOrder() {
        for (QFuture<Outcome> &running : running_)
            running.waitForFinished();
    }
    InFileOrder(const InFileOrder &) = delete;
    InFileOrder &operator=(const InFileOrder &) = delete;

    // The outcome of the next piece; none after the last.
    std::optional<Outcome> Next() {
        while (qsizetype(running_.size()) < ahead_) {
            const std::optional<Chunk> chunk = cutter_.Next();
            if (!chunk)
                break;
            running_.push_back(QtConcurrent::run(conversionPool(), work_, *chunk));
        }
        if (running_.empty())
            return std::nullopt;
        QFuture<Outcome> first = std::move(running_.front());
        running_.pop_front();
        return first.takeResult();
    }

private:
    ChunkCutter cutter_;
    Work work_;
    qsizetype ahead_;
    std::deque<QFuture<Outcome>> running_;
};

// Writes the line end of `length` bytes at `in` as `form` has it: CR and LF
// are the same bytes in UTF-8 and in the legacy code page.
char *PutLineEnd(char *out, const uchar *in, qsizetype length, LineEndForm form) {
    const QLatin1StringView lineEnd = LineEndIn(form, in, length);
    std::memcpy(out, lineEnd.data(), size_t(lineEnd.size()));
    return out + lineEnd.size();
}

// One piece converted, or what stopped it.
struct ChunkOutcome {
    QByteArray bytes;                  // the piece in the target's form
    std::optional<DecodeFault> fault;  // offset from the body's start
    std::optional<qsizetype> noCodeAt; // body offset of the first character without a code
    char32_t noCode = 0;               // that character
};

// Legacy bytes through the byte tables, to UTF-8 or to themselves.
ChunkOutcome FromLegacy(const Body &body, Chunk chunk, const TStreamedForm &form) {
    const LegacyByteTables &tables = LegacyBytes();
    const auto *in = reinterpret_cast<const uchar *>(body.bytes.data());
    const qsizetype n = body.bytes.size();
    const bool toUtf8 = form.target == Encoding::Utf8;
    ChunkOutcome outcome;
    // At most three bytes of UTF-8 for a byte, two for a line end, and room
    // behind for writing a packed character whole.
    outcome.bytes = QByteArray((chunk.end - chunk.start) * 3 + 4, Qt::Uninitialized);
    char *const begin = outcome.bytes.data();
    char *out = begin;
    for (qsizetype i = chunk.start; i < chunk.end;) {
        const uchar b = in[i];
        if (const qsizetype lineEnd = LineEndAt(in, i, chunk.end)) {
            out = PutLineEnd(out, in + i, lineEnd, form.lineEnds);
            i += lineEnd;
            continue;
        }
        LegacyByteTables::PackedUtf8 utf8 = 0;
        qsizetype length = 1;
        if (!tables.lead[b]) {
            utf8 = tables.utf8OfByte[b];
        } else if (i + 1 < n) {
            utf8 = tables.utf8OfPair[size_t(b) << 8 | in[i + 1]];
            length = 2;
        }
        if (utf8 == 0) {
            // Reported as Decode reports it: the byte and the one behind it.
            outcome.fault = DecodeFault{i, QByteArray(body.bytes.data() + i, i + 1 < n ? 2 : 1)};
            return outcome;
        }
        if (toUtf8) {
            const LegacyByteTables::PackedUtf8 packed = qToLittleEndian(utf8);
            std::memcpy(out, &packed, sizeof packed);
            out += LegacyByteTables::Utf8Length(utf8);
        } else {
            std::memcpy(out, in + i, size_t(length));
            out += length;
        }
        i += length;
    }
    outcome.bytes.truncate(out - begin);
    return outcome;
}

// The code point of the well-formed UTF-8 sequence at `in[i]` (before `end`)
// and its length; a length of 0 when the sequence is ill-formed.
std::pair<char32_t, qsizetype> Utf8SequenceAt(const uchar *in, qsizetype i, qsizetype end) {
    const uchar b = in[i];
    if (b < 0x80)
        return {b, 1};
    int need;
    char32_t c;
    uchar lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        c = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : lo;
        hi = b == 0xED ? 0x9F : hi;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        c = b & 0x07;
        lo = b == 0xF0 ? 0x90 : lo;
        hi = b == 0xF4 ? 0x8F : hi;
    } else {
        return {0, 0};
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= end || in[i + k] < lo || in[i + k] > hi)
            return {0, 0};
        c = c << 6 | (in[i + k] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {c, need + 1};
}

// UTF-8 bytes, to the legacy code page through its code table or to
// themselves.
ChunkOutcome FromUtf8(const Body &body, Chunk chunk, const TStreamedForm &form) {
    const std::vector<std::uint32_t> &codeOf = LegacyBytes().codeOf;
    const auto *in = reinterpret_cast<const uchar *>(body.bytes.data());
    const bool toLegacy = form.target == Encoding::Legacy;
    ChunkOutcome outcome;
    // No character grows, a line end takes two bytes.
    outcome.bytes = QByteArray((chunk.end - chunk.start) * 2, Qt::Uninitialized);
    char *const begin = outcome.bytes.data();
    char *out = begin;
    for (qsizetype i = chunk.start; i < chunk.end;) {
        if (const qsizetype lineEnd = LineEndAt(in, i, chunk.end)) {
            out = PutLineEnd(out, in + i, lineEnd, form.lineEnds);
            i += lineEnd;
            continue;
        }
        const auto [c, length] = Utf8SequenceAt(in, i, chunk.end);
        if (length == 0) {
            // The bytes changed since they were found well-formed.
            outcome.fault = FirstUtf8Fault(body.bytes.sliced(i));
            outcome.fault->byteOffset += i;
            return outcome;
        }
        if (!toLegacy) {
            std::memcpy(out, in + i, size_t(length));
            out += length;
        } else if (const std::uint32_t code = c < 0x10000 ? codeOf[c] : 0; code != 0) {
            if (code & 0x20000u)
                *out++ = char(code >> 8);
            *out++ = char(code);
        } else {
            // Bad bytes further on would still come first.
            outcome.noCodeAt = i;
            outcome.noCode = c;
            outcome.fault = FirstUtf8Fault(body.bytes.sliced(i, chunk.end - i));
            if (outcome.fault)
                outcome.fault->byteOffset += i;
            return outcome;
        }
        i += length;
    }
    outcome.bytes.truncate(out - begin);
    return outcome;
}

// UTF-16 is decoded a piece at a time and its lines encoded one by one.
ChunkOutcome FromUtf16(const Body &body, Chunk chunk, const TStreamedForm &form) {
    ChunkOutcome outcome;
    const Decoded decoded =
        Decode(body.bytes.sliced(chunk.start, chunk.end - chunk.start), body.encoding);
    if (decoded.fault) {
        outcome.fault = decoded.fault;
        outcome.fault->byteOffset += chunk.start;
        return outcome;
    }
    const QStringView text = decoded.text;
    qsizetype lineStart = 0;
    for (qsizetype i = 0;; ++i) {
        const qsizetype lineEnd = i < text.size() ? LineEndAt(text, i) : 0;
        if (i < text.size() && lineEnd == 0)
            continue;
        const Encoded line = Encode(text.sliced(lineStart, i - lineStart), form.target);
        if (line.badIndex) {
            const qsizetype at = lineStart + *line.badIndex;
            outcome.noCodeAt = chunk.start + 2 * at;
            outcome.noCode = CodePointAt(text, at);
            return outcome;
        }
        outcome.bytes += line.bytes;
        if (i == text.size())
            return outcome;
        outcome.bytes += LineEndIn(form.lineEnds, text.data() + i, lineEnd);
        i += lineEnd - 1;
        lineStart = i + 1;
    }
}

ChunkOutcome ConvertChunk(const Body &body, Chunk chunk, const TStreamedForm &form) {
    switch (body.encoding) {
    case Encoding::Legacy:
        return FromLegacy(body, chunk, form);
    case Encoding::Utf8:
        return FromUtf8(body, chunk, form);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return FromUtf16(body, chunk, form);
}

bool IsWellFormedUtf8(const Body &body, qsizetype chunkBytes) {
    InFileOrder<bool> chunks(ChunkCutter(body, chunkBytes), [&body](Chunk chunk) {
        return !FirstUtf8Fault(body.bytes.sliced(chunk.start, chunk.end - chunk.start));
    });
    while (const std::optional<bool> wellFormed = chunks.Next())
        if (!*wellFormed)
            return false;
    return true;
}

// Line and column (from 1, columns in characters) of the character at `at`
// of the body, counted as the lines of its text count them.
std::pair<qsizetype, qsizetype> LineAndColumnAt(const Body &body, qsizetype at) {
    const qsizetype unit = UnitSize(body);
    qsizetype line = 1, lineStart = 0;
    for (qsizetype i = 0; i < at; i += unit) {
        const char16_t c = UnitAt(body, i);
        if (c != u'\r' && c != u'\n')
            continue;
        if (c == u'\r' && i + unit < at && UnitAt(body, i + unit) == u'\n')
            i += unit;
        ++line;
        lineStart = i + unit;
    }
    const QString before = Decode(body.bytes.sliced(lineStart, at - lineStart), body.encoding).text;
    const qsizetype column = 1 + std::count_if(before.cbegin(), before.cend(),
                                               [](QChar c) { return !c.isLowSurrogate(); });
    return {line, column};
}

// The first `limit` characters of the new text, from the start of the body
// alone.
QString ShownText(const Body &body, qsizetype limit) {
    // No character takes more than three bytes for each of its UTF-16 units;
    // the few bytes more hold the characters the cut may split.
    const qsizetype take = std::min(body.bytes.size(), 3 * limit + 8);
    const QString text = Decode(body.bytes.first(take), body.encoding).text;
    QString shown;
    shown.reserve(std::min(2 * text.size(), limit) + 2);
    for (qsizetype i = 0; i < text.size() && shown.size() < limit; ++i) {
        const qsizetype lineEnd = LineEndAt(QStringView(text), i);
        if (lineEnd == 0) {
            shown += text[i];
            continue;
        }
        shown += u"\r\n";
        i += lineEnd - 1;
    }
    if (take == body.bytes.size() && !EndsWithLineEnd(body))
        shown += u"\r\n";
    shown.truncate(limit);
    return shown;
}

// True when every line end of a body in UTF-8 or the legacy code page is CR
// LF, and one closes it: written again in the same encoding, it would be the
// very same bytes.
bool HasOnlyCrLfLineEnds(const Body &body) {
    const char *const begin = body.bytes.data(), *const end = begin + body.bytes.size();
    if (body.bytes.size() < 2 || end[-2] != '\r' || end[-1] != '\n')
        return false;
    for (const char *at = begin;
         (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))); ++at)
        if (at == begin || at[-1] != '\r')
            return false;
    for (const char *at = begin;
         (at = static_cast<const char *>(std::memchr(at, '\r', size_t(end - at)))); ++at)
        if (at[1] != '\n')
            return false;
    return true;
}

// True when writing a body in UTF-8 or the legacy code page again in the
// same encoding would give its very bytes.
bool AlreadyInForm(const Body &body, const TStreamedForm &form) {
    if (body.encoding != form.target || (body.offset > 0) != form.signature)
        return false;
    switch (form.lineEnds) {
    case LineEndForm::CrLf:
        return HasOnlyCrLfLineEnds(body) || (!form.endWithLineEnd && body.bytes.isEmpty());
    case LineEndForm::Lf:
        return !body.bytes.contains('\r') && (!form.endWithLineEnd || body.bytes.endsWith('\n'));
    case LineEndForm::Keep:
        break;
    }
    return !form.endWithLineEnd || EndsWithLineEnd(body);
}

void WriteInPieces(const TContentWriter &write, QByteArrayView bytes) {
    for (qsizetype at = 0; at < bytes.size(); at += kConversionChunkBytes)
        write(bytes.sliced(at, std::min(kConversionChunkBytes, bytes.size() - at)));
}

// One file's conversion, which can be run again to check it without writing.
class StreamedConversion {
public:
    StreamedConversion(const TPath &path, const Body &body, const TStreamedForm &form,
                       QString *shownText, qsizetype shownCharacters, qsizetype chunkBytes)
        : path_(path), body_(body), form_(form), shownText_(shownText),
          shownCharacters_(shownCharacters), chunkBytes_(chunkBytes) {}

    // Writes the new content through `write`, or raises the conversion's
    // error (EConvertError) as soon as it is certain which error comes first.
    void Run(const TContentWriter &write) const {
        const bool signature = form_.signature;
        if (signature)
            write(kUtf8Signature);
        QByteArray start; // the first bytes of the text, to tell a look-alike signature
        const auto put = [&](QByteArrayView bytes) {
            start += bytes.first(std::min(bytes.size(), 3 - start.size()));
            WriteInPieces(write, bytes);
        };
        std::optional<qsizetype> noCodeAt;
        char32_t noCode = 0;
        InFileOrder<ChunkOutcome> chunks(ChunkCutter(body_, chunkBytes_), [this](Chunk chunk) {
            return ConvertChunk(body_, chunk, form_);
        });
        while (const std::optional<ChunkOutcome> outcome = chunks.Next()) {
            if (outcome->fault)
                throw UndecodableBytesError(path_, *outcome->fault, body_.offset, body_.encoding);
            if (noCodeAt) // only bad bytes further on may still come before it
                continue;
            if (outcome->noCodeAt) {
                noCodeAt = outcome->noCodeAt;
                noCode = outcome->noCode;
                continue;
            }
            put(outcome->bytes);
        }
        if (form_.endWithLineEnd && !EndsWithLineEnd(body_)) {
            const QLatin1StringView lineEnd = LineEndIn(form_.lineEnds, "\r\n", 2);
            put(QByteArrayView(lineEnd.data(), lineEnd.size()));
        }
        if (shownText_)
            *shownText_ = ShownText(body_, shownCharacters_);
        if (noCodeAt) {
            const auto [line, column] = LineAndColumnAt(body_, *noCodeAt);
            throw NoCodeError(path_, noCode, line, column, form_.target);
        }
        if (!signature)
            RefuseSignatureLookalike(path_, start, form_.target);
    }

private:
    const TPath &path_;
    Body body_;
    TStreamedForm form_;
    QString *shownText_;
    qsizetype shownCharacters_;
    qsizetype chunkBytes_;
};

} // namespace

TStreamedForm WindowForm(Encoding target) {
    return TStreamedForm{target, target == Encoding::Utf8, LineEndForm::CrLf, true};
}

TStreamedOutcome ConvertFileStreamed(const TPath &path, QByteArrayView bytes, Encoding target,
                                     const TContentReplacement &replace, QString *shownText,
                                     qsizetype shownCharacters, qsizetype chunkBytes) {
    return ConvertFileStreamed(path, bytes, ReadingBySignature(bytes), WindowForm(target), replace,
                               shownText, shownCharacters, chunkBytes);
}

TStreamedOutcome ConvertFileStreamed(const TPath &path, QByteArrayView bytes,
                                     const SignatureReading &reading, const TStreamedForm &form,
                                     const TContentReplacement &replace, QString *shownText,
                                     qsizetype shownCharacters, qsizetype chunkBytes) {
    if (shownText)
        shownText->clear();
    if (form.target != Encoding::Utf8 && form.target != Encoding::Legacy)
        throw std::logic_error("files are written in UTF-8 or the legacy code page");
    if (form.signature && form.target != Encoding::Utf8)
        throw std::logic_error("only UTF-8 has a signature");
    const Body body{bytes.sliced(reading.bodyOffset), reading.encoding, reading.bodyOffset};
    // Left as it is: no whole character, so no line; a NUL byte, so no text;
    // ill-formed UTF-8 behind its signature, which reads as no text.
    if (body.bytes.size() < UnitSize(body))
        return TStreamedOutcome::NoLines;
    if (!IsUtf16(body.encoding) &&
        std::memchr(body.bytes.data(), 0, size_t(body.bytes.size())) != nullptr)
        return TStreamedOutcome::NotText;
    if (reading.strict && !IsWellFormedUtf8(body, chunkBytes))
        return TStreamedOutcome::NoLines;

    const StreamedConversion conversion(path, body, form, shownText, shownCharacters, chunkBytes);
    if (AlreadyInForm(body, form)) {
        // The file keeps its bytes, its time and its inode; whether its text
        // is exact is still to be told.
        conversion.Run([](QByteArrayView) {});
        return TStreamedOutcome::AlreadyConverted;
    }
    bool produced = false, refused = false;
    try {
        replace([&](const TContentWriter &write) {
            try {
                conversion.Run(write);
            } catch (const EConvertError &) {
                refused = true;
                throw;
            }
            produced = true;
        });
    } catch (...) {
        // The replacement failed on its own before the content was all
        // there. A conversion error anywhere in the file used to be found
        // before writing began, so it still comes first.
        if (!produced && !refused)
            conversion.Run([](QByteArrayView) {});
        throw;
    }
    return TStreamedOutcome::Replaced;
}
