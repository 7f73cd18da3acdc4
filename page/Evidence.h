#pragma once

#include <optional>

#include "page/Insertions.h"
#include "page/Reasons.h"

#include <QHash>
#include <QSet>

// Whether an insertion is planted, judged over the whole site: no signal that
// real pages carry too decides alone.
//
// Errors in the page layer: none; a page is text already read, and what it
// holds is part of the answer. A cut that fails its check says why as data
// (CutCheck.h), and a verdict its reasons (Reasons.h), which the faces word.

// What the user's settings force: a candidate with any host of keepHosts is
// kept, whatever else; one whose every host is in cutHosts is planted, but
// right before </body> only when it is hidden and its hosts are linked
// nowhere else on the site. A host stands for itself and all its subdomains.
struct TCutOverrides {
    QStringList cutHosts;
    QStringList keepHosts;
};

// Hosts that real sites link on their own account at the ends of their
// pages: analytics counters, the licence registries every Chinese site must
// link, the makers of the CMSes. A candidate all of whose hosts are among
// them is kept unless --cut-host names one.
const QStringList &WellKnownHosts();

// What one page tells the evidence, each thing once: the hosts its own
// content links, and the link keys and hosts of the insertions that were
// appended to it (a page that is nothing but its links, or writes after
// writes of its own, repeats nothing: copies of a share widget are no
// campaign).
struct TPageEvidence {
    QSet<QString> linkedHosts;      // in its own content
    QSet<QString> linkedAtBodyEnds; // of those, the ones linked where a campaign may show them
    QSet<QString> endingLinkKeys;
    QSet<QString> endingHosts;
    TPageReading::CodeEnd codeEnd = TPageReading::CodeEnd::Other;
    QString folder; // the page's folder, where its PHP code's habit is counted
    // The hosts of the insertion that stands right after a "?>" of its own
    // line, which may be the page's or the kit's.
    QSet<QString> hostsAfterCodeClose;
    // The insertions that its place or its hiding may plant alone, without
    // their text: once the whole site is in, the hosts of the planted ones
    // are a campaign's.
    struct TInsertion {
        QString linkKey;
        QStringList hosts;
        Placement placement = Placement::AfterEnd;
        bool hidden = false;
    };
    std::vector<TInsertion> strongInsertions;
};
TPageEvidence PageEvidence(const TPageReading &reading, QSet<QString> ownLinkedHosts,
                           QString folder = {});

struct TVerdict {
    bool planted = false;
    TReasons reasons;
};

// Gathers the insertions of every page of a site, then judges each of them.
// The signals: after the page's end; hidden; no host of it linked by the
// site's own content ("foreign", see LinkedByTheSitesOwn); the same links end at least
// kRepeatedPages pages, or, since intruders vary the paths and texts from
// page to page, every host of it stands in insertions ending that many
// pages ("repeated"). After the end, on a page with nothing of its own, or
// hidden, two signals plant it. After a fragment's end, after writes of the
// page's own or as a whole page, foreign and repeated must both hold. Right before </body>, it
// must be hidden and foreign. Links of the site's own (relative,
// template tags), links to no other host and links to well-known hosts
// only are kept.
class TCutEvidence {
public:
    static constexpr int kRepeatedPages = 3;

    explicit TCutEvidence(TCutOverrides overrides = {});

    void Add(const TPageEvidence &page);
    // Ends the survey: every page is in. What depends on all of a site's
    // pages at once (the votes on kits' "?>", the campaigns' hosts) is
    // counted here, so that judging only reads; a page added after it
    // opens the survey again, to be ended again before anything is judged.
    void EndSurvey();

    // Judges a candidate once the survey has ended. Intruders link the
    // same hosts from insertion to insertion: a candidate whose place alone
    // plants nothing is planted too when its hosts are linked nowhere else
    // and are in insertions planted by their place or hiding on other pages:
    // one of them after a fragment's end, every one of them in a run shown
    // at a body's end (a footer the intruders' links name in part is the
    // page's own).
    TVerdict Judge(const TCandidate &candidate) const;

    // The candidates of a page to judge, in the order they stand: its
    // insertions, and the runs it shows at its body's ends that link a host
    // of insertions planted by their place or hiding elsewhere, whose
    // stretches then join the ones that are not the page's own.
    std::vector<TCandidate> CandidatesOf(TPageReading &reading) const;
    // Whether the site has such insertions: else no run shown at a body's
    // end is judged.
    bool HasCampaigns() const;

    // Judges the candidates of one page, in the order they stand, and
    // settles what stands beside them: the lines of one insertion go
    // together, so a candidate right after or before a planted one (nothing
    // but white space between, the same place and form) is planted too when
    // its hosts are foreign; and
    // a "?>" right before insertions that are all planted goes with them
    // when the site leaves its PHP code open (the candidate's start moves).
    std::vector<TVerdict> JudgePage(QStringView text, std::vector<TCandidate> &candidates,
                                    const QString &folder = {}) const;

    // How the PHP pages of `folder` end their code: left open to the end of
    // the file (then a "?>" right before an insertion was put there with
    // it), closed with a "?>" on a line of their own (then such a "?>" is
    // the page's own), or both; where kits are seen closing code elsewhere
    // on the site, a habit allows one page in kHabitShare the other way. Libraries kept in folders
    // of their own have habits of their own; a folder with no page to tell goes by its nearest
    // parent that has one, else by the site.
    enum class CodeHabit { Unknown, LeavesOpen, Closes, Both };
    static constexpr int kHabitShare = 10;
    CodeHabit CodeHabitIn(const QString &folder = {}) const;

    // Whether the "?>" before an insertion of these hosts on a page of
    // `folder` goes with it. A campaign's insertion is the same on every
    // page, its "?>" included or not: where it stands after a "?>" on pages
    // of two folders or more, the pages whose folders have one habit decide
    // for all of them, the more pages the winner; where none has, or on
    // fewer folders, the page's folder decides, and a folder with no page
    // of its own to tell decides by its parents only where kits were seen
    // closing code elsewhere on the site (a "?>" before an insertion in a
    // folder that leaves its code open). A "?>" that may be the page's own
    // stays: one left at a file's end changes nothing PHP does, a byte of
    // the page's own taken is lost.
    bool TakesCodeCloseBefore(const QStringList &hosts, const QString &folder) const;

private:
    TCutOverrides overrides_;
    // A host is the site's own when pages link it in their own content at
    // least a quarter as often as insertions end pages with it: a campaign
    // whose form a page was not read to hold (so that its links count as
    // that page's own) stays foreign on the pages where it was.
    static constexpr int kOwnShare = 4;
    // `besideBodyEnds`: counting only the pages that link it elsewhere than
    // in what they show at their body's ends.
    bool LinkedByTheSitesOwn(const QString &host, bool besideBodyEnds = false) const;

    QHash<QString, int> pagesLinkingHost_;           // in their own content, by host
    QHash<QString, int> pagesLinkingHostAtBodyEnds_; // of those, in what they show there
    QHash<QString, int> pagesEndedByLinks_;          // by link key
    QHash<QString, int> pagesEndedByHost_;           // by host, in any insertion of the page
    struct TCodeEnds {
        int open = 0;
        int closed = 0;
    };
    // Each host's pages whose insertion stands after a "?>", by folder.
    QHash<QString, QHash<QString, int>> afterCodeCloseByHost_;
    // The judgement of a candidate by the signals of its own pages, and by
    // the hosts planted elsewhere once those are known (`campaignHosts`).
    TVerdict JudgeBySignals(const TCandidate &candidate,
                            const QHash<QString, int> *campaignHosts) const;
    bool surveyEnded_ = false;
    struct TInsertionCount {
        TPageEvidence::TInsertion insertion;
        int pages = 0;
    };
    QHash<QString, TInsertionCount> strongInsertions_; // by link key, place and hiding
    QHash<QString, int> campaignHosts_;                // pages planted with each host, by EndSurvey
    struct TCloseVotes {
        int take = 0; // pages in folders that leave their code open
        int keep = 0; // pages in folders where some page closes it
    };
    QHash<QString, TCloseVotes> closeVotesByHost_; // by EndSurvey
    CodeHabit HabitOf(const TCodeEnds &ends) const;
    CodeHabit OwnCodeHabitIn(const QString &folder) const; // its own pages', no parent's
    bool kitsCloseCode_ = false;                           // by EndSurvey
    TCodeEnds codeEnds_;                                   // the site's
    QHash<QString, TCodeEnds> codeEndsByFolder_;           // each folder's
};
