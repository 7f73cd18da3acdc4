#include "page/PhpCode.h"

#include "page/Scan.h"

#include <algorithm>

namespace {

qsizetype QuotedEnd(QStringView text, qsizetype p) {
    const QChar quote = text[p];
    for (qsizetype q = p + 1; q < text.size(); ++q) {
        if (text[q] == u'\\')
            ++q;
        else if (text[q] == quote)
            return q + 1;
    }
    return text.size();
}

// The end of the heredoc or nowdoc whose "<<<" is at `p`: after the
// identifier that closes it, which may be indented (PHP 7.3) and is
// followed by no name character. -1 when `p` starts none.
qsizetype HeredocEnd(QStringView text, qsizetype p) {
    qsizetype q = p + 3;
    while (q < text.size() && (text[q] == u' ' || text[q] == u'\t'))
        ++q;
    const bool quoted = q < text.size() && (text[q] == u'"' || text[q] == u'\'');
    const QChar quote = quoted ? text[q] : QChar();
    q += quoted;
    const qsizetype nameStart = q;
    while (q < text.size() && IsNameChar(text[q]))
        ++q;
    if (q == nameStart || text[nameStart].isDigit())
        return -1;
    const QStringView name = text.sliced(nameStart, q - nameStart);
    if (quoted && (q == text.size() || text[q++] != quote))
        return -1;
    if (StartsAt(text, q, u"\r\n"))
        q += 2;
    else if (q < text.size() && text[q] == u'\n')
        ++q;
    else
        return -1;
    // The closing identifier starts a line of its own, after spaces.
    for (qsizetype line = q; line < text.size();) {
        qsizetype at = line;
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        if (StartsAt(text, at, name, Qt::CaseSensitive) &&
            (at + name.size() == text.size() || !IsNameChar(text[at + name.size()])))
            return at + name.size();
        line = text.indexOf(u'\n', at);
        if (line < 0)
            break;
        ++line;
    }
    return text.size();
}

// Where the next "<?" from `from` on starts, or -1. Found by its "?", which
// pages hold far more rarely than "<".
qsizetype NextPhpOpening(QStringView text, qsizetype from) {
    for (qsizetype q = text.indexOf(u'?', from + 1); q >= 0; q = text.indexOf(u'?', q + 1))
        if (text[q - 1] == u'<')
            return q - 1;
    return -1;
}

} // namespace

TPhpToken PhpTokenAt(QStringView text, qsizetype p) {
    using Kind = TPhpToken::Kind;
    const QChar c = text[p];
    const QChar next = p + 1 < text.size() ? text[p + 1] : QChar();
    if (c == u'?' && next == u'>')
        return {Kind::Close, p + 2};
    if (IsSpace(c)) {
        qsizetype q = p + 1;
        while (q < text.size() && IsSpace(text[q]))
            ++q;
        return {Kind::Space, q};
    }
    if (c == u'\'' || c == u'"' || c == u'`')
        return {Kind::String, QuotedEnd(text, p)};
    if (c == u'#' || (c == u'/' && next == u'/')) {
        // A line comment ends at its line's end, or at a "?>", which still
        // closes the code.
        qsizetype q = p + 1;
        while (q < text.size() && !IsLineEnd(text[q]) &&
               !(text[q] == u'?' && q + 1 < text.size() && text[q + 1] == u'>'))
            ++q;
        return {Kind::Comment, q};
    }
    if (c == u'/' && next == u'*') {
        const qsizetype close = text.indexOf(u"*/", p + 2);
        return {Kind::Comment, close < 0 ? text.size() : close + 2};
    }
    if (c == u'<' && StartsAt(text, p, u"<<<", Qt::CaseSensitive)) {
        if (const qsizetype end = HeredocEnd(text, p); end >= 0)
            return {Kind::String, end};
        return {Kind::Code, p + 3};
    }
    // A name whole, so that a keyword never starts inside a token.
    qsizetype q = p + 1;
    while (IsNameChar(c) && q < text.size() && IsNameChar(text[q]))
        ++q;
    return {Kind::Code, q};
}

bool TPhpReader::ReadTo(qsizetype to) {
    while (p_ < to && close_ < 0) {
        const TPhpToken token = PhpTokenAt(text_, p_);
        if (token.kind == TPhpToken::Kind::Close) {
            close_ = p_;
            break;
        }
        if (token.kind == TPhpToken::Kind::Code || token.kind == TPhpToken::Kind::String)
            lastCodeEnd_ = token.end;
        p_ = token.end;
    }
    return close_ < 0 && p_ == to;
}

qsizetype PhpOpenerLength(QStringView text, qsizetype p) {
    const auto followedBySpace = [&](qsizetype length) {
        return p + length == text.size() || IsSpace(text[p + length]);
    };
    if (StartsAt(text, p, u"<?php") && followedBySpace(5))
        return 5;
    if (StartsAt(text, p, u"<?="))
        return 3;
    return StartsAt(text, p, u"<?") && followedBySpace(2) ? 2 : 0;
}

TPhpBlocks::TPhpBlocks(QStringView text) {
    for (qsizetype from = 0; (from = NextPhpOpening(text, from)) >= 0;) {
        const qsizetype opener = PhpOpenerLength(text, from);
        if (opener == 0) {
            from += 2;
            continue;
        }
        const qsizetype close = TPhpReader(text, from + opener).Close();
        blocks_.push_back({from, from + opener, close});
        if (close < 0)
            break;
        from = close + 2;
    }
}

std::optional<TPhpBlocks::TBlock> TPhpBlocks::OpenedAt(qsizetype open) const {
    const auto at = std::lower_bound(blocks_.begin(), blocks_.end(), open,
                                     [](const TBlock &b, qsizetype p) { return b.open < p; });
    if (at == blocks_.end() || at->open != open)
        return std::nullopt;
    return *at;
}

std::optional<TPhpBlocks::TBlock> TPhpBlocks::Around(qsizetype p) const {
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), p,
                         [](qsizetype q, const TBlock &b) { return q < b.codeStart; });
    if (after == blocks_.begin())
        return std::nullopt;
    const TBlock &block = *std::prev(after);
    if (block.close >= 0 && block.close + 2 <= p)
        return std::nullopt;
    return block;
}
