// The trailing-link cut. Before gives what stands in front of the first
// marker. FindBlackLink rewrites a page exactly when its last line holds the
// marker: every line but the last comes back as it was and the last is cut in
// front of the marker; or the rewrite is refused and the page keeps its bytes.

#include "FuzzSupport.h"
#include "Unit1.h"

#include <QRadioButton>

namespace {

constexpr QStringView kMarker = u"<a";

void CheckBefore(QStringView line) {
    const QStringView head = Before(kMarker, line);
    if (!line.contains(kMarker)) {
        Check(head.isEmpty(), "no marker, nothing in front of it");
        return;
    }
    Check(line.startsWith(head) && line.sliced(head.size()).startsWith(kMarker),
          "the head ends where the marker begins");
    Check(!head.contains(kMarker), "the head holds no marker: it is cut at the first");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const bool utf8Mode = data[0] & 1;
    const QByteArrayView page(data + 1, qsizetype(size - 1));
    CheckBefore(QString::fromUtf8(page));

    TForm1 &form = Window();
    (utf8Mode ? form.RadioButton1 : form.RadioButton2)->setChecked(true);
    WriteScratch(page);
    const TLineList old = utf8Mode ? TLineList(LoadUTFFile(ScratchFile(), true))
                                   : LoadLinesBySignature(ScratchFile());
    const bool oldExact = !Refused([&] { old.RequireExact(ScratchFile()); });
    const bool cut = old.Count() > 0 && old.Last().contains(kMarker) && old.IsText();

    const bool refused = Refused([&] { form.FindBlackLink(ScratchFile()); });
    EndOfWindowJob();
    const QByteArray now = ReadScratch();
    if (!cut || refused) {
        Check(now == page, "a page that is not cut keeps its bytes");
        Check(!refused || cut, "only a page to be cut can be refused");
        if (refused) {
            QStringList meant = LinesOf(old);
            meant.back() = Before(kMarker, meant.back()).toString();
            const Encoding target = utf8Mode ? Encoding::Utf8 : Encoding::Legacy;
            Check(!oldExact || CannotBeWrittenExactly(meant, target), "a refusal has its reason");
        }
        return 0;
    }
    QStringList expected = LinesOf(old);
    expected.back() = Before(kMarker, expected.back()).toString();
    Check(!utf8Mode || now.startsWith("\xEF\xBB\xBF"), "UTF-8 mode writes the signature");
    const QStringList written = utf8Mode ? ExactLines(QByteArrayView(now).sliced(3), Encoding::Utf8)
                                         : ExactLines(now, Encoding::Legacy);
    Check(written == expected, "every line but the last is kept, the last is cut");
    const TLineList readBack = utf8Mode ? TLineList(LoadUTFFile(ScratchFile(), true))
                                        : LoadLinesBySignature(ScratchFile());
    Check(LinesOf(readBack) == expected, "the page reads back as it was written");
    return 0;
}
