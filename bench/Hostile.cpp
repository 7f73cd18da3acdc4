#include "Hostile.h"

#include "page/CutCheck.h"
#include "page/Evidence.h"
#include "page/Insertions.h"

namespace hostile {

namespace {

const QString kLink = QStringLiteral("<a href=\"http://x.example/\">x</a>");

} // namespace

const std::vector<TEnding> &Endings() {
    static const std::vector<TEnding> endings{
        {"\"<a \" repeated", PageKind::Html, ".htm", QStringLiteral("<a ")},
        {"<a href> repeated, no </a>", PageKind::Html, ".htm",
         QStringLiteral("<a href=\"http://x.example/\">")},
        {"hidden <div> nested, one link, nothing closed", PageKind::Html, ".htm",
         QStringLiteral("<div style=\"display:none\">"), kLink},
        {"\"<\" repeated", PageKind::Html, ".htm", QStringLiteral("<")},
        {"\"<!--\" repeated", PageKind::Html, ".htm", QStringLiteral("<!--")},
        {"\"<script>\" repeated", PageKind::Html, ".htm", QStringLiteral("<script>")},
        {"\"<?php \" repeated, .php", PageKind::Php, ".php", QStringLiteral("<?php ")},
        {"\"<?\" repeated, .php", PageKind::Php, ".php", QStringLiteral("<?")},
        {.name = "echo of a link a line, no ?>, .php",
         .kind = PageKind::Php,
         .suffix = ".php",
         .piece = QStringLiteral("echo '") + kLink + QStringLiteral("';\n"),
         .before = QStringLiteral("<?php\n")},
        {"document.write of a link a line, .js", PageKind::Script, ".js",
         QStringLiteral("document.write('") + kLink + QStringLiteral("');\n")},
        {"one line of var s='<a href>'+ pieces, .js", PageKind::Script, ".js",
         QStringLiteral("var s='<a href=\"http://x.example/\">'+")},
        {"<a x=\" repeated", PageKind::Html, ".htm", QStringLiteral("<a x=\"")},
        {"a link farm, one unquoted link a line", PageKind::Html, ".htm",
         QStringLiteral("<a href=http://x.example/>x</a>\n")},
    };
    return endings;
}

namespace {

// A normal small page, which the endings are appended after.
const QString &SmallPage() {
    static const QString page = QStringLiteral("<html><body><p>x</p></body></html>\n");
    return page;
}

// `text`, then `piece` as often as it takes to reach `characters`.
QString FilledWith(QString text, const QString &piece, qsizetype characters) {
    text.reserve(characters + piece.size());
    while (text.size() < characters)
        text += piece;
    return text;
}

} // namespace

QString HostilePage(const TEnding &ending, Placement placement, qsizetype characters) {
    const QString start = placement == Placement::AfterPage ? SmallPage() : QString();
    return FilledWith(start + ending.before, ending.piece, characters - ending.after.size()) +
           ending.after;
}

QString PlainPage(qsizetype characters) {
    const QString end = QStringLiteral("</body></html>\n");
    return FilledWith(QStringLiteral("<html><body>\n"),
                      QStringLiteral("<p>A paragraph of the page's own, with <b>some</b> markup "
                                     "and a <a href=\"/about.htm\">link</a> of its own.</p>\n"),
                      characters - end.size()) +
           end;
}

int CutAsTheEvidenceDoes(QStringView text, PageKind kind) {
    TCutEvidence evidence;
    const TPageReading surveyed = ReadPage(text, kind);
    const TPageEvidence told = PageEvidence(surveyed, OwnLinkedHosts(text, surveyed));
    for (int page = 0; page < TCutEvidence::kRepeatedPages; ++page)
        evidence.Add(told);
    evidence.EndSurvey();

    std::vector<TCandidate> candidates = ReadPage(text, kind).candidates;
    const std::vector<TVerdict> verdicts = evidence.JudgePage(text, candidates);
    std::vector<TCandidate> planted;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (verdicts[i].planted)
            planted.push_back(std::move(candidates[i]));
    if (!planted.empty())
        CheckCut(text, CutCandidates(text, planted), kind, planted);
    return int(planted.size());
}

} // namespace hostile
