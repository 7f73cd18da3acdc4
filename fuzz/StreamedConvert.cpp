// The streamed conversion of a page, cut into pieces of any size, gives what
// the conversion through its lines gives: the same outcome, the same new
// bytes or the same error, and the same start of the text the window shows.

#include "FuzzSupport.h"
#include "settings/Wording.h"
#include "Unit1.h"
#include "textfiles/StreamedConversion.h"
#include "widgets/MemoLines.h"

#include <QThreadPool>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QThreadPool workers; // the pieces go to workers, as in a run
    if (size == 0)
        return 0;
    const bool toUtf8 = data[0] & 1;
    const qsizetype chunkBytes = 1 + (data[0] >> 1);
    const QByteArrayView page(data + 1, qsizetype(size - 1));

    WriteScratch(page);
    const bool isText = LoadLinesBySignature(ScratchFile()).IsText();
    QString lineError;
    try {
        Window().convertcode(ScratchFile(), toUtf8 ? "utf8" : "ansi");
    } catch (const EConvertError &e) {
        lineError = Sentence(e);
    }
    EndOfWindowJob();
    const TMemoLines &memo = Window().Memo1Lines();
    const QByteArray lineBytes = ReadScratch();

    std::optional<TStreamedOutcome> outcome;
    QString error, shown;
    QByteArray bytes;
    try {
        outcome =
            ConvertFileStreamed(ScratchFile(), page, toUtf8 ? Encoding::Utf8 : Encoding::Legacy,
                                [&](const TContentProducer &produce) {
                                    produce([&](QByteArrayView piece) { bytes += piece; });
                                },
                                &shown, TMemoLines::kShownCharacters, {&workers, chunkBytes});
    } catch (const EConvertError &e) {
        error = Sentence(e);
    }
    Check(error == lineError, "the same error, word for word");
    Check(shown == memo.Text().left(TMemoLines::kShownCharacters), "the same text shown");
    if (!error.isEmpty())
        return 0;
    const TStreamedOutcome expected = !isText             ? TStreamedOutcome::NotText
                                      : memo.Count() == 0 ? TStreamedOutcome::NoLines
                                      : lineBytes == page ? TStreamedOutcome::AlreadyConverted
                                                          : TStreamedOutcome::Replaced;
    Check(outcome == expected, "the same outcome");
    Check(outcome != TStreamedOutcome::Replaced || bytes == lineBytes, "the same new bytes");
    return 0;
}
