#include "page/AgainstReference.h"

#include "page/Links.h"
#include "page/Markup.h"
#include "page/Writes.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace {

using Place = TAddition::Place;

qsizetype CommonPrefix(QStringView a, QStringView b) {
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < most && a[n] == b[n])
        ++n;
    return n;
}

qsizetype CommonSuffix(QStringView a, QStringView b) {
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

struct TOneAddition {
    TSpan span;
    Place place;
};

// The page as the copy with one stretch added where intruders add: its end
// (anywhere in the white space after its last character), then its start,
// then right before the copy's last </body>. The stretch may stand at any
// point of [lo, hi] and give the same page; at the end and at </body> it is
// taken as late as that allows, so that it starts where the copy's own
// markup stopped and ends on the added line's end.
std::optional<TOneAddition> OneAddition(QStringView page, QStringView reference, bool atStart) {
    const qsizetype added = page.size() - reference.size();
    if (added <= 0)
        return std::nullopt;
    const qsizetype hi = std::min(CommonPrefix(page, reference), reference.size());
    const qsizetype lo = reference.size() - CommonSuffix(page, reference);
    if (lo > hi)
        return std::nullopt;
    if (hi >= TrimEnd(reference, 0, reference.size()))
        return TOneAddition{{hi, hi + added}, Place::End};
    if (atStart && lo == 0)
        return TOneAddition{{0, added}, Place::Start};
    const qsizetype bodyEnd = reference.lastIndexOf(u"</body", -1, Qt::CaseInsensitive);
    if (bodyEnd < 0)
        return std::nullopt;
    const qsizetype at = std::min(hi, bodyEnd);
    if (at < lo || !IsBlank(reference.sliced(at, bodyEnd - at)))
        return std::nullopt;
    return TOneAddition{{at, at + added}, Place::BeforeBodyEnd};
}

// The additions, without reading what they link to.
std::optional<std::vector<TOneAddition>> Additions(QStringView page, QStringView reference) {
    if (auto one = OneAddition(page, reference, true))
        return std::vector{*one};
    // Something added at the start and something at the end: the copy's
    // first characters, up to its </body>, start where the first addition
    // ends. They may stand inside that addition too (a copy of the page's
    // head); only the first few places are tried, so that a page costs a
    // few readings at most.
    constexpr qsizetype kAnchor = 256;
    constexpr int kTries = 4;
    const qsizetype bodyEnd = reference.lastIndexOf(u"</body", -1, Qt::CaseInsensitive);
    const QStringView anchor = reference.first(
        std::min({kAnchor, reference.size(), bodyEnd >= 0 ? bodyEnd : reference.size()}));
    if (anchor.isEmpty())
        return std::nullopt;
    qsizetype from = page.indexOf(anchor, 1);
    for (int tries = 0; from > 0 && tries < kTries; ++tries) {
        if (auto tail = OneAddition(page.sliced(from), reference, false))
            return std::vector{
                TOneAddition{{0, from}, Place::Start},
                TOneAddition{{tail->span.start + from, tail->span.end + from}, tail->place}};
        from = page.indexOf(anchor, from + 1);
    }
    return std::nullopt;
}

// Backslashes taken off the quotes a script's string escapes, so that the
// attributes it writes read as attributes.
QString QuotesUnescaped(QStringView text) {
    QString plain = text.toString();
    plain.replace(u"\\\""_qs, u"\""_qs);
    plain.replace(u"\\'"_qs, u"'"_qs);
    return plain;
}

// What the scripts and PHP blocks of `text` write, each as one text.
QStringList Written(QStringView text) {
    QStringList written;
    const auto code = [&](QStringView open, QStringView close, WriteLanguage language) {
        for (qsizetype at = text.indexOf(open, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(open, at + 1, Qt::CaseInsensitive)) {
            qsizetype from = at + open.size();
            if (language == WriteLanguage::Script) {
                from = text.indexOf(u'>', from);
                if (from < 0)
                    return;
                ++from;
            }
            qsizetype to = text.indexOf(close, from, Qt::CaseInsensitive);
            if (to < 0)
                to = text.size();
            if (auto statements = WrittenByStatements(text, from, to, language))
                written.append(*statements);
        }
    };
    code(u"<script", u"</script", WriteLanguage::Script);
    code(u"<?php", u"?>", WriteLanguage::Php);
    return written;
}

// The hosts and link key of an addition (see TAddition).
void ReadLinks(QStringView added, TAddition &addition) {
    QSet<QString> hosts;
    std::vector<TLink> links;
    QStringList markups{added.toString(), QuotesUnescaped(added)};
    markups.append(Written(added));
    for (const QString &markup : markups) {
        hosts.unite(LinkedHosts(markup, {}));
        for (TLink &link : LinksOfMarkup(markup).links)
            links.push_back(std::move(link));
    }
    addition.hosts = QStringList(hosts.begin(), hosts.end());
    addition.hosts.sort();
    QStringList keys;
    for (const TLink &link : links)
        keys.append(LinkKeyPart(link));
    keys.sort();
    keys.removeDuplicates();
    addition.linkKey = keys.isEmpty() ? added.toString() : keys.join(u'\n');
}

struct TLineEnds {
    qsizetype crLf = 0, lf = 0, cr = 0;
};

TLineEnds CountLineEnds(QStringView text) {
    TLineEnds ends;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            ++ends.lf;
        else if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++ends.crLf, ++i;
        else if (text[i] == u'\r')
            ++ends.cr;
    }
    return ends;
}

// The copy with the page's line ends, where its own are all LF and the
// page's mostly CR LF, or the other way round; none otherwise.
std::optional<QString> WithPagesLineEnds(QStringView page, QStringView reference) {
    const TLineEnds own = CountLineEnds(reference);
    const TLineEnds pages = CountLineEnds(page);
    if (own.cr > 0)
        return std::nullopt;
    QString turned = reference.toString();
    if (own.crLf == 0 && own.lf > 0 && pages.crLf > pages.lf)
        return turned.replace(u"\n"_qs, u"\r\n"_qs);
    if (own.lf == 0 && own.crLf > 0 && pages.lf > pages.crLf)
        return turned.replace(u"\r\n"_qs, u"\n"_qs);
    return std::nullopt;
}

TReferenceComparison Compared(QStringView page, QStringView reference) {
    TReferenceComparison comparison;
    if (page == reference) {
        comparison.result = TReferenceComparison::Result::Same;
        return comparison;
    }
    const auto additions = Additions(page, reference);
    if (!additions)
        return comparison;
    comparison.result = TReferenceComparison::Result::Added;
    for (const TOneAddition &one : *additions) {
        TAddition &addition = comparison.additions.emplace_back();
        addition.span = one.span;
        addition.place = one.place;
        ReadLinks(page.sliced(one.span.start, one.span.end - one.span.start), addition);
    }
    return comparison;
}

} // namespace

TReferenceComparison CompareWithReference(QStringView page, QStringView reference) {
    TReferenceComparison comparison = Compared(page, reference);
    if (comparison.result != TReferenceComparison::Result::DiffersElsewhere)
        return comparison;
    if (const auto turned = WithPagesLineEnds(page, reference)) {
        comparison = Compared(page, *turned);
        comparison.lineEndsTurned =
            comparison.result != TReferenceComparison::Result::DiffersElsewhere;
    }
    return comparison;
}
