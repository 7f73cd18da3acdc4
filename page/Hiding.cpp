#include "page/Hiding.h"

#include "page/Scan.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace {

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

// Whether a size attribute or property is at most one pixel.
bool AtMostAPixel(std::optional<QStringView> value) {
    if (!value)
        return false;
    const auto length = ParseLength(value->trimmed());
    return length && IsPixels(*length) && length->number <= 1;
}

// "#id" for an id, ".class" for a class, as a selector names them.
bool NamedIn(QStringView text, const QString &name) {
    const QStringView bare = QStringView(name).sliced(1);
    for (qsizetype p = 0; (p = text.indexOf(bare, p)) >= 0; p += bare.size()) {
        const qsizetype after = p + bare.size();
        const bool endsName =
            after == text.size() || !(IsNameChar(text[after]) || text[after] == u'-');
        const QChar before = p > 0 ? text[p - 1] : QChar();
        const bool quoted = before == u'"' || before == u'\'';
        if (endsName && (quoted || before == name[0]))
            return true;
    }
    return false;
}

bool IsWhite(QStringView colour) {
    return IsOneOf(colour, {u"#fff", u"#ffffff", u"white"});
}

} // namespace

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
    if (const auto opacity = length(u"opacity"_qs); opacity && opacity->number == 0)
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
    // Text the colour of its own background, or white where it sets none
    // (pages are white behind).
    const QString colour = declarations.value(u"color"_qs);
    const QString background = declarations.contains(u"background-color"_qs)
                                   ? declarations.value(u"background-color"_qs)
                                   : declarations.value(u"background"_qs);
    if (!colour.isEmpty() && (colour == background || (background.isEmpty() && IsWhite(colour))))
        return true;
    const auto fontSize = length(u"font-size"_qs);
    return fontSize && fontSize->number == 0;
}

bool TagHides(const TTag &tag) {
    if (IsName(tag.name, u"noscript") || HasAttribute(tag.attributes, u"hidden"))
        return true;
    if (IsName(tag.name, u"font"))
        if (const auto colour = AttributeValue(tag.attributes, u"color");
            colour && IsWhite(*colour))
            return true;
    if (IsName(tag.name, u"marquee") && (AtMostAPixel(AttributeValue(tag.attributes, u"height")) ||
                                         AtMostAPixel(AttributeValue(tag.attributes, u"width"))))
        return true;
    const auto style = AttributeValue(tag.attributes, u"style");
    return style && StyleHides(*style);
}

bool StyleSheetHides(QStringView css, const QStringList &names) {
    for (qsizetype p = 0; p < css.size();) {
        const qsizetype open = css.indexOf(u'{', p);
        if (open < 0)
            break;
        const qsizetype close = css.indexOf(u'}', open);
        const qsizetype end = close < 0 ? css.size() : close;
        const QStringView selector = css.sliced(p, open - p);
        if (StyleHides(css.sliced(open + 1, end - open - 1)) &&
            std::any_of(names.begin(), names.end(),
                        [&](const QString &name) { return NamedIn(selector, name); }))
            return true;
        p = end + 1;
    }
    return false;
}

bool ScriptHides(QStringView script, const QStringList &names) {
    static const QRegularExpression hides(
        uR"re(\.style\b|\.hide\s*\(|\.remove\s*\(|\.css\s*\(|display|visibility|\.className\b)re"_qs);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString &name) { return NamedIn(script, name); }) &&
           hides.match(script).hasMatch();
}
