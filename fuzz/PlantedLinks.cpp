// The insertions a page is read to hold and their cut. Whatever the page
// holds, the insertions lie inside it, in order, without overlapping; the
// stretches that are not the page's own hold every one of them; cutting
// them takes out exactly their ranges; and the check of a cut either passes
// or says why, and always refuses a text that is not the cut.

#include "FuzzSupport.h"
#include "page/CutCheck.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const PageKind kind = PageKind(data[0] % 3);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const TPageReading reading = ReadPage(text, kind);
    qsizetype from = 0;
    QString kept;
    for (const TCandidate &candidate : reading.candidates) {
        Check(from <= candidate.start && candidate.start < candidate.end &&
                  candidate.end <= text.size(),
              "a candidate lies in the page, after the one before it");
        Check(
            text.sliced(candidate.start, candidate.end - candidate.start).contains(candidate.text),
            "its range holds its text");
        Check(std::any_of(reading.added.begin(), reading.added.end(),
                          [&](const TSpan &added) {
                              return added.start <= candidate.start && candidate.end <= added.end;
                          }),
              "a candidate stands where the page's own content does not");
        kept += text.sliced(from, candidate.start - from);
        from = candidate.end;
    }
    kept += text.sliced(from);
    const QString cut = CutCandidates(text, reading.candidates);
    Check(cut == kept, "the cut takes out exactly the ranges");
    const TCheck check = CheckCut(text, cut, kind, reading.candidates);
    Check(check.ok != (check.fault != TCutFault::None), "a refused cut says why");
    if (!reading.candidates.empty())
        Check(!CheckCut(text, text, kind, reading.candidates).ok,
              "a text that is not the cut is refused");
    OwnLinkedHosts(text, reading);
    return 0;
}
