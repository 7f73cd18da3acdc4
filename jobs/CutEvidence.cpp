#include "jobs/CutEvidence.h"

#include <algorithm>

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
    QSet<QString> keys;
    for (const TCandidate &candidate : candidates)
        keys.insert(candidate.linkKey);
    for (const QString &key : keys)
        ++pagesEndedByLinks_[key];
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
    if (!candidate.hosts.isEmpty() && cutBy.size() == candidate.hosts.size()) {
        cutBy.removeDuplicates();
        return {true, {u"--cut-host "_qs + cutBy.join(u", ")}};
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
    const bool foreign =
        std::none_of(candidate.hosts.begin(), candidate.hosts.end(),
                     [this](const QString &host) { return linkedHosts_.contains(host); });
    const int pages = pagesEndedByLinks_.value(candidate.linkKey);
    addSignal(candidate.afterEnd, u"after the page's end"_qs);
    addSignal(candidate.hidden, u"hidden"_qs);
    addSignal(foreign,
              u"links to hosts the site links nowhere else: "_qs + candidate.hosts.join(u", "));
    addSignal(pages >= kRepeatedPages, u"the same links end %1 pages"_qs.arg(pages));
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
        verdict.planted = foreign && pages >= kRepeatedPages;
        if (!verdict.planted)
            verdict.reasons.append(
                u"after a fragment's end, which needs hosts linked nowhere "
                u"else and the same links ending %1 pages"_qs.arg(kRepeatedPages));
        return verdict;
    }
    verdict.reasons.append(u"neither after the page's end nor hidden"_qs);
    return verdict;
}
