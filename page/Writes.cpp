#include "page/Writes.h"

#include "page/PhpCode.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace {

// One piece of what a statement writes or assigns: a literal's text, or the
// name of a variable that an earlier statement assigned.
struct TTerm {
    QString literal;
    QString variable;
};

struct TStatement {
    qsizetype end = 0; // past its ";" when one follows
    bool writes = false;
    QString variable; // what an assignment assigns
    bool appends = false;
    std::vector<TTerm> terms;
};

int HexValue(QChar c) {
    if (c.isDigit())
        return c.unicode() - u'0';
    const char16_t lower = c.toLower().unicode();
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

// The character `digits` hexadecimal digits at `p` stand for; none when they
// are no such digits.
std::optional<QChar> HexCharacter(QStringView text, qsizetype p, int digits) {
    if (p + digits > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[p + i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return QChar(char16_t(value));
}

// The string literal at `p` ('...', "...", or in a script `...` without a
// substitution), its escapes undone as the language undoes them, appended
// to `out`; the position after it.
std::optional<qsizetype> ReadQuoted(QStringView text, qsizetype p, WriteLanguage language,
                                    QString &out) {
    const QChar quote = text[p];
    const bool raw = language == WriteLanguage::Php && quote == u'\'';
    for (qsizetype q = p + 1; q < text.size(); ++q) {
        QChar c = text[q];
        if (c == quote)
            return q + 1;
        if (quote == u'`' && c == u'$' && q + 1 < text.size() && text[q + 1] == u'{')
            return std::nullopt;
        if (c == u'\\' && q + 1 < text.size()) {
            const QChar escaped = text[q + 1];
            if (raw && escaped != quote && escaped != u'\\') {
                out += c;
                continue;
            }
            ++q;
            c = escaped;
            if (c == u'n') {
                c = u'\n';
            } else if (c == u't') {
                c = u'\t';
            } else if (c == u'r') {
                c = u'\r';
            } else if (c == u'x' || (c == u'u' && language == WriteLanguage::Script)) {
                const int digits = c == u'x' ? 2 : 4;
                if (const auto hex = HexCharacter(text, q + 1, digits)) {
                    c = *hex;
                    q += digits;
                }
            }
        }
        out += c;
    }
    return std::nullopt;
}

// A PHP heredoc or nowdoc at `p`: its lines between the opening and the
// closing identifier, appended to `out`; the position after it.
std::optional<qsizetype> ReadHeredoc(QStringView text, qsizetype p, QString &out) {
    const TPhpToken token = PhpTokenAt(text, p);
    if (token.kind != TPhpToken::Kind::String)
        return std::nullopt;
    const qsizetype bodyStart = text.indexOf(u'\n', p) + 1;
    qsizetype bodyEnd = StartOfLine(text, token.end);
    if (bodyEnd > bodyStart && text[bodyEnd - 1] == u'\n')
        --bodyEnd;
    if (bodyEnd > bodyStart && text[bodyEnd - 1] == u'\r')
        --bodyEnd;
    if (bodyStart <= 0 || bodyStart > bodyEnd)
        return token.end;
    out += text.sliced(bodyStart, bodyEnd - bodyStart);
    return token.end;
}

bool IsIdentifierStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'$';
}

// A variable's name at `p`: a script's identifier, or PHP's "$name".
qsizetype VariableEnd(QStringView text, qsizetype p, WriteLanguage language) {
    qsizetype q = p;
    if (language == WriteLanguage::Php) {
        if (text[q] != u'$')
            return p;
        ++q;
    } else if (!IsIdentifierStart(text[q])) {
        return p;
    }
    const qsizetype nameStart = language == WriteLanguage::Php ? q : q + 1;
    q = nameStart;
    while (q < text.size() && (IsNameChar(text[q]) || text[q] == u'$'))
        ++q;
    if (language == WriteLanguage::Php && q == nameStart)
        return p;
    return q;
}

std::optional<qsizetype> ReadExpression(QStringView text, qsizetype p, WriteLanguage language,
                                        std::vector<TTerm> &terms);

// A script's array of literals, "[...]", whose pieces a ".join(...)" puts
// together: its terms in order, the separator left out (planted arrays join
// with ''); the position after the "]".
std::optional<qsizetype> ReadArray(QStringView text, qsizetype p, std::vector<TTerm> &terms) {
    for (p = SkipSpace(text, p + 1); p < text.size(); p = SkipSpace(text, p)) {
        if (text[p] == u']')
            return p + 1;
        const auto end = ReadExpression(text, p, WriteLanguage::Script, terms);
        if (!end)
            return std::nullopt;
        p = SkipSpace(text, *end);
        if (p < text.size() && text[p] == u',')
            ++p;
        else if (p < text.size() && text[p] != u']')
            return std::nullopt;
    }
    return std::nullopt;
}

// After a script's array or a variable holding one: ".join('...')".
qsizetype SkipJoin(QStringView text, qsizetype p) {
    const qsizetype dot = SkipSpace(text, p);
    if (!StartsAt(text, dot, u".join", Qt::CaseSensitive))
        return p;
    const qsizetype open = SkipSpace(text, dot + 5);
    if (open == text.size() || text[open] != u'(')
        return p;
    QString separator;
    qsizetype q = SkipSpace(text, open + 1);
    if (q < text.size() && (text[q] == u'\'' || text[q] == u'"')) {
        const auto end = ReadQuoted(text, q, WriteLanguage::Script, separator);
        if (!end)
            return p;
        q = SkipSpace(text, *end);
    }
    return q < text.size() && text[q] == u')' ? q + 1 : p;
}

// Literals and variables joined ("+" in a script, "." and "," in PHP), in
// parentheses or not, appended to `terms`; the position after the last of
// them or after its ")".
std::optional<qsizetype> ReadExpression(QStringView text, qsizetype p, WriteLanguage language,
                                        std::vector<TTerm> &terms) {
    const QStringView joiners = language == WriteLanguage::Php ? u".," : u"+";
    int open = 0;
    bool wantTerm = true;
    for (p = SkipSpace(text, p); p < text.size(); p = SkipSpace(text, p)) {
        const QChar c = text[p];
        if (wantTerm && c == u'(') {
            ++open;
            ++p;
            continue;
        }
        if (wantTerm) {
            TTerm term;
            std::optional<qsizetype> end;
            if (c == u'"' || c == u'\'' || (c == u'`' && language == WriteLanguage::Script))
                end = ReadQuoted(text, p, language, term.literal);
            else if (language == WriteLanguage::Php && StartsAt(text, p, u"<<<"))
                end = ReadHeredoc(text, p, term.literal);
            else if (language == WriteLanguage::Script && c == u'[')
                end = ReadArray(text, p, terms);
            else if (const qsizetype name = VariableEnd(text, p, language); name > p)
                term.variable = text.sliced(p, name - p).toString(), end = name;
            if (!end)
                return std::nullopt;
            if (!term.literal.isEmpty() || !term.variable.isEmpty() || c == u'"' || c == u'\'')
                terms.push_back(std::move(term));
            p = language == WriteLanguage::Script ? SkipJoin(text, *end) : *end;
            wantTerm = false;
        } else if (c == u')' && open > 0) {
            --open;
            ++p;
        } else if (joiners.contains(c) && !StartsAt(text, p, u".=")) {
            wantTerm = true;
            ++p;
        } else {
            break;
        }
    }
    if (wantTerm || open != 0)
        return std::nullopt;
    return p;
}

// Past the ";" that ends a statement whose last token ends at `p`, when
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

std::optional<qsizetype> Keyword(QStringView text, qsizetype p,
                                 std::initializer_list<QStringView> words, Qt::CaseSensitivity cs) {
    for (const QStringView word : words)
        if (StartsAt(text, p, word, cs) && KeywordStandsAlone(text, p, word.size()))
            return p + word.size();
    return std::nullopt;
}

// An assignment of literals at `p`: "name = ..." or "name += ..." (".=" in
// PHP), after "var", "let" or "const" in a script.
std::optional<TStatement> ReadAssignment(QStringView text, qsizetype p, WriteLanguage language) {
    if (language == WriteLanguage::Script)
        if (const auto declared = Keyword(text, p, {u"var", u"let", u"const"}, Qt::CaseSensitive))
            p = SkipSpace(text, *declared);
    const qsizetype nameEnd = p < text.size() ? VariableEnd(text, p, language) : p;
    if (nameEnd == p)
        return std::nullopt;
    TStatement statement;
    statement.variable = text.sliced(p, nameEnd - p).toString();
    qsizetype q = SkipSpace(text, nameEnd);
    const QStringView append = language == WriteLanguage::Php ? u".=" : u"+=";
    if (StartsAt(text, q, append)) {
        statement.appends = true;
        q += 2;
    } else if (q < text.size() && text[q] == u'=' && !StartsAt(text, q, u"==")) {
        ++q;
    } else {
        return std::nullopt;
    }
    const auto end = ReadExpression(text, q, language, statement.terms);
    if (!end)
        return std::nullopt;
    statement.end = StatementEnd(text, *end);
    return statement;
}

std::optional<TStatement> ReadWrite(QStringView text, qsizetype p, WriteLanguage language) {
    TStatement statement;
    statement.writes = true;
    if (language == WriteLanguage::Script) {
        const auto call =
            Keyword(text, p, {u"document.writeln", u"document.write"}, Qt::CaseSensitive);
        if (!call)
            return std::nullopt;
        const qsizetype open = SkipSpace(text, *call);
        if (open == text.size() || text[open] != u'(')
            return std::nullopt;
        const auto end = ReadExpression(text, open + 1, language, statement.terms);
        const qsizetype close = end ? SkipSpace(text, *end) : text.size();
        if (close == text.size() || text[close] != u')')
            return std::nullopt;
        statement.end = StatementEnd(text, close + 1);
        return statement;
    }
    const auto keyword = Keyword(text, p, {u"echo", u"printf", u"print"}, Qt::CaseInsensitive);
    if (!keyword)
        return std::nullopt;
    const auto end = ReadExpression(text, *keyword, language, statement.terms);
    if (!end)
        return std::nullopt;
    statement.end = StatementEnd(text, *end);
    return statement;
}

std::optional<TStatement> ReadStatement(QStringView text, qsizetype p, WriteLanguage language) {
    if (auto write = ReadWrite(text, p, language))
        return write;
    return ReadAssignment(text, p, language);
}

// What the statements assign and write, in order: a write's text with its
// variables' values put in. False when a variable was never assigned.
bool Resolve(const std::vector<TStatement> &statements, std::vector<TWrite> &writes) {
    QHash<QString, QString> values;
    for (size_t i = 0; i < statements.size(); ++i) {
        const TStatement &statement = statements[i];
        QString value;
        writes[i].assigns = statement.variable;
        for (const TTerm &term : statement.terms) {
            if (term.variable.isEmpty()) {
                value += term.literal;
                continue;
            }
            writes[i].reads.append(term.variable);
            const auto known = values.constFind(term.variable);
            if (known == values.constEnd())
                return false;
            value += *known;
        }
        if (statement.writes) {
            writes[i].written = std::move(value);
            writes[i].writes = true;
        } else if (statement.appends) {
            values[statement.variable] += value;
        } else {
            values[statement.variable] = std::move(value);
        }
    }
    return true;
}

// How many keywords that begin no statement of the run (a keyword inside a
// string) and how many lines (those of a statement over several lines) are
// passed over before the search for more of the run gives up.
constexpr int kKeywordMisses = 8;
constexpr int kLineMisses = 256;

// Where, going back from the end of a stretch of code, a statement may
// start: at a keyword that starts one, or at the first character of a
// line. An assignment is looked for at the start of a line only: a "$" or a
// name inside a string is far more common than one after a ";". Each
// keyword's last place is remembered, so that the whole walk back reads the
// code once.
class TStartsBackward {
public:
    // How far back from where the run starts its next statement's keyword
    // is looked for; a statement that starts its line is found beyond.
    static constexpr qsizetype kKeywordReach = qsizetype(16) << 10;

    TStartsBackward(QStringView text, qsizetype from, WriteLanguage language)
        : text_(text), from_(from), php_(language == WriteLanguage::Php) {
        for (const QStringView word : Words())
            last_.push_back({word, std::numeric_limits<qsizetype>::max(), text.size()});
    }

    // The last start before `before`, -1 for none; `atLine` tells whether
    // it is a line's start rather than a keyword.
    qsizetype Before(qsizetype before, bool &atLine) {
        if (before <= from_)
            return -1;
        qsizetype last = -1;
        // A keyword is looked for no further back than a statement of the
        // run could reach: a page's code before that is none of the run's.
        // Each part of the text is searched once: what lies between the
        // window's start and where the last search began, when that found
        // nothing, or all of the window when it found one at or after `before`.
        // The keywords that need it are looked for in one pass.
        const qsizetype windowStart = std::max(from_, before - kKeywordReach);
        std::array<TWordBack, kMostWords> wanted;
        std::array<TKeyword *, kMostWords> whose;
        size_t searched = 0;
        for (TKeyword &keyword : last_) {
            const qsizetype searchEnd = keyword.at >= before ? before
                                        : keyword.at < 0     ? keyword.searchedDownTo
                                                             : -1;
            if (searchEnd > windowStart) {
                wanted[searched] = {keyword.word, searchEnd};
                whose[searched++] = &keyword;
            }
        }
        LastIndicesOfAscii(text_, windowStart, std::span(wanted.data(), searched),
                           php_ ? Qt::CaseInsensitive : Qt::CaseSensitive);
        for (size_t i = 0; i < searched; ++i) {
            whose[i]->at = wanted[i].found;
            whose[i]->searchedDownTo = windowStart;
        }
        for (const TKeyword &keyword : last_)
            last = std::max(last, keyword.at);
        qsizetype line = StartOfLine(text_, before - 1);
        while (line > from_ && SkipSpace(text_, line) >= before)
            line = StartOfLine(text_, line - 1);
        line = std::max(line, from_);
        const qsizetype lineStart = SkipSpace(text_, line);
        atLine = lineStart < before && lineStart > last;
        if (atLine)
            last = lineStart;
        return last >= from_ ? last : -1;
    }

private:
    static constexpr size_t kMostWords = 4;
    std::span<const QStringView> Words() const {
        static const QStringView scriptWords[kMostWords] = {u"document.write", u"var", u"let",
                                                            u"const"};
        static const QStringView phpWords[] = {u"echo", u"print"};
        return php_ ? std::span<const QStringView>(phpWords)
                    : std::span<const QStringView>(scriptWords);
    }

    QStringView text_;
    qsizetype from_;
    bool php_;
    struct TKeyword {
        QStringView word;
        qsizetype at;             // its last place found; -1 when none was
        qsizetype searchedDownTo; // where the searches so far began
    };
    std::vector<TKeyword> last_;
};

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

qsizetype LineStart(QStringView text, qsizetype from, qsizetype p) {
    return from + StartOfLine(text.sliced(from), p - from);
}

struct TBefore {
    bool inCode;
    qsizetype codeEnd; // `from` or before when there is no code
};

// In a script, a "//" comment on the line before `p` puts it in a comment;
// "//" and "/* */" comments before it are passed over. Lines are looked at
// only when no ";" or "}" ends the code right before: a minified line may
// hold a "//" in a regular expression, which the quotes do not tell.
TBefore ScriptCodeBefore(QStringView text, qsizetype from, qsizetype p) {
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

} // namespace

std::optional<QString> WrittenByStatements(QStringView text, qsizetype from, qsizetype to,
                                           WriteLanguage language) {
    const QStringView code = text.first(to);
    std::vector<TStatement> statements;
    for (qsizetype p = SkipSpace(code, from); p < code.size(); p = SkipSpace(code, p)) {
        auto statement = ReadStatement(code, p, language);
        if (!statement || statement->end <= p)
            return std::nullopt;
        p = statement->end;
        statements.push_back(std::move(*statement));
    }
    std::vector<TWrite> writes(statements.size());
    if (!Resolve(statements, writes) ||
        std::none_of(writes.begin(), writes.end(), [](const TWrite &w) { return w.writes; }))
        return std::nullopt;
    QString written;
    for (const TWrite &write : writes)
        written += write.written;
    return written;
}

std::optional<TTrailingWrites> TrailingWrites(QStringView text, qsizetype from,
                                              WriteLanguage language, qsizetype codeFrom) {
    const qsizetype end = TrimEnd(text, from, text.size());
    std::vector<TStatement> found; // from the last one back
    std::vector<qsizetype> starts;
    qsizetype runStart = end;
    bool atLine = false;
    int keywordMisses = 0, lineMisses = 0;
    TStartsBackward startsBack(text, from, language);
    for (qsizetype start = startsBack.Before(end, atLine);
         start >= 0 && keywordMisses < kKeywordMisses && lineMisses < kLineMisses;
         start = startsBack.Before(start, atLine)) {
        const QStringView beforeRun = text.first(runStart);
        auto statement = ReadStatement(beforeRun, start, language);
        if (statement && SkipSpace(beforeRun, statement->end) == runStart) {
            runStart = start;
            found.push_back(std::move(*statement));
            starts.push_back(start);
            keywordMisses = lineMisses = 0;
        } else {
            ++(atLine ? lineMisses : keywordMisses);
        }
    }
    std::reverse(found.begin(), found.end());
    std::reverse(starts.begin(), starts.end());
    // The run starts with its first statement that stands in code, after
    // the last one whose variables no statement of the run assigned.
    TPhpReader php(text, codeFrom >= 0 ? codeFrom : from);
    size_t first = 0;
    for (; first < found.size(); ++first) {
        const bool inCode = language == WriteLanguage::Php
                                ? php.ReadTo(starts[first])
                                : ScriptCodeBefore(text, from, starts[first]).inCode;
        if (inCode)
            break;
    }
    std::vector<TStatement> statements(found.begin() + qsizetype(first), found.end());
    std::vector<qsizetype> statementStarts(starts.begin() + qsizetype(first), starts.end());
    std::vector<TWrite> writes(statements.size());
    while (!statements.empty() && !Resolve(statements, writes)) {
        statements.erase(statements.begin());
        statementStarts.erase(statementStarts.begin());
        writes.assign(statements.size(), {});
    }
    // Assignments before the first write belong to the run only when a
    // write of it reads them; the first one that none reads is other code.
    while (!statements.empty() && !statements.front().writes) {
        const QString &variable = statements.front().variable;
        const bool read =
            std::any_of(statements.begin() + 1, statements.end(), [&](const TStatement &s) {
                return std::any_of(s.terms.begin(), s.terms.end(),
                                   [&](const TTerm &t) { return t.variable == variable; });
            });
        if (read)
            break;
        statements.erase(statements.begin());
        statementStarts.erase(statementStarts.begin());
        writes.erase(writes.begin());
    }
    if (statements.empty() ||
        std::none_of(writes.begin(), writes.end(), [](const TWrite &w) { return w.writes; }))
        return std::nullopt;
    TTrailingWrites run;
    for (size_t i = 0; i < statements.size(); ++i) {
        writes[i].span = {statementStarts[i], statements[i].end};
        run.statements.push_back(std::move(writes[i]));
    }
    const qsizetype start = statementStarts.front();
    TBefore before{false, from};
    if (language == WriteLanguage::Php) {
        TPhpReader code(text, codeFrom >= 0 ? codeFrom : from);
        before = {code.ReadTo(start), code.LastCodeEnd()};
    } else {
        before = ScriptCodeBefore(text, from, start);
    }
    if (!before.inCode)
        return std::nullopt;
    if (before.codeEnd <= from) {
        run.before =
            IsBlank(text.sliced(from, start - from)) ? CodeBefore::Nothing : CodeBefore::Comments;
        return run;
    }
    // A script's statement may also end at a line end with no ";", where
    // the next line could not go on with it.
    // An "if (...)", "for (...)", "while (...)" or "else" goes on with the
    // statement on the next line.
    const QChar last = text[before.codeEnd - 1];
    const qsizetype codeLine = SkipSpace(text, LineStart(text, from, before.codeEnd - 1));
    static const QRegularExpression header(uR"re(^(?:\}\s*)?(?:if|for|while|with|else|do)\b)re"_qs);
    const bool endsAtLine =
        language == WriteLanguage::Script && HoldsLineEnd(text, before.codeEnd, start) &&
        (last == u')' || last == u']' || last == u'"' || last == u'\'' || IsNameChar(last)) &&
        !header.match(text.sliced(codeLine, before.codeEnd - codeLine)).hasMatch();
    if (last != u';' && last != u'}' && !endsAtLine)
        return std::nullopt;
    run.before = CodeBefore::Code;
    return run;
}
