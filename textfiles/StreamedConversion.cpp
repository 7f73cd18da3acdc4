#include "textfiles/StreamedConversion.h"

#include "text/LineEnds.h"

#include "textfiles/TextFile.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

bool IsUtf16(Encoding encoding) {
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
}

// A file's text in bytes: what follows its signature, read in pieces.
struct Body {
    const TByteSource *source = nullptr;
    Encoding encoding = Encoding::Legacy;
    qint64 offset = 0; // bytes of signature in front
    qint64 size = 0;   // bytes of text behind them

    // The body's bytes from `at`, at most `length` of them.
    QByteArray Read(qint64 at, qsizetype length) const {
        return source->Piece(offset + at, qsizetype(std::min<qint64>(length, size - at)));
    }
};

// The body goes in code units: bytes, or the 16-bit units of UTF-16. Line ends
// are the units CR and LF; in UTF-8 and the legacy code page such a byte is
// never part of another character (AsciiBytesStandAlone).
qsizetype UnitSize(Encoding encoding) {
    return IsUtf16(encoding) ? 2 : 1;
}

char16_t UnitOf(const uchar *b, Encoding encoding) {
    switch (encoding) {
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

// The body as seen through a window of its bytes, moved along as it is
// asked for units elsewhere: for the looks, unit by unit, of the cutter and
// of the error's line and column, which must not read the file whole.
class BodyWindow {
public:
    BodyWindow(const Body &body, qsizetype windowBytes) : body_(body), windowBytes_(windowBytes) {}

    char16_t UnitAt(qint64 at) {
        const qsizetype unit = UnitSize(body_.encoding);
        if (at < start_ || at + unit > start_ + bytes_.size()) {
            // A little behind too: the cutter looks back one unit.
            start_ = std::max<qint64>(0, at - 16);
            bytes_ = body_.Read(start_, windowBytes_);
        }
        return UnitOf(reinterpret_cast<const uchar *>(bytes_.constData()) + (at - start_),
                      body_.encoding);
    }

private:
    const Body &body_;
    qsizetype windowBytes_;
    qint64 start_ = 0;
    QByteArray bytes_;
};

bool EndsWithLineEnd(const Body &body) {
    const QByteArray last = body.Read(body.size - UnitSize(body.encoding), 2);
    const char16_t unit = UnitOf(reinterpret_cast<const uchar *>(last.constData()), body.encoding);
    return unit == u'\r' || unit == u'\n';
}

// True when the body can be cut in front of `at` (0 < at < size, on a unit)
// so that both parts decode to exactly what they are in the whole: no
// character, no bad bytes a decoder reports together, and no CR LF is split.
// `encoding` is the body's, or Legacy for cuts that hold in UTF-8 too.
bool MayCutAt(BodyWindow &window, qint64 size, Encoding encoding, qint64 at) {
    const qsizetype unit = UnitSize(encoding);
    const char16_t before = window.UnitAt(at - unit);
    if (before == u'\r' && at + unit <= size && window.UnitAt(at) == u'\n')
        return false;
    switch (encoding) {
    case Encoding::Utf8:
        return before < 0x80;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return !QChar::isHighSurrogate(before);
    case Encoding::Legacy:
        break;
    }
    // Every byte alone whatever stands around it is below 0x80: such a cut
    // splits no UTF-8 either.
    return LegacyBytes().alwaysAlone[before];
}

// A piece of the body, by offsets from its start.
struct Chunk {
    qint64 start = 0, end = 0;
};

// Cuts the body into pieces of about `chunkBytes`, each ending at the first
// place behind that where it may be cut by the rule of `encoding`.
class ChunkCutter {
public:
    ChunkCutter(const Body &body, Encoding encoding, qsizetype chunkBytes)
        : body_(body), encoding_(encoding), step_(std::max(chunkBytes, UnitSize(encoding))) {
        step_ += step_ % UnitSize(encoding); // a whole number of units
    }
    std::optional<Chunk> Next() {
        const qint64 size = body_.size;
        if (start_ >= size)
            return std::nullopt;
        qint64 end = start_ + step_;
        BodyWindow window(body_, 4096);
        while (end < size && !MayCutAt(window, size, encoding_, end))
            end += UnitSize(encoding_);
        const Chunk chunk{start_, std::min(end, size)};
        start_ = chunk.end;
        return chunk;
    }

private:
    const Body &body_;
    Encoding encoding_;
    qsizetype step_;
    qint64 start_ = 0;
};

// The pieces in hand at once, over every file converted at the same time:
// each is a piece of the file and what it becomes, a few times its size.
// As many whatever the machine: a file's memory does not grow with the
// cores, and six pieces are converted faster than one thread hashes and
// writes what they become.
QSemaphore &PiecesInHand() {
    static QSemaphore pieces(6);
    return pieces;
}

// Runs `work` on the pieces of a body, on the workers a few pieces ahead or
// else one at a time on the calling thread, and hands the outcomes back in
// file order. Whatever is still running when it goes is waited for, so the
// body outlives every use of it. The caller may itself be one of the
// workers: waiting for a piece that no worker has started yet, it takes the
// piece back from the queue and works it (Qt's futures do so), so a file
// never waits for workers that all wait in turn.
template <class Outcome> class InFileOrder {
public:
    using Work = std::function<Outcome(Chunk)>;
    InFileOrder(ChunkCutter cutter, Work work, QThreadPool *workers)
        : cutter_(std::move(cutter)), work_(std::move(work)), workers_(workers),
          ahead_(2 * std::max(1, QThread::idealThreadCount())) {}
    ~InFileOrder() {
        for (QFuture<Outcome> &running : running_)
            running.waitForFinished();
        PiecesInHand().release(int(running_.size()));
    }
    InFileOrder(const InFileOrder &) = delete;
    InFileOrder &operator=(const InFileOrder &) = delete;

    // The outcome of the next piece; none after the last.
    std::optional<Outcome> Next() {
        if (!workers_) {
            const std::optional<Chunk> chunk = cutter_.Next();
            if (!chunk)
                return std::nullopt;
            return work_(*chunk);
        }
        // Waits for room only with no piece of its own in hand: the pieces
        // of other files are then sure to be handed back.
        while (qsizetype(running_.size()) < ahead_) {
            if (running_.empty())
                PiecesInHand().acquire();
            else if (!PiecesInHand().tryAcquire())
                break;
            const std::optional<Chunk> chunk = cutter_.Next();
            if (!chunk) {
                PiecesInHand().release();
                break;
            }
            running_.push_back(QtConcurrent::run(workers_, work_, *chunk));
        }
        if (running_.empty())
            return std::nullopt;
        QFuture<Outcome> first = std::move(running_.front());
        running_.pop_front();
        PiecesInHand().release();
        try {
            return first.takeResult();
        } catch (const QUnhandledException &failure) { // a read that failed
            if (failure.exception())
                std::rethrow_exception(failure.exception());
            throw;
        }
    }

private:
    ChunkCutter cutter_;
    Work work_;
    QThreadPool *workers_;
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

// The bytes of one piece, with a few of the bytes behind it: a fault at its
// end is reported with the bytes that follow, as in the whole file.
struct Piece {
    QByteArray bytes;
    qint64 start = 0;     // the body offset of its first byte
    qsizetype length = 0; // its own bytes, without those behind

    Piece(const Body &body, Chunk chunk)
        : bytes(body.Read(chunk.start, qsizetype(chunk.end - chunk.start) + kBytesBehind)),
          start(chunk.start), length(qsizetype(chunk.end - chunk.start)) {}
    const uchar *Data() const { return reinterpret_cast<const uchar *>(bytes.constData()); }

    static constexpr qsizetype kBytesBehind = 8;
};

// One piece converted, or what stopped it.
struct ChunkOutcome {
    bool holdsNul = false;            // looked for where the file was not scanned first
    QByteArray bytes;                 // the piece in the target's form
    std::optional<DecodeFault> fault; // offset from the body's start
    std::optional<qint64> noCodeAt;   // body offset of the first character without a code
    char32_t noCode = 0;              // that character
};

// Legacy bytes through the byte tables, to UTF-8 or to themselves.
ChunkOutcome FromLegacy(const Piece &piece, const TStreamedForm &form) {
    const LegacyByteTables &tables = LegacyBytes();
    const uchar *const in = piece.Data();
    const qsizetype n = piece.bytes.size();
    const bool toUtf8 = form.target == Encoding::Utf8;
    ChunkOutcome outcome;
    // At most three bytes of UTF-8 for a byte, two for a line end, and room
    // behind for writing a packed character whole.
    outcome.bytes = QByteArray(piece.length * 3 + 4, Qt::Uninitialized);
    char *const begin = outcome.bytes.data();
    char *out = begin;
    for (qsizetype i = 0; i < piece.length;) {
        const uchar b = in[i];
        if (const qsizetype lineEnd = LineEndAt(in, i, piece.length)) {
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
            outcome.fault =
                DecodeFault{qsizetype(piece.start + i), piece.bytes.mid(i, i + 1 < n ? 2 : 1)};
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

// The first fault in `bytes`, offset from the body's start.
std::optional<DecodeFault> Utf8FaultIn(QByteArrayView bytes, qint64 start) {
    std::optional<DecodeFault> fault = FirstUtf8Fault(bytes);
    if (fault)
        fault->byteOffset += qsizetype(start);
    return fault;
}

// UTF-8 bytes, to the legacy code page through its code table or to
// themselves.
ChunkOutcome FromUtf8(const Piece &piece, const TStreamedForm &form) {
    const std::vector<std::uint32_t> &codeOf = LegacyBytes().codeOf;
    const uchar *const in = piece.Data();
    const bool toLegacy = form.target == Encoding::Legacy;
    const QByteArrayView bytes = piece.bytes;
    ChunkOutcome outcome;
    // No character grows, a line end takes two bytes.
    outcome.bytes = QByteArray(piece.length * 2, Qt::Uninitialized);
    char *const begin = outcome.bytes.data();
    char *out = begin;
    for (qsizetype i = 0; i < piece.length;) {
        if (const qsizetype lineEnd = LineEndAt(in, i, piece.length)) {
            out = PutLineEnd(out, in + i, lineEnd, form.lineEnds);
            i += lineEnd;
            continue;
        }
        const Utf8Sequence sequence = Utf8SequenceAt(in, i, piece.length);
        const char32_t c = sequence.code;
        const qsizetype length = sequence.length;
        if (length == 0) {
            // The bytes changed since they were found well-formed.
            outcome.fault = Utf8FaultIn(bytes.sliced(i), piece.start + i);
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
            outcome.noCodeAt = piece.start + i;
            outcome.noCode = c;
            outcome.fault = Utf8FaultIn(bytes.sliced(i, piece.length - i), piece.start + i);
            return outcome;
        }
        i += length;
    }
    outcome.bytes.truncate(out - begin);
    return outcome;
}

// UTF-16 is decoded a piece at a time and its lines encoded one by one.
ChunkOutcome FromUtf16(const Piece &piece, Encoding encoding, const TStreamedForm &form) {
    ChunkOutcome outcome;
    const Decoded decoded = Decode(QByteArrayView(piece.bytes).first(piece.length), encoding);
    if (decoded.fault) {
        outcome.fault = decoded.fault;
        outcome.fault->byteOffset += qsizetype(piece.start);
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
            outcome.noCodeAt = piece.start + 2 * at;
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

ChunkOutcome ConvertChunk(const Body &body, Chunk chunk, const TStreamedForm &form, bool findNul) {
    const Piece piece(body, chunk);
    if (findNul && std::memchr(piece.Data(), 0, size_t(piece.length)) != nullptr) {
        ChunkOutcome outcome;
        outcome.holdsNul = true;
        return outcome;
    }
    switch (body.encoding) {
    case Encoding::Legacy:
        return FromLegacy(piece, form);
    case Encoding::Utf8:
        return FromUtf8(piece, form);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return FromUtf16(piece, body.encoding, form);
}

// What one piece tells of the text; see TTextFacts. One pass over its bytes,
// without a branch that depends on them, so that the compiler checks many
// bytes at a time: a page of short lines would otherwise cost a search for
// every line end.
TTextFacts FactsOf(const Piece &piece) {
    TTextFacts facts;
    const QByteArrayView bytes = QByteArrayView(piece.bytes).first(piece.length);
    const auto *const b = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    if (n == 0)
        return facts;
    // Every CR and LF is one of a CR LF when each byte is a CR just where
    // the byte behind it is an LF, and the piece neither starts with an LF nor
    // ends with a CR (no piece ends between a CR and its LF).
    uchar nul = b[n - 1] == 0, cr = b[n - 1] == '\r', high = b[n - 1] & 0x80, unpaired = 0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        nul |= b[i] == 0;
        cr |= b[i] == '\r';
        high |= b[i] & 0x80;
        unpaired |= (b[i] == '\r') ^ (b[i + 1] == '\n');
    }
    facts.holdsNul = nul != 0;
    facts.holdsCr = cr != 0;
    facts.plainAscii = high == 0;
    facts.wellFormedUtf8 = facts.plainAscii || !FirstUtf8Fault(bytes);
    facts.onlyCrLf = unpaired == 0 && b[0] != '\n' && b[n - 1] != '\r';
    return facts;
}

// Line and column (from 1, columns in characters) of the character at `at`
// of the body, counted as the lines of its text count them. The text before
// it is exact, so its characters are counted by their bytes.
std::pair<qint64, qint64> LineAndColumnAt(const Body &body, qint64 at) {
    const qsizetype unit = UnitSize(body.encoding);
    const LegacyByteTables &legacy = LegacyBytes();
    BodyWindow window(body, kConversionChunkBytes);
    qint64 line = 1, column = 1;
    for (qint64 i = 0; i < at;) {
        const char16_t c = window.UnitAt(i);
        if (c == u'\r' || c == u'\n') {
            i += unit;
            if (c == u'\r' && i < at && window.UnitAt(i) == u'\n')
                i += unit;
            ++line;
            column = 1;
            continue;
        }
        switch (body.encoding) {
        case Encoding::Legacy:
            i += legacy.lead[c] ? 2 : 1;
            ++column;
            break;
        case Encoding::Utf8:
            i += 1;
            column += (c & 0xC0) != 0x80;
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            i += unit;
            column += !QChar::isLowSurrogate(c);
            break;
        }
    }
    return {line, column};
}

// The first `limit` characters of the new text, from the start of the body
// alone.
QString ShownText(const Body &body, qsizetype limit) {
    // No character takes more than three bytes for each of its UTF-16 units;
    // the few bytes more hold the characters the cut may split.
    const qint64 take = std::min<qint64>(body.size, 3 * limit + 8);
    const QString text = Decode(body.Read(0, qsizetype(take)), body.encoding).text;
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
    if (take == body.size && !EndsWithLineEnd(body))
        shown += u"\r\n";
    shown.truncate(limit);
    return shown;
}

// True when writing a body in UTF-8 or the legacy code page again in the
// same encoding would give its very bytes.
bool AlreadyInForm(const Body &body, const TTextFacts &facts, const TStreamedForm &form) {
    if (body.encoding != form.target || (body.offset > 0) != form.signature)
        return false;
    if (body.size == 0)
        return !form.endWithLineEnd;
    const QByteArray last = body.Read(body.size - 1, 1);
    switch (form.lineEnds) {
    case LineEndForm::CrLf:
        return facts.onlyCrLf && last == "\n";
    case LineEndForm::Lf:
        return !facts.holdsCr && (!form.endWithLineEnd || last == "\n");
    case LineEndForm::Keep:
        break;
    }
    return !form.endWithLineEnd || EndsWithLineEnd(body);
}

void WriteInPieces(const TContentWriter &write, QByteArrayView bytes) {
    for (qsizetype at = 0; at < bytes.size(); at += kConversionChunkBytes)
        write(bytes.sliced(at, std::min(kConversionChunkBytes, bytes.size() - at)));
}

// A NUL byte met while converting a file that was not scanned first: it is
// no text, and whatever was written of it is dropped.
struct NulFound {};

// One file's conversion, which can be run again to check it without writing.
class StreamedConversion {
public:
    StreamedConversion(const TPath &path, const Body &body, const TStreamedForm &form, bool findNul,
                       QString *shownText, qsizetype shownCharacters, const TPieceWork &pieces)
        : path_(path), body_(body), form_(form), findNul_(findNul), shownText_(shownText),
          shownCharacters_(shownCharacters), pieces_(pieces) {}

    // Writes the new content through `write`, or raises the conversion's
    // error (EConvertError) as soon as it is certain which error comes first;
    // where it looks for NUL bytes, NulFound before any error.
    void Run(const TContentWriter &write) const {
        const bool signature = form_.signature;
        if (signature)
            write(kUtf8Signature);
        QByteArray start; // the first bytes of the text, to tell a look-alike signature
        const auto put = [&](QByteArrayView bytes) {
            start += bytes.first(std::min(bytes.size(), 3 - start.size()));
            WriteInPieces(write, bytes);
        };
        std::optional<DecodeFault> fault;
        std::optional<qint64> noCodeAt;
        char32_t noCode = 0;
        {
            InFileOrder<ChunkOutcome> chunks(
                ChunkCutter(body_, body_.encoding, pieces_.chunkBytes),
                [this](Chunk chunk) { return ConvertChunk(body_, chunk, form_, findNul_); },
                pieces_.workers);
            while (const std::optional<ChunkOutcome> outcome = chunks.Next()) {
                if (outcome->holdsNul)
                    throw NulFound{};
                if (fault) // only a NUL byte further on may still come before it
                    continue;
                if (outcome->fault) {
                    fault = outcome->fault;
                    if (!findNul_)
                        break;
                    continue;
                }
                if (noCodeAt) // only bad bytes further on may still come before it
                    continue;
                if (outcome->noCodeAt) {
                    noCodeAt = outcome->noCodeAt;
                    noCode = outcome->noCode;
                    continue;
                }
                put(outcome->bytes);
            }
        }
        if (fault)
            throw UndecodableBytesError(path_, *fault, body_.offset, body_.encoding);
        if (form_.endWithLineEnd && !EndsWithLineEnd(body_)) {
            const QLatin1StringView lineEnd = LineEndIn(form_.lineEnds, "\r\n", 2);
            put(QByteArrayView(lineEnd.data(), lineEnd.size()));
        }
        if (shownText_)
            *shownText_ = ShownText(body_, shownCharacters_);
        if (noCodeAt) {
            const auto [line, column] = LineAndColumnAt(body_, *noCodeAt);
            throw NoCodeError(path_, noCode, qsizetype(line), qsizetype(column), form_.target);
        }
        if (!signature)
            RefuseSignatureLookalike(path_, start, form_.target);
    }

private:
    const TPath &path_;
    const Body &body_;
    TStreamedForm form_;
    bool findNul_;
    QString *shownText_;
    qsizetype shownCharacters_;
    TPieceWork pieces_;
};

} // namespace

TStreamedForm WindowForm(Encoding target) {
    return TStreamedForm{target, target == Encoding::Utf8, LineEndForm::CrLf, true};
}

TTextFacts ScanText(const TByteSource &bytes, qint64 from, const TBytesPassing &passing,
                    const TPieceWork &pieces, bool stopAtNul) {
    if (passing && from > 0)
        passing(bytes.Piece(0, qsizetype(from)));
    const Body body{&bytes, Encoding::Legacy, from, bytes.Size() - from};
    TTextFacts facts;
    InFileOrder<std::pair<QByteArray, TTextFacts>> chunks(
        ChunkCutter(body, Encoding::Legacy, pieces.chunkBytes),
        [&body](Chunk chunk) {
            Piece piece(body, chunk);
            const TTextFacts facts = FactsOf(piece);
            piece.bytes.truncate(piece.length);
            return std::make_pair(std::move(piece.bytes), facts);
        },
        pieces.workers);
    while (const std::optional<std::pair<QByteArray, TTextFacts>> chunk = chunks.Next()) {
        if (passing)
            passing(chunk->first);
        const TTextFacts &more = chunk->second;
        facts.holdsNul = facts.holdsNul || more.holdsNul;
        facts.plainAscii = facts.plainAscii && more.plainAscii;
        facts.wellFormedUtf8 = facts.wellFormedUtf8 && more.wellFormedUtf8;
        facts.onlyCrLf = facts.onlyCrLf && more.onlyCrLf;
        facts.holdsCr = facts.holdsCr || more.holdsCr;
        if (stopAtNul && facts.holdsNul)
            break;
    }
    return facts;
}

TStreamedOutcome ConvertFileStreamed(const TPath &path, QByteArrayView bytes, Encoding target,
                                     const TContentReplacement &replace, QString *shownText,
                                     qsizetype shownCharacters, const TPieceWork &pieces) {
    return ConvertFileStreamed(path, bytes, ReadingBySignature(bytes), WindowForm(target), replace,
                               shownText, shownCharacters, pieces);
}

bool NeedsTextFacts(const SignatureReading &reading, const TStreamedForm &form) {
    return reading.strict || reading.encoding == form.target;
}

TStreamedOutcome ConvertFileStreamed(const TPath &path, QByteArrayView bytes,
                                     const SignatureReading &reading, const TStreamedForm &form,
                                     const TContentReplacement &replace, QString *shownText,
                                     qsizetype shownCharacters, const TPieceWork &pieces) {
    const TBytesInMemory source(bytes);
    std::optional<TTextFacts> facts;
    if (NeedsTextFacts(reading, form))
        facts = ScanText(source, reading.bodyOffset, {}, pieces);
    return ConvertFileStreamed(path, source, reading, facts, form, replace, shownText,
                               shownCharacters, pieces);
}

TStreamedOutcome ConvertFileStreamed(const TPath &path, const TByteSource &bytes,
                                     const SignatureReading &reading,
                                     const std::optional<TTextFacts> &facts,
                                     const TStreamedForm &form, const TContentReplacement &replace,
                                     QString *shownText, qsizetype shownCharacters,
                                     const TPieceWork &pieces) {
    if (shownText)
        shownText->clear();
    if (form.target != Encoding::Utf8 && form.target != Encoding::Legacy)
        throw std::logic_error("files are written in UTF-8 or the legacy code page");
    if (form.signature && form.target != Encoding::Utf8)
        throw std::logic_error("only UTF-8 has a signature");
    const Body body{&bytes, reading.encoding, reading.bodyOffset,
                    bytes.Size() - reading.bodyOffset};
    // Left as it is: no whole character, so no line; a NUL byte, so no text;
    // ill-formed UTF-8 behind its signature, which reads as no text.
    if (body.size < UnitSize(body.encoding))
        return TStreamedOutcome::NoLines;
    if (!facts && NeedsTextFacts(reading, form))
        throw std::logic_error("this file must be scanned before it is converted");
    if (!IsUtf16(body.encoding) && facts && facts->holdsNul)
        return TStreamedOutcome::NotText;
    if (reading.strict && !facts->wellFormedUtf8)
        return TStreamedOutcome::NoLines;

    const StreamedConversion conversion(path, body, form, !facts && !IsUtf16(body.encoding),
                                        shownText, shownCharacters, pieces);
    if (facts && AlreadyInForm(body, *facts, form)) {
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
    } catch (const NulFound &) {
        return TStreamedOutcome::NotText;
    } catch (...) {
        // The replacement failed on its own before the content was all
        // there. A conversion error anywhere in the file used to be found
        // before writing began, so it still comes first, and so does a NUL
        // byte.
        if (!produced && !refused) {
            try {
                conversion.Run([](QByteArrayView) {});
            } catch (const NulFound &) {
                return TStreamedOutcome::NotText;
            }
        }
        throw;
    }
    return TStreamedOutcome::Replaced;
}
