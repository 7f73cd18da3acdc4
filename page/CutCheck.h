#pragma once

#include "page/Insertions.h"

// The check of a cut before it is written, as a re-scan by any other tool
// would make it.

struct TCheck {
    bool ok = true;
    QString why; // when not ok: one English sentence
};

// `after` must be `before` less exactly the ranges of `cut`; each removed
// range must hold an even number of double and of single quotes (an
// apostrophe between two letters is prose), as many "(" as ")", "<" as ">"
// and "<?" as "?>", so the rest of the page keeps the balance it had; no
// insertion of `after` may hold the same links as one of `cut`; no host that
// only `cut` linked may be linked by `after`, so that nothing of an
// insertion stays; and no element may stand emptied where a cut was.
// `before` was read as `read`.
TCheck CheckCut(QStringView before, const TPageReading &read, QStringView after, PageKind kind,
                const std::vector<TCandidate> &cut);
// The same, reading `before` first.
inline TCheck CheckCut(QStringView before, QStringView after, PageKind kind,
                       const std::vector<TCandidate> &cut) {
    return CheckCut(before, ReadPage(before, kind), after, kind, cut);
}
