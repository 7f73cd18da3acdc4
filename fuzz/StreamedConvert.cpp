// The streamed conversion of a page, cut into pieces of any size, gives what
// the conversion through its lines gives: the same new bytes or the same
// error, and the same start of the text the window shows.

#include "FuzzSupport.h"
#include "MemoLines.h"
#include "StreamedConversion.h"
#include "Unit1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const bool toUtf8 = data[0] & 1;
    const qsizetype chunkBytes = 1 + (data[0] >> 1);
    const QByteArrayView page(data + 1, qsizetype(size - 1));

    WriteScratch(page);
    QString lineError;
    try {
        Window().convertcode(ScratchFile(), toUtf8 ? "utf8" : "ansi");
    } catch (const EConvertError &e) {
        lineError = e.Message();
    }
    const TMemoLines &memo = Window().Memo1Lines();
    const bool lineWritten = lineError.isEmpty() && memo.Count() > 0;
    const QByteArray lineBytes = ReadScratch();

    bool written = false;
    QString error, shown;
    QByteArray bytes;
    try {
        written = ConvertFileStreamed(
            ScratchFile(), page, toUtf8 ? Encoding::Utf8 : Encoding::Legacy,
            [&](const TContentProducer &produce) {
                produce([&](QByteArrayView piece) { bytes += piece; });
            },
            &shown, chunkBytes);
    } catch (const EConvertError &e) {
        error = e.Message();
    }
    Check(error == lineError, "the same error, word for word");
    Check(written == lineWritten, "written exactly when the lines were written");
    Check(!written || bytes == lineBytes, "the same new bytes");
    Check(shown == memo.Text().left(TMemoLines::kShownCharacters), "the same text shown");
    return 0;
}
