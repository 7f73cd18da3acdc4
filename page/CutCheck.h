#pragma once

#include "page/Insertions.h"

// The check of a cut before it is written, as a re-scan by any other tool
// would make it. A cut that fails says why as data, which the faces word.

// What is wrong with a cut.
enum class TCutFault {
    None,
    NotTheRanges,            // the new text is not the old one less exactly the cut ranges
    UnbalancesPhpTags,       // cutting [start, end) would leave the page's PHP tags unbalanced
    UnbalancesDoubleQuotes,  // ... its double quotes
    UnbalancesSingleQuotes,  // ... its single quotes
    UnbalancesParentheses,   // ... its parentheses
    UnbalancesAngleBrackets, // ... its angle brackets
    EmptiesAnElement,        // cutting [start, end) would leave an emptied element
    LeavesTheLinks,          // after the cut the page still holds the links cut, to `hosts`
    LeavesTheHosts,          // after the cut the page still links the hosts cut, `hosts`
};

struct TCheck {
    bool ok = true;
    TCutFault fault = TCutFault::None;
    qsizetype start = 0, end = 0; // the stretch cut that fails
    QStringList hosts = {};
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
