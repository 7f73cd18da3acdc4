#pragma once

#include "fs/Paths.h"
#include "jobs/WorkBuffer.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the cuts (the window's, jobs/LinkCut.h, and the evidence cut,
// jobs/PlantedCut.h) say of a page, beside what every job says of a file
// (TFileOutcome in jobs/Run.h).

// A link set found at the end of a page by the evidence cut, and what was
// decided about it.
struct TCandidateOutcome {
    QString text;      // the element(s) as they stand in the page
    QStringList hosts; // the hosts it links to
    QString linkKey;   // the same on every page that carries the same links
    bool planted = false;
    QStringList reasons; // why it was judged planted, or kept
    // Kept, with a host the site links outside the ends of its pages: that
    // host, and the first page by path that links it, and the second where
    // another does.
    QString linkedHost;
    TPath linkedOn;
    TPath linkedAlsoOn = {};
};

struct TCutOutcome {
    QString removed; // the text taken out of the page, which the journal keeps too
    // The evidence cut: every candidate at the page's end, cut or kept; for
    // a page it refused, those it found before.
    std::vector<TCandidateOutcome> candidates;
    // The evidence cut with a clean copy of the site: the page was decided
    // by its copy, not by the evidence (jobs/ReferenceCopy.h).
    bool byReference = false;
    // The window's cut in its modes that rewrite the page: its new lines.
    TWorkLines lines;
};
