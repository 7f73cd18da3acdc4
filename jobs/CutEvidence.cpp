#include "jobs/CutEvidence.h"

#include <QCoreApplication>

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

TPageEvidence PageEvidence(const std::vector<TCandidate> &candidates,
                           QSet<QString> linkedHostsOutsideCandidates) {
    TPageEvidence page{std::move(linkedHostsOutsideCandidates), {}, {}};
    for (const TCandidate &candidate : candidates) {
        page.endingLinkKeys.insert(candidate.linkKey);
        for (const QString &host : candidate.hosts)
            page.endingHosts.insert(host);
    }
    return page;
}

void TCutEvidence::Add(const TPageEvidence &page) {
    linkedHosts_.unite(page.linkedHosts);
    for (const QString &key : page.endingLinkKeys)
        ++pagesEndedByLinks_[key];
    for (const QString &host : page.endingHosts)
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
        return {
            false,
            {QCoreApplication::translate("CutEvidence", "--keep-host %1").arg(keptBy.join(u", "))}};
    const bool foreign =
        std::none_of(candidate.hosts.begin(), candidate.hosts.end(),
                     [this](const QString &host) { return linkedHosts_.contains(host); });
    const QString foreignReason =
        QCoreApplication::translate("CutEvidence", "links to hosts the site links nowhere else: %1")
            .arg(candidate.hosts.join(u", "));
    if (!candidate.hosts.isEmpty() && cutBy.size() == candidate.hosts.size()) {
        cutBy.removeDuplicates();
        const QString named =
            QCoreApplication::translate("CutEvidence", "--cut-host %1").arg(cutBy.join(u", "));
        // Hidden menus and markers stand before </body> on real pages: there
        // the hosts named must be linked nowhere else on the site as well.
        if (candidate.beforeBodyEnd && !candidate.afterEnd && !(candidate.hidden && foreign))
            return {false,
                    {named, candidate.hidden
                                ? QCoreApplication::translate(
                                      "CutEvidence", "hidden just before </body>, but the site "
                                                     "links these hosts elsewhere")
                                : QCoreApplication::translate("CutEvidence",
                                                              "just before </body>, not hidden")}};
        return {true, {named}};
    }
    if (candidate.sitesOwnLinks)
        return {false,
                {QCoreApplication::translate("CutEvidence",
                                             "template tags or relative links: the site's own")}};
    if (candidate.hosts.isEmpty())
        return {false, {QCoreApplication::translate("CutEvidence", "links to no other host")}};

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
    const QString repeatedReason =
        sameLinks
            ? QCoreApplication::translate("CutEvidence", "the same links end %1 pages")
                  .arg(linkPages)
            : QCoreApplication::translate("CutEvidence", "its hosts end %1 pages").arg(hostPages);
    // Right before </body> is no end of the page, and a hidden block there
    // may be the site's own: it needs all three signals, where a block after
    // the end needs two.
    if (candidate.beforeBodyEnd && !candidate.afterEnd) {
        verdict.reasons.append(
            candidate.hidden
                ? QCoreApplication::translate("CutEvidence", "hidden just before </body>")
                : QCoreApplication::translate("CutEvidence", "just before </body>, not hidden"));
        addSignal(foreign, foreignReason);
        addSignal(repeated, repeatedReason);
        verdict.planted = candidate.hidden && foreign && repeated;
        if (!verdict.planted)
            verdict.reasons.append(
                QCoreApplication::translate("CutEvidence",
                                            "just before </body>, which needs hidden links to "
                                            "hosts linked nowhere else ending %1 pages")
                    .arg(kRepeatedPages));
        return verdict;
    }
    addSignal(candidate.afterEnd,
              QCoreApplication::translate("CutEvidence", "after the page's end"));
    addSignal(candidate.hidden, QCoreApplication::translate("CutEvidence", "hidden"));
    addSignal(foreign, foreignReason);
    addSignal(repeated, repeatedReason);
    // Footers and link lists end many real pages and often link elsewhere:
    // two signals plant only what stands after the end or hidden.
    const bool placedLikePlanted = candidate.afterEnd || candidate.hidden;
    if (placedLikePlanted) {
        verdict.planted = signalsHeld >= 2;
        if (!verdict.planted)
            verdict.reasons.append(QCoreApplication::translate("CutEvidence", "one signal only"));
        return verdict;
    }
    // The end of a fragment is a weak place: one-off links and a maker's
    // footer end fragments too. What stands there is planted only when both
    // signals of the site hold as well.
    if (candidate.afterFragmentEnd) {
        verdict.reasons.prepend(QCoreApplication::translate(
            "CutEvidence", "after the fragment's last element or comment"));
        verdict.planted = foreign && repeated;
        if (!verdict.planted)
            verdict.reasons.append(
                QCoreApplication::translate("CutEvidence",
                                            "after a fragment's end, which needs hosts linked "
                                            "nowhere else and the same links ending %1 pages")
                    .arg(kRepeatedPages));
        return verdict;
    }
    verdict.reasons.append(
        QCoreApplication::translate("CutEvidence", "neither after the page's end nor hidden"));
    return verdict;
}
