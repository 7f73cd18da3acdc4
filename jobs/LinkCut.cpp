#include "jobs/LinkCut.h"

#include <QStringList>

namespace {

// The hidden link planted on the last line of a page starts with this.
constexpr QStringView blacklink = u"<a";
constexpr QByteArrayView blacklinkBytes = "<a";

// What LoadUTFFile decodes: the body behind the UTF-8 signature (the whole
// file without ReadHeader), or nothing when the file is missing or unsigned.
FileBytes LoadUTFBytes(TTreeFile &File, bool ReadHeader, TFileStamp *stamp = nullptr) {
    bool noFile = false;
    QByteArray MemStream = File.Read(&noFile, stamp);
    if (noFile)
        return {{}, Encoding::Utf8};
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
    d.outcome.removed = std::move(removed);
    d.newBytes = std::move(newBytes);
}

// The window's two modes: the page is decoded, its lines go to the work
// buffer with the last one cut, and the buffer's text is written back.
void CutAndRewrite(TTreeFile &file, bool utf8Mode, TDecision &d) {
    const FileBytes page =
        utf8Mode ? LoadUTFBytes(file, true, &d.stamp) : ReadBytesBySignature(file, &d.stamp);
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
    tmplist.RequireExact(file.Path());
    TWorkBuffer work;
    for (qsizetype i = 0; i + 1 < tmplist.Count(); ++i)
        work.Add(tmplist[i]);
    const QStringView last = tmplist.Last();
    const QStringView kept = Before(blacklink, last);
    work.Add(kept);
    d.workText = work.Text();
    d.workLines = work.Count();
    d.oldBytes = page.bytes;
    Change(d,
           utf8Mode ? EncodeTextForFile(file.Path(), d.workText, Encoding::Utf8, true)
                    : EncodeTextForFile(file.Path(), d.workText, Encoding::Legacy, false),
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
void CutInPlace(TTreeFile &file, TDecision &d) {
    const FileBytes page = ReadBytesBySignature(file, &d.stamp);
    if (!AsciiBytesStandAlone(page.encoding))
        return CutUtf16(file.Path(), page, d);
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

} // namespace

TDecide CutDecision(CutMode mode) {
    return [mode](TTreeFile &file, TDecision &d) {
        switch (mode) {
        case CutMode::Utf8:
            return CutAndRewrite(file, true, d);
        case CutMode::Unicode:
            return CutAndRewrite(file, false, d);
        case CutMode::Keep:
            break;
        }
        CutInPlace(file, d);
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
    return DecodeFileBytes(LoadUTFBytes(File, ReadHeader));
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
