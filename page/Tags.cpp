#include "page/Tags.h"

#include "page/PhpCode.h"
#include "page/Scan.h"

bool TTag::selfClosing() const {
    // "<br/>", "<x a='1' />"; an unquoted value ending in "/" (href=http://x/)
    // closes nothing.
    const QStringView trimmed = attributes.trimmed();
    if (!trimmed.endsWith(u'/'))
        return false;
    if (trimmed.size() == 1)
        return true;
    const QChar before = trimmed[trimmed.size() - 2];
    return IsSpace(before) || before == u'"' || before == u'\'';
}

std::optional<TTag> ReadTag(QStringView text, qsizetype p, const TPhpBlocks *php) {
    if (p >= text.size() || text[p] != u'<')
        return {};
    TTag tag;
    qsizetype q = p + 1;
    if (q < text.size() && text[q] == u'/') {
        tag.closing = true;
        ++q;
    }
    const qsizetype nameStart = q;
    while (q < text.size() && (text[q].isLetterOrNumber() || text[q] == u'-' || text[q] == u':'))
        ++q;
    if (q == nameStart || !text[nameStart].isLetter() || q == text.size())
        return {};
    if (!IsSpace(text[q]) && text[q] != u'>' && text[q] != u'/')
        return {};
    tag.name = text.sliced(nameStart, q - nameStart);
    const qsizetype attributesStart = q;
    QChar previous;
    for (; q < text.size(); ++q) {
        const QChar c = text[q];
        if ((c == u'"' || c == u'\'') && previous == u'=') {
            const qsizetype close = text.indexOf(c, q + 1);
            if (close < 0)
                return {};
            q = close;
        } else if (c == u'<' && q + 1 < text.size() && text[q + 1] == u'?') {
            const auto block = php ? php->OpenedAt(q) : std::nullopt;
            if (!block || block->close < 0)
                return {};
            q = block->close + 1;
        } else if (c == u'<') {
            return {};
        } else if (c == u'>') {
            tag.attributes = text.sliced(attributesStart, q - attributesStart);
            tag.end = q + 1;
            return tag;
        }
        if (!IsSpace(c))
            previous = c;
    }
    return {};
}

std::optional<QStringView> AttributeValue(QStringView attributes, QStringView name) {
    for (qsizetype p = 0; (p = attributes.indexOf(name, p, Qt::CaseInsensitive)) >= 0;
         p += name.size()) {
        if (p > 0 && !IsSpace(attributes[p - 1]))
            continue;
        qsizetype q = SkipSpace(attributes, p + name.size());
        if (q == attributes.size() || attributes[q] != u'=')
            continue;
        q = SkipSpace(attributes, q + 1);
        if (q < attributes.size() && (attributes[q] == u'"' || attributes[q] == u'\'')) {
            const qsizetype close = attributes.indexOf(attributes[q], q + 1);
            const qsizetype end = close < 0 ? attributes.size() : close;
            return attributes.sliced(q + 1, end - q - 1);
        }
        qsizetype end = q;
        while (end < attributes.size() && !IsSpace(attributes[end]))
            ++end;
        return attributes.sliced(q, end - q);
    }
    return std::nullopt;
}

bool HasAttribute(QStringView attributes, QStringView name) {
    for (qsizetype p = 0; (p = attributes.indexOf(name, p, Qt::CaseInsensitive)) >= 0;
         p += name.size()) {
        const qsizetype after = p + name.size();
        if ((p == 0 || IsSpace(attributes[p - 1])) &&
            (after == attributes.size() || IsSpace(attributes[after]) ||
             attributes[after] == u'=' || attributes[after] == u'/'))
            return true;
    }
    return false;
}

bool IsVoidName(QStringView name) {
    return IsOneOf(name, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input",
                          u"link", u"meta", u"param", u"source", u"track", u"wbr"});
}
