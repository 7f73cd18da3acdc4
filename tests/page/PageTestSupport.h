#pragma once

#include "page/CutCheck.h"
#include "page/Evidence.h"
#include "page/Links.h"
#include "settings/Wording.h"

#include <gtest/gtest.h>

// How a failing comparison shows a text.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

// A verdict's reasons as the report words them for scripts, in English.
inline QStringList SaidReasons(const TVerdict &verdict) {
    return ReasonSentences(verdict.reasons, TWording::English);
}

// A site's evidence as the survey gathers it from one page: the insertions
// read and the hosts the page links in its own content.
inline void AddPage(TCutEvidence &site, QStringView text, PageKind kind) {
    const TPageReading reading = ReadPage(text, kind);
    site.Add(PageEvidence(reading, OwnLinkedHosts(text, reading)));
}

// A page made of nothing but these candidates and a content of its own that
// links `ownHosts`.
inline void AddCandidates(TCutEvidence &site, std::vector<TCandidate> candidates,
                          QSet<QString> ownHosts = {}) {
    TPageReading reading;
    reading.candidates = std::move(candidates);
    site.Add(PageEvidence(reading, std::move(ownHosts)));
}
