#include "page/Evidence.h"

#include <algorithm>
#include <limits>

namespace {

// The entry of `named` (lower case, trimmed) that is `host` or a parent
// domain of it; empty for none.
QString NamedBy(const QString &host, const QStringList &named) {
    for (const QString &name : named)
        if (host.endsWith(name) &&
            (host.size() == name.size() || host[host.size() - name.size() - 1] == u'.'))
            return name;
    return {};
}

// Hosts as the user named them, spelt as hosts are read from links.
QStringList AsHosts(const QStringList &named) {
    QStringList hosts;
    for (const QString &entry : named)
        if (const QString host = entry.trimmed().toLower(); !host.isEmpty())
            hosts.append(host);
    return hosts;
}

// Insertions that repeat across a site when a campaign planted them: a page
// of nothing but links, or writes after its own writes, is how a site ships
// its own widgets, copied from theme to theme.
bool CountsAsAppended(const TCandidate &candidate) {
    return candidate.placement != Placement::WholePage &&
           candidate.placement != Placement::AfterOwnWrites;
}

// Plants `verdict` when a host of `candidate` (`everyHost`: each of them) is
// in insertions planted elsewhere on the site, saying which.
bool CampaignHost(const TCandidate &candidate, const QHash<QString, int> &campaignHosts,
                  TVerdict &verdict, bool everyHost = false) {
    QStringList planted;
    for (const QString &host : candidate.hosts)
        if (campaignHosts.value(host) > 0)
            planted.append(host);
    if (planted.isEmpty() || (everyHost && planted.size() < candidate.hosts.size()))
        return false;
    verdict.planted = true;
    verdict.reasons.append({.kind = TReasonKind::CampaignHosts, .hosts = planted});
    return true;
}

} // namespace

const QStringList &WellKnownHosts() {
    static const QStringList hosts{
        // Licence registries: the ICP record and the public-security record.
        u"beian.miit.gov.cn"_qs, u"miibeian.gov.cn"_qs, u"beian.gov.cn"_qs,
        // Analytics counters.
        u"cnzz.com"_qs, u"51.la"_qs, u"hm.baidu.com"_qs, u"tongji.baidu.com"_qs,
        u"google-analytics.com"_qs, u"googletagmanager.com"_qs, u"statcounter.com"_qs,
        // The makers of the CMSes sites run, credited in footers.
        u"dedecms.com"_qs, u"discuz.net"_qs, u"discuz.com"_qs, u"phpcms.cn"_qs, u"phome.net"_qs,
        u"wordpress.org"_qs, u"joomla.org"_qs, u"drupal.org"_qs, u"mediawiki.org"_qs,
        u"dokuwiki.org"_qs, u"phpmyadmin.net"_qs, u"roundcube.net"_qs};
    return hosts;
}

TCutEvidence::TCutEvidence(TCutOverrides overrides)
    : overrides_{AsHosts(overrides.cutHosts), AsHosts(overrides.keepHosts)} {}

TPageEvidence PageEvidence(const TPageReading &reading, QSet<QString> ownLinkedHosts,
                           QString folder) {
    TPageEvidence page{std::move(ownLinkedHosts), {}, {}, {}, reading.codeEnd, std::move(folder)};
    for (const TCandidate &shown : reading.shownAtBodyEnds)
        for (const QString &host : shown.hosts)
            if (page.linkedHosts.contains(host))
                page.linkedAtBodyEnds.insert(host);
    for (const TCandidate &candidate : reading.candidates) {
        if (candidate.codeCloseBefore >= 0)
            for (const QString &host : candidate.hosts)
                page.hostsAfterCodeClose.insert(host);
        if ((candidate.afterEnd() || candidate.placement == Placement::OnBlankPage ||
             candidate.hidden) &&
            !candidate.sitesOwnLinks && !candidate.hosts.isEmpty())
            page.strongInsertions.push_back(
                {candidate.linkKey, candidate.hosts, candidate.placement, candidate.hidden});
        if (!CountsAsAppended(candidate))
            continue;
        page.endingLinkKeys.insert(candidate.linkKey);
        for (const QString &host : candidate.hosts)
            page.endingHosts.insert(host);
    }
    return page;
}

void TCutEvidence::Add(const TPageEvidence &page) {
    surveyEnded_ = false;
    for (const QString &host : page.linkedHosts)
        ++pagesLinkingHost_[host];
    for (const QString &host : page.linkedAtBodyEnds)
        ++pagesLinkingHostAtBodyEnds_[host];
    for (const QString &key : page.endingLinkKeys)
        ++pagesEndedByLinks_[key];
    for (const QString &host : page.endingHosts)
        ++pagesEndedByHost_[host];
    for (const TPageEvidence::TInsertion &insertion : page.strongInsertions) {
        TInsertionCount &count = strongInsertions_[insertion.linkKey + u'\n' +
                                                   QString::number(int(insertion.placement)) +
                                                   u'\n' + QString::number(int(insertion.hidden))];
        if (count.pages++ == 0)
            count.insertion = insertion;
    }
    for (const QString &host : page.hostsAfterCodeClose)
        ++afterCodeCloseByHost_[host][page.folder];
    if (page.codeEnd == TPageReading::CodeEnd::Other)
        return;
    for (TCodeEnds *ends : {&codeEnds_, &codeEndsByFolder_[page.folder]}) {
        ends->open += page.codeEnd == TPageReading::CodeEnd::Open;
        ends->closed += page.codeEnd == TPageReading::CodeEnd::Closed;
    }
}

std::vector<TVerdict> TCutEvidence::JudgePage(QStringView text, std::vector<TCandidate> &candidates,
                                              const QString &folder) const {
    std::vector<TVerdict> verdicts;
    for (const TCandidate &candidate : candidates)
        verdicts.push_back(Judge(candidate));
    // Two lines of one insertion: nothing but white space between, the same
    // place and form. A page's own writes before a planted one (a share
    // widget's) stand elsewhere: the whole page, or before writes.
    const auto adjacent = [&](size_t a, size_t b) {
        return candidates[a].placement == candidates[b].placement &&
               candidates[a].form == candidates[b].form &&
               candidates[a].placement != Placement::WholePage &&
               IsBlank(text.sliced(candidates[a].end, candidates[b].start - candidates[a].end));
    };
    const auto besidePlanted = [&](size_t i) {
        const TCandidate &candidate = candidates[i];
        const bool foreign = !candidate.hosts.isEmpty() && !candidate.sitesOwnLinks &&
                             std::none_of(candidate.hosts.begin(), candidate.hosts.end(),
                                          [this](const QString &host) {
                                              return LinkedByTheSitesOwn(host) ||
                                                     !NamedBy(host, WellKnownHosts()).isEmpty() ||
                                                     !NamedBy(host, overrides_.keepHosts).isEmpty();
                                          });
        return foreign && candidate.placement != Placement::BeforeBodyEnd &&
               candidate.placement != Placement::AfterBodyStart &&
               ((i > 0 && verdicts[i - 1].planted && adjacent(i - 1, i)) ||
                (i + 1 < candidates.size() && verdicts[i + 1].planted && adjacent(i, i + 1)));
    };
    // Both ways, so that a planted line in the middle takes the lines on
    // either side of it.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < candidates.size(); ++k) {
            const size_t i = pass == 0 ? k : candidates.size() - 1 - k;
            if (!verdicts[i].planted && besidePlanted(i)) {
                verdicts[i].planted = true;
                verdicts[i].reasons.prepend({TReasonKind::BesidePlanted});
            }
        }
    // The "?>" a kit put before its markup.
    for (size_t i = 0; i < candidates.size(); ++i) {
        // A kit that closed the code would not open it again for its echo.
        if (candidates[i].codeCloseBefore < 0 || StartsAt(text, candidates[i].start, u"<?") ||
            !TakesCodeCloseBefore(candidates[i].hosts, folder))
            continue;
        const bool allPlanted = std::all_of(verdicts.begin() + qsizetype(i), verdicts.end(),
                                            [](const TVerdict &v) { return v.planted; });
        if (allPlanted && IsBlank(text.sliced(candidates.back().end)))
            candidates[i].start = candidates[i].codeCloseBefore;
    }
    return verdicts;
}

TCutEvidence::CodeHabit TCutEvidence::HabitOf(const TCodeEnds &ends) const {
    if (ends.open + ends.closed == 0)
        return CodeHabit::Unknown;
    // Where no kit is seen closing code, every "?>" before an insertion may
    // be a page's own: a habit then allows no page the other way.
    const auto few = [this](int other, int pages) {
        return kitsCloseCode_ ? other * kHabitShare <= pages : other == 0;
    };
    return few(ends.closed, ends.open)   ? CodeHabit::LeavesOpen
           : few(ends.open, ends.closed) ? CodeHabit::Closes
                                         : CodeHabit::Both;
}

TCutEvidence::CodeHabit TCutEvidence::OwnCodeHabitIn(const QString &folder) const {
    const auto ends = codeEndsByFolder_.find(folder);
    return ends == codeEndsByFolder_.end() ? CodeHabit::Unknown : HabitOf(*ends);
}

TCutEvidence::CodeHabit TCutEvidence::CodeHabitIn(const QString &folder) const {
    for (QString at = folder;;) {
        if (const CodeHabit habit = OwnCodeHabitIn(at); habit != CodeHabit::Unknown)
            return habit;
        const qsizetype parent = std::max(at.lastIndexOf(u'/'), at.lastIndexOf(u'\\'));
        if (parent <= 0)
            break;
        at.truncate(parent);
    }
    return HabitOf(codeEnds_);
}

void TCutEvidence::EndSurvey() {
    surveyEnded_ = true;
    closeVotesByHost_.clear();
    campaignHosts_.clear();
    // A folder's habit depends on all of its pages.
    bool kitsCloseCode = false;
    for (const auto &folders : afterCodeCloseByHost_)
        for (auto at = folders.begin(); at != folders.end(); ++at)
            kitsCloseCode = kitsCloseCode || OwnCodeHabitIn(at.key()) == CodeHabit::LeavesOpen;
    kitsCloseCode_ = kitsCloseCode;
    for (auto host = afterCodeCloseByHost_.begin(); host != afterCodeCloseByHost_.end(); ++host) {
        if (host->size() < 2)
            continue;
        TCloseVotes &votes = closeVotesByHost_[host.key()];
        for (auto at = host->begin(); at != host->end(); ++at) {
            const CodeHabit habit = CodeHabitIn(at.key());
            if (habit == CodeHabit::LeavesOpen)
                votes.take += at.value();
            else if (habit == CodeHabit::Closes)
                votes.keep += at.value();
        }
    }
    for (const TInsertionCount &count : strongInsertions_) {
        TCandidate candidate;
        candidate.linkKey = count.insertion.linkKey;
        candidate.hosts = count.insertion.hosts;
        candidate.placement = count.insertion.placement;
        candidate.hidden = count.insertion.hidden;
        if (JudgeBySignals(candidate, nullptr).planted)
            for (const QString &host : candidate.hosts)
                campaignHosts_[host] += count.pages;
    }
}

bool TCutEvidence::TakesCodeCloseBefore(const QStringList &hosts, const QString &folder) const {
    Q_ASSERT(surveyEnded_);
    TCloseVotes votes;
    for (const QString &host : hosts) {
        const TCloseVotes of = closeVotesByHost_.value(host);
        votes.take += of.take;
        votes.keep += of.keep;
    }
    if (votes.take + votes.keep > 0)
        return votes.take > votes.keep;
    if (const CodeHabit own = OwnCodeHabitIn(folder); own != CodeHabit::Unknown)
        return own == CodeHabit::LeavesOpen;
    // A folder with no page of its own to tell goes by its parents only
    // where the site shows kits that close code: a library kept alone in a
    // folder may close its code where the rest of the site does not.
    return kitsCloseCode_ && CodeHabitIn(folder) == CodeHabit::LeavesOpen;
}

bool TCutEvidence::LinkedByTheSitesOwn(const QString &host, bool besideBodyEnds) const {
    const int own = pagesLinkingHost_.value(host) -
                    (besideBodyEnds ? pagesLinkingHostAtBodyEnds_.value(host) : 0);
    return own > 0 && own * kOwnShare >= pagesEndedByHost_.value(host);
}

std::vector<TCandidate> TCutEvidence::CandidatesOf(TPageReading &reading) const {
    Q_ASSERT(surveyEnded_);
    std::vector<TCandidate> candidates = reading.candidates;
    for (const TCandidate &shown : reading.shownAtBodyEnds)
        if (std::any_of(shown.hosts.begin(), shown.hosts.end(),
                        [this](const QString &host) { return campaignHosts_.contains(host); })) {
            reading.added.push_back({shown.start, shown.end});
            candidates.push_back(shown);
        }
    if (candidates.size() > reading.candidates.size()) {
        const auto byStart = [](const auto &a, const auto &b) { return a.start < b.start; };
        std::sort(candidates.begin(), candidates.end(), byStart);
        std::sort(reading.added.begin(), reading.added.end(), byStart);
    }
    return candidates;
}

bool TCutEvidence::HasCampaigns() const {
    Q_ASSERT(surveyEnded_);
    return !campaignHosts_.isEmpty();
}

TVerdict TCutEvidence::Judge(const TCandidate &candidate) const {
    Q_ASSERT(surveyEnded_);
    return JudgeBySignals(candidate, &campaignHosts_);
}

TVerdict TCutEvidence::JudgeBySignals(const TCandidate &candidate,
                                      const QHash<QString, int> *campaignHosts) const {
    QStringList keptBy, cutBy, wellKnown;
    qsizetype wellKnownHosts = 0;
    for (const QString &host : candidate.hosts) {
        if (const QString name = NamedBy(host, overrides_.keepHosts); !name.isEmpty())
            keptBy.append(name);
        if (const QString name = NamedBy(host, overrides_.cutHosts); !name.isEmpty())
            cutBy.append(name);
        if (const QString name = NamedBy(host, WellKnownHosts()); !name.isEmpty()) {
            wellKnown.append(name);
            ++wellKnownHosts;
        }
    }
    keptBy.removeDuplicates();
    if (!keptBy.isEmpty())
        return {false, {{.kind = TReasonKind::KeepHost, .hosts = keptBy}}};
    const bool foreign =
        std::none_of(candidate.hosts.begin(), candidate.hosts.end(),
                     [this](const QString &host) { return LinkedByTheSitesOwn(host); });
    // The campaigns' hosts are judged leaving out what pages show at their
    // body's ends, where a campaign's links may stand unrecognised.
    const bool foreignBesideBodyEnds =
        std::none_of(candidate.hosts.begin(), candidate.hosts.end(),
                     [this](const QString &host) { return LinkedByTheSitesOwn(host, true); });
    const TReason foreignReason{.kind = TReasonKind::ForeignHosts, .hosts = candidate.hosts};
    const bool beforeBody = candidate.placement == Placement::BeforeBodyEnd ||
                            candidate.placement == Placement::AfterBodyStart;
    if (!candidate.hosts.isEmpty() && cutBy.size() == candidate.hosts.size()) {
        cutBy.removeDuplicates();
        const TReason named{.kind = TReasonKind::CutHost, .hosts = cutBy};
        // Hidden menus and markers stand before </body> on real pages: there
        // the hosts named must be linked nowhere else on the site as well.
        if (beforeBody && !(candidate.hidden && foreign))
            return {false,
                    {named,
                     {candidate.hidden ? TReasonKind::HiddenBeforeBodyEndLinkedElsewhere
                                       : TReasonKind::NotHiddenBeforeBodyEnd}}};
        return {true, {named}};
    }
    if (candidate.sitesOwnLinks)
        return {false, {{TReasonKind::SitesOwnLinks}}};
    if (candidate.hosts.isEmpty())
        return {false, {{TReasonKind::NoOtherHost}}};
    wellKnown.removeDuplicates();
    if (wellKnownHosts == candidate.hosts.size())
        return {false, {{.kind = TReasonKind::WellKnownHostsOnly, .hosts = wellKnown}}};

    TVerdict verdict;
    int signalsHeld = 0;
    const auto addSignal = [&](bool holds, const TReason &reason) {
        if (holds) {
            ++signalsHeld;
            verdict.reasons.append(reason);
        }
    };
    // The fewest pages any of its hosts ends: every host must repeat.
    int hostPages = std::numeric_limits<int>::max();
    for (const QString &host : candidate.hosts)
        hostPages = std::min(hostPages, pagesEndedByHost_.value(host));
    const int linkPages = pagesEndedByLinks_.value(candidate.linkKey);
    const bool sameLinks = linkPages >= kRepeatedPages;
    const bool repeated = sameLinks || hostPages >= kRepeatedPages;
    const TReason repeatedReason =
        sameLinks ? TReason{.kind = TReasonKind::SameLinksEnd, .count = linkPages}
                  : TReason{.kind = TReasonKind::HostsEnd, .count = hostPages};
    const auto needsBoth = [&](TReasonKind where, bool byCampaign = false) {
        verdict.reasons.prepend({where});
        addSignal(foreign, foreignReason);
        addSignal(repeated, repeatedReason);
        verdict.planted = foreign && repeated;
        if (!verdict.planted && foreignBesideBodyEnds && byCampaign && campaignHosts &&
            CampaignHost(candidate, *campaignHosts, verdict))
            return verdict;
        if (!verdict.planted)
            verdict.reasons.append(
                {.kind = TReasonKind::NeedsForeignAndRepeated, .count = kRepeatedPages});
        return verdict;
    };
    switch (candidate.placement) {
    case Placement::BeforeBodyEnd:
    case Placement::AfterBodyStart:
        // Right before </body> or after <body> is no end of the page, and a
        // hidden block there may be the site's own (a counter, a menu): it
        // must be hidden and link only hosts the site's own content links
        // nowhere.
        if (candidate.placement == Placement::AfterBodyStart)
            verdict.reasons.append({TReasonKind::HiddenAfterBodyStart});
        else
            verdict.reasons.append({candidate.hidden ? TReasonKind::HiddenBeforeBodyEnd
                                                     : TReasonKind::NotHiddenBeforeBodyEnd});
        addSignal(foreign, foreignReason);
        addSignal(repeated, repeatedReason);
        verdict.planted = candidate.hidden && foreign;
        if (!verdict.planted && foreignBesideBodyEnds && campaignHosts &&
            CampaignHost(candidate, *campaignHosts, verdict, true))
            return verdict;
        if (!verdict.planted)
            verdict.reasons.append({TReasonKind::BeforeBodyEndNeedsMore});
        return verdict;
    case Placement::AfterEnd:
    case Placement::OnBlankPage: // what links out where a page has nothing of its own was added
        break;
    case Placement::AfterFragmentEnd:
    case Placement::AfterOwnWrites:
    case Placement::WholePage:
    case Placement::InPlace:
        if (candidate.hidden)
            break;
        if (candidate.placement == Placement::AfterFragmentEnd)
            return needsBoth(TReasonKind::AfterFragmentEnd, true);
        if (candidate.placement == Placement::AfterOwnWrites)
            return needsBoth(TReasonKind::AfterOwnWrites);
        if (candidate.placement == Placement::WholePage)
            return needsBoth(TReasonKind::WholePage);
        verdict.reasons.append({TReasonKind::NeitherAfterEndNorHidden});
        return verdict;
    }
    // Footers and link lists end many real pages and often link elsewhere:
    // two signals plant only what stands after the end or hidden.
    addSignal(candidate.afterEnd(), {TReasonKind::AfterEnd});
    addSignal(candidate.placement == Placement::OnBlankPage, {TReasonKind::OnBlankPage});
    addSignal(candidate.hidden, {TReasonKind::Hidden});
    addSignal(foreign, foreignReason);
    addSignal(repeated, repeatedReason);
    verdict.planted = signalsHeld >= 2;
    if (!verdict.planted)
        verdict.reasons.append({TReasonKind::OneSignalOnly});
    return verdict;
}
