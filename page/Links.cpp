#include "page/Links.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Where the host of an absolute http(s) or protocol-relative link starts; -1
// for any other link.
qsizetype HostStart(QStringView href) {
    for (const QStringView prefix :
         {QStringView(u"http://"), QStringView(u"https://"), QStringView(u"//")})
        if (href.startsWith(prefix, Qt::CaseInsensitive))
            return prefix.size();
    return -1;
}

qsizetype HostEnd(QStringView href, qsizetype hostStart) {
    qsizetype end = hostStart;
    while (end < href.size() && !QStringView(u"/?#\\").contains(href[end]))
        ++end;
    return end;
}

// Whether `text` is well-formed UTF-16 for certain: it is ASCII, which Qt
// tells many characters at a time, or it holds no surrogate at all, as
// nearly every page in Chinese.
bool WellFormed(QStringView text) {
    if (QtPrivate::isAscii(text))
        return true;
    bool surrogate = false;
    for (const QChar c : text)
        surrogate |= c.isSurrogate();
    return !surrogate;
}

} // namespace

QString HostOf(QStringView href) {
    href = href.trimmed();
    const qsizetype start = HostStart(href);
    if (start < 0)
        return {};
    QStringView host = href.sliced(start, HostEnd(href, start) - start);
    host = host.sliced(host.lastIndexOf(u'@') + 1);
    host = host.first(host.contains(u':') ? host.indexOf(u':') : host.size());
    while (host.endsWith(u'.'))
        host.chop(1);
    return host.toString().toLower();
}

bool HoldsTemplateTag(QStringView markup) {
    // Every mark starts with one of three characters, which most text holds
    // none of: one pass for them first.
    if (std::none_of(markup.begin(), markup.end(),
                     [](QChar c) { return c == u'[' || c == u'{' || c == u'<'; }))
        return false;
    for (const QStringView mark : {QStringView(u"[field:"), QStringView(u"{dede:"),
                                   QStringView(u"{$"), QStringView(u"{{"), QStringView(u"<?")})
        if (markup.contains(mark, Qt::CaseInsensitive))
            return true;
    return false;
}

QString LinkKeyPart(const TLink &link) {
    // In any case: a campaign written in capitals on some pages is the same
    // campaign.
    return ((link.source ? u"src "_qs : QString()) + link.href.trimmed() + u'\t' +
            link.text.simplified())
        .toLower();
}

QSet<QString> LinkedHosts(QStringView text, const std::vector<TSpan> &exclude) {
    // The letters' cases are spelt out: a case-insensitive expression has no
    // fast search for its first character, and took ten times as long.
    static const QRegularExpression link(
        uR"re((?<!\w)(?:[hH][rR][eE][fF]|[sS][rR][cC])\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"_qs);
    QSet<QString> hosts;
    auto excluded = exclude.begin();
    // Unless told the text is well-formed, the expression checks it again
    // from where each search starts to its end: once a page for one that
    // links nothing, and again after every link of one that links much.
    const auto checked = WellFormed(text) ? QRegularExpression::DontCheckSubjectStringMatchOption
                                          : QRegularExpression::NoMatchOption;
    for (auto match = link.globalMatch(text, 0, QRegularExpression::NormalMatch, checked);
         match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const qsizetype at = found.capturedStart();
        while (excluded != exclude.end() && excluded->end <= at)
            ++excluded;
        if (excluded != exclude.end() && excluded->start <= at)
            continue;
        const QString host = HostOf(found.capturedView(found.lastCapturedIndex()));
        if (!host.isEmpty())
            hosts.insert(host);
    }
    return hosts;
}
