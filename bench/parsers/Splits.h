#pragma once

#include "page/PageKind.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

struct TSParser;
struct TSTree;

// Where each reader puts the start of what was added to a page: the split
// between the page's own content and what follows it. Every position is a
// UTF-16 index into the page's decoded text, as page/ counts them; nullopt
// when the reader sees nothing added.
//
// The parsers' rules read only the tree's structure, which is all a parser
// gives for free:
//   HTML (gumbo): the first node the source holds after the document's own
//     </html>; failing one, the last top-level node of <body>, with the run
//     of inline nodes (text, links, <br>, <span>, <font> ...) before it.
//   PHP (tree-sitter-php): the last top-level statement, from the "<?php"
//     right before it when that is not the file's first part; where the file ends in markup, that
//     markup read by the HTML rule.
//   JavaScript (tree-sitter-javascript): the last top-level statement.
//   Both grammars: where the tree holds a top-level ERROR node, the last.

// One tree-sitter parser per grammar, kept for every page.
class TGrammars {
public:
    TGrammars();
    ~TGrammars();
    TGrammars(const TGrammars &) = delete;
    TGrammars &operator=(const TGrammars &) = delete;

    // The tree of `text` (PHP or a script), read as UTF-16 so that no
    // conversion stands between the page's text and the parser.
    TSTree *Parse(QStringView text, PageKind kind);

private:
    TSParser *php_;
    TSParser *js_;
};

// Parses `utf8` with gumbo and throws the tree away: the cost of a parse.
void ParseHtml(const QByteArray &utf8);

std::optional<qsizetype> HtmlSplit(QStringView text);
std::optional<qsizetype> TreeSplit(TSTree *tree, QStringView text, PageKind kind);

// Whether a node of the tree is an ERROR or MISSING one: the grammar read
// the text as something it is not.
bool TreeHasError(TSTree *tree);

// Whether the document has an </html> of its own with a node after it in
// the source (gumbo moves such nodes into <body>).
bool HtmlHasNodeAfterEnd(QStringView text);

// The tree as text, for a look at how a parser read a page.
QString DescribeHtml(QStringView text);
QString DescribeTree(TSTree *tree);
