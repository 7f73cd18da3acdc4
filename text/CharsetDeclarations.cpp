#include "text/CharsetDeclarations.h"

#include "text/LineEnds.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The names of one encoding's family, as a pattern that matches a whole name
// only: "gbk" but not "gbkx" or "gbk-2".
QString FamilyPattern(Encoding encoding) {
    switch (encoding) {
    case Encoding::Legacy:
        return QStringLiteral("(?:gbk|gb2312|gb18030|cp936|x-gbk)");
    case Encoding::Utf8:
        return QStringLiteral("(?:utf-8|utf8)");
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return QStringLiteral("(?:utf-16le|utf-16be|utf-16)");
}

const QString kNameEnd = QStringLiteral("(?![\\w-])");

struct DeclarationForm {
    const char *where;
    // Matches up to the name, which is the capture group "name".
    QString pattern;
};

// The expressions that find one family's names in a page.
struct FamilyExpressions {
    std::vector<QRegularExpression> declarations;
    std::vector<QString> where; // of each declaration, in the same order
    QRegularExpression mention;
};

FamilyExpressions Compile(Encoding from) {
    const QString name = QStringLiteral("(?<name>") + FamilyPattern(from) + u')' + kNameEnd;
    const DeclarationForm forms[] = {
        // <meta charset="gbk"> and <meta http-equiv="Content-Type"
        // content="text/html; charset=gbk">, in either order of attributes.
        {"meta", QStringLiteral("<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?\\s*") + name},
        // Only at the very start does the XML declaration count.
        {"xml", QStringLiteral("\\A<\\?xml\\b[^>]*?\\bencoding\\s*=\\s*[\"']") + name},
        {"css", QStringLiteral("\\A@charset\\s+[\"']") + name},
        {"php header",
         QStringLiteral(
             "\\bheader\\s*\\(\\s*[\"']\\s*content-type\\s*:[^\"')]*?\\bcharset\\s*=\\s*") +
             name},
    };
    FamilyExpressions expressions;
    for (const DeclarationForm &form : forms) {
        expressions.declarations.emplace_back(form.pattern,
                                              QRegularExpression::CaseInsensitiveOption);
        expressions.where.push_back(QString::fromLatin1(form.where));
    }
    expressions.mention =
        QRegularExpression(QStringLiteral("(?<![\\w-])") + FamilyPattern(from) + kNameEnd,
                           QRegularExpression::CaseInsensitiveOption);
    // Compiled now, while only one thread holds them, rather than on the
    // first match of whichever worker comes first.
    for (QRegularExpression &expression : expressions.declarations)
        expression.optimize();
    expressions.mention.optimize();
    return expressions;
}

// A site's conversion asks for every file, on several worker threads: each
// family's expressions are compiled the first time it is asked for, and then
// only matched, which a built QRegularExpression allows from several threads
// at once.
const FamilyExpressions &ExpressionsOf(Encoding from) {
    switch (from) {
    case Encoding::Legacy: {
        static const FamilyExpressions legacy = Compile(Encoding::Legacy);
        return legacy;
    }
    case Encoding::Utf8: {
        static const FamilyExpressions utf8 = Compile(Encoding::Utf8);
        return utf8;
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    static const FamilyExpressions utf16 = Compile(Encoding::Utf16LE);
    return utf16;
}

// Line numbers of positions met in increasing order, counted once.
class LineCounter {
public:
    explicit LineCounter(QStringView text) : text_(text) {}
    qsizetype LineOf(qsizetype at) {
        for (; scanned_ < at; ++scanned_) {
            const qsizetype lineEnd = LineEndAt(text_, scanned_);
            if (lineEnd == 0)
                continue;
            ++line_;
            scanned_ += lineEnd - 1;
        }
        return line_;
    }

private:
    QStringView text_;
    qsizetype scanned_ = 0;
    qsizetype line_ = 1;
};

QString InCaseOf(const QString &name, QStringView old) {
    const bool upper = std::any_of(old.begin(), old.end(), [](QChar c) { return c.isUpper(); }) &&
                       std::none_of(old.begin(), old.end(), [](QChar c) { return c.isLower(); });
    return upper ? name.toUpper() : name.toLower();
}

struct Found {
    qsizetype start, length;
    QString where;
};

} // namespace

bool IsLegacyCharsetName(QStringView name) {
    static const QRegularExpression legacy(QStringLiteral("\\A") + FamilyPattern(Encoding::Legacy) +
                                               QStringLiteral("\\z"),
                                           QRegularExpression::CaseInsensitiveOption);
    return legacy.match(name).hasMatch();
}

TDeclarationRewrite RewriteCharsetDeclarations(QStringView text, Encoding from, Encoding to,
                                               QStringView legacyName, bool rewrite) {
    TDeclarationRewrite result;
    const QString newName =
        to == Encoding::Legacy ? legacyName.toString() : QStringLiteral("utf-8");
    std::vector<Found> declarations;
    if (rewrite) {
        const FamilyExpressions &forms = ExpressionsOf(from);
        for (size_t f = 0; f < forms.declarations.size(); ++f) {
            QRegularExpressionMatchIterator matches = forms.declarations[f].globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                declarations.push_back(
                    {match.capturedStart(u"name"), match.capturedLength(u"name"), forms.where[f]});
            }
        }
        std::sort(declarations.begin(), declarations.end(),
                  [](const Found &a, const Found &b) { return a.start < b.start; });
    }

    LineCounter lines(text);
    qsizetype copied = 0;
    auto declaration = declarations.cbegin();
    QRegularExpressionMatchIterator mentions = ExpressionsOf(from).mention.globalMatch(text);
    qsizetype lastMentionLine = 0;
    while (mentions.hasNext()) {
        const QRegularExpressionMatch match = mentions.next();
        const qsizetype at = match.capturedStart();
        while (declaration != declarations.cend() && declaration->start < at)
            ++declaration;
        const qsizetype line = lines.LineOf(at);
        if (declaration != declarations.cend() && declaration->start == at) {
            const QStringView old = text.sliced(at, declaration->length);
            const QString replacement = InCaseOf(newName, old);
            result.text += text.sliced(copied, at - copied);
            result.text += replacement;
            copied = at + declaration->length;
            result.changes.push_back({line, declaration->where, old.toString(), replacement});
            continue;
        }
        // One mention a line is enough to send the user there.
        if (line != lastMentionLine)
            result.mentions.push_back({line, LineAround(text, at).trimmed().toString()});
        lastMentionLine = line;
    }
    if (copied == 0)
        result.text = text.toString();
    else
        result.text += text.sliced(copied);
    return result;
}
