#include "page/CutCheck.h"

#include "page/Links.h"
#include "page/Tags.h"

namespace {

// What cutting the removed stretch would leave unbalanced; None when
// nothing. An apostrophe between two letters
// ("men's") is prose, not a quote, and PHP's "<<<" opens a heredoc.
TCutFault Unbalanced(QStringView removed) {
    int doubleQuotes = 0, singleQuotes = 0, parentheses = 0, angles = 0, phpTags = 0;
    for (qsizetype i = 0; i < removed.size(); ++i) {
        if (StartsAt(removed, i, u"<<<")) {
            i += 2;
            continue;
        }
        const QChar c = removed[i];
        const bool apostrophe = c == u'\'' && i > 0 && i + 1 < removed.size() &&
                                removed[i - 1].isLetterOrNumber() &&
                                removed[i + 1].isLetterOrNumber();
        doubleQuotes += c == u'"';
        singleQuotes += c == u'\'' && !apostrophe;
        parentheses += (c == u'(') - (c == u')');
        angles += (c == u'<') - (c == u'>');
        phpTags += StartsAt(removed, i, u"<?") - StartsAt(removed, i, u"?>");
    }
    if (phpTags != 0)
        return TCutFault::UnbalancesPhpTags;
    if (doubleQuotes % 2 != 0)
        return TCutFault::UnbalancesDoubleQuotes;
    if (singleQuotes % 2 != 0)
        return TCutFault::UnbalancesSingleQuotes;
    if (parentheses != 0)
        return TCutFault::UnbalancesParentheses;
    if (angles != 0)
        return TCutFault::UnbalancesAngleBrackets;
    return TCutFault::None;
}

// The tag that ends right before `p`, past white space; none when no tag does.
std::optional<TTag> TagEndingBefore(QStringView text, qsizetype p) {
    const qsizetype end = TrimEnd(text, 0, p);
    if (end == 0 || text[end - 1] != u'>')
        return std::nullopt;
    const qsizetype at = text.lastIndexOf(u'<', end - 1);
    const auto tag = at >= 0 ? ReadTag(text, at) : std::nullopt;
    return tag && tag->end == end ? tag : std::nullopt;
}

// Whether an element stands with nothing but white space inside where a
// cut took its content: its opening tag right before `p`, its closing tag
// right after.
bool EmptiedAt(QStringView text, qsizetype p) {
    const auto open = TagEndingBefore(text, p);
    if (!open || open->closing || IsVoidName(open->name) || open->selfClosing())
        return false;
    const auto close = ReadTag(text, SkipSpace(text, p));
    return close && close->closing && IsName(close->name, open->name);
}

} // namespace

TCheck CheckCut(QStringView before, const TPageReading &read, QStringView after, PageKind kind,
                const std::vector<TCandidate> &cut) {
    if (after != CutCandidates(before, cut))
        return {false, TCutFault::NotTheRanges};
    QSet<QString> cutKeys, cutHosts;
    qsizetype removedSoFar = 0;
    for (const TCandidate &candidate : cut) {
        QStringView removed = before.sliced(candidate.start, candidate.end - candidate.start);
        // A "?>" with nothing after the cut leaves the code open to the end
        // of the file, which PHP reads the same.
        if (removed.trimmed().startsWith(u"?>") &&
            IsBlank(after.sliced(candidate.start - removedSoFar)))
            removed = removed.sliced(removed.indexOf(u"?>") + 2);
        if (const TCutFault unbalanced = Unbalanced(removed); unbalanced != TCutFault::None)
            return {false, unbalanced, candidate.start, candidate.end};
        cutKeys.insert(candidate.linkKey);
        for (const QString &host : candidate.hosts)
            cutHosts.insert(host);
        if (EmptiedAt(after, candidate.start - removedSoFar))
            return {false, TCutFault::EmptiesAnElement, candidate.start, candidate.end};
        removedSoFar += candidate.end - candidate.start;
    }
    const TPageReading left = ReadPage(after, kind);
    for (const TCandidate &candidate : left.candidates)
        if (cutKeys.contains(candidate.linkKey))
            return {false, TCutFault::LeavesTheLinks, candidate.start, candidate.end,
                    candidate.hosts};
    // A host the page links in its own content may stay; any other host of
    // the cut still linked is a piece of the insertion left behind.
    // Nearly every cut page links none of them any more: the page's own
    // hosts are read only when one is left.
    QStringList leftBehind;
    for (const QString &host : LinkedHosts(after, {}))
        if (cutHosts.contains(host))
            leftBehind.append(host);
    if (!leftBehind.isEmpty()) {
        const QSet<QString> own = OwnLinkedHosts(before, read);
        leftBehind.removeIf([&own](const QString &host) { return own.contains(host); });
    }
    if (!leftBehind.isEmpty()) {
        leftBehind.sort();
        return {false, TCutFault::LeavesTheHosts, 0, 0, leftBehind};
    }
    return {};
}
