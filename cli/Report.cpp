#include "cli/Report.h"
#include "settings/Wording.h"
#include "fs/Errors.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <limits>

namespace {

// The evidence cut's page the clean copy decided; a page refused is told as
// refused, whatever decided it.
bool DecidedByCopy(const TFileOutcome &outcome) {
    const TCutOutcome *cut = std::get_if<TCutOutcome>(&outcome.job);
    return cut && cut->byReference && outcome.kind != TFileOutcome::Kind::Refused;
}

} // namespace

void TTally::Count(const TFileOutcome &outcome) {
    ++visited;
    byReference += DecidedByCopy(outcome);
    switch (outcome.kind) {
    case TFileOutcome::Kind::Changed:
        ++changed;
        break;
    case TFileOutcome::Kind::Unchanged:
        ++unchanged;
        break;
    case TFileOutcome::Kind::NotText:
        ++notText;
        break;
    case TFileOutcome::Kind::Refused:
        ++refused;
        break;
    }
}

namespace {

// Characters a terminal acts on instead of showing (controls), or shows as
// nothing or reorders text around (format characters, line and paragraph
// separators, halves of a pair that lost the other half).
bool ShownAsEscape(char32_t c) {
    if (c >= 0x20 && c < 0x7F) // most of what a report shows, without a lookup
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString Escape(char32_t c) {
    const bool byte = c < 0x100;
    return (byte ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
           QString::number(uint(c), 16).toUpper().rightJustified(byte ? 2 : 4, u'0');
}

QString EncodingToken(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("utf8");
    case Encoding::Utf16LE:
        return QStringLiteral("utf16le");
    case Encoding::Utf16BE:
        return QStringLiteral("utf16be");
    case Encoding::Legacy:
        break;
    }
    return QStringLiteral("gb");
}

QString OutcomeToken(TFileOutcome::Kind kind) {
    switch (kind) {
    case TFileOutcome::Kind::Changed:
        return QStringLiteral("changed");
    case TFileOutcome::Kind::Unchanged:
        return QStringLiteral("unchanged");
    case TFileOutcome::Kind::NotText:
        return QStringLiteral("not-text");
    case TFileOutcome::Kind::Refused:
        break;
    }
    return QStringLiteral("refused");
}

QJsonArray JsonStrings(const QStringList &strings) {
    return QJsonArray::fromStringList(strings);
}

QJsonObject CandidateJson(const TCandidateOutcome &candidate) {
    QJsonObject object{{QStringLiteral("text"), candidate.text},
                       {QStringLiteral("hosts"), JsonStrings(candidate.hosts)},
                       {QStringLiteral("reasons"), JsonStrings(candidate.reasons)}};
    if (!candidate.linkedHost.isEmpty()) {
        QJsonObject linked{{QStringLiteral("host"), candidate.linkedHost}};
        PutJsonPath(linked, QStringLiteral("page"), candidate.linkedOn);
        object.insert(QStringLiteral("linked_elsewhere"), linked);
    }
    return object;
}

QString Seconds(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 2);
}

// The leading spaces of `line`.
qsizetype Indent(QStringView line) {
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ')
        ++spaces;
    return spaces;
}

// `line` broken at spaces into lines of at most `width` columns, each after
// the first indented two more than it; a word wider than that stays whole.
// All of it when `width` is 0.
QStringList BrokenAtSpaces(const QString &line, int width) {
    if (width <= 0 || TextColumns(line) <= width)
        return {line};
    const qsizetype indent = Indent(line);
    const QString continued(indent + 2, u' ');
    QStringList lines;
    QString current = line.first(indent);
    int columns = int(indent);
    bool empty = true; // no word on the current line yet
    for (const QStringView word :
         QStringView(line).sliced(indent).split(u' ', Qt::SkipEmptyParts)) {
        const int wordColumns = TextColumns(word);
        if (!empty && columns + 1 + wordColumns > width) {
            lines.append(current);
            current = continued;
            columns = int(continued.size());
            empty = true;
        }
        if (!empty) {
            current += u' ';
            ++columns;
        }
        current += word;
        columns += wordColumns;
        empty = false;
    }
    lines.append(current);
    return lines;
}

// `items` joined by ", " within `room` columns: as many whole ones as fit,
// at least one, then how many more there are. All of them when `room` is 0.
QString ListWithin(const QStringList &items, int room) {
    const QString separator = QStringLiteral(", ");
    const QString all = items.join(separator);
    if (room <= 0 || TextColumns(all) <= room)
        return all;
    const QString more = QCoreApplication::translate("Report", "… and %1 more");
    // All of them do not fit: at least the last is left out.
    QString shown = items.first();
    qsizetype count = 1;
    while (count < items.size() - 1) {
        const QString longer = shown + separator + items[count];
        if (TextColumns(longer + separator + more.arg(items.size() - count - 1)) > room)
            break;
        shown = longer;
        ++count;
    }
    return shown + separator + more.arg(items.size() - count);
}

// What the ellipsis of an excerpt may take: it is as wide as a letter on
// most terminals, and two columns on some.
int EllipsisColumns() {
    return TextColumns(QStringLiteral("…"));
}

// The lines of a link set's text shown under it.
constexpr qsizetype kTextLinesShown = 3;

// Removed text in one line: its line ends and runs of white space as one
// space each, the bytes themselves being in --json and the journal.
QString OneLine(const QString &text) {
    return text.simplified();
}

} // namespace

int CharacterColumns(QChar c) {
    return c.unicode() < 0x1100 ? 1 : 2;
}

int TextColumns(QStringView text) {
    int columns = 0;
    for (const QChar c : text)
        columns += c.isLowSurrogate() ? 0 : CharacterColumns(c);
    return columns;
}

void PutJsonPath(QJsonObject &object, const QString &key, const TPath &path) {
    if (const std::optional<QString> text = ExactText(path)) {
        object[key] = *text;
        return;
    }
    const std::u8string bytes = path.u8string();
    object[key] = DisplayPath(path);
    object[key + QStringLiteral("_bytes")] = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))
            .toBase64());
}

QString Printable(QStringView text) {
    return PrintableExcerpt(text, std::numeric_limits<qsizetype>::max());
}

// Printable ASCII, which most of what a report shows is, is shown as it is
// at once; other text goes over a stretch at a time, as most of it holds no
// escape at all either.
QString PrintableExcerpt(QStringView text, qsizetype limit, TExcerptMeasure measure) {
    if (text.size() <= limit && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7F;
        }))
        return text.toString();
    QString shown;
    qsizetype shownWidth = 0; // as they are shown: an escape counts each of its own
    qsizetype asItIs = 0;     // where the stretch shown as it is starts
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = CodePointAt(text, i);
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const bool escaped = ShownAsEscape(c);
        const QString escape = escaped ? Escape(c) : QString();
        const qsizetype width = escaped                                  ? escape.size()
                                : measure == TExcerptMeasure::Characters ? 1
                                : units == 2                             ? 2
                                             : CharacterColumns(QChar(char16_t(c)));
        if (width > limit - shownWidth) {
            shown += text.sliced(asItIs, i - asItIs);
            shown += QChar(0x2026);
            return shown;
        }
        if (escaped) {
            shown += text.sliced(asItIs, i - asItIs);
            shown += escape;
            asItIs = i + units;
        }
        shownWidth += width;
        i += units;
    }
    shown += text.sliced(asItIs);
    return shown;
}

void TLinkSets::Add(const TPath &file, const TCutOutcome &cut) {
    for (const TCandidateOutcome &candidate : cut.candidates) {
        auto [at, added] = sets_.try_emplace({candidate.planted, candidate.linkKey});
        TSet &set = at->second;
        if (added)
            set.first = candidate;
        for (const QString &reason : candidate.reasons)
            if (!set.reasons.contains(reason))
                set.reasons.append(reason);
        if (set.examples.size() < kExamples)
            set.examples.push_back(file);
        ++set.pages;
    }
}

std::vector<const TLinkSets::TSet *> TLinkSets::Sets(bool planted) const {
    std::vector<const TSet *> sets;
    for (const auto &[key, set] : sets_)
        if (key.first == planted)
            sets.push_back(&set);
    std::stable_sort(sets.begin(), sets.end(),
                     [](const TSet *a, const TSet *b) { return a->pages > b->pages; });
    return sets;
}

void TReportPrinter::Done(const TPath &file, const TFileOutcome &outcome) {
    tally_.Count(outcome);
    std::visit(TOverloaded{
                   [](std::monostate) {},
                   [&](const TCutOutcome &cut) { Cut(file, outcome, cut); },
                   [](const TConversionOutcome &) {},
               },
               outcome.job);
    if (outcome.kind == TFileOutcome::Kind::Refused)
        lastRefused_ = file;
    if (settings_.quiet && outcome.kind != TFileOutcome::Kind::Refused)
        return;
    File(file, outcome);
}

void TReportPrinter::Cut(const TPath &file, const TFileOutcome &outcome, const TCutOutcome &cut) {
    linkSets_.Add(file, cut);
    if (!DecidedByCopy(outcome) || cut.candidates.empty())
        return;
    ++addedToCopyCount_;
    if (addedToCopy_.size() >= kAddedToCopyListed)
        return;
    TAddedToCopy &added = addedToCopy_.emplace_back(TAddedToCopy{file, false, {}});
    for (const TCandidateOutcome &candidate : cut.candidates) {
        added.cut = added.cut || candidate.planted;
        if (!candidate.planted)
            added.kept.append(candidate.text);
    }
}

void TReportPrinter::PassedOver(const TPath &folder, const TError &error) {
    ++tally_.refused;
    Folder(folder, error);
}

void TReportPrinter::Line(const QString &line) {
    if (beforeLine_)
        beforeLine_();
    out_ << line << '\n';
    // A progress line shares the terminal: the report's line must be there
    // before the progress line is drawn again.
    if (beforeLine_)
        out_.flush();
}

void TTextReport::File(const TPath &file, const TFileOutcome &outcome) {
    // Most files of a site print nothing.
    if (outcome.kind != TFileOutcome::Kind::Changed && outcome.kind != TFileOutcome::Kind::Refused)
        return;
    const QString path = Printable(DisplayPath(file));
    if (outcome.kind == TFileOutcome::Kind::Refused)
        return Wrapped(QCoreApplication::translate("Report", "refused %1: %2")
                           .arg(path, Printable(Sentence(outcome.refusal.error))));
    std::visit(TOverloaded{
                   // A job that says nothing of its own: a change of nothing said.
                   [&](std::monostate) { CutLine(path, outcome, {}); },
                   [&](const TCutOutcome &cut) { CutLine(path, outcome, cut.removed); },
                   [&](const TConversionOutcome &conversion) { ConversionLine(path, conversion); },
               },
               outcome.job);
}

// A page left read-only is one an intruder may have locked: it is said, and
// its mode is kept.
void TTextReport::CutLine(const QString &path, const TFileOutcome &outcome,
                          const QString &removed) {
    const QString line = outcome.wasReadOnly
                             ? QCoreApplication::translate("Report", "%1 (read-only, and stays so)")
                             : QStringLiteral("%1");
    const QString form = line.arg(
        Settings().dryRun ? QCoreApplication::translate("Report", "would change %1: removed %2")
                          : QCoreApplication::translate("Report", "changed %1: removed %2"));
    // On a terminal the removed text takes the rest of the line, its
    // ellipsis included.
    constexpr qsizetype kShown = 60, kFewest = 20;
    const int width = Settings().width;
    const qsizetype room =
        width > 0
            ? std::max<qsizetype>(kFewest, width - EllipsisColumns() -
                                               TextColumns(QString(form).arg(path, QString())))
            : kShown;
    Line(form.arg(path, PrintableExcerpt(OneLine(removed), room, Measure())));
}

void TTextReport::ConversionLine(const QString &path, const TConversionOutcome &conversion) {
    const bool dryRun = Settings().dryRun;
    const QString to = EncodingName(conversion.to.value_or(Encoding::Utf8));
    if (!conversion.from) { // plain ASCII, marked as what it now is
        Line((dryRun ? QCoreApplication::translate("Report", "would change %1: %2")
                     : QCoreApplication::translate("Report", "changed %1: %2"))
                 .arg(path,
                      (dryRun ? QCoreApplication::translate("Report",
                                                            "plain ASCII, would be marked as %1")
                              : QCoreApplication::translate("Report", "plain ASCII, marked as %1"))
                          .arg(to)));
        return;
    }
    Line((dryRun ? QCoreApplication::translate("Report", "would change %1: %2 -> %3")
                 : QCoreApplication::translate("Report", "changed %1: %2 -> %3"))
             .arg(path, EncodingName(*conversion.from), to));
}

TExcerptMeasure TTextReport::Measure() const {
    return Settings().width > 0 ? TExcerptMeasure::Columns : TExcerptMeasure::Characters;
}

void TTextReport::Wrapped(const QString &line) {
    for (const QString &part : BrokenAtSpaces(line, Settings().width))
        Line(part);
}

QString NameInFolders(const TPath &file, const std::vector<TPath> &folders) {
    for (const TPath &folder : folders) {
        const TPath relative = file.lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != "..")
            return DisplayPath(relative);
    }
    return DisplayPath(file);
}

QString TTextReport::InFolder(const TPath &file) const {
    return Printable(NameInFolders(file, Settings().folders));
}

void TTextReport::LinkSetLines(bool planted) {
    const std::vector<const TLinkSets::TSet *> sets = LinkSets().Sets(planted);
    if (sets.empty())
        return;
    if (!planted)
        Line(QCoreApplication::translate("Report", "Kept, not judged planted, by link set:"));
    else if (Settings().dryRun)
        Line(QCoreApplication::translate("Report", "Would cut, by link set:"));
    else
        Line(QCoreApplication::translate("Report", "Cut, by link set:"));
    // A site may hold thousands of sets: their words are looked up once.
    const QString noOtherHost = QCoreApplication::translate("Report", "no other host");
    const QString onePage = QCoreApplication::translate("Report", "  %1 page: %2");
    const QString pages = QCoreApplication::translate("Report", "  %1 pages: %2");
    const QString why = QCoreApplication::translate("Report", "    why: %1");
    const QString linked = QCoreApplication::translate("Report", "    linked elsewhere: %1 on %2");
    const QString linkedTwice =
        QCoreApplication::translate("Report", "    linked elsewhere: %1 on %2 and %3");
    const QString in = QCoreApplication::translate("Report", "    in: %1");
    const QString more = QCoreApplication::translate("Report", "… and %1 more");
    const QString between =
        QCoreApplication::translate("Report", "; ", "between the items of a list");
    const int width = Settings().width;
    // Under the first page, lined up with it.
    const QString under(TextColumns(in.arg(QString())), u' ');
    for (const TLinkSets::TSet *set : sets) {
        const QString &header = set->pages == 1 ? onePage : pages;
        const QString count = QString::number(set->pages);
        const QStringList hosts =
            set->first.hosts.isEmpty() ? QStringList{noOtherHost} : set->first.hosts;
        const int room = width > 0 ? width - TextColumns(QString(header).arg(count, QString())) : 0;
        Line(header.arg(count, Printable(ListWithin(hosts, room))));
        // The text as it stands in the pages, its line ends as line ends:
        // its first lines, each cut to fit, and how many more it has.
        QStringList lines;
        for (const QString &line : set->first.text.split(u'\n'))
            if (const QString trimmed = line.trimmed(); !trimmed.isEmpty())
                lines.append(trimmed);
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kTextLinesShown); ++i)
            Line(QStringLiteral("    %1").arg(PrintableExcerpt(
                lines[i], width > 0 ? std::max(1, width - 4 - EllipsisColumns()) : 100,
                Measure())));
        if (lines.size() > kTextLinesShown)
            Line(QStringLiteral("    %1").arg(
                QCoreApplication::translate("Report", "… and %1 more lines")
                    .arg(lines.size() - kTextLinesShown)));
        // A reason naming the hosts names as many as the header does.
        QStringList reasons = set->reasons;
        const QString hostList = set->first.hosts.join(u", ");
        for (QString &reason : reasons)
            if (room > 0 && !hostList.isEmpty() && reason.endsWith(hostList))
                reason = reason.chopped(hostList.size()) + ListWithin(set->first.hosts, room);
        Wrapped(why.arg(Printable(reasons.join(between))));
        if (!set->first.linkedHost.isEmpty())
            Wrapped(
                set->first.linkedAlsoOn.empty()
                    ? linked.arg(Printable(set->first.linkedHost), InFolder(set->first.linkedOn))
                    : linkedTwice.arg(Printable(set->first.linkedHost),
                                      InFolder(set->first.linkedOn),
                                      InFolder(set->first.linkedAlsoOn)));
        for (std::size_t i = 0; i < set->examples.size(); ++i)
            Line(i == 0 ? in.arg(InFolder(set->examples[i])) : under + InFolder(set->examples[i]));
        if (set->pages > qint64(set->examples.size()))
            Line(under + more.arg(set->pages - qint64(set->examples.size())));
    }
}

void TTextReport::CopyLines() {
    const qint64 decided = Tally().byReference;
    if (decided == 0)
        return;
    const qint64 added = AddedToCopyCount();
    Wrapped((decided == 1 ? QCoreApplication::translate(
                                "Report", "Decided by the clean copy: %1 page, %2 of them adding "
                                          "to it; the rest are their copies:")
                          : QCoreApplication::translate(
                                "Report", "Decided by the clean copy: %1 pages, %2 of them "
                                          "adding to it; the rest are their copies:"))
                .arg(decided)
                .arg(added));
    const QString cut = Settings().dryRun
                            ? QCoreApplication::translate("Report", "  would cut what it adds: %1")
                            : QCoreApplication::translate("Report", "  cut what it adds: %1");
    const QString kept = QCoreApplication::translate("Report", "  kept the owner's edit: %1: %2");
    const int width = Settings().width;
    for (const TAddedToCopy &page : AddedToCopy()) {
        if (page.cut)
            Line(cut.arg(InFolder(page.page)));
        for (const QString &edit : page.kept) {
            const QString path = InFolder(page.page);
            const int room = width > 0
                                 ? std::max(20, width - TextColumns(kept.arg(path, QString())) -
                                                    EllipsisColumns())
                                 : 60;
            Line(kept.arg(path, PrintableExcerpt(OneLine(edit), room, Measure())));
        }
    }
    if (added > qint64(AddedToCopy().size()))
        Line(QCoreApplication::translate("Report", "  … and %1 more (--json lists every file)")
                 .arg(added - qint64(AddedToCopy().size())));
}

void TTextReport::Folder(const TPath &folder, const TError &error) {
    Wrapped(QCoreApplication::translate("Report", "passed over %1: %2")
                .arg(Printable(DisplayPath(folder)), Printable(Sentence(error))));
}

void TTextReport::Leftover(const TPath &file, bool removed) {
    const QString path = Printable(DisplayPath(file));
    Line(removed ? QCoreApplication::translate(
                       "Report", "removed %1: a temporary file left by an interrupted run")
                       .arg(path)
                 : QCoreApplication::translate(
                       "Report", "would remove %1: a temporary file left by an interrupted run")
                       .arg(path));
}

// Said even with --quiet: it explains a run slower than the user expects.
void TTextReport::FewerAtOnce(long limit, int files, int usual) {
    Wrapped(QCoreApplication::translate("Report", "the open-file limit (%1) lets this run handle "
                                                  "%2 files at once instead of %3: it is slower "
                                                  "(ulimit -n raises the limit)")
                .arg(limit)
                .arg(files)
                .arg(usual));
}

void TTextReport::Summary(const TRunEnd &end) {
    LinkSetLines(true);
    LinkSetLines(false);
    CopyLines();
    const TTally &t = Tally();
    if (end.stoppedAt)
        Wrapped(QCoreApplication::translate("Report",
                                            "stopped at %1: the files after it were not visited "
                                            "(--keep-going reports such a file and goes on)")
                    .arg(Printable(DisplayPath(*end.stoppedAt))));
    // A whole sentence for each case, so that every language words it its own
    // way.
    const bool one = t.visited == 1;
    QString summary;
    if (Settings().dryRun)
        summary =
            one ? QCoreApplication::translate(
                      "Report", "%1 file visited: %2 would change, %3 unchanged, %4 not text, "
                                "%5 refused; %6 s (dry run: nothing was written)")
                : QCoreApplication::translate(
                      "Report", "%1 files visited: %2 would change, %3 unchanged, %4 not "
                                "text, %5 refused; %6 s (dry run: nothing was written)");
    else
        summary = one ? QCoreApplication::translate("Report",
                                                    "%1 file visited: %2 changed, %3 unchanged, "
                                                    "%4 not text, %5 refused; %6 s")
                      : QCoreApplication::translate("Report",
                                                    "%1 files visited: %2 changed, %3 unchanged, "
                                                    "%4 not text, %5 refused; %6 s");
    Wrapped(summary.arg(t.visited)
                .arg(t.changed)
                .arg(t.unchanged)
                .arg(t.notText)
                .arg(t.refused)
                .arg(Seconds(end.elapsedMs)));
    if (end.stopRequested)
        Wrapped(StoppedLine(end));
}

namespace {

// A count of files, in the number it agrees with.
QString FileCount(qint64 count) {
    return count == 1 ? QCoreApplication::translate("Report", "1 file")
                      : QCoreApplication::translate("Report", "%1 files").arg(count);
}

} // namespace

QString TTextReport::StoppedLine(const TRunEnd &end) const {
    const QString program = QCoreApplication::applicationName();
    if (Settings().dryRun)
        return QCoreApplication::translate("Report", "interrupted: nothing was written (dry run)");
    const qint64 changed = Tally().changed, left = Tally().visited - changed;
    if (changed == 0)
        return QCoreApplication::translate("Report", "interrupted: nothing changed");
    if (end.runs.size() <= 1)
        return QCoreApplication::translate(
                   "Report",
                   "interrupted: %1 changed, %2 left as they were; `%3 undo %4` puts them back")
            .arg(FileCount(changed), FileCount(left), program, end.runs.value(0));
    return QCoreApplication::translate("Report",
                                       "interrupted: %1 changed in %2 runs, %3 left as they were; "
                                       "`%4 undo --all-since %5` puts them back")
        .arg(FileCount(changed), QString::number(end.runs.size()), FileCount(left), program,
             end.runs.first());
}

void TGroupedTextReport::AddToGroup(const QString &title, const QString &line) {
    auto [at, added] = groups_.try_emplace(title);
    TGroup &group = at->second;
    if (added) {
        group.title = title;
        group.firstSeen = qsizetype(groups_.size());
    }
    ++group.count;
    if (group.lines.size() < kListedPerGroup)
        group.lines.append(line);
}

void TGroupedTextReport::Mentions(const QString &path, const TConversionOutcome &conversion) {
    for (const TCharsetMention &mention : conversion.mentions)
        AddToGroup(QCoreApplication::translate(
                       "Report", "still naming the old encoding (not changed; look at these)"),
                   QStringLiteral("%1:%2: %3")
                       .arg(path)
                       .arg(mention.line)
                       .arg(PrintableExcerpt(mention.text, 100)));
}

// The groups are a conversion's; any other job's files are told as the text
// report tells them, as they come.
void TGroupedTextReport::File(const TPath &file, const TFileOutcome &outcome) {
    std::visit(
        TOverloaded{
            [&](std::monostate) { Conversion(file, outcome, {}); },
            [&](const TCutOutcome &) { TTextReport::File(file, outcome); },
            [&](const TConversionOutcome &conversion) { Conversion(file, outcome, conversion); },
        },
        outcome.job);
}

void TGroupedTextReport::Conversion(const TPath &file, const TFileOutcome &outcome,
                                    const TConversionOutcome &conversion) {
    const QString path = Printable(DisplayPath(file));
    switch (outcome.kind) {
    case TFileOutcome::Kind::Changed: {
        const QString to = EncodingName(conversion.to.value_or(Encoding::Utf8));
        // A file in no encoding of its own is plain ASCII.
        const QString title =
            !conversion.from
                ? (Settings().dryRun
                       ? QCoreApplication::translate("Report", "plain ASCII, would be marked as %1")
                       : QCoreApplication::translate("Report", "plain ASCII, marked as %1"))
                      .arg(to)
                : (Settings().dryRun
                       ? QCoreApplication::translate("Report", "would convert from %1 to %2")
                       : QCoreApplication::translate("Report", "converted from %1 to %2"))
                      .arg(EncodingName(*conversion.from), to);
        QStringList notes;
        if (outcome.wasReadOnly)
            notes.append(QCoreApplication::translate("Report", "read-only, and stays so"));
        if (const QString note = NoteSentence(conversion); !note.isEmpty())
            notes.append(Printable(note));
        AddToGroup(
            title,
            notes.isEmpty()
                ? path
                : QCoreApplication::translate("Report", "%1 (%2)", "a file and what is said of it")
                      .arg(path, notes.join(QCoreApplication::translate(
                                     "Report", "; ", "between the items of a list"))));
        for (const TDeclarationChange &change : conversion.declarations)
            AddToGroup(
                Settings().dryRun
                    ? QCoreApplication::translate("Report", "charset declarations to rewrite")
                    : QCoreApplication::translate("Report", "charset declarations rewritten"),
                QStringLiteral("%1:%2: %3 %4 -> %5")
                    .arg(path)
                    .arg(change.line)
                    .arg(change.where, Printable(change.before), Printable(change.after)));
        Mentions(path, conversion);
        return;
    }
    case TFileOutcome::Kind::Refused:
        AddToGroup(QCoreApplication::translate("Report", "refused, left as they were"),
                   QStringLiteral("%1: %2").arg(path, Printable(Sentence(outcome.refusal.error))));
        return;
    case TFileOutcome::Kind::Unchanged:
        AddToGroup(QCoreApplication::translate("Report",
                                               "unchanged: already in the target encoding, "
                                               "plain ASCII or empty"),
                   path);
        Mentions(path, conversion);
        return;
    case TFileOutcome::Kind::NotText:
        AddToGroup(
            QCoreApplication::translate("Report", "not text (a NUL byte), left as they were"),
            path);
        return;
    }
}

void TGroupedTextReport::GroupLines() {
    std::vector<const TGroup *> groups;
    for (const auto &[title, group] : groups_)
        groups.push_back(&group);
    std::sort(groups.begin(), groups.end(), [](const TGroup *a, const TGroup *b) {
        return a->count != b->count ? a->count > b->count : a->firstSeen < b->firstSeen;
    });
    for (const TGroup *group : groups) {
        Line(QCoreApplication::translate("Report", "%1: %2",
                                         "a group's title and how many files it holds")
                 .arg(group->title)
                 .arg(group->count));
        for (const QString &line : group->lines)
            Line(QStringLiteral("  %1").arg(line));
        if (group->count > group->lines.size() && !group->lines.isEmpty())
            Line(QCoreApplication::translate("Report", "  … and %1 more (--json lists every file)")
                     .arg(group->count - group->lines.size()));
    }
}

void TGroupedTextReport::Summary(const TRunEnd &end) {
    GroupLines();
    TTextReport::Summary(end);
}

namespace {

QJsonArray MentionsJson(const std::vector<TCharsetMention> &mentions) {
    QJsonArray array;
    for (const TCharsetMention &mention : mentions)
        array.append(QJsonObject{{QStringLiteral("line"), mention.line},
                                 {QStringLiteral("text"), mention.text}});
    return array;
}

void PutCutJson(QJsonObject &object, const TFileOutcome &outcome, const TCutOutcome &cut) {
    if (outcome.kind == TFileOutcome::Kind::Changed)
        object.insert(QStringLiteral("removed"), cut.removed);
    if (DecidedByCopy(outcome))
        object.insert(QStringLiteral("decided_by"), QStringLiteral("reference"));
    if (!cut.candidates.empty()) {
        QJsonArray planted, kept;
        for (const TCandidateOutcome &candidate : cut.candidates)
            (candidate.planted ? planted : kept).append(CandidateJson(candidate));
        object.insert(QStringLiteral("cut"), planted);
        object.insert(QStringLiteral("kept"), kept);
    }
}

void PutConversionJson(QJsonObject &object, const TFileOutcome &outcome,
                       const TConversionOutcome &conversion) {
    switch (outcome.kind) {
    case TFileOutcome::Kind::Changed: {
        if (conversion.to) { // plain ASCII was in no encoding of its own
            if (conversion.from)
                object.insert(QStringLiteral("from"), EncodingToken(*conversion.from));
            object.insert(QStringLiteral("to"), EncodingToken(*conversion.to));
        }
        if (const QString note = NoteSentence(conversion, TWording::English); !note.isEmpty())
            object.insert(QStringLiteral("note"), note);
        QJsonArray declarations;
        for (const TDeclarationChange &change : conversion.declarations)
            declarations.append(QJsonObject{{QStringLiteral("line"), change.line},
                                            {QStringLiteral("where"), change.where},
                                            {QStringLiteral("from"), change.before},
                                            {QStringLiteral("to"), change.after}});
        if (!declarations.isEmpty())
            object.insert(QStringLiteral("declarations"), declarations);
        if (!conversion.mentions.empty())
            object.insert(QStringLiteral("mentions"), MentionsJson(conversion.mentions));
        return;
    }
    case TFileOutcome::Kind::Unchanged: // a plain ASCII file's, its declarations kept
        if (!conversion.mentions.empty())
            object.insert(QStringLiteral("mentions"), MentionsJson(conversion.mentions));
        return;
    case TFileOutcome::Kind::NotText:
    case TFileOutcome::Kind::Refused:
        return;
    }
}

} // namespace

void TJsonReport::File(const TPath &file, const TFileOutcome &outcome) {
    QJsonObject object{{QStringLiteral("outcome"), OutcomeToken(outcome.kind)}};
    PutJsonPath(object, QStringLiteral("path"), file);
    if (outcome.kind == TFileOutcome::Kind::Changed && outcome.wasReadOnly)
        object.insert(QStringLiteral("read_only"), true);
    if (outcome.kind == TFileOutcome::Kind::Refused) {
        object.insert(QStringLiteral("reason"), outcome.refusal.reason);
        if (const QString name = ErrorName(outcome.refusal.error.errorNumber); !name.isEmpty())
            object.insert(QStringLiteral("errno"), name);
        object.insert(QStringLiteral("message"),
                      Sentence(outcome.refusal.error, TWording::English));
    }
    std::visit(TOverloaded{
                   // A job that says nothing of its own: a change of nothing said.
                   [&](std::monostate) { PutCutJson(object, outcome, {}); },
                   [&](const TCutOutcome &cut) { PutCutJson(object, outcome, cut); },
                   [&](const TConversionOutcome &conversion) {
                       PutConversionJson(object, outcome, conversion);
                   },
               },
               outcome.job);
    Line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void TJsonReport::Folder(const TPath &folder, const TError &error) {
    QJsonObject object{{QStringLiteral("outcome"), QStringLiteral("passed-over")},
                       {QStringLiteral("reason"), QStringLiteral("cannot-list")},
                       {QStringLiteral("message"), Sentence(error, TWording::English)}};
    PutJsonPath(object, QStringLiteral("path"), folder);
    Line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void TJsonReport::Leftover(const TPath &file, bool removed) {
    QJsonObject object{{QStringLiteral("outcome"), QStringLiteral("leftover")},
                       {QStringLiteral("removed"), removed}};
    PutJsonPath(object, QStringLiteral("path"), file);
    Line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void TJsonReport::FewerAtOnce(long limit, int files, int usual) {
    const QJsonObject object{{QStringLiteral("outcome"), QStringLiteral("fewer-at-once")},
                             {QStringLiteral("open-file-limit"), qint64(limit)},
                             {QStringLiteral("files-at-once"), files},
                             {QStringLiteral("usual"), usual}};
    Line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void TJsonReport::Summary(const TRunEnd &end) {
    for (const bool planted : {true, false}) {
        for (const TLinkSets::TSet *set : LinkSets().Sets(planted)) {
            QJsonArray examples;
            for (const TPath &example : set->examples)
                examples.append(DisplayPath(example));
            QJsonObject linkSet = CandidateJson(set->first);
            linkSet.insert(QStringLiteral("reasons"), JsonStrings(set->reasons));
            linkSet.insert(QStringLiteral("planted"), planted);
            linkSet.insert(QStringLiteral("pages"), set->pages);
            linkSet.insert(QStringLiteral("examples"), examples);
            Line(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("link_set"), linkSet}})
                                       .toJson(QJsonDocument::Compact)));
        }
    }
    const TTally &t = Tally();
    QJsonObject summary{{QStringLiteral("visited"), t.visited},
                        {QStringLiteral("changed"), t.changed},
                        {QStringLiteral("unchanged"), t.unchanged},
                        {QStringLiteral("not_text"), t.notText},
                        {QStringLiteral("refused"), t.refused},
                        {QStringLiteral("seconds"), double(end.elapsedMs) / 1000.0},
                        {QStringLiteral("dry_run"), Settings().dryRun}};
    if (t.byReference > 0)
        summary.insert(QStringLiteral("by_reference"), t.byReference);
    if (end.stoppedAt)
        PutJsonPath(summary, QStringLiteral("stopped_at"), *end.stoppedAt);
    if (end.stopRequested)
        summary.insert(QStringLiteral("interrupted"), true);
    Line(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), summary}})
                               .toJson(QJsonDocument::Compact)));
}
