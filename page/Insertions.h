#pragma once

// Errors in the page layer: none are raised. A page is read as it is, and
// what cannot be judged is said in the answer (kept, with its reasons). The
// reasons are texts the faces show, in the user's language.

#include "page/PageKind.h"
#include "page/Scan.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// What an intruder added to a page: where the page's own content ends, and
// the insertions that stand after it or just before its </body>. This reads
// one page only; whether an insertion is planted is decided over the whole
// site (page/Evidence.h).
//
// Everything works on the page's decoded text: every position is a UTF-16
// offset into the text given.

// Where an insertion stands, from the strongest place to the weakest.
enum class Placement {
    // After the page's own end: its last </html> (else </body>, else the
    // closing tag of a feed, a sitemap or an XML document's root); after the
    // last statement of a PHP page's code of its own, or right after its
    // last ?>; markup or writes after a script's last statement of its own.
    AfterEnd,
    // Right before the page's last </body>, with nothing but white space
    // between it and </body>: pages carry footers, hidden menus and markers
    // there too.
    BeforeBodyEnd,
    // Right after the page's <body>, before anything of its own.
    AfterBodyStart,
    // On lines of their own after the last element of a page with no end of
    // its own (a fragment, an included template), or after PHP code of
    // nothing but comments: one-off links and footers end fragments too.
    AfterFragmentEnd,
    // Writes after writes of the page's own: a script or PHP made of nothing
    // but writes (a share widget) may end with links of its own.
    AfterOwnWrites,
    // On a page with no content of its own: white space, a lone comment.
    OnBlankPage,
    // The page is nothing but it: nobody appended it to anything.
    WholePage,
    // At a fragment's end, but sharing a line with the page's own markup.
    InPlace,
};

struct TCandidate {
    enum class Form {
        Anchors,     // links, or a run of them with separators between
        Wrapper,     // an element wrapping links, with what hides it
        ScriptWrite, // document.write statements, or a <script> of them
        PhpEcho,     // echo/print statements, or a <?php ?> block of them
    };

    // The range to cut, [start, end), with the white space after it on its
    // last line, and that line's end when it starts a line of its own.
    qsizetype start = 0;
    qsizetype end = 0;
    QString text; // the insertion exactly as it stands, without the rest of its lines
    Form form = Form::Anchors;
    Placement placement = Placement::AfterEnd;
    // Every link of it is hidden: by its elements' style or attributes, or
    // by a script or style sheet of the insertion that names them.
    bool hidden = false;
    QStringList hosts;          // of its absolute links: lower case, sorted, unique
    bool sitesOwnLinks = false; // a relative or non-web link, or a template tag
    // The same links give the same key, however spaced, ordered or spelt:
    // each link's href and text (white space collapsed), in lower case,
    // sorted.
    QString linkKey;
    // Where a "?>" starts its line right before it, ending the PHP code of a
    // page with nothing but insertions after: a kit closes the code to
    // append markup. -1 when there is none. Whether it goes with them is the
    // site's habit (TCutEvidence::JudgePage).
    qsizetype codeCloseBefore = -1;

    bool afterEnd() const { return placement == Placement::AfterEnd; }
};

// One page as the cut reads it: its insertions in the order they stand, never
// overlapping, and the stretches that are not the page's own content (where
// an insertion stands, or may: everything after the page's end), which no
// link of the site's own is looked for in.
struct TPageReading {
    std::vector<TCandidate> candidates;
    std::vector<TSpan> added; // sorted, not overlapping
    // The runs of links shown right before </body> or right after <body>,
    // where pages keep footers and menus of their own: the page's own
    // content, and insertions only where the site's campaigns name their
    // hosts (TCutEvidence::NamesCampaignHosts).
    std::vector<TCandidate> shownAtBodyEnds;
    // How a PHP page with no insertion ends: in code left open to the end
    // of the file, in a "?>" on a line of its own with nothing after it, or
    // otherwise.
    enum class CodeEnd { Other, Open, Closed };
    CodeEnd codeEnd = CodeEnd::Other;
};
// `folderIndex`: the page is a folder's index page (IsFolderIndexName), whose
// links, when it holds nothing else, were never its own.
TPageReading ReadPage(QStringView text, PageKind kind, bool folderIndex = false);

inline std::vector<TCandidate> FindCandidates(QStringView text, PageKind kind) {
    return ReadPage(text, kind).candidates;
}

// The hosts the page links in its own content.
QSet<QString> OwnLinkedHosts(QStringView text, const TPageReading &reading);

// `text` without the ranges of `cut`, which are ranges of `text` from one
// reading of it (so they never overlap); every other character stays.
QString CutCandidates(QStringView text, const std::vector<TCandidate> &cut);
