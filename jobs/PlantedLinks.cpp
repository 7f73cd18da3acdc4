#include "jobs/PlantedLinks.h"

#include "text/LineEnds.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

using Form = TCandidate::Form;

// ---- Reading text ----------------------------------------------------------

bool IsLineEnd(QChar c) {
    return c == u'\n' || c == u'\r';
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

bool IsBlank(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

qsizetype SkipSpace(QStringView text, qsizetype p) {
    while (p < text.size() && text[p].isSpace())
        ++p;
    return p;
}

// The position after the last character of [from, to) that is not white space.
qsizetype TrimEnd(QStringView text, qsizetype from, qsizetype to) {
    while (to > from && text[to - 1].isSpace())
        --to;
    return to;
}

bool StartsAt(QStringView text, qsizetype p, QStringView word,
              Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
    return text.sliced(p).startsWith(word, cs);
}

bool IsName(QStringView name, QStringView expected) {
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

bool IsOneOf(QStringView name, std::initializer_list<QStringView> names) {
    return std::any_of(names.begin(), names.end(),
                       [name](QStringView n) { return IsName(name, n); });
}

// ---- PHP code ----------------------------------------------------------------

// One token of PHP code as PHP reads it: what matters here is where strings,
// comments and heredocs start and end, so that a "?>", a keyword or a ";"
// inside them is not taken for code.
struct TPhpToken {
    enum class Kind { Space, Code, String, Comment, Close };
    Kind kind;
    qsizetype end;
};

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

TPhpToken PhpTokenAt(QStringView text, qsizetype p) {
    using Kind = TPhpToken::Kind;
    const QChar c = text[p];
    const QChar next = p + 1 < text.size() ? text[p + 1] : QChar();
    if (c == u'?' && next == u'>')
        return {Kind::Close, p + 2};
    if (c.isSpace()) {
        qsizetype q = p + 1;
        while (q < text.size() && text[q].isSpace())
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

// Reads PHP code token by token from where code starts.
class TPhpReader {
public:
    TPhpReader(QStringView text, qsizetype from) : text_(text), p_(from) {}

    // Reads on to `to`, or to the "?>" that closes the code when that comes
    // first. True when `to` stands in code: not inside a string or a
    // comment, and the code is not closed before it.
    bool ReadTo(qsizetype to) {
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

    // Where the "?>" that closes the code stands; -1 when the code runs to
    // the end of the text.
    qsizetype Close() {
        ReadTo(text_.size());
        return close_;
    }

    // After the last token of code (a string is code, a comment is not)
    // read so far; -1 when none.
    qsizetype LastCodeEnd() const { return lastCodeEnd_; }

private:
    QStringView text_;
    qsizetype p_;
    qsizetype close_ = -1;
    qsizetype lastCodeEnd_ = -1;
};

qsizetype PhpCodeClose(QStringView text, qsizetype from) {
    return TPhpReader(text, from).Close();
}

// ---- Tags ------------------------------------------------------------------

struct TTag {
    QStringView name; // without "<" or "</"
    bool closing = false;
    QStringView attributes;
    qsizetype end = 0; // after its ">"
};

// The tag that starts at `p`: "<name" or "</name" followed by white space,
// "/" or ">", up to its ">". A ">" inside a quoted attribute value or inside a
// PHP block ("<?= $url ?>") does not end it. "u<a;" is no tag.
std::optional<TTag> ReadTag(QStringView text, qsizetype p) {
    if (p >= text.size() || text[p] != u'<')
        return {};
    TTag tag;
    qsizetype q = p + 1;
    if (q < text.size() && text[q] == u'/') {
        tag.closing = true;
        ++q;
    }
    const qsizetype nameStart = q;
    while (q < text.size() && text[q].isLetterOrNumber())
        ++q;
    if (q == nameStart || !text[nameStart].isLetter() || q == text.size())
        return {};
    if (!text[q].isSpace() && text[q] != u'>' && text[q] != u'/')
        return {};
    tag.name = text.sliced(nameStart, q - nameStart);
    const qsizetype attributesStart = q;
    QChar quote, previous;
    for (; q < text.size(); ++q) {
        const QChar c = text[q];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if ((c == u'"' || c == u'\'') && previous == u'=') {
            quote = c;
        } else if (c == u'<' && StartsAt(text, q, u"<?")) {
            const qsizetype close = PhpCodeClose(text, q + 2);
            if (close < 0)
                return {};
            q = close + 1;
        } else if (c == u'>') {
            tag.attributes = text.sliced(attributesStart, q - attributesStart);
            tag.end = q + 1;
            return tag;
        }
        if (!c.isSpace())
            previous = c;
    }
    return {};
}

// The value of the attribute `name`, quoted or not; none when it is absent.
std::optional<QStringView> AttributeValue(QStringView attributes, QStringView name) {
    for (qsizetype p = 0; (p = attributes.indexOf(name, p, Qt::CaseInsensitive)) >= 0;
         p += name.size()) {
        if (p > 0 && !attributes[p - 1].isSpace())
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
        while (end < attributes.size() && !attributes[end].isSpace())
            ++end;
        return attributes.sliced(q, end - q);
    }
    return std::nullopt;
}

struct TSpan {
    qsizetype start = 0, end = 0;
};

// The closing tag "</name>" (any case, spaces before ">") at or after `from`.
std::optional<TSpan> FindClosingTag(QStringView text, qsizetype from, QStringView name) {
    const QString opener = u"</"_qs + name.toString();
    for (qsizetype p = from; (p = text.indexOf(opener, p, Qt::CaseInsensitive)) >= 0; ++p) {
        const qsizetype q = SkipSpace(text, p + opener.size());
        if (q < text.size() && text[q] == u'>')
            return TSpan{p, q + 1};
    }
    return std::nullopt;
}

bool HoldsAnchor(QStringView markup) {
    for (qsizetype p = 0; (p = markup.indexOf(u"<a", p, Qt::CaseInsensitive)) >= 0; ++p) {
        const auto tag = ReadTag(markup, p);
        if (tag && !tag->closing && IsName(tag->name, u"a"))
            return true;
    }
    return false;
}

// The end of the anchor element whose opening tag is `open`: after its </a>.
std::optional<qsizetype> AnchorEnd(QStringView text, const TTag &open) {
    const auto close = FindClosingTag(text, open.end, u"a");
    return close ? std::optional(close->end) : std::nullopt;
}

// ---- Styles that hide ------------------------------------------------------

// A position this far off the page's left or top edge hides what stands there.
constexpr double kFarOffPixels = -500;

struct TLength {
    double number;
    QStringView unit;
};

std::optional<TLength> ParseLength(QStringView value) {
    qsizetype digits = 0;
    while (digits < value.size() &&
           (value[digits].isDigit() || QStringView(u"+-.").contains(value[digits])))
        ++digits;
    bool ok = false;
    const double number = value.first(digits).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return TLength{number, value.sliced(digits)};
}

bool IsPixels(const TLength &length) {
    return length.unit.isEmpty() || length.unit == u"px";
}

// Whether an inline style hides what it styles: display:none,
// visibility:hidden, a place far off the page, a box of at most one pixel
// whose overflow is hidden, or a font size of zero.
bool StyleHides(QStringView style) {
    static const QRegularExpression noise(u"\\s+|!important"_qs);
    QString compact = style.toString().toLower().remove(noise);
    QHash<QString, QString> declarations;
    for (const QString &declaration : compact.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon > 0)
            declarations.insert(declaration.first(colon), declaration.sliced(colon + 1));
    }
    const auto length = [&](const QString &property) {
        return ParseLength(declarations.value(property));
    };
    if (declarations.value(u"display"_qs) == u"none" ||
        declarations.value(u"visibility"_qs) == u"hidden")
        return true;
    for (const QString &edge :
         {u"left"_qs, u"top"_qs, u"margin-left"_qs, u"margin-top"_qs, u"text-indent"_qs}) {
        const auto offset = length(edge);
        if (offset && IsPixels(*offset) && offset->number <= kFarOffPixels)
            return true;
    }
    if (declarations.value(u"overflow"_qs) == u"hidden") {
        for (const QString &side : {u"height"_qs, u"width"_qs}) {
            const auto size = length(side);
            if (size && IsPixels(*size) && size->number <= 1)
                return true;
        }
    }
    const auto fontSize = length(u"font-size"_qs);
    return fontSize && fontSize->number == 0;
}

bool TagHides(const TTag &tag) {
    const auto style = AttributeValue(tag.attributes, u"style");
    return style && StyleHides(*style);
}

// Elements that have no content and no closing tag.
bool IsVoidName(QStringView name) {
    return IsOneOf(name, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input",
                          u"link", u"meta", u"param", u"source", u"track", u"wbr"});
}

// Elements that may hide planted anchors, and the tags that may stand among
// the anchors inside them.
bool IsWrapperName(QStringView name) {
    return IsOneOf(name, {u"div", u"span", u"p", u"font", u"marquee", u"center"});
}
bool IsTextLevelName(QStringView name) {
    return IsWrapperName(name) || IsOneOf(name, {u"b", u"strong", u"i", u"em", u"u", u"small",
                                                 u"big", u"br", u"nobr", u"ul", u"ol", u"li"});
}

// The end of the wrapper element whose opening tag is `open`, when it holds at
// least one anchor and nothing but anchors, text and text-level tags.
std::optional<qsizetype> WrapperEnd(QStringView text, const TTag &open) {
    int nested = 0;
    bool holdsAnchor = false;
    for (qsizetype p = open.end; (p = text.indexOf(u'<', p)) >= 0;) {
        const auto tag = ReadTag(text, p);
        if (!tag)
            return std::nullopt;
        p = tag->end;
        if (!tag->closing && IsName(tag->name, u"a")) {
            const auto end = AnchorEnd(text, *tag);
            if (!end)
                return std::nullopt;
            holdsAnchor = true;
            p = *end;
        } else if (!IsTextLevelName(tag->name)) {
            return std::nullopt;
        } else if (IsName(tag->name, open.name)) {
            if (!tag->closing)
                ++nested;
            else if (nested > 0)
                --nested;
            else
                return holdsAnchor ? std::optional(tag->end) : std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- Statements that write markup --------------------------------------------

// Appends the string literal at `p` ('...' or "...") to `out` with its escapes
// undone; the position after it.
std::optional<qsizetype> ReadStringLiteral(QStringView text, qsizetype p, QString &out) {
    const QChar quote = text[p];
    if (quote != u'"' && quote != u'\'')
        return std::nullopt;
    for (qsizetype q = p + 1; q < text.size(); ++q) {
        QChar c = text[q];
        if (c == quote)
            return q + 1;
        if (c == u'\\' && q + 1 < text.size()) {
            c = text[++q];
            c = c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c;
        }
        out += c;
    }
    return std::nullopt;
}

// String literals joined by one of `joiners`, in parentheses or not: what an
// echo or document.write outputs when it outputs nothing but literal text.
// Appends that text to `out`; the position after the last literal or ")".
std::optional<qsizetype> ReadLiteralExpression(QStringView text, qsizetype p, QStringView joiners,
                                               QString &out) {
    int open = 0;
    bool wantLiteral = true;
    for (p = SkipSpace(text, p); p < text.size(); p = SkipSpace(text, p)) {
        const QChar c = text[p];
        if (wantLiteral && c == u'(') {
            ++open;
            ++p;
        } else if (wantLiteral) {
            const auto end = ReadStringLiteral(text, p, out);
            if (!end)
                return std::nullopt;
            p = *end;
            wantLiteral = false;
        } else if (c == u')' && open > 0) {
            --open;
            ++p;
        } else if (joiners.contains(c)) {
            wantLiteral = true;
            ++p;
        } else {
            break;
        }
    }
    if (wantLiteral || open != 0)
        return std::nullopt;
    return p;
}

// The end of a statement whose last token ends at `p`: past its ";" when
// nothing but spaces stand before it.
qsizetype StatementEnd(QStringView text, qsizetype p) {
    qsizetype q = p;
    while (q < text.size() && (text[q] == u' ' || text[q] == u'\t'))
        ++q;
    return q < text.size() && text[q] == u';' ? q + 1 : p;
}

// Whether a keyword at `p` stands alone: "mydocument.write" or "$echo" do not.
bool KeywordStandsAlone(QStringView text, qsizetype p, qsizetype length) {
    const bool freeBefore =
        p == 0 || !(IsNameChar(text[p - 1]) || text[p - 1] == u'.' || text[p - 1] == u'$');
    const bool freeAfter = p + length == text.size() || !IsNameChar(text[p + length]);
    return freeBefore && freeAfter;
}

// document.write(...) or document.writeln(...) of literal text.
std::optional<qsizetype> ReadWriteStatement(QStringView text, qsizetype p, QString &written) {
    for (const QStringView call :
         {QStringView(u"document.writeln"), QStringView(u"document.write")}) {
        if (!StartsAt(text, p, call, Qt::CaseSensitive) ||
            !KeywordStandsAlone(text, p, call.size()))
            continue;
        const qsizetype open = SkipSpace(text, p + call.size());
        if (open == text.size() || text[open] != u'(')
            return std::nullopt;
        const auto argumentEnd = ReadLiteralExpression(text, open + 1, u"+", written);
        if (!argumentEnd)
            return std::nullopt;
        const qsizetype close = SkipSpace(text, *argumentEnd);
        if (close == text.size() || text[close] != u')')
            return std::nullopt;
        return StatementEnd(text, close + 1);
    }
    return std::nullopt;
}

// PHP's echo or print of literal text (in any case, as PHP takes them).
std::optional<qsizetype> ReadEchoStatement(QStringView text, qsizetype p, QString &written) {
    for (const QStringView keyword : {QStringView(u"echo"), QStringView(u"print")}) {
        if (!StartsAt(text, p, keyword) || !KeywordStandsAlone(text, p, keyword.size()))
            continue;
        const auto end = ReadLiteralExpression(text, p + keyword.size(), u".,", written);
        if (!end)
            return std::nullopt;
        return StatementEnd(text, *end);
    }
    return std::nullopt;
}

enum class Language { Script, Php };

struct TStatementForm {
    std::optional<qsizetype> (*read)(QStringView text, qsizetype p, QString &written);
    std::vector<QStringView> keywords; // where a statement of this form may start
    Qt::CaseSensitivity keywordCase;
    Language language; // whose strings and comments the code around them has
};
const TStatementForm kScriptWrite{
    ReadWriteStatement, {u"document.write"}, Qt::CaseSensitive, Language::Script};
const TStatementForm kPhpEcho{
    ReadEchoStatement, {u"echo", u"print"}, Qt::CaseInsensitive, Language::Php};

// What `text` from `from` on writes when it holds nothing but statements of
// `form`, at least one.
std::optional<QString> WrittenByStatements(QStringView text, qsizetype from,
                                           const TStatementForm &form) {
    QString written;
    qsizetype p = SkipSpace(text, from);
    if (p == text.size())
        return std::nullopt;
    while (p < text.size()) {
        const auto end = form.read(text, p, written);
        if (!end)
            return std::nullopt;
        p = SkipSpace(text, *end);
    }
    return written;
}

// The statements of a form that end a stretch of code.
struct TStatementRun {
    TSpan span;
    QString written;
    bool afterStatement;        // another statement ends right before them
    bool afterComments = false; // nothing but comments stand before them
};

// How many keywords that do not start a statement ending where the run starts
// (keywords inside strings, statements elsewhere) are passed over before the
// search for more of the run gives up.
constexpr int kKeywordMisses = 4;

// The last keyword of `form` that starts in [from, before); -1 when none.
qsizetype LastKeyword(QStringView text, qsizetype from, qsizetype before,
                      const TStatementForm &form) {
    qsizetype last = -1;
    if (before <= from)
        return last;
    for (const QStringView keyword : form.keywords)
        last = std::max(last, text.lastIndexOf(keyword, before - 1, form.keywordCase));
    return last >= from ? last : -1;
}

// Where the "//" comment of the script line [lineStart, to) starts, outside
// quotes; -1 when none. A script is not read from its start (a regular
// expression may hold a lone quote), so only the line is looked at.
qsizetype ScriptLineCommentStart(QStringView text, qsizetype lineStart, qsizetype to) {
    QChar quote;
    for (qsizetype q = lineStart; q < to; ++q) {
        const QChar c = text[q];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++q;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (StartsAt(text, q, u"//")) {
            return q;
        }
    }
    return -1;
}

// The start of the line holding `p`, or `from` when the line starts before.
qsizetype LineStart(QStringView text, qsizetype from, qsizetype p) {
    return from + StartOfLine(text.sliced(from), p - from);
}

// What stands before a statement at `p`, from `from` on: whether `p` stands
// in code (not in a string or a comment), and the end of the last code
// before it, past the comments in between.
struct TCodeBefore {
    bool inCode;
    qsizetype codeEnd; // `from` or before when there is no code
};

// In a script, a "//" comment on the line before `p` puts it in a comment;
// "//" and "/* */" comments before it are passed over. Lines are looked at
// only when no ";" or "}" ends the code right before: a minified line may
// hold a "//" in a regular expression, which the quotes do not tell.
TCodeBefore ScriptCodeBefore(QStringView text, qsizetype from, qsizetype p) {
    const auto endsStatement = [&](qsizetype end) {
        return end > from && (text[end - 1] == u';' || text[end - 1] == u'}');
    };
    qsizetype end = TrimEnd(text, from, p);
    if (endsStatement(end))
        return {true, end};
    if (ScriptLineCommentStart(text, LineStart(text, from, p), p) >= 0)
        return {false, from};
    while (end > from && !endsStatement(end)) {
        if (text.first(end).endsWith(u"*/")) {
            const qsizetype open = end - 4 >= from ? text.lastIndexOf(u"/*", end - 4) : -1;
            if (open < from)
                break;
            end = TrimEnd(text, from, open);
            continue;
        }
        const qsizetype comment = ScriptLineCommentStart(text, LineStart(text, from, end), end);
        if (comment < 0)
            break;
        end = TrimEnd(text, from, comment);
    }
    return {true, end};
}

// The statements of `form` that end the code in [from, end of `text`), when
// the first of them starts where a statement can: at `from`, or after a ";"
// or "}", with nothing but comments between. Searching back from a keyword
// is enough, as what stands between two statements of the run is white
// space only. PHP code is read as PHP reads it from `codeFrom` (`from` when
// -1), where code starts: a statement in a string or a comment is none.
std::optional<TStatementRun> TrailingStatements(QStringView text, qsizetype from,
                                                const TStatementForm &form,
                                                qsizetype codeFrom = -1) {
    struct TStatement {
        qsizetype start;
        QString written;
    };
    const qsizetype end = TrimEnd(text, from, text.size());
    std::vector<TStatement> statements; // found from the last one back
    qsizetype runStart = end;
    for (qsizetype keyword = LastKeyword(text, from, end, form), misses = 0;
         keyword >= 0 && misses < kKeywordMisses;
         keyword = LastKeyword(text, from, keyword, form)) {
        const QStringView beforeRun = text.first(runStart);
        QString written;
        const auto statementEnd = form.read(beforeRun, keyword, written);
        if (statementEnd && SkipSpace(beforeRun, *statementEnd) == runStart) {
            runStart = keyword;
            statements.push_back({keyword, std::move(written)});
            misses = 0;
        } else {
            ++misses;
        }
    }
    std::reverse(statements.begin(), statements.end());
    // The run starts with its first statement that stands in code.
    TPhpReader php(text, codeFrom >= 0 ? codeFrom : from);
    for (size_t first = 0; first < statements.size(); ++first) {
        const qsizetype start = statements[first].start;
        TCodeBefore before{false, from};
        if (form.language == Language::Php)
            before = {php.ReadTo(start), php.LastCodeEnd()};
        else
            before = ScriptCodeBefore(text, from, start);
        if (!before.inCode)
            continue;
        TStatementRun run{{start, end}, {}, false};
        for (size_t i = first; i < statements.size(); ++i)
            run.written += statements[i].written;
        if (before.codeEnd <= from) {
            run.afterComments = !IsBlank(text.sliced(from, start - from));
            return run;
        }
        run.afterStatement = text[before.codeEnd - 1] == u';' || text[before.codeEnd - 1] == u'}';
        return run.afterStatement ? std::optional(run) : std::nullopt;
    }
    return std::nullopt;
}

// ---- Pieces of markup --------------------------------------------------------

enum class PieceKind { Candidate, Separator, Other };

struct TPiece {
    PieceKind kind;
    TSpan span;
    Form form = Form::Anchors;
    QString written;            // for statements: what they write
    bool endsCode = false;      // PHP code that output after it follows "after the end"
    bool closesElement = false; // a closing tag
    bool endsComments = false;  // PHP code of nothing but comments that output follows
    size_t openElements = 0;    // elements open where it starts
};

// What may stand between planted links: "|", ",", "·", "-", "&nbsp;" ...
bool IsSeparator(QStringView word) {
    static const QStringView entities[] = {u"&nbsp;", u"&#160;", u"&middot;",
                                           u"&#183;", u"&bull;", u"&#8226;"};
    while (!word.isEmpty()) {
        const auto entity =
            std::find_if(std::begin(entities), std::end(entities),
                         [word](QStringView e) { return word.startsWith(e, Qt::CaseInsensitive); });
        if (entity != std::end(entities))
            word = word.sliced(entity->size());
        else if (QStringView(u"|,;/-\u00B7\u2022\u2013\u2014").contains(word.front()))
            word = word.sliced(1);
        else
            return false;
    }
    return true;
}

// The length of the PHP opener at `p` ("<?php", "<?=", "<? "); 0 for none.
qsizetype PhpOpenerLength(QStringView text, qsizetype p) {
    const auto followedBySpace = [&](qsizetype length) {
        return p + length == text.size() || text[p + length].isSpace();
    };
    if (StartsAt(text, p, u"<?php") && followedBySpace(5))
        return 5;
    if (StartsAt(text, p, u"<?="))
        return 3;
    return StartsAt(text, p, u"<?") && followedBySpace(2) ? 2 : 0;
}

// Where the next "<?" from `from` on starts, or -1. Found by its "?", which
// pages hold far more rarely than "<": every page is searched from its start.
qsizetype NextPhpOpening(QStringView text, qsizetype from) {
    for (qsizetype q = text.indexOf(u'?', from + 1); q >= 0; q = text.indexOf(u'?', q + 1))
        if (text[q - 1] == u'<')
            return q - 1;
    return -1;
}

// Where the PHP code that `p` stands in starts (after its opener); none when
// `p` stands outside PHP code. The page is read from its start, as PHP
// reads it: a "?>" in a string or a comment closes nothing.
std::optional<qsizetype> PhpCodeAround(QStringView text, qsizetype p) {
    for (qsizetype from = 0; (from = NextPhpOpening(text, from)) >= 0 && from < p;) {
        const qsizetype opener = PhpOpenerLength(text, from);
        if (opener == 0) {
            from += 2;
            continue;
        }
        const qsizetype close = PhpCodeClose(text, from + opener);
        if (close < 0 || close + 2 > p)
            return from + opener;
        from = close + 2;
    }
    return std::nullopt;
}

class TMarkupScanner {
public:
    TMarkupScanner(QStringView text, PageKind kind) : text_(text), kind_(kind) {}

    // The pieces of the page from `from` on; `from` may stand in PHP code.
    std::vector<TPiece> Scan(qsizetype from) {
        const auto code = PhpCodeAround(text_, from);
        qsizetype p = code ? ReadPhpCode(from, from, *code) : from;
        for (p = SkipSpace(text_, p); p < text_.size(); p = SkipSpace(text_, p))
            p = ReadPiece(p);
        return std::move(pieces_);
    }

private:
    qsizetype Add(PieceKind kind, qsizetype start, qsizetype end, Form form = Form::Anchors,
                  QString written = {}) {
        pieces_.push_back({kind, {start, end}, form, std::move(written)});
        pieces_.back().openElements = open_.size();
        return end;
    }

    // Follows which elements are open: a closing tag closes the innermost
    // element of its name and every element opened inside it (a <p> or an
    // <li> left open); one that closes nothing open is passed over.
    void Track(const TTag &tag) {
        if (!tag.closing) {
            if (!IsVoidName(tag.name) && !tag.attributes.trimmed().endsWith(u'/'))
                open_.push_back(tag.name);
            return;
        }
        const auto match = std::find_if(open_.rbegin(), open_.rend(),
                                        [&](QStringView name) { return IsName(name, tag.name); });
        if (match != open_.rend())
            open_.erase(std::prev(match.base()), open_.end());
    }

    // Reads the piece at `p`; the position after it.
    qsizetype ReadPiece(qsizetype p) {
        if (const qsizetype opener = PhpOpenerLength(text_, p))
            return ReadPhpCode(p, p + opener, p + opener);
        if (StartsAt(text_, p, u"<!--")) {
            const qsizetype close = text_.indexOf(u"-->", p + 4);
            return Add(PieceKind::Other, p, close < 0 ? text_.size() : close + 3);
        }
        const auto tag = ReadTag(text_, p);
        if (!tag)
            return ReadWord(p);
        if (tag->closing) {
            Add(PieceKind::Other, p, tag->end);
            pieces_.back().closesElement = true;
            Track(*tag);
            return tag->end;
        }
        if (IsName(tag->name, u"br"))
            return Add(PieceKind::Separator, p, tag->end);
        if (IsName(tag->name, u"a")) {
            if (const auto end = AnchorEnd(text_, *tag))
                return Add(PieceKind::Candidate, p, *end, Form::Anchors);
        } else if (IsOneOf(tag->name, {u"script", u"style"})) {
            return ReadRawElement(p, *tag);
        } else if (IsWrapperName(tag->name) && TagHides(*tag)) {
            if (const auto end = WrapperEnd(text_, *tag))
                return Add(PieceKind::Candidate, p, *end, Form::Wrapper);
        }
        Add(PieceKind::Other, p, tag->end);
        Track(*tag);
        return tag->end;
    }

    // A word of text up to white space or the next "<".
    qsizetype ReadWord(qsizetype p) {
        qsizetype end = p + 1;
        while (end < text_.size() && !text_[end].isSpace() && text_[end] != u'<')
            ++end;
        const bool separator = IsSeparator(text_.sliced(p, end - p));
        return Add(separator ? PieceKind::Separator : PieceKind::Other, p, end);
    }

    // A <script> or <style> element, whose content is no markup: a script of
    // nothing but document.write(...) of anchors is a candidate whole.
    qsizetype ReadRawElement(qsizetype p, const TTag &open) {
        const auto close = FindClosingTag(text_, open.end, open.name);
        if (!close)
            return Add(PieceKind::Other, p, text_.size());
        if (IsName(open.name, u"script")) {
            const auto written =
                WrittenByStatements(text_.first(close->start), open.end, kScriptWrite);
            if (written && HoldsAnchor(*written))
                return Add(PieceKind::Candidate, p, close->end, Form::ScriptWrite, *written);
        }
        return Add(PieceKind::Other, p, close->end);
    }

    // PHP code from `bodyStart` on, opened at `blockStart`; the code is read
    // from `codeFrom` (where it starts, at or before `bodyStart`). A block of
    // nothing but echo statements of anchors is a candidate whole; a block
    // left open to the end of the page may end with such statements. After
    // other PHP code, a PHP page's output is after its end.
    qsizetype ReadPhpCode(qsizetype blockStart, qsizetype bodyStart, qsizetype codeFrom) {
        const bool phpPage = kind_ == PageKind::Php;
        const qsizetype close = PhpCodeClose(text_, codeFrom);
        if (close < 0) {
            const auto run = TrailingStatements(text_, bodyStart, kPhpEcho, codeFrom);
            if (!run || !HoldsAnchor(run->written))
                return Add(PieceKind::Other, blockStart, text_.size());
            Add(PieceKind::Other, blockStart, run->span.start);
            pieces_.back().endsCode = phpPage && run->afterStatement;
            pieces_.back().endsComments = phpPage && run->afterComments;
            return Add(PieceKind::Candidate, run->span.start, run->span.end, Form::PhpEcho,
                       run->written);
        }
        const qsizetype end = close + 2;
        const auto written = WrittenByStatements(text_.first(close), bodyStart, kPhpEcho);
        if (written && HoldsAnchor(*written))
            return Add(PieceKind::Candidate, blockStart, end, Form::PhpEcho, *written);
        Add(PieceKind::Other, blockStart, end);
        pieces_.back().endsCode = phpPage;
        return end;
    }

    QStringView text_;
    PageKind kind_;
    std::vector<TPiece> pieces_;
    std::vector<QStringView> open_; // names of the open elements, the innermost last
};

// ---- What a candidate links to -------------------------------------------------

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

// The lower-case host of an absolute http(s) or protocol-relative link, without
// user or port; empty for any other link.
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

QString TextOfMarkup(QStringView markup) {
    static const QRegularExpression tags(u"<[^>]*>"_qs);
    return markup.toString().remove(tags).simplified();
}

// Marks a template engine or PHP leaves in a link the site generates itself.
bool HoldsTemplateTag(QStringView markup) {
    for (const QStringView mark : {QStringView(u"[field:"), QStringView(u"{dede:"),
                                   QStringView(u"{$"), QStringView(u"{{"), QStringView(u"<?")})
        if (markup.contains(mark, Qt::CaseInsensitive))
            return true;
    return false;
}

// Fills in what `markup` links to: hosts, key, whether every anchor is
// hidden, and whether any link is the site's own.
void DescribeLinks(QStringView markup, TCandidate &candidate) {
    struct TOpenWrapper {
        QStringView name;
        bool hides;
    };
    std::vector<TOpenWrapper> open;
    QStringList links;
    QSet<QString> hosts;
    bool allHidden = true;
    candidate.sitesOwnLinks = HoldsTemplateTag(markup);
    for (qsizetype p = 0; (p = markup.indexOf(u'<', p)) >= 0;) {
        const auto tag = ReadTag(markup, p);
        if (!tag) {
            ++p;
            continue;
        }
        p = tag->end;
        if (IsWrapperName(tag->name) && !tag->closing) {
            open.push_back({tag->name, TagHides(*tag)});
        } else if (IsWrapperName(tag->name)) {
            const auto match = std::find_if(open.rbegin(), open.rend(), [&](const TOpenWrapper &w) {
                return IsName(w.name, tag->name);
            });
            open.erase(match == open.rend() ? open.end() : std::prev(match.base()), open.end());
        } else if (IsName(tag->name, u"a") && !tag->closing) {
            const auto close = FindClosingTag(markup, tag->end, u"a");
            const qsizetype textEnd = close ? close->start : markup.size();
            const auto href = AttributeValue(tag->attributes, u"href");
            const QString host = HostOf(href.value_or(QStringView()));
            if (!host.isEmpty())
                hosts.insert(host);
            else if (href)
                candidate.sitesOwnLinks = true;
            allHidden = allHidden && (TagHides(*tag) ||
                                      std::any_of(open.begin(), open.end(),
                                                  [](const TOpenWrapper &w) { return w.hides; }));
            // In any case: a campaign written in capitals on some pages is
            // the same campaign.
            links.append((href.value_or(QStringView()).trimmed().toString() + u'\t' +
                          TextOfMarkup(markup.sliced(tag->end, textEnd - tag->end)))
                             .toCaseFolded());
        }
    }
    candidate.hidden = !links.isEmpty() && allHidden;
    candidate.hosts = QStringList(hosts.begin(), hosts.end());
    candidate.hosts.sort();
    links.sort();
    candidate.linkKey = links.join(u'\n');
}

// [start, end) grown to its whole lines with their line ends when nothing but
// white space stands beside it on them.
TSpan WholeLinesIfAlone(QStringView text, TSpan span) {
    const qsizetype lineStart = StartOfLine(text, span.start);
    qsizetype lineEnd = EndOfLine(text, span.end);
    if (!IsBlank(text.sliced(lineStart, span.start - lineStart)) ||
        !IsBlank(text.sliced(span.end, lineEnd - span.end)))
        return span;
    if (StartsAt(text, lineEnd, u"\r\n"))
        lineEnd += 2;
    else if (lineEnd < text.size())
        ++lineEnd;
    return {lineStart, lineEnd};
}

TCandidate MakeCandidate(QStringView text, const TPiece &piece, bool afterEnd) {
    TCandidate candidate;
    candidate.text = text.sliced(piece.span.start, piece.span.end - piece.span.start).toString();
    candidate.form = piece.form;
    candidate.afterEnd = afterEnd;
    const bool writes = piece.form == Form::ScriptWrite || piece.form == Form::PhpEcho;
    DescribeLinks(writes ? piece.written : candidate.text, candidate);
    const TSpan cut = WholeLinesIfAlone(text, piece.span);
    candidate.start = cut.start;
    candidate.end = cut.end;
    return candidate;
}

bool HoldsLineEnd(QStringView text, qsizetype from, qsizetype to) {
    const QStringView between = text.sliced(from, to - from);
    return between.contains(u'\n') || between.contains(u'\r');
}

// The candidates among `pieces`: anchors with nothing but separators between
// them make one; separators right after a candidate on its line go with it.
std::vector<TCandidate> CandidatesOf(QStringView text, const std::vector<TPiece> &pieces,
                                     size_t first, bool afterEnd) {
    std::vector<TCandidate> found;
    const auto isSeparator = [&](size_t i) {
        return i < pieces.size() && pieces[i].kind == PieceKind::Separator;
    };
    for (size_t i = first; i < pieces.size(); ++i) {
        if (pieces[i].kind != PieceKind::Candidate)
            continue;
        TPiece whole = pieces[i];
        for (size_t next = i + 1; whole.form == Form::Anchors; ++next) {
            while (isSeparator(next))
                ++next;
            if (next == pieces.size() || pieces[next].kind != PieceKind::Candidate ||
                pieces[next].form != Form::Anchors)
                break;
            whole.span.end = pieces[next].span.end;
            i = next;
        }
        for (; isSeparator(i + 1) && !HoldsLineEnd(text, whole.span.end, pieces[i + 1].span.start);
             ++i)
            whole.span.end = pieces[i + 1].span.end;
        found.push_back(MakeCandidate(text, whole, afterEnd));
    }
    return found;
}

// The name of the root element of an XML document (one that starts with an
// XML declaration); empty for any other text.
QStringView XmlRootName(QStringView text) {
    qsizetype p = SkipSpace(text, text.startsWith(u'\uFEFF') ? 1 : 0);
    if (!StartsAt(text, p, u"<?xml", Qt::CaseSensitive))
        return {};
    // The prolog: processing instructions, comments and a doctype.
    for (;;) {
        p = SkipSpace(text, p);
        QStringView close;
        if (StartsAt(text, p, u"<?"))
            close = u"?>";
        else if (StartsAt(text, p, u"<!--"))
            close = u"-->";
        else if (StartsAt(text, p, u"<!"))
            close = u">";
        else
            break;
        const qsizetype end = text.indexOf(close, p + 2);
        if (end < 0)
            return {};
        p = end + close.size();
    }
    const auto root = ReadTag(text, p);
    return root && !root->closing ? root->name : QStringView();
}

// The position after the page's own end: its last </html>, else its last
// </body>, else the last closing tag of a feed or a sitemap, else the
// closing tag of an XML document's root element; -1 for a page with none.
qsizetype PageEnd(QStringView text) {
    // One pass back over the closing tags finds the last of each marker.
    static const QStringView markers[] = {u"html>", u"body>", u"rss>", u"feed>", u"urlset>"};
    std::vector<qsizetype> ends(std::size(markers), -1);
    qsizetype at = text.lastIndexOf(u"</");
    while (at >= 0 && ends.front() < 0) {
        for (size_t i = 0; i < ends.size(); ++i)
            if (ends[i] < 0 && StartsAt(text, at + 2, markers[i]))
                ends[i] = at + 2 + markers[i].size();
        at = at > 0 ? text.lastIndexOf(u"</", at - 1) : -1;
    }
    for (const qsizetype end : ends)
        if (end >= 0)
            return end;
    const QStringView root = XmlRootName(text);
    if (root.isEmpty())
        return -1;
    const QString marker = u"</"_qs + root.toString() + u'>';
    at = text.lastIndexOf(marker);
    return at >= 0 ? at + marker.size() : -1;
}

// ---- Hidden blocks right before </body> ---------------------------------------

// How many hidden blocks may stand one after the other before </body>; each
// is a candidate of its own, so that cutting one never leaves the next right
// before </body> with the same links.
constexpr int kBlocksBeforeBodyEnd = 8;

struct TClosingTag {
    qsizetype start;
    TTag tag;
};

// The closing tag that ends exactly at `end`.
std::optional<TClosingTag> ClosingTagEndingAt(QStringView text, qsizetype end) {
    if (end <= 0 || text[end - 1] != u'>')
        return std::nullopt;
    const qsizetype at = text.lastIndexOf(u"</", end - 1);
    const auto tag = at >= 0 ? ReadTag(text, at) : std::nullopt;
    if (!tag || !tag->closing || tag->end != end)
        return std::nullopt;
    return TClosingTag{at, *tag};
}

// The wrapper closed by `close` when its opening tag hides it and it holds
// nothing but anchors, text and text-level tags.
std::optional<TSpan> HiddenWrapperClosedBy(QStringView text, const TClosingTag &close) {
    // The opening tag it closes, back from it past the elements of its name
    // that open and close in between: one step back over the tags nearby,
    // where a search for each earlier opening tag would cross the page.
    int nested = 0;
    for (qsizetype at = close.start; at > 0 && (at = text.lastIndexOf(u'<', at - 1)) >= 0;) {
        const auto tag = ReadTag(text, at);
        if (!tag || !IsName(tag->name, close.tag.name))
            continue;
        if (tag->closing) {
            ++nested;
        } else if (nested > 0) {
            --nested;
        } else {
            if (WrapperEnd(text, *tag) != close.tag.end || !TagHides(*tag))
                return std::nullopt;
            return TSpan{at, close.tag.end};
        }
    }
    return std::nullopt;
}

// Where the separators (white space, <br>, "|", "&nbsp;" ...) that stand
// right before `p` start.
qsizetype SeparatorsStart(QStringView text, qsizetype p) {
    for (;;) {
        const qsizetype end = TrimEnd(text, 0, p);
        if (end > 0 && text[end - 1] == u'>') {
            const qsizetype at = text.lastIndexOf(u'<', end - 1);
            const auto tag = at >= 0 ? ReadTag(text, at) : std::nullopt;
            if (!tag || tag->end != end || tag->closing || !IsName(tag->name, u"br"))
                return end;
            p = at;
            continue;
        }
        qsizetype word = end;
        while (word > 0 && !text[word - 1].isSpace() && text[word - 1] != u'>')
            --word;
        if (word == end || !IsSeparator(text.sliced(word, end - word)))
            return end;
        p = word;
    }
}

// The run of anchors ending exactly at `end`, each hidden by its own style,
// with nothing but separators between them; it starts after the last anchor
// that is not hidden.
std::optional<TSpan> HiddenAnchorsEndingAt(QStringView text, qsizetype end) {
    std::optional<TSpan> run;
    for (qsizetype cursor = end;;) {
        const auto close = ClosingTagEndingAt(text, cursor);
        if (!close || !IsName(close->tag.name, u"a"))
            break;
        std::optional<TTag> open;
        qsizetype at = close->start;
        while (!open && at > 0 &&
               (at = text.lastIndexOf(u"<a", at - 1, Qt::CaseInsensitive)) >= 0) {
            open = ReadTag(text, at);
            if (open && (open->closing || !IsName(open->name, u"a")))
                open.reset();
        }
        if (!open || AnchorEnd(text, *open) != cursor || !TagHides(*open))
            break;
        run = TSpan{at, end};
        cursor = SeparatorsStart(text, at);
    }
    return run;
}

// Whether `p` stands in an HTML comment, a <script> element or PHP code,
// where a "</body>" is text, not the end of the page's body.
bool InCommentScriptOrCode(QStringView text, qsizetype p) {
    if (const qsizetype comment = text.lastIndexOf(u"<!--", p); comment >= 0) {
        const qsizetype close = text.indexOf(u"-->", comment + 4);
        if (close < 0 || close + 3 > p)
            return true;
    }
    for (qsizetype at = p;
         at > 0 && (at = text.lastIndexOf(u"<script", at - 1, Qt::CaseInsensitive)) >= 0;) {
        const auto open = ReadTag(text, at);
        if (!open || open->closing || !IsName(open->name, u"script"))
            continue;
        const auto close = FindClosingTag(text, open->end, u"script");
        if (!close || close->end > p)
            return true;
        break;
    }
    return PhpCodeAround(text, p).has_value();
}

// The hidden blocks that stand right before the page's last </body>, with
// nothing but white space between each and the next, in the order they
// stand. `pageEnd` is where the page's own end is: a </body> after it (after
// </html>) is no end of this page's body.
std::vector<TCandidate> HiddenBeforeBodyEnd(QStringView text, qsizetype pageEnd) {
    std::optional<TTag> body;
    qsizetype bodyAt = text.size();
    while (!body && bodyAt > 0 &&
           (bodyAt = text.lastIndexOf(u"</body", bodyAt - 1, Qt::CaseInsensitive)) >= 0) {
        body = ReadTag(text, bodyAt);
        if (body && !IsName(body->name, u"body"))
            body.reset();
    }
    if (!body || body->end > pageEnd)
        return {};
    std::vector<TCandidate> found;
    qsizetype end = TrimEnd(text, 0, bodyAt);
    for (int blocks = 0; blocks < kBlocksBeforeBodyEnd; ++blocks) {
        const auto close = ClosingTagEndingAt(text, end);
        if (!close)
            break;
        std::optional<TSpan> span;
        Form form = Form::Anchors;
        if (IsWrapperName(close->tag.name)) {
            span = HiddenWrapperClosedBy(text, *close);
            form = Form::Wrapper;
        } else if (IsName(close->tag.name, u"a")) {
            span = HiddenAnchorsEndingAt(text, end);
        }
        if (!span)
            break;
        TCandidate candidate =
            MakeCandidate(text, TPiece{PieceKind::Candidate, *span, form, {}}, false);
        candidate.beforeBodyEnd = true;
        found.push_back(std::move(candidate));
        end = TrimEnd(text, 0, span->start);
    }
    // Asked last: it may look over the whole page, and most pages have no
    // hidden block before </body> to ask about.
    if (found.empty() || InCommentScriptOrCode(text, bodyAt))
        return {};
    std::reverse(found.begin(), found.end());
    return found;
}

// Whether the candidate [start, end) has its lines to itself.
bool StandsOnLinesOfItsOwn(QStringView text, qsizetype start, qsizetype end) {
    return (start == 0 || IsLineEnd(text[start - 1])) &&
           (end == text.size() || IsLineEnd(text[end - 1]));
}

// What cutting the removed stretch [%1, %2) would leave unbalanced, said whole
// for translation; null when nothing. An apostrophe between two letters
// ("men's") is prose, not a quote.
const char *Unbalanced(QStringView removed) {
    int doubleQuotes = 0, singleQuotes = 0, parentheses = 0, angles = 0, phpTags = 0;
    for (qsizetype i = 0; i < removed.size(); ++i) {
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
        return QT_TRANSLATE_NOOP("PlantedLinks",
                                 "Cutting %1-%2 would leave the page's PHP tags unbalanced.");
    if (doubleQuotes % 2 != 0)
        return QT_TRANSLATE_NOOP("PlantedLinks",
                                 "Cutting %1-%2 would leave the page's double quotes unbalanced.");
    if (singleQuotes % 2 != 0)
        return QT_TRANSLATE_NOOP("PlantedLinks",
                                 "Cutting %1-%2 would leave the page's single quotes unbalanced.");
    if (parentheses != 0)
        return QT_TRANSLATE_NOOP("PlantedLinks",
                                 "Cutting %1-%2 would leave the page's parentheses unbalanced.");
    if (angles != 0)
        return QT_TRANSLATE_NOOP("PlantedLinks",
                                 "Cutting %1-%2 would leave the page's angle brackets unbalanced.");
    return nullptr;
}

} // namespace

PageKind PageKindOf(QStringView fileName, QStringView text) {
    const QStringView extension = fileName.sliced(fileName.lastIndexOf(u'.') + 1);
    if (IsName(extension, u"js"))
        return PageKind::Script;
    if (IsOneOf(extension, {u"php", u"inc", u"phtml"}))
        return PageKind::Php;
    if (IsName(extension, u"tpl") && text.contains(u"<?php", Qt::CaseInsensitive))
        return PageKind::Php;
    return PageKind::Html;
}

std::vector<TCandidate> FindCandidates(QStringView text, PageKind kind) {
    if (kind == PageKind::Script) {
        // A script has no other end than its last statements.
        auto run = TrailingStatements(text, 0, kScriptWrite);
        if (!run || !HoldsAnchor(run->written))
            return {};
        const TPiece piece{PieceKind::Candidate, run->span, Form::ScriptWrite,
                           std::move(run->written)};
        return {MakeCandidate(text, piece, true)};
    }
    const qsizetype pageEnd = PageEnd(text);
    const std::vector<TPiece> pieces =
        TMarkupScanner(text, kind).Scan(std::max<qsizetype>(pageEnd, 0));
    if (pageEnd >= 0) {
        std::vector<TCandidate> found = HiddenBeforeBodyEnd(text, pageEnd);
        for (TCandidate &candidate : CandidatesOf(text, pieces, 0, true))
            found.push_back(std::move(candidate));
        return found;
    }
    // Without an end, only the candidates after the last other piece end the
    // page, and they are after its end when PHP code ends right before them.
    const auto lastOther = std::find_if(pieces.rbegin(), pieces.rend(), [](const TPiece &piece) {
        return piece.kind == PieceKind::Other;
    });
    if (lastOther == pieces.rend())
        return CandidatesOf(text, pieces, 0, false);
    const size_t first = pieces.rend() - lastOther;
    std::vector<TCandidate> found = CandidatesOf(text, pieces, first, lastOther->endsCode);
    if (lastOther->endsCode)
        return found;
    // A fragment (a part of a page, an included template) ends with its last
    // closing tag, comments aside, when no element is left open there; PHP
    // code of nothing but comments ends with them.
    const auto lastTag = std::find_if(lastOther, pieces.rend(), [&](const TPiece &piece) {
        return !text.sliced(piece.span.start).startsWith(u"<!--");
    });
    const bool fragmentEnds =
        lastOther->endsComments || (lastTag != pieces.rend() && lastTag->closesElement &&
                                    first < pieces.size() && pieces[first].openElements == 0);
    for (TCandidate &candidate : found)
        candidate.afterFragmentEnd =
            fragmentEnds && StandsOnLinesOfItsOwn(text, candidate.start, candidate.end);
    return found;
}

QSet<QString> LinkedHosts(QStringView text, const std::vector<TCandidate> &exclude) {
    // The letters' cases are spelt out: a case-insensitive expression has no
    // fast search for its first character, and took ten times as long.
    static const QRegularExpression link(
        uR"re((?<!\w)(?:[hH][rR][eE][fF]|[sS][rR][cC])\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"_qs);
    QSet<QString> hosts;
    for (auto match = link.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const qsizetype at = found.capturedStart();
        const bool excluded =
            std::any_of(exclude.begin(), exclude.end(),
                        [at](const TCandidate &c) { return at >= c.start && at < c.end; });
        const QString host = HostOf(found.capturedView(found.lastCapturedIndex()));
        if (!excluded && !host.isEmpty())
            hosts.insert(host);
    }
    return hosts;
}

QString CutCandidates(QStringView text, const std::vector<TCandidate> &cut) {
    std::vector<TSpan> spans;
    for (const TCandidate &candidate : cut)
        spans.push_back({candidate.start, candidate.end});
    std::sort(spans.begin(), spans.end(),
              [](const TSpan &a, const TSpan &b) { return a.start < b.start; });
    QString kept;
    qsizetype from = 0;
    for (const TSpan &span : spans) {
        Q_ASSERT(span.start >= from && span.end <= text.size());
        kept += text.sliced(from, span.start - from);
        from = span.end;
    }
    return kept + text.sliced(from).toString();
}

TCheck CheckCut(QStringView before, QStringView after, PageKind kind,
                const std::vector<TCandidate> &cut) {
    if (after != CutCandidates(before, cut))
        return {false, QCoreApplication::translate(
                           "PlantedLinks",
                           "The new text is not the old one less exactly the cut ranges.")};
    QSet<QString> cutKeys;
    for (const TCandidate &candidate : cut) {
        if (const char *unbalanced =
                Unbalanced(before.sliced(candidate.start, candidate.end - candidate.start)))
            return {false, QCoreApplication::translate("PlantedLinks", unbalanced)
                               .arg(candidate.start)
                               .arg(candidate.end)};
        cutKeys.insert(candidate.linkKey);
    }
    for (const TCandidate &left : FindCandidates(after, kind))
        if (cutKeys.contains(left.linkKey))
            return {false,
                    QCoreApplication::translate(
                        "PlantedLinks", "After the cut the page still holds the links cut (%1).")
                        .arg(left.hosts.join(u", "))};
    return {};
}
