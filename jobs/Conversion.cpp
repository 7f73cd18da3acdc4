#include "Conversion.h"

TDecide ConversionDecision(Encoding target) {
    return [target](TTreeFile &file, TDecision &d) {
        const FileBytes bytes = ReadBytesBySignature(file, &d.stamp);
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

TFileOutcome ConvertFile(const TPath &file, Encoding target, TRun &run) {
    return run.Act(file, ConversionDecision(target));
}

TFileList ConvertFolder(const TPath &folder, const TExtensions &extensions, Encoding target,
                        TRun &run) {
    return WalkFolder(folder, false, extensions, run, ConversionDecision(target));
}
