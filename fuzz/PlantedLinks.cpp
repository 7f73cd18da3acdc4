// The candidates at the end of a page and their cut. Whatever the page holds,
// the candidates lie inside it, in order, without overlapping; cutting them
// takes out exactly their ranges; and the check of a cut either passes or
// says why, and always refuses a text that is not the cut.

#include "jobs/PlantedLinks.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const PageKind kind = PageKind(data[0] % 3);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::vector<TCandidate> candidates = FindCandidates(text, kind);
    qsizetype from = 0;
    QString kept;
    for (const TCandidate &candidate : candidates) {
        Check(from <= candidate.start && candidate.start < candidate.end &&
                  candidate.end <= text.size(),
              "a candidate lies in the page, after the one before it");
        Check(
            text.sliced(candidate.start, candidate.end - candidate.start).contains(candidate.text),
            "its range holds its text");
        kept += text.sliced(from, candidate.start - from);
        from = candidate.end;
    }
    kept += text.sliced(from);
    const QString cut = CutCandidates(text, candidates);
    Check(cut == kept, "the cut takes out exactly the ranges");
    const TCheck check = CheckCut(text, cut, kind, candidates);
    Check(check.ok || !check.why.isEmpty(), "a refused cut says why");
    if (!candidates.empty())
        Check(!CheckCut(text, text, kind, candidates).ok, "a text that is not the cut is refused");
    LinkedHosts(text, candidates);
    return 0;
}
