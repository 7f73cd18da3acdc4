#include "cli/DiffPrinter.h"

#include "cli/Command.h"
#include "cli/Report.h"

#include <QDir>

#include <algorithm>

namespace {

constexpr qsizetype kContext = 3;

// The lines of a text, each with its line end (the last may have none).
std::vector<QStringView> Lines(QStringView text) {
    std::vector<QStringView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? text.size() : feed + 1;
        lines.push_back(text.sliced(start, end - start));
        start = end;
    }
    return lines;
}

// Old lines [oldFirst, oldFirst + oldCount) became `newLines`.
struct TChangedLines {
    qsizetype oldFirst = 0, oldCount = 0;
    QString newText;
    std::vector<QStringView> newLines; // into newText
};

// The lines a cut takes out or changes: the stretches cut, each with the
// lines it touches; those sharing or bordering a line go together, and a
// group whose new text no longer ends its last line takes in the next one,
// which its last line is joined to.
std::vector<TChangedLines> CutLines(const TShownChange &change,
                                    const std::vector<QStringView> &old) {
    const QStringView before = change.before;
    std::vector<qsizetype> starts;
    for (const QStringView line : old)
        starts.push_back(line.data() - before.data());
    const auto lineOf = [&](qsizetype at) {
        return qsizetype(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    };
    const auto lineEnd = [&](qsizetype line) {
        return line + 1 < qsizetype(starts.size()) ? starts[size_t(line + 1)] : before.size();
    };
    std::vector<TChangedLines> groups;
    const auto &cuts = change.cuts;
    for (size_t i = 0; i < cuts.size();) {
        const qsizetype first = lineOf(cuts[i].first);
        qsizetype last = lineOf(std::max(cuts[i].first, cuts[i].second - 1));
        size_t j = i + 1;
        QString text;
        for (;;) {
            while (j < cuts.size() && lineOf(cuts[j].first) <= last + 1) {
                last = std::max(last, lineOf(std::max(cuts[j].first, cuts[j].second - 1)));
                ++j;
            }
            text.clear();
            qsizetype from = starts[size_t(first)];
            for (size_t k = i; k < j; ++k) {
                text += before.sliced(from, cuts[k].first - from);
                from = cuts[k].second;
            }
            text += before.sliced(from, lineEnd(last) - from);
            if (text.isEmpty() || text.endsWith(u'\n') || lineEnd(last) == before.size())
                break;
            ++last;
        }
        TChangedLines &group = groups.emplace_back();
        group.oldFirst = first;
        group.oldCount = last - first + 1;
        group.newText = std::move(text);
        i = j;
    }
    return groups;
}

// The lines of any other change: past the lines both texts begin and end
// with, line for line where both have as many, else as one block. A
// conversion keeps the number of lines, so only the lines that differ show.
std::vector<TChangedLines> PairedLines(const std::vector<QStringView> &old,
                                       const std::vector<QStringView> &now) {
    const qsizetype oldSize = qsizetype(old.size()), newSize = qsizetype(now.size());
    qsizetype head = 0;
    while (head < oldSize && head < newSize && old[size_t(head)] == now[size_t(head)])
        ++head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head &&
           old[size_t(oldSize - 1 - tail)] == now[size_t(newSize - 1 - tail)])
        ++tail;
    std::vector<TChangedLines> groups;
    const auto add = [&](qsizetype oldFirst, qsizetype oldCount, qsizetype newFirst,
                         qsizetype newCount) {
        TChangedLines &group = groups.emplace_back();
        group.oldFirst = oldFirst;
        group.oldCount = oldCount;
        for (qsizetype k = newFirst; k < newFirst + newCount; ++k)
            group.newText += now[size_t(k)];
    };
    if (oldSize - head - tail != newSize - head - tail) {
        add(head, oldSize - head - tail, head, newSize - head - tail);
        return groups;
    }
    for (qsizetype k = head; k < oldSize - tail;) {
        if (old[size_t(k)] == now[size_t(k)]) {
            ++k;
            continue;
        }
        qsizetype end = k + 1;
        while (end < oldSize - tail && old[size_t(end)] != now[size_t(end)])
            ++end;
        add(k, end - k, k, end - k);
        k = end;
    }
    return groups;
}

const char16_t kRed[] = u"\x1b[31m", kGreen[] = u"\x1b[32m", kCyan[] = u"\x1b[36m",
               kBold[] = u"\x1b[1m", kReset[] = u"\x1b[m";

// A name as git writes it: in quotes, with C escapes, when it holds what
// would end or bend it.
QString QuotedName(const QString &name) {
    if (std::none_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() < 0x20 || c == u' ' || c == u'"' || c == u'\\' || c == u'\x7f';
        }))
        return name;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : name) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\' + QString(c);
        else if (c == u'\t')
            quoted += QStringLiteral("\\t");
        else if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c == u'\x7f')
            quoted += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QChar(u'0'));
        else
            quoted += c;
    }
    return quoted + u'"';
}

class THunkWriter {
public:
    explicit THunkWriter(bool colour) : colour_(colour) {}

    void Line(char16_t mark, QStringView line) {
        const qsizetype endLength = line.endsWith(u"\r\n") ? 2 : line.endsWith(u'\n') ? 1 : 0;
        const QStringView content = line.chopped(endLength);
        if (colour_ && mark != u' ')
            text_ += mark == u'-' ? kRed : kGreen;
        text_ += mark;
        text_ += colour_ ? Shown(content) : content.toString();
        if (colour_ && mark != u' ')
            text_ += kReset;
        text_ += line.last(endLength);
        if (endLength == 0)
            text_ += QStringLiteral("\n\\ No newline at end of file\n");
    }
    void Meta(const QString &line, const char16_t *face) {
        if (colour_)
            text_ += face;
        text_ += line;
        if (colour_)
            text_ += kReset;
        text_ += u'\n';
    }
    QString Take() { return std::move(text_); }

private:
    // What a terminal would act on is shown instead; tabs stay.
    static QString Shown(QStringView content) {
        QStringList parts;
        for (const QStringView part : content.split(u'\t'))
            parts.append(Printable(part));
        return parts.join(u'\t');
    }
    bool colour_;
    QString text_;
};

// "3,4" as a hunk's header gives its lines: the first one's number and how
// many; with none, the number of the line before; ",1" left out.
QString Range(qint64 first, qsizetype count) {
    if (count == 0)
        return QStringLiteral("%1,0").arg(first);
    if (count == 1)
        return QString::number(first + 1);
    return QStringLiteral("%1,%2").arg(first + 1).arg(count);
}

} // namespace

QString UnifiedDiff(const QString &name, const TShownChange &change, bool colour) {
    const std::vector<QStringView> old = Lines(change.before);
    std::vector<TChangedLines> groups;
    if (!change.cuts.empty())
        groups = CutLines(change, old);
    else
        groups = PairedLines(old, Lines(change.after));
    for (TChangedLines &group : groups)
        group.newLines = Lines(group.newText);
    if (groups.empty())
        return {};
    THunkWriter out(colour);
    const QString quoted = QuotedName(name);
    const bool quotedName = quoted.startsWith(u'"');
    const auto side = [&](QChar which) {
        return quotedName ? QStringLiteral("\"%1/%2").arg(which).arg(quoted.mid(1))
                          : QStringLiteral("%1/%2").arg(which, name);
    };
    out.Meta(QStringLiteral("--- ") + side(u'a'), kBold);
    out.Meta(QStringLiteral("+++ ") + side(u'b'), kBold);
    const qsizetype oldSize = qsizetype(old.size());
    qsizetype shift = 0; // new lines minus old ones, in front of the hunk
    for (size_t i = 0; i < groups.size();) {
        // The groups whose context meets go in one hunk.
        size_t j = i + 1;
        while (j < groups.size() &&
               groups[j].oldFirst - (groups[j - 1].oldFirst + groups[j - 1].oldCount) <=
                   2 * kContext)
            ++j;
        const qsizetype from = std::max<qsizetype>(0, groups[i].oldFirst - kContext);
        const qsizetype to =
            std::min(oldSize, groups[j - 1].oldFirst + groups[j - 1].oldCount + kContext);
        qsizetype newCount = to - from;
        for (size_t k = i; k < j; ++k)
            newCount += qsizetype(groups[k].newLines.size()) - groups[k].oldCount;
        out.Meta(QStringLiteral("@@ -%1 +%2 @@")
                     .arg(Range(change.linesBefore + from, to - from),
                          Range(change.linesBefore + from + shift, newCount)),
                 kCyan);
        qsizetype at = from;
        for (size_t k = i; k < j; ++k) {
            const TChangedLines &group = groups[k];
            for (; at < group.oldFirst; ++at)
                out.Line(u' ', old[size_t(at)]);
            for (qsizetype l = 0; l < group.oldCount; ++l)
                out.Line(u'-', old[size_t(at++)]);
            for (const QStringView line : group.newLines)
                out.Line(u'+', line);
            shift += qsizetype(group.newLines.size()) - group.oldCount;
        }
        for (; at < to; ++at)
            out.Line(u' ', old[size_t(at)]);
        i = j;
    }
    return out.Take();
}

bool DiffColour(const QString &value, bool toTerminal, bool noColourSet) {
    switch (
        ParseChoice(QStringLiteral("color"), value,
                    {QStringLiteral("auto"), QStringLiteral("always"), QStringLiteral("never")})) {
    case 0:
        return toTerminal && !noColourSet;
    case 1:
        return true;
    default:
        return false;
    }
}

void TDiffPrinter::Print(const TPath &file, const TFileOutcome &outcome) {
    if (outcome.kind != TFileOutcome::Kind::Changed)
        return;
    const QString name = Name(file);
    if (!outcome.shown) {
        // As diff says it of files it does not show line by line.
        out_ << QStringLiteral("Files a/%1 and b/%1 differ\n").arg(Printable(name));
        return;
    }
    out_ << UnifiedDiff(name, *outcome.shown, settings_.colour);
}

QString TDiffPrinter::Name(const TPath &file) const {
    return QDir::fromNativeSeparators(NameInFolders(file, settings_.folders));
}
