#include "jobs/LinkCut.h"

#include "hash/ContentHash.h"
#include "jobs/WorkBuffer.h"
#include "textfiles/StreamedConversion.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The hidden link planted on the last line of a page starts with this.
constexpr QStringView blacklink = u"<a";
constexpr QByteArrayView blacklinkBytes = "<a";

// What LoadUTFFile decodes: the body behind the UTF-8 signature (the whole
// file without ReadHeader), or nothing when the file is unsigned.
FileBytes Utf8Page(QByteArray MemStream, bool ReadHeader) {
    if (!ReadHeader)
        return {std::move(MemStream), Encoding::Utf8};
    if (!MemStream.startsWith(kUtf8Signature))
        return {{}, Encoding::Utf8};
    return {std::move(MemStream), Encoding::Utf8, kUtf8Signature.size()};
}

// A NUL byte outside UTF-16 marks a file that is not text: never rewritten.
bool HoldsNul(const FileBytes &page) {
    return AsciiBytesStandAlone(page.encoding) && page.bytes.contains('\0');
}

void Change(TDecision &d, QByteArray newBytes, QString removed) {
    d.outcome.kind = TFileOutcome::Kind::Changed;
    JobOutcome<TCutOutcome>(d.outcome).removed = std::move(removed);
    d.newBytes = std::move(newBytes);
}

// The window's two modes: the page is decoded, its lines go to the work
// buffer with the last one cut, and the buffer's text is written back.
void CutAndRewrite(const TPath &file, const FileBytes &page, bool utf8Mode, TDecision &d) {
    if (HoldsNul(page)) {
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    // Most pages carry no link: their last line is looked at in its bytes, and
    // only a page whose last line may hold one is decoded whole.
    if (!LastLineMayContain(page, blacklink))
        return;
    const TLineList tmplist(DecodeFileBytes(page));
    if (tmplist.Count() == 0 || !tmplist.Last().contains(blacklink))
        return;
    tmplist.RequireExact(file);
    TWorkBuffer work;
    for (qsizetype i = 0; i + 1 < tmplist.Count(); ++i)
        work.Add(tmplist[i]);
    const QStringView last = tmplist.Last();
    const QStringView kept = Before(blacklink, last);
    work.Add(kept);
    TWorkLines &lines = JobOutcome<TCutOutcome>(d.outcome).lines;
    lines = {work.Text(), work.Count()};
    d.oldBytes = page.bytes;
    Change(d,
           utf8Mode ? EncodeTextForFile(file, lines.text, Encoding::Utf8, true)
                    : EncodeTextForFile(file, lines.text, Encoding::Legacy, false),
           last.sliced(kept.size()).toString());
}

// The removed bytes as the user reads them: UTF-8 where they are, else the
// legacy code page; bytes of neither stand as U+FFFD.
QString RemovedText(QByteArrayView bytes) {
    Decoded decoded = Decode(bytes, Encoding::Utf8);
    if (!decoded.fault)
        return decoded.text;
    Decoded legacy = Decode(bytes, Encoding::Legacy);
    return legacy.fault ? decoded.text : legacy.text;
}

// Keep mode over UTF-16 with its signature: the link is found in the text,
// which was decoded exactly, so that its unit i is bytes 2i and 2i+1 of the
// body; those of the link are cut and every other byte stays as it was.
void CutUtf16(const TPath &file, const FileBytes &page, TDecision &d) {
    const TLineList lines(DecodeFileBytes(page));
    if (lines.Count() == 0 || !lines.Last().contains(blacklink))
        return;
    lines.RequireExact(file);
    const QString &text = lines.Text();
    const QStringView last = lines.Last();
    const qsizetype lastStart = last.data() - text.constData();
    const qsizetype cutAt = lastStart + last.indexOf(blacklink);
    const qsizetype cutEnd = lastStart + last.size();
    constexpr qsizetype unitBytes = 2;
    d.oldBytes = page.bytes;
    Change(d,
           page.bytes.first(page.bodyOffset + cutAt * unitBytes) +
               page.bytes.sliced(page.bodyOffset + cutEnd * unitBytes),
           text.sliced(cutAt, cutEnd - cutAt));
}

// Keep mode: only the bytes of the link go. In UTF-8 and the legacy code page
// "<", "a", CR and LF are never part of another character, so the link is
// found and cut in the bytes without decoding them.
void CutInPlace(const TPath &file, const FileBytes &page, TDecision &d) {
    if (!AsciiBytesStandAlone(page.encoding))
        return CutUtf16(file, page, d);
    if (HoldsNul(page)) {
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    const QByteArrayView body = QByteArrayView(page.bytes).sliced(page.bodyOffset);
    const TByteSpan last = LastLineInBytes(body);
    const qsizetype link = body.sliced(last.start, last.end - last.start).indexOf(blacklinkBytes);
    if (link < 0)
        return;
    const qsizetype cutAt = page.bodyOffset + last.start + link;
    const qsizetype cutEnd = page.bodyOffset + last.end;
    d.oldBytes = page.bytes;
    Change(d, page.bytes.first(cutAt) + page.bytes.sliced(cutEnd),
           RemovedText(QByteArrayView(page.bytes).sliced(cutAt, cutEnd - cutAt)));
}

// Where the link of a big page's last line stands, as file offsets.
struct TLastLineLink {
    qint64 lineStart = 0;
    qint64 link = -1;      // its first "<a"; -1 when it has none
    qint64 lineEnd = 0;    // in front of the line end that closes it, if any
    bool holdsNul = false; // a NUL byte in it: no text, found without reading on
};

EConvertError CutTooLong(const TPath &page, qint64 bytes) {
    return EConvertError(TError{.kind = TErrorKind::CutTooLong, .path = page, .number = bytes});
}

// Reads the last line of a big page backwards from the end of the file, a
// window at a time, for its first "<a". The same line as LastLineInBytes
// finds, in units of two bytes for UTF-16. In the other encodings it stops at
// a NUL byte: a sparse file is a hole of them, and need not be read through.
TLastLineLink FindLastLineLink(const TPath &page, const TOpenedFile &file,
                               const SignatureReading &reading) {
    const qint64 unit = AsciiBytesStandAlone(reading.encoding) ? 1 : 2;
    const bool bigEndian = reading.encoding == Encoding::Utf16BE;
    const auto unitAt = [&](const QByteArray &bytes, qint64 i) -> char16_t {
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData()) + i;
        return unit == 1   ? b[0]
               : bigEndian ? char16_t(b[0] << 8 | b[1])
                           : char16_t(b[1] << 8 | b[0]);
    };
    // An odd last byte of UTF-16 is no unit; the text's check refuses it.
    const qint64 bodyEnd = file.Size() - (file.Size() - reading.bodyOffset) % unit;
    // One line end at the very end closes the last line and starts no other.
    const qint64 endFrom = std::max<qint64>(reading.bodyOffset, bodyEnd - 2 * unit);
    const QByteArray end = file.Piece(endFrom, qsizetype(bodyEnd - endFrom));
    const qint64 endUnits = end.size() / unit;
    qint64 kept = endUnits;
    if (kept > 0 && unitAt(end, (kept - 1) * unit) == u'\n')
        --kept;
    if (kept > 0 && unitAt(end, (kept - 1) * unit) == u'\r' &&
        (kept == endUnits || unitAt(end, kept * unit) == u'\n'))
        --kept;
    TLastLineLink last;
    last.lineEnd = endFrom + kept * unit;

    qint64 windowBytes = 64 * 1024;
    char16_t next = 0; // the unit after the one looked at
    for (qint64 to = last.lineEnd; to > reading.bodyOffset;
         windowBytes = std::min(windowBytes * 2, kConversionChunkBytes)) {
        const qint64 from = std::max(reading.bodyOffset, to - windowBytes);
        const QByteArray window = file.Piece(from, qsizetype(to - from));
        for (qint64 i = window.size() - unit; i >= 0; i -= unit) {
            const char16_t c = unitAt(window, i);
            if (c == 0 && unit == 1) {
                last.holdsNul = true;
                return last;
            }
            if (c == u'\n' || c == u'\r') {
                last.lineStart = from + i + unit;
                return last;
            }
            if (c == u'<' && next == u'a') {
                last.link = from + i;
                if (last.lineEnd - last.link > kLongestCutBytes)
                    throw CutTooLong(page, kLongestCutBytes);
            }
            next = c;
        }
        to = from;
    }
    last.lineStart = reading.bodyOffset;
    return last;
}

// Whether the text of `front` is exact as `reading` reads it, read in pieces;
// false when it reads as no text, and the error of its first bad bytes raised.
bool FrontIsExactText(const TPath &page, const TByteSource &front, const SignatureReading &reading,
                      const TPieceWork &pieces) {
    const TTextFacts facts = ScanText(front, reading.bodyOffset, {}, pieces);
    const auto drop = [](const TContentProducer &produce) {
        produce(TContentWriter([](QByteArrayView) {}));
    };
    return ConvertFileStreamed(page, front, reading, facts, WindowForm(Encoding::Utf8), drop,
                               nullptr, 0, pieces) != TStreamedOutcome::NoLines ||
           front.Size() == reading.bodyOffset;
}

// A big page, cut as CutAndRewrite and CutInPlace cut it whole, without
// holding its front: its last line is found from the end, and the front
// before the link is converted in pieces, or carried over as it is.
void CutInPieces(TTreeFile &file, CutMode mode, TDecision &d) {
    const TOpenedFile &opened = *file.Opened();
    const QByteArray start = opened.Piece(0, 4);
    SignatureReading reading = ReadingBySignature(start);
    if (mode == CutMode::Utf8) {
        if (!start.startsWith(kUtf8Signature))
            return;
        reading = {Encoding::Utf8, kUtf8Signature.size(), false};
    }
    const TLastLineLink last = FindLastLineLink(file.Path(), opened, reading);
    if (last.holdsNul) {
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    if (last.link < 0)
        return;
    const QByteArray removed = opened.Piece(last.link, qsizetype(last.lineEnd - last.link));
    const QByteArray lineEnd = opened.Piece(last.lineEnd, qsizetype(opened.Size() - last.lineEnd));
    const QByteArray oldEnd = removed + lineEnd;
    const bool bytesStandAlone = AsciiBytesStandAlone(reading.encoding);
    const TSourcePrefix front(opened, last.link);
    if (mode == CutMode::Keep && bytesStandAlone) {
        CarryFrontOver(file, last.link, oldEnd, true, d);
        return Change(d, lineEnd, RemovedText(removed));
    }

    // The end taken out and the end kept must be exact text as well (an odd
    // last byte of UTF-16 is none), or the page is refused with its first bad
    // bytes, those of the front first.
    const FileText removedText = DecodeFileText(removed, reading.encoding, qsizetype(last.link));
    const std::optional<DecodeFault> endFault =
        DecodeFileText(oldEnd, reading.encoding, qsizetype(last.link)).fault;
    if (endFault && reading.strict)
        return; // the page reads as no text
    if (endFault) {
        if (FrontIsExactText(file.Path(), front, reading, {d.pieceWorkers}))
            throw UndecodableBytesError(file.Path(), *endFault, qsizetype(last.link),
                                        reading.encoding);
        return;
    }
    if (mode == CutMode::Keep) { // UTF-16: its units are cut where they stand
        if (!FrontIsExactText(file.Path(), front, reading, {d.pieceWorkers}))
            return;
        CarryFrontOver(file, last.link, oldEnd, false, d);
        return Change(d, lineEnd, removedText.text);
    }

    const Encoding target = mode == CutMode::Utf8 ? Encoding::Utf8 : Encoding::Legacy;
    std::optional<TContentHash> hash;
    if (d.keepsOldContent)
        hash.emplace();
    const TTextFacts facts = ScanText(
        front, reading.bodyOffset,
        hash ? TBytesPassing([&hash](QByteArrayView piece) { hash->Add(piece); }) : nullptr,
        {d.pieceWorkers}, bytesStandAlone);
    if (facts.holdsNul && bytesStandAlone) {
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    // A last line that starts with the link stays as an empty line.
    const QByteArray emptyLine = last.link == last.lineStart ? "\r\n" : "";
    QString shown;
    const TStreamedOutcome outcome =
        ConvertFileStreamed(file.Path(), front, reading, facts, WindowForm(target),
                            [&](const TContentProducer &produce) {
                                d.replaceWith([&](const TContentWriter &write) {
                                    produce(write);
                                    write(emptyLine);
                                });
                            },
                            &shown, TWorkBuffer::kShownCharacters + 1, {d.pieceWorkers});
    switch (outcome) {
    case TStreamedOutcome::NotText:
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    case TStreamedOutcome::NoLines:
        if (front.Size() > reading.bodyOffset)
            return; // the page reads as no text
        // Its only line was the link.
        shown = QString::fromLatin1(emptyLine);
        d.newBytes = EncodeTextForFile(file.Path(), shown, target, target == Encoding::Utf8);
        break;
    case TStreamedOutcome::AlreadyConverted:
        // The front is as it would be written; only the empty line follows.
        d.newBytes = emptyLine;
        d.frontBytes = last.link;
        d.front = std::make_shared<TBackgroundReading>(hash ? std::make_shared<TContentHash>(*hash)
                                                            : nullptr);
        break;
    case TStreamedOutcome::Replaced:
        break;
    }
    if (hash) {
        hash->Add(oldEnd);
        d.oldHash = hash->Result();
    }
    TCutOutcome &cut = JobOutcome<TCutOutcome>(d.outcome);
    cut.lines.count = shown.count(u'\n');
    cut.lines.text = std::move(shown);
    d.outcome.kind = TFileOutcome::Kind::Changed;
    cut.removed = removedText.text;
}

} // namespace

TDecide CutDecision(CutMode mode, qint64 wholePageBytes) {
    return [mode, wholePageBytes](TTreeFile &file, TDecision &d) {
        d.outcome.job = TCutOutcome{};
        // In UTF-8 mode a missing file is a page without the signature.
        bool noFile = false;
        const std::shared_ptr<const TOpenedFile> opened =
            file.Open(mode == CutMode::Utf8 ? &noFile : nullptr);
        if (!opened)
            return;
        d.stamp = opened->Stamp();
        if (opened->Size() > wholePageBytes)
            return CutInPieces(file, mode, d);
        QByteArray bytes = opened->ReadAll();
        switch (mode) {
        case CutMode::Utf8:
            return CutAndRewrite(file.Path(), Utf8Page(std::move(bytes), true), true, d);
        case CutMode::Unicode:
            return CutAndRewrite(file.Path(), BytesBySignature(std::move(bytes)), false, d);
        case CutMode::Keep:
            break;
        }
        CutInPlace(file.Path(), BytesBySignature(std::move(bytes)), d);
    };
}

QString CutJobName(const TExtensions &extensions, CutMode mode) {
    const char *modeName = mode == CutMode::Utf8      ? "utf8"
                           : mode == CutMode::Unicode ? "unicode"
                                                      : "keep";
    return QStringLiteral("cut %1 %2").arg(ExtensionList(extensions), QLatin1StringView(modeName));
}

TFileOutcome CutLink(const TPath &file, CutMode mode, TRun &run) {
    return run.Act(file, CutDecision(mode));
}

TFileList CutLinksInTree(const TPath &folder, const TExtensions &extensions, CutMode mode,
                         TRun &run) {
    return WalkFolder(folder, true, extensions, run, CutDecision(mode));
}

FileText LoadUTFFile(const TPath &FileName, bool ReadHeader) {
    TTreeFile File = TTreeFile::AtPath(FileName);
    bool noFile = false;
    QByteArray MemStream = File.Read(&noFile);
    return DecodeFileBytes(Utf8Page(std::move(MemStream), ReadHeader));
}

void SaveUTFFile(const TPath &FileName, const QString &S, bool WriteHeader) {
    if (S.isEmpty())
        return;
    WriteTextFile(FileName, S, Encoding::Utf8, WriteHeader);
}

QStringView Before(QStringView Src, QStringView S) {
    const qsizetype at = S.indexOf(Src);
    return at < 0 ? QStringView() : S.first(at);
}
