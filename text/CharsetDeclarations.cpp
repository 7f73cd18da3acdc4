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

std::vector<QRegularExpression> Declarations(Encoding from, std::vector<QString> &whereOut) {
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
    std::vector<QRegularExpression> expressions;
    for (const DeclarationForm &form : forms) {
        expressions.emplace_back(form.pattern, QRegularExpression::CaseInsensitiveOption);
        whereOut.push_back(QString::fromLatin1(form.where));
    }
    return expressions;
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
    // The line holding `at`, its line end left out.
    QStringView LineAround(qsizetype at) const {
        qsizetype start = at, end = at;
        while (start > 0 && text_[start - 1] != u'\n' && text_[start - 1] != u'\r')
            --start;
        while (end < text_.size() && text_[end] != u'\n' && text_[end] != u'\r')
            ++end;
        return text_.sliced(start, end - start);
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
        std::vector<QString> where;
        const std::vector<QRegularExpression> forms = Declarations(from, where);
        for (size_t f = 0; f < forms.size(); ++f) {
            QRegularExpressionMatchIterator matches = forms[f].globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                declarations.push_back(
                    {match.capturedStart(u"name"), match.capturedLength(u"name"), where[f]});
            }
        }
        std::sort(declarations.begin(), declarations.end(),
                  [](const Found &a, const Found &b) { return a.start < b.start; });
    }

    const QRegularExpression mention(QStringLiteral("(?<![\\w-])") + FamilyPattern(from) + kNameEnd,
                                     QRegularExpression::CaseInsensitiveOption);
    LineCounter lines(text);
    qsizetype copied = 0;
    auto declaration = declarations.cbegin();
    QRegularExpressionMatchIterator mentions = mention.globalMatch(text);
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
            result.mentions.push_back({line, lines.LineAround(at).trimmed().toString()});
        lastMentionLine = line;
    }
    if (copied == 0)
        result.text = text.toString();
    else
        result.text += text.sliced(copied);
    return result;
}
