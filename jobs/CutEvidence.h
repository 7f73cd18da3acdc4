#pragma once

#include "jobs/PlantedLinks.h"

#include <QHash>

// Whether a candidate is planted, judged over the whole site: no signal that
// real pages carry too decides alone.

// What the user's settings force: a candidate with any host of keepHosts is
// kept, whatever else; one whose every host is in cutHosts is planted, but
// right before </body> only when it is hidden and its hosts are linked
// nowhere else on the site. A host stands for itself and all its subdomains.
struct TCutOverrides {
    QStringList cutHosts;
    QStringList keepHosts;
};

// What one page tells the evidence, each thing once: the hosts it links
// outside its candidates, and the link keys and hosts of the candidates that
// end it. Taken from each page on its own, so that little is left to do where
// the pages are added up.
struct TPageEvidence {
    QSet<QString> linkedHosts;
    QSet<QString> endingLinkKeys;
    QSet<QString> endingHosts;
};
TPageEvidence PageEvidence(const std::vector<TCandidate> &candidates,
                           QSet<QString> linkedHostsOutsideCandidates);

struct TVerdict {
    bool planted = false;
    QStringList reasons; // short English reasons, for the user
};

// Gathers the candidates of every page of a site, then judges each of them.
// A candidate is planted when it is after its page's end or hidden, and at
// least two of these signals hold: after the end; hidden; every host of it
// is linked nowhere on the site outside candidates; the same links end at
// least kRepeatedPages pages, or, since intruders vary the paths and texts
// from page to page, every host of it stands in candidates ending that many
// pages. One after a fragment's end (and neither after
// the page's end nor hidden) is planted only when both of the last two
// signals hold. One right before </body> (TCandidate::beforeBodyEnd) is
// planted only when it is hidden and both of the last two signals hold.
// Links of the site's own (relative, template tags) and links to no other
// host are kept.
class TCutEvidence {
public:
    static constexpr int kRepeatedPages = 3;

    explicit TCutEvidence(TCutOverrides overrides = {});

    // One page's candidates, and the hosts it links outside them.
    void AddPage(const std::vector<TCandidate> &candidates,
                 const QSet<QString> &linkedHostsOutsideCandidates) {
        Add(PageEvidence(candidates, linkedHostsOutsideCandidates));
    }
    void Add(const TPageEvidence &page);

    // Judges a candidate once every page has been added.
    TVerdict Judge(const TCandidate &candidate) const;

private:
    TCutOverrides overrides_;
    QSet<QString> linkedHosts_;             // linked by some page outside its candidates
    QHash<QString, int> pagesEndedByLinks_; // by link key
    QHash<QString, int> pagesEndedByHost_;  // by host, in any candidate of the page
};
