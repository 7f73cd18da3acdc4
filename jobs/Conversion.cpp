#include "Conversion.h"

TFileOutcome ConvertFile(const TPath &file, Encoding target, TRun &run) {
    run.Buffer().Clear();
    const FileBytes bytes = ReadBytesBySignature(file);
    const TLineList tmplist(DecodeFileBytes(bytes));
    TFileOutcome outcome;
    if (!tmplist.IsText())
        outcome.kind = TFileOutcome::Kind::NotText;
    if (tmplist.Count() == 0 || !tmplist.IsText())
        return outcome;
    tmplist.RequireExact(file);
    run.Buffer().AddAll(tmplist);
    const bool signature = target == Encoding::Utf8;
    const QByteArray written = EncodeTextForFile(file, run.Buffer().Text(), target, signature);
    // A file that already is what it would become keeps its bytes, its time
    // and its inode.
    if (written == bytes.bytes)
        return outcome;
    outcome.kind = TFileOutcome::Kind::Changed;
    outcome.from = bytes.encoding;
    outcome.to = target;
    run.Replace(file, bytes.bytes, written, outcome);
    return outcome;
}

TFileList ConvertFolder(const TPath &folder, const TExtensions &extensions, Encoding target,
                        TRun &run) {
    return WalkFolder(folder, false, extensions, run,
                      [&](const TPath &file) { return ConvertFile(file, target, run); });
}
