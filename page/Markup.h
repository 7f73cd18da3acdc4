#pragma once

#include "page/Links.h"
#include "page/Scan.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TPhpBlocks;

// A stretch of markup read as the blocks that stand at its top level, one
// after the other: an element with everything inside it, a word, a
// comment, a script, a PHP block. Read in one pass, forward, however the
// stretch nests or fails to close: elements nest to a depth of at most
// kMaxNesting, and what nests deeper counts against the block it stands in.

struct TBlock {
    enum class Kind {
        Links,     // an anchor, or an element of nothing but links and text
        Writes,    // a <script> or a PHP block of nothing but writes, writing links
        Script,    // a <script> or <style> of other code: it may hide a block by its name
        Separator, // <br>, "|", "&nbsp;", a comment: what stands between links
        Text,      // words
        Other,     // anything else: the page's own markup
    };
    Kind kind = Kind::Other;
    TSpan span;
    std::vector<TLink> links;   // Links and Writes: what it links to
    bool hidden = false;        // Links: its element hides it, or every anchor hides itself
    bool sitesOwn = false;      // a relative link, or a template tag
    QStringList names;          // "#id" and ".class" of its elements
    QString code;               // Script: its code or style sheet
    bool closesElement = false; // Other: a closing tag of an element opened before
    bool phpCode = false;       // Other: a PHP block
};

constexpr int kMaxNesting = 256;

// The blocks of [from, to) of `text`, each handed to `take` as it is read.
// An element left open to `to` is one block of other markup; where its
// content starts is returned (the innermost such element's), -1 when every
// element closed: pages leave a <p> or a <div> open, and what ends them
// then stands inside it.
qsizetype ReadBlocks(QStringView text, qsizetype from, qsizetype to, const TPhpBlocks &php,
                     const std::function<void(TBlock &&)> &take);

// The links markup written by a statement holds, the way ReadBlocks reads
// them, and whether every one of them is hidden; `written` is markup no page
// shows as it stands, so no PHP in it is read.
struct TWrittenLinks {
    std::vector<TLink> links;
    bool hidden = false;
    bool sitesOwn = false;
    QStringList names;
};
TWrittenLinks LinksOfMarkup(QStringView markup);

// Whether `markup` closes an element it did not open: a piece of a bigger
// insertion, whose other piece stands before it.
bool ClosesWhatItDidNotOpen(QStringView markup);
