/*
 * Gathers what a run did to its files and gives it as one JSON object. During the run Add takes
 * each file's outcome and appends to two arrays, changed pages and refused files, with
 * PageEndPieces splitting a page's text into cut and kept pieces. After the run Data joins them
 * with the tally, the link sets and the translated labels, and HtmlPage embeds the result. Values
 * stay plain text here; ScriptSafeJson does the escaping.
 */
#include "cli/HtmlReport.h"
#include "settings/Wording.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QJsonArray Strings(const QStringList &strings) {
    QJsonArray array;
    for (const QString &string : strings)
        array.append(string);
    return array;
}

QJsonArray Row(const QString &label, qint64 value) {
    return QJsonArray{label, value};
}

} // namespace

// Works on offsets into the text before the change. It first moves `from` back to where the
// context begins, then walks the cuts forward. With "a\n\nb\nX" and X cut, `from` goes from 5 to
// 3, 2 and 0, and the pieces are "a\n\nb\n" kept and "X" cut.
QJsonArray PageEndPieces(const TShownChange &change) {
    QJsonArray pieces;
    if (change.cuts.empty())
        return pieces;
    const QStringView before = change.before;
    // Back from the line of the first stretch over whole lines, those with
    // more than white space counted.
    const qsizetype cutStart = change.cuts.front().first;
    qsizetype from = cutStart;
    while (from > 0 && before[from - 1] != u'\n')
        --from;
    // Each turn takes in one more line above. Blank lines do not count towards kContextLines, so
    // the character limit is what ends the loop in a long run of them.
    for (qsizetype lines = 0; from > 0 && lines < THtmlReport::kContextLines &&
                              cutStart - from < THtmlReport::kContextCharacters;) {
        // This is the line break that ends the line above; the search for that line's start begins
        // on it, so as not to stop there at once.
        qsizetype start = from - 1;
        while (start > 0 && before[start - 1] != u'\n')
            --start;
        if (!before.sliced(start, from - start).trimmed().isEmpty())
            ++lines;
        from = start;
    }
    // The loop takes whole lines and may overshoot on a long one. For a cut at 5000 on a line that
    // starts at 0, `from` becomes 3000; for a cut at 500 the bound is negative and changes
    // nothing.
    from = std::max(from, change.cuts.front().first - THtmlReport::kContextCharacters);
    // Each cut is a start and an end offset, the end not included. The walk relies on ascending
    // cuts that do not overlap; two that touch give no empty kept piece between them.
    for (const auto &[start, end] : change.cuts) {
        if (start > from)
            pieces.append(QJsonArray{before.sliced(from, start - from).toString(), false});
        pieces.append(QJsonArray{before.sliced(start, end - start).toString(), true});
        from = end;
    }
    if (from < before.size())
        pieces.append(QJsonArray{before.sliced(from).toString(), false});
    return pieces;
}

// Files neither refused nor changed leave no entry; they show only in the summary's counts, which
// come from the tally.
void THtmlReport::Add(const TPath &file, const TFileOutcome &outcome) {
    if (outcome.kind == TFileOutcome::Kind::Refused) {
        refused_.append(QJsonObject{{QStringLiteral("path"), Name(file)},
                                    {QStringLiteral("message"), Sentence(outcome.refusal.error)}});
        return;
    }
    if (outcome.kind != TFileOutcome::Kind::Changed)
        return;
    QJsonObject page{{QStringLiteral("path"), Name(file)}};
    // A page cut is shown with the hosts and reasons of what was cut; a file
    // converted with the encodings from and to.
    QStringList hosts, reasons;
    // Candidates that were not planted stay out of the page's hosts and reasons. An outcome
    // without job details still gives an entry, with both lists empty.
    std::visit(TOverloaded{
                   [](std::monostate) {},
                   [&](const TCutOutcome &cut) {
                       for (const TCandidateOutcome &candidate : cut.candidates)
                           if (candidate.planted) {
                               hosts += candidate.hosts;
                               reasons += candidate.reasons;
                           }
                   },
                   [&](const TConversionOutcome &conversion) {
                       if (conversion.from && conversion.to)
                           page.insert(QStringLiteral("encodings"),
                                       QStringLiteral("%1 \u2192 %2")
                                           .arg(EncodingName(*conversion.from),
                                                EncodingName(*conversion.to)));
                   },
               },
               outcome.job);
    // Several candidates of one page can share hosts and reasons; the first of each stays, in its
    // place.
    hosts.removeDuplicates();
    reasons.removeDuplicates();
    page.insert(QStringLiteral("hosts"), Strings(hosts));
    page.insert(QStringLiteral("reasons"), Strings(reasons));
    // RunJob asks for the shown changes when it has a page to write. Without the key, or with an
    // empty list, the script leaves the block out.
    if (outcome.shown)
        page.insert(QStringLiteral("end"), PageEndPieces(*outcome.shown));
    pages_.append(page);
}

QJsonObject THtmlReport::Data(const TTally &tally, const TLinkSets &sets,
                              const TRunEnd &end) const {
    const bool dry = settings_.dryRun;
    // The script reads these labels by key and has no wording of its own, so a key renamed here
    // has to be renamed there.
    const QJsonObject texts{
        {QStringLiteral("title"),
         dry ? QCoreApplication::translate("HtmlReport", "What the run would change")
             : QCoreApplication::translate("HtmlReport", "What the run changed")},
        {QStringLiteral("filter"), QCoreApplication::translate("HtmlReport", "Filter")},
        {QStringLiteral("filterHint"),
         QCoreApplication::translate("HtmlReport", "host, path or reason")},
        {QStringLiteral("cutSets"), QCoreApplication::translate("HtmlReport", "Link sets cut")},
        {QStringLiteral("keptSets"), QCoreApplication::translate("HtmlReport", "Link sets kept")},
        {QStringLiteral("pages"),
         dry ? QCoreApplication::translate("HtmlReport", "Pages that would change")
             : QCoreApplication::translate("HtmlReport", "Pages changed")},
        {QStringLiteral("refused"), QCoreApplication::translate("HtmlReport", "Files refused")},
        {QStringLiteral("hosts"), QCoreApplication::translate("HtmlReport", "Hosts")},
        {QStringLiteral("reasons"), QCoreApplication::translate("HtmlReport", "Reasons")},
        {QStringLiteral("onPages"), QCoreApplication::translate("HtmlReport", "On pages")},
        {QStringLiteral("examples"), QCoreApplication::translate("HtmlReport", "For example")},
        {QStringLiteral("linkedElsewhere"),
         QCoreApplication::translate("HtmlReport", "The site links this host elsewhere")},
        {QStringLiteral("end"),
         QCoreApplication::translate("HtmlReport", "The end of the page, what goes marked")},
        {QStringLiteral("none"), QCoreApplication::translate("HtmlReport", "None")},
        {QStringLiteral("noHost"),
         QCoreApplication::translate("HtmlReport", "Links to no other host")},
    };
    QJsonArray summary{
        Row(QCoreApplication::translate("HtmlReport", "Files visited"), tally.visited),
        Row(dry ? QCoreApplication::translate("HtmlReport", "Would change")
                : QCoreApplication::translate("HtmlReport", "Changed"),
            tally.changed),
        Row(QCoreApplication::translate("HtmlReport", "Unchanged"), tally.unchanged),
        Row(QCoreApplication::translate("HtmlReport", "Not text"), tally.notText),
        Row(QCoreApplication::translate("HtmlReport", "Refused"), tally.refused)};
    QJsonArray linkSets;
    for (const bool planted : {true, false})
        for (const TLinkSets::TSet *set : sets.Sets(planted)) {
            QJsonArray examples;
            for (const TPath &example : set->examples)
                examples.append(Name(example));
            QJsonObject object{{QStringLiteral("planted"), planted},
                               {QStringLiteral("text"), set->first.text},
                               {QStringLiteral("hosts"), Strings(set->first.hosts)},
                               {QStringLiteral("reasons"), Strings(set->reasons)},
                               {QStringLiteral("pages"), set->pages},
                               {QStringLiteral("examples"), examples}};
            // Left out when there is no such host, and the script then drops the row. Otherwise it
            // reads as the host with the page that links it in brackets.
            if (!set->first.linkedHost.isEmpty())
                object.insert(QStringLiteral("linkedElsewhere"),
                              QStringLiteral("%1 (%2)").arg(set->first.linkedHost,
                                                            Name(set->first.linkedOn)));
            linkSets.append(object);
        }
    QJsonObject data{{QStringLiteral("texts"), texts},      {QStringLiteral("summary"), summary},
                     {QStringLiteral("sets"), linkSets},    {QStringLiteral("pages"), pages_},
                     {QStringLiteral("refused"), refused_}, {QStringLiteral("dryRun"), dry}};
    // Set when the user asked to stop or a refused file ended the run; the script shows the line
    // only if the key is there.
    if (end.stopRequested || end.stoppedAt)
        data.insert(QStringLiteral("unfinished"),
                    QCoreApplication::translate("HtmlReport",
                                                "The run stopped before its end: this is "
                                                "what it did up to there."));
    return data;
}

// Names use "/" on Windows too, so a path typed into the filter matches in one form.
QString THtmlReport::Name(const TPath &file) const {
    return QDir::fromNativeSeparators(NameInFolders(file, settings_.folders));
}
