#include "jobs/Conversion.h"

#include "text/StreamedConversion.h"

namespace {

// A file larger than one piece goes from its bytes to its new bytes in
// pieces, on every core, without its whole text in memory. Its work buffer
// gets the first part of the new lines, one character more than a face
// shows, so that the face still marks the rest as left out.
void ConvertStreamed(TTreeFile &file, QByteArray bytes, Encoding target, TDecision &d) {
    d.oldBytes = std::move(bytes);
    QString shown;
    const TStreamedOutcome outcome = ConvertFileStreamed(
        file.Path(), d.oldBytes, target,
        [&](const TContentProducer &produce) { d.replaceWith(produce); }, &shown,
        TWorkBuffer::kShownCharacters + 1);
    d.workLines = shown.count(u'\n');
    d.workText = std::move(shown);
    switch (outcome) {
    case TStreamedOutcome::NotText:
        d.outcome.kind = TFileOutcome::Kind::NotText;
        break;
    case TStreamedOutcome::Replaced:
        d.outcome.kind = TFileOutcome::Kind::Changed;
        d.outcome.from = ReadingBySignature(d.oldBytes).encoding;
        d.outcome.to = target;
        break;
    case TStreamedOutcome::NoLines:
    case TStreamedOutcome::AlreadyConverted:
        break;
    }
}

} // namespace

TDecide ConversionDecision(Encoding target) {
    return [target](TTreeFile &file, TDecision &d) {
        QByteArray whole = file.Read(nullptr, &d.stamp);
        if (whole.size() > kConversionChunkBytes)
            return ConvertStreamed(file, std::move(whole), target, d);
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
        d.workText = work.Text();
        d.workLines = work.Count();
        QByteArray written =
            EncodeTextForFile(file.Path(), d.workText, target, target == Encoding::Utf8);
        // A file that already is what it would become keeps its bytes, its
        // time and its inode.
        if (written == bytes.bytes)
            return;
        d.outcome.kind = TFileOutcome::Kind::Changed;
        d.outcome.from = bytes.encoding;
        d.outcome.to = target;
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
