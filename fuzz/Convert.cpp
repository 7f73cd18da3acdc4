// Both conversions: a page that is written decodes, in the encoding it was
// written in, to exactly the lines it had; a page that is refused or left
// alone keeps its bytes.

#include "FuzzSupport.h"
#include "Unit1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const bool toUtf8 = data[0] & 1;
    const QByteArrayView page(data + 1, qsizetype(size - 1));
    WriteScratch(page);
    const TLineList old = LoadLinesBySignature(ScratchFile());
    const bool oldExact = !Refused([&] { old.RequireExact(ScratchFile()); });
    const bool converted = old.Count() > 0 && old.IsText();
    const Encoding target = toUtf8 ? Encoding::Utf8 : Encoding::Legacy;

    const bool refused =
        Refused([&] { Window().convertcode(ScratchFile(), toUtf8 ? "utf8" : "ansi"); });
    EndOfWindowJob();
    const QByteArray now = ReadScratch();
    if (!converted || refused) {
        Check(now == page, "a page that is not converted keeps its bytes");
        Check(!refused || converted, "only a page to be converted can be refused");
        Check(!refused || !oldExact || CannotBeWrittenExactly(LinesOf(old), target),
              "a refusal has its reason");
        return 0;
    }
    Check(!toUtf8 || now.startsWith("\xEF\xBB\xBF"), "UTF-8 is written with its signature");
    const QStringList written = toUtf8 ? ExactLines(QByteArrayView(now).sliced(3), Encoding::Utf8)
                                       : ExactLines(now, Encoding::Legacy);
    Check(written == LinesOf(old), "the conversion keeps every line exactly");
    Check(LinesOf(LoadLinesBySignature(ScratchFile())) == written,
          "the page reads back by its signature as it was written");
    return 0;
}
