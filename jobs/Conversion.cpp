#include "jobs/Conversion.h"

#include "jobs/BackgroundReading.h"
#include "jobs/WorkBuffer.h"
#include "text/CharsetDeclarations.h"
#include "textfiles/StreamedConversion.h"


#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// What the conversion says of the file, beside its kind.
TConversionOutcome &Converted(TDecision &d) {
    return JobOutcome<TConversionOutcome>(d.outcome);
}

// Reads a big file once in pieces, for what its text holds. Read by
// `reading` in UTF-8 or the legacy code page, it is no text from its first
// NUL byte on, and read no further: it will not be changed.
TTextFacts ScanBigFile(const TOpenedFile &file, const SignatureReading &reading, TDecision &d) {
    const bool stopAtNul =
        reading.encoding != Encoding::Utf16LE && reading.encoding != Encoding::Utf16BE;
    return ScanText(file, reading.bodyOffset, {}, {d.pieceWorkers}, stopAtNul);
}

// Where the run keeps a big file's old bytes, their hash: taken on a thread of
// its own while the file is converted, since a hash cannot be split over
// cores. It starts once the file is known to be converted, or may be.
class OldBytesHash {
public:
    OldBytesHash(const std::shared_ptr<const TOpenedFile> &file, const TDecision &d) {
        if (d.keepsOldContent)
            hashing_.emplace(file, file->Size(), QByteArray(), false, true);
    }
    // Once the file is changed, the hash goes with the decision.
    void Keep(TDecision &d) {
        if (hashing_ && d.outcome.kind == TFileOutcome::Kind::Changed && hashing_->Text())
            d.oldHash = hashing_->OldHash();
    }

private:
    std::optional<TBackgroundReading> hashing_;
};

// A file larger than one piece goes from its old bytes to its new bytes in
// pieces, on the run's workers, without its whole text or its bytes in memory.
void ConvertInPieces(const TOpenedFile &file, const SignatureReading &reading,
                     const std::optional<TTextFacts> &facts, const TStreamedForm &form,
                     QString *shown, TDecision &d) {
    const TStreamedOutcome outcome =
        ConvertFileStreamed(file.Path(), file, reading, facts, form,
                            [&](const TContentProducer &produce) { d.replaceWith(produce); }, shown,
                            TWorkBuffer::kShownCharacters + 1, {d.pieceWorkers});
    switch (outcome) {
    case TStreamedOutcome::NotText:
        d.outcome.kind = TFileOutcome::Kind::NotText;
        break;
    case TStreamedOutcome::Replaced:
        d.outcome.kind = TFileOutcome::Kind::Changed;
        Converted(d).from = reading.encoding;
        Converted(d).to = form.target;
        break;
    case TStreamedOutcome::NoLines:
    case TStreamedOutcome::AlreadyConverted:
        break;
    }
}

// The window's work buffer gets the first part of the new lines, one
// character more than a face shows, so that the face still marks the rest as
// left out. A file in another encoding than the target's is converted
// without reading it whole first: it is sure to change, unless it is no text.
void ConvertStreamed(const std::shared_ptr<const TOpenedFile> &file, Encoding target,
                     TDecision &d) {
    const SignatureReading reading = ReadingBySignature(file->Piece(0, 4));
    const TStreamedForm form = WindowForm(target);
    std::optional<TTextFacts> facts;
    if (NeedsTextFacts(reading, form))
        facts = ScanBigFile(*file, reading, d);
    OldBytesHash oldHash(file, d);
    QString shown;
    ConvertInPieces(*file, reading, facts, form, &shown, d);
    oldHash.Keep(d);
    TWorkLines &lines = Converted(d).lines;
    lines.count = shown.count(u'\n');
    lines.text = std::move(shown);
}

} // namespace

TDecide ConversionDecision(Encoding target) {
    return [target](TTreeFile &file, TDecision &d) {
        d.outcome.job = TConversionOutcome{};
        const std::shared_ptr<const TOpenedFile> opened = file.Open();
        d.stamp = opened->Stamp();
        if (opened->Size() > kConversionChunkBytes)
            return ConvertStreamed(opened, target, d);
        QByteArray whole = opened->ReadAll();
        const SignatureReading reading = ReadingBySignature(whole);
        const FileBytes bytes{std::move(whole), reading.encoding, reading.bodyOffset,
                              reading.strict};
        const TLineList tmplist(DecodeFileBytes(bytes));
        if (!tmplist.IsText())
            d.outcome.kind = TFileOutcome::Kind::NotText;
        if (tmplist.Count() == 0 || !tmplist.IsText())
            return;
        tmplist.RequireExact(file.Path());
        TWorkBuffer work;
        work.AddAll(tmplist);
        TWorkLines &lines = Converted(d).lines;
        lines = {work.Text(), work.Count()};
        QByteArray written =
            EncodeTextForFile(file.Path(), lines.text, target, target == Encoding::Utf8);
        // A file that already is what it would become keeps its bytes, its
        // time and its inode.
        if (written == bytes.bytes)
            return;
        d.outcome.kind = TFileOutcome::Kind::Changed;
        TConversionOutcome &converted = Converted(d);
        converted.from = bytes.encoding;
        converted.to = target;
        d.oldBytes = bytes.bytes;
        d.newBytes = std::move(written);
    };
}

QString ConversionJobName(Encoding target) {
    return target == Encoding::Utf8 ? QStringLiteral("convert utf8") : QStringLiteral("convert gb");
}

TFileOutcome ConvertFile(const TPath &file, Encoding target, TRun &run) {
    return run.Act(file, ConversionDecision(target));
}

TFileList ConvertFolder(const TPath &folder, const TExtensions &extensions, Encoding target,
                        TRun &run) {
    return WalkFolder(folder, false, extensions, run, ConversionDecision(target));
}

namespace {

bool HasPageExtension(const TPath &file) {
    static const QStringList pages{".htm", ".html", ".shtml", ".xhtml", ".js",
                                   ".css", ".tpl",  ".txt",   ".xml"};
    const QString extension = DisplayPath(file.extension()).toLower();
    return pages.contains(extension);
}

bool WritesSignature(const TSiteConversion &conversion, const TPath &file, QStringView text,
                     const SignatureReading &reading, bool &phpWithoutSignature) {
    if (conversion.target != Encoding::Utf8)
        return false;
    switch (conversion.signature) {
    case SignatureChoice::Always:
        return true;
    case SignatureChoice::Never:
        return false;
    case SignatureChoice::Auto:
        break;
    }
    if (IsPhpFile(file, text)) {
        phpWithoutSignature = true;
        return false;
    }
    return reading.bodyOffset > 0 || HasPageExtension(file);
}

// A big file goes in pieces; its charset declarations are not looked at.
// It is read whole before it is converted only where what it holds decides
// how it is read, or whether it is left as it is: its encoding guessed, plain
// ASCII not ruled out by its front, or in the target already.
void ConvertSiteFileStreamed(const std::shared_ptr<const TOpenedFile> &opened,
                             const TSiteConversion &conversion, TDecision &d) {
    const TOpenedFile &file = *opened;
    // Only the front decides whether PHP reads the file.
    const QByteArray front = file.Piece(0, 64 * 1024);
    const SignatureReading bySignature = ReadingBySignature(front);
    std::optional<TTextFacts> facts;
    const bool signature = bySignature.bodyOffset > 0;
    if ((conversion.from == SourceChoice::Auto && !signature) ||
        (!signature && IsPlainAscii(front)))
        facts = ScanBigFile(file, bySignature, d);
    const SignatureReading reading =
        ReadingOf(front, !facts || facts->wellFormedUtf8, conversion.from);
    if (!facts && (reading.encoding == conversion.target || reading.strict))
        facts = ScanBigFile(file, bySignature, d);
    // Already in the target: never encoded a second time.
    if (reading.encoding == conversion.target || (!signature && facts && facts->plainAscii)) {
        if (facts->holdsNul && reading.encoding != Encoding::Utf16LE &&
            reading.encoding != Encoding::Utf16BE)
            d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    OldBytesHash oldHash(opened, d);
    const QString start =
        Decode(QByteArrayView(front).sliced(reading.bodyOffset), reading.encoding).text;
    const TStreamedForm form{
        conversion.target,
        WritesSignature(conversion, file.Path(), start, reading, Converted(d).phpWithoutSignature),
        conversion.lineEnds, conversion.lineEnds != LineEndForm::Keep};
    ConvertInPieces(file, reading, facts, form, nullptr, d);
    oldHash.Keep(d);
    if (d.outcome.kind == TFileOutcome::Kind::Changed && conversion.rewriteDeclarations)
        Converted(d).declarationsPassedOverMiB = int(kConversionChunkBytes >> 20);
}

// Plain ASCII is the same bytes in either encoding: its text stays as it is,
// and only what tells the encoding changes, its declarations and, where
// asked for always, a UTF-8 signature. Its outcome names no encoding it was
// in.
void MarkPlainAscii(const TSiteConversion &conversion, QByteArray whole, TDecision &d) {
    const Encoding other = conversion.target == Encoding::Utf8 ? Encoding::Legacy : Encoding::Utf8;
    TDeclarationRewrite rewritten =
        RewriteCharsetDeclarations(QString::fromLatin1(whole), other, conversion.target,
                                   conversion.legacyName, conversion.rewriteDeclarations);
    Converted(d).mentions = std::move(rewritten.mentions);
    QByteArray written = rewritten.text.toLatin1();
    if (conversion.target == Encoding::Utf8 && conversion.signature == SignatureChoice::Always)
        written.prepend(kUtf8Signature.data(), kUtf8Signature.size());
    if (written == whole)
        return;
    d.outcome.kind = TFileOutcome::Kind::Changed;
    Converted(d).to = conversion.target;
    Converted(d).declarations = std::move(rewritten.changes);
    d.oldBytes = std::move(whole);
    d.newBytes = std::move(written);
}

} // namespace

bool IsPhpFile(const TPath &file, QStringView text) {
    static const QStringList php{".php", ".php3", ".php4", ".php5", ".php7", ".phtml", ".inc"};
    if (php.contains(DisplayPath(file.extension()).toLower()))
        return true;
    return text.contains(u"<?php", Qt::CaseInsensitive) || text.contains(u"<?=");
}

TDecide SiteConversionDecision(const TSiteConversion &conversion) {
    return [conversion](TTreeFile &file, TDecision &d) {
        d.outcome.job = TConversionOutcome{};
        const std::shared_ptr<const TOpenedFile> opened = file.Open();
        d.stamp = opened->Stamp();
        if (opened->Size() > kConversionChunkBytes)
            return ConvertSiteFileStreamed(opened, conversion, d);
        QByteArray whole = opened->ReadAll();
        const SignatureReading reading = ReadingOf(whole, conversion.from);
        // Already in the target: never encoded a second time.
        if (reading.encoding == conversion.target || IsPlainAscii(whole)) {
            if (std::memchr(whole.constData(), 0, size_t(whole.size())) != nullptr &&
                reading.encoding != Encoding::Utf16LE && reading.encoding != Encoding::Utf16BE)
                d.outcome.kind = TFileOutcome::Kind::NotText;
            else if (IsPlainAscii(whole))
                MarkPlainAscii(conversion, std::move(whole), d);
            return;
        }
        const FileText decoded = DecodeFileText(QByteArrayView(whole).sliced(reading.bodyOffset),
                                                reading.encoding, reading.bodyOffset);
        if (decoded.holdsNul) {
            d.outcome.kind = TFileOutcome::Kind::NotText;
            return;
        }
        if (decoded.fault)
            throw UndecodableBytesError(file.Path(), *decoded.fault, reading.bodyOffset,
                                        reading.encoding);
        TDeclarationRewrite rewritten =
            RewriteCharsetDeclarations(decoded.text, reading.encoding, conversion.target,
                                       conversion.legacyName, conversion.rewriteDeclarations);
        const bool signature = WritesSignature(conversion, file.Path(), rewritten.text, reading,
                                               Converted(d).phpWithoutSignature);
        const QString newText = WithLineEnds(rewritten.text, conversion.lineEnds);
        QByteArray written = EncodeTextForFile(file.Path(), newText, conversion.target, signature);
        if (written == whole)
            return;
        d.outcome.kind = TFileOutcome::Kind::Changed;
        TConversionOutcome &converted = Converted(d);
        converted.from = reading.encoding;
        converted.to = conversion.target;
        converted.declarations = std::move(rewritten.changes);
        converted.mentions = std::move(rewritten.mentions);
        if (d.showsChange) {
            auto shown = std::make_shared<TShownChange>();
            if (reading.bodyOffset > 0)
                shown->before = QChar(0xFEFF);
            shown->before += decoded.text;
            if (signature)
                shown->after = QChar(0xFEFF);
            shown->after += newText;
            d.outcome.shown = std::move(shown);
        }
        d.oldBytes = std::move(whole);
        d.newBytes = std::move(written);
    };
}
