#include "jobs/CutEvidence.h"

#include <algorithm>
#include <limits>

namespace {

// The entry of `named` that is `host` or a parent domain of it; empty for none.
QString NamedBy(const QString &host, const QStringList &named) {
    for (const QString &entry : named) {
        const QString name = entry.trimmed().toLower();
        if (!name.isEmpty() && (host == name || host.endsWith(u'.' + name)))
            return name;
    }
    return {};
}

} // namespace

TCutEvidence::TCutEvidence(TCutOverrides overrides) : overrides_(std::move(overrides)) {}

void TCutEvidence::AddPage(const std::vector<TCandidate> &candidates,
                           const QSet<QString> &linkedHostsOutsideCandidates) {
    linkedHosts_.unite(linkedHostsOutsideCandidates);
    QSet<QString> keys, hosts;
    for (const TCandidate &candidate : candidates) {
        keys.insert(candidate.linkKey);
        for (const QString &host : candidate.hosts)
            hosts.insert(host);
    }
    for (const QString &key : keys)
        ++pagesEndedByLinks_[key];
    for (const QString &host : hosts)
        ++pagesEndedByHost_[host];
}

TVerdict TCutEvidence::Judge(const TCandidate &candidate) const {
    QStringList keptBy, cutBy;
    for (const QString &host : candidate.hosts) {
        if (const QString name = NamedBy(host, overrides_.keepHosts); !name.isEmpty())
            keptBy.append(name);
        if (const QString name = NamedBy(host, overrides_.cutHosts); !name.isEmpty())
            cutBy.append(name);
    }
    keptBy.removeDuplicates();
    if (!keptBy.isEmpty())
        return {false, {u"--keep-host "_qs + keptBy.join(u", ")}};
    const bool foreign =
        std::none_of(candidate.hosts.begin(), candidate.hosts.end(),
                     [this](const QString &host) { return linkedHosts_.contains(host); });
    const QString foreignReason =
        u"links to hosts the site links nowhere else: "_qs + candidate.hosts.join(u", ");
    if (!candidate.hosts.isEmpty() && cutBy.size() == candidate.hosts.size()) {
        cutBy.removeDuplicates();
        const QString named = u"--cut-host "_qs + cutBy.join(u", ");
        // Hidden menus and markers stand before </body> on real pages: there
        // the hosts named must be linked nowhere else on the site as well.
        if (candidate.beforeBodyEnd && !candidate.afterEnd && !(candidate.hidden && foreign))
            return {false,
                    {named, candidate.hidden ? u"hidden just before </body>, but the site links "
                                               u"these hosts elsewhere"_qs
                                             : u"just before </body>, not hidden"_qs}};
        return {true, {named}};
    }
    if (candidate.sitesOwnLinks)
        return {false, {u"template tags or relative links: the site's own"_qs}};
    if (candidate.hosts.isEmpty())
        return {false, {u"links to no other host"_qs}};

    TVerdict verdict;
    int signalsHeld = 0;
    const auto addSignal = [&](bool holds, const QString &reason) {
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
    const QString repeatedReason = sameLinks ? u"the same links end %1 pages"_qs.arg(linkPages)
                                             : u"its hosts end %1 pages"_qs.arg(hostPages);
    // Right before </body> is no end of the page, and a hidden block there
    // may be the site's own: it needs all three signals, where a block after
    // the end needs two.
    if (candidate.beforeBodyEnd && !candidate.afterEnd) {
        verdict.reasons.append(candidate.hidden ? u"hidden just before </body>"_qs
                                                : u"just before </body>, not hidden"_qs);
        addSignal(foreign, foreignReason);
        addSignal(repeated, repeatedReason);
        verdict.planted = candidate.hidden && foreign && repeated;
        if (!verdict.planted)
            verdict.reasons.append(
                u"just before </body>, which needs hidden links to hosts linked nowhere "
                u"else ending %1 pages"_qs.arg(kRepeatedPages));
        return verdict;
    }
    addSignal(candidate.afterEnd, u"after the page's end"_qs);
    addSignal(candidate.hidden, u"hidden"_qs);
    addSignal(foreign, foreignReason);
    addSignal(repeated, repeatedReason);
    // Footers and link lists end many real pages and often link elsewhere:
    // two signals plant only what stands after the end or hidden.
    const bool placedLikePlanted = candidate.afterEnd || candidate.hidden;
    if (placedLikePlanted) {
        verdict.planted = signalsHeld >= 2;
        if (!verdict.planted)
            verdict.reasons.append(u"one signal only"_qs);
        return verdict;
    }
    // The end of a fragment is a weak place: one-off links and a maker's
    // footer end fragments too. What stands there is planted only when both
    // signals of the site hold as well.
    if (candidate.afterFragmentEnd) {
        verdict.reasons.prepend(u"after the fragment's last element or comment"_qs);
        verdict.planted = foreign && repeated;
        if (!verdict.planted)
            verdict.reasons.append(
                u"after a fragment's end, which needs hosts linked nowhere "
                u"else and the same links ending %1 pages"_qs.arg(kRepeatedPages));
        return verdict;
    }
    verdict.reasons.append(u"neither after the page's end nor hidden"_qs);
    return verdict;
}
