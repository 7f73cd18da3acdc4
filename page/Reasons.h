#pragma once

#include <QList>
#include <QStringList>

// Why the cut judged a candidate planted or kept, as data: what was seen,
// and the hosts or the count it names. The faces word it
// (settings/Wording.h), in the user's language or in English for scripts.

enum class TReasonKind {
    // Where the candidate stands, and how it shows.
    AfterEnd,               // after the page's end
    OnBlankPage,            // on a page with no content of its own
    Hidden,                 // hidden
    HiddenAfterBodyStart,   // hidden right after <body>
    HiddenBeforeBodyEnd,    // hidden just before </body>
    NotHiddenBeforeBodyEnd, // just before </body>, not hidden
    AfterFragmentEnd,       // after the fragment's last element or comment
    AfterOwnWrites,         // after writes of the page's own
    WholePage,              // the whole page
    BesidePlanted,          // beside planted links, in the same insertion
    // What it links.
    ForeignHosts,       // hosts: every one of them, which the site links nowhere else
    SameLinksEnd,       // count: the pages the same links end
    HostsEnd,           // count: the fewest pages any of its hosts ends
    CampaignHosts,      // hosts: those in insertions planted elsewhere
    SitesOwnLinks,      // template tags or relative links
    NoOtherHost,        // links to no other host
    WellKnownHostsOnly, // hosts: the well-known ones it links
    // What the user named.
    KeepHost, // hosts: those --keep-host names
    CutHost,  // hosts: those --cut-host names
    // Why what was seen is not enough.
    HiddenBeforeBodyEndLinkedElsewhere, // hidden before </body>, its hosts linked elsewhere
    BeforeBodyEndNeedsMore,             // before </body> needs hidden and foreign
    NeedsForeignAndRepeated,            // count: the pages the same links must end
    NeitherAfterEndNorHidden,           // neither after the page's end nor hidden
    OneSignalOnly,                      // one signal only
    // What a clean copy of the site tells (jobs/ReferenceCopy.h).
    NotInCopyAtStart,       // added at the page's start
    NotInCopyBeforeBodyEnd, // added right before </body>
    NotInCopyAtEnd,         // added at the page's end
    OwnersEdit,             // an addition that links to no host
    LinksTo,                // hosts: what an addition links to
};

struct TReason {
    TReasonKind kind;
    QStringList hosts = {};
    int count = 0;

    bool operator==(const TReason &other) const {
        return kind == other.kind && hosts == other.hosts && count == other.count;
    }
};

// In the order they were found.
using TReasons = QList<TReason>;
