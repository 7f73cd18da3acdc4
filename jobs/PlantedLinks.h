#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Links an intruder planted at the end of a page: where they may stand, what
// each one looks like, and how they are cut out. This looks at one page only;
// whether a candidate is planted is decided over the whole site (CutEvidence).
//
// Everything works on the page's decoded text: every position is a UTF-16
// offset into the text given.

enum class PageKind { Html, Php, Script };

// The kind of a page by its file name: .js is a script; .php, .inc and .phtml
// are PHP; a .tpl template is PHP when `text` holds "<?php", else HTML; every
// other name (.htm, .html, .shtml, ...) is HTML.
PageKind PageKindOf(QStringView fileName, QStringView text = {});

// Something at the end of a page that links elsewhere and may have been
// planted there.
struct TCandidate {
    enum class Form {
        // One <a> element, or a run of them with separators between.
        Anchors,
        // A <div>, <span>, <p>, <font>, <marquee> or <center> whose style
        // hides it, holding nothing but anchors, text and text-level tags.
        Wrapper,
        // document.write(...) statements, or a <script> element of only them.
        ScriptWrite,
        // echo/print statements, or a <?php ... ?> block of only them.
        PhpEcho,
    };

    // The range to cut, [start, end). When nothing but white space shares its
    // lines, the range holds those whole lines with their line ends.
    qsizetype start = 0;
    qsizetype end = 0;
    QString text; // the element(s) exactly as they stand, without the rest of their lines
    Form form = Form::Anchors;
    // After the page's own end: after its last </html> (else </body>, else
    // the closing tag of a feed, a sitemap or an XML document's root); right
    // after the PHP code of a PHP page; anywhere at the end of a script.
    bool afterEnd = false;
    // On a page with no end of its own (a fragment, an included template):
    // on lines of its own after the page's last closing tag, outside every
    // element, with markup before it; or, in PHP, statements on lines of
    // their own after PHP code of nothing but comments. Weaker than
    // afterEnd: one-off links and footers end fragments too.
    bool afterFragmentEnd = false;
    // Hidden, right before the page's last </body>: a hiding wrapper, or a
    // run of anchors each hidden by its own style, with nothing but white
    // space between it and </body>. Not after the end, so weaker than
    // afterEnd: pages carry hidden menus and markers there too.
    bool beforeBodyEnd = false;
    bool hidden = false; // every anchor of it is hidden by a style
    QStringList hosts;   // hosts of its absolute http(s) and "//" links: lower case, sorted, unique
    bool sitesOwnLinks = false; // a relative or non-web link, or a template tag: made by the site
    // The same set of links on two pages gives the same key, however spaced,
    // ordered or cased: each link's href and text (white space collapsed),
    // case-folded, sorted.
    QString linkKey;
};

// The candidates at the end of `text`, in the order they stand. A page with an
// end (see TCandidate::afterEnd) has every candidate after it, and before it
// the hidden blocks that stand right before its last </body> (see
// TCandidate::beforeBodyEnd); any other page only the candidates that end
// it, with nothing but separators between them; a script only the
// document.write statements that end it. Candidates never overlap.
std::vector<TCandidate> FindCandidates(QStringView text, PageKind kind);

// The hosts of every href and src in `text` outside the ranges of `exclude`:
// the hosts the page links on its own account.
QSet<QString> LinkedHosts(QStringView text, const std::vector<TCandidate> &exclude);

// `text` without the ranges of `cut`, which are ranges of `text` from one
// FindCandidates of it (so they never overlap); every other character stays.
QString CutCandidates(QStringView text, const std::vector<TCandidate> &cut);

struct TCheck {
    bool ok = true;
    QString why; // when not ok: one English sentence
};

// Checks a cut before it is written: `after` must be `before` less exactly the
// ranges of `cut`; each removed range must hold an even number of double and
// of single quotes (an apostrophe between two letters is prose), as many "("
// as ")", "<" as ">" and "<?" as "?>", so the rest of the page keeps the
// balance it had; and no candidate of `after` may hold the same links as one
// of `cut`.
TCheck CheckCut(QStringView before, QStringView after, PageKind kind,
                const std::vector<TCandidate> &cut);
