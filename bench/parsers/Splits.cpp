/*
 * Finds where content added to a page begins by parsing the page and reading the shape of its
 * tree. HTML goes to gumbo inside a wrapper that lives for one call; PHP and scripts are parsed by
 * tree-sitter first, and the caller then passes that tree back together with the same text. PHP
 * that ends in markup hands that stretch to the HTML rule and shifts the answer back. Gumbo
 * offsets are UTF-8 bytes and tree-sitter offsets here are UTF-16 bytes, so both are turned into
 * UTF-16 units before they leave.
 */
#include "Splits.h"

#include <gumbo.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" const TSLanguage *tree_sitter_php();
extern "C" const TSLanguage *tree_sitter_javascript();

namespace {

bool IsBlank(QStringView text) {
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// gumbo counts bytes of UTF-8; page/ counts UTF-16 units.
qsizetype Utf16Index(const QByteArray &utf8, size_t offset) {
    qsizetype units = 0;
    // An offset past the end counts the whole text instead of reading beyond it.
    for (size_t i = 0; i < offset && i < size_t(utf8.size()); ++i) {
        const auto c = uchar(utf8[qsizetype(i)]);
        // Continuation bytes (10xxxxxx) add nothing, so a character is counted at its lead byte. A
        // lead byte 11110xxx starts a character that UTF-16 stores as a surrogate pair: for the
        // bytes C3 A9 F0 9F 98 80, offset 6 gives 1 + 2 = 3.
        if ((c & 0xC0) != 0x80)
            units += (c & 0xF8) == 0xF0 ? 2 : 1;
    }
    return units;
}

// Owns a gumbo tree together with the bytes it was parsed from, since the tree's original tags and
// text point into those bytes.
class THtmlTree {
public:
    explicit THtmlTree(QStringView text)
        : utf8_(text.toUtf8()),
          output_(gumbo_parse_with_options(&kGumboDefaultOptions, utf8_.constData(),
                                           size_t(utf8_.size()))) {}
    ~THtmlTree() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }
    // A copy would destroy the same gumbo output twice.
    THtmlTree(const THtmlTree &) = delete;
    THtmlTree &operator=(const THtmlTree &) = delete;

    const GumboNode *Root() const { return output_->root; }
    qsizetype Index(size_t offset) const { return Utf16Index(utf8_, offset); }

    // Where the document's own </html> ends in the source, when it has one.
    std::optional<size_t> OwnEnd() const {
        // Gumbo's root is the <html> element even when the source has no such tag, so reading
        // v.element is valid here.
        const GumboElement &html = Root()->v.element;
        if (html.original_end_tag.length == 0)
            return std::nullopt;
        // end_pos is where the end tag begins, so its length is added: in "<html></html>" that is
        // 6 + 7 = 13.
        return html.end_pos.offset + html.original_end_tag.length;
    }

private:
    // Must stay declared before output_: members are initialised in this order, and the parse in
    // output_'s initialiser reads these bytes.
    QByteArray utf8_;
    GumboOutput *output_;
};

// Null for leaf nodes such as text and comments, which is why the loops over children test the
// pointer first.
const GumboVector *ChildrenOf(const GumboNode *node) {
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    return nullptr;
}

const GumboNode *ChildAt(const GumboVector *children, unsigned i) {
    return static_cast<const GumboNode *>(children->data[i]);
}

// Where a node stands in the source: its start tag or its text. An element
// the parser made up (an implied <body>) stands where its first child does.
std::optional<size_t> SourceStart(const GumboNode *node) {
    switch (node->type) {
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_DOCUMENT:
        break;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_COMMENT:
        return node->v.text.start_pos.offset;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        // A zero-length original_tag marks an element with no start tag in the source; its own
        // start_pos is not used, and the children decide below.
        if (node->v.element.original_tag.length > 0)
            return node->v.element.start_pos.offset;
        break;
    }
    const GumboVector *children = ChildrenOf(node);
    // Takes the smallest start rather than the first child's, because gumbo can move nodes and
    // leave children out of source order. Stays empty when no descendant has a position.
    std::optional<size_t> first;
    for (unsigned i = 0; children && i < children->length; ++i)
        if (const auto at = SourceStart(ChildAt(children, i)); at && (!first || *at < *first))
            first = at;
    return first;
}

// The first node, in source order, that starts at `from` or later.
std::optional<size_t> FirstNodeFrom(const GumboNode *node, size_t from) {
    std::optional<size_t> first;
    if (node->type != GUMBO_NODE_WHITESPACE && node->type != GUMBO_NODE_DOCUMENT) {
        const bool element = node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
        // An implied element only borrows its position from a descendant, so it is not a candidate
        // itself; the recursion meets the real node.
        const bool own = !element || node->v.element.original_tag.length > 0;
        if (const auto at = SourceStart(node); own && at && *at >= from)
            first = at;
    }
    // Children are searched even when the parent starts before `from`: a node written after
    // </html> ends up inside <body>, which starts much earlier.
    const GumboVector *children = ChildrenOf(node);
    for (unsigned i = 0; children && i < children->length; ++i)
        if (const auto at = FirstNodeFrom(ChildAt(children, i), from);
            at && (!first || *at < *first))
            first = at;
    return first;
}

bool IsInline(const GumboNode *node) {
    // Whitespace counts as inline so that line breaks between links do not cut a run. Comments do
    // not count, so they end one.
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE)
        return true;
    if (node->type != GUMBO_NODE_ELEMENT)
        return false;
    switch (node->v.element.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_IMG:
        return true;
    default:
        return false;
    }
}

// The last top-level node of the document, a child of <head> or <body>
// (where every fragment's nodes land), with the run of inline nodes right
// before it: links and their separators come as a run.
std::optional<size_t> LastTopLevelStart(const GumboNode *html) {
    const GumboVector &sections = html->v.element.children;
    // Goes backwards, so <body> is tried before <head>; a section where no child has a source
    // position is passed over.
    for (unsigned s = sections.length; s-- > 0;) {
        const GumboVector *children = ChildrenOf(ChildAt(&sections, s));
        if (!children)
            continue;
        // `last` is one past the last child that has a source position; trailing whitespace nodes
        // are dropped here.
        unsigned last = children->length;
        while (last > 0 && !SourceStart(ChildAt(children, last - 1)))
            --last;
        if (last == 0)
            continue;
        unsigned first = last - 1;
        // With children p, whitespace, a, text, br, `first` goes from 4 back to 1 and stops there
        // because p is not inline.
        if (IsInline(ChildAt(children, first)))
            while (first > 0 && IsInline(ChildAt(children, first - 1)))
                --first;
        // The run may begin with whitespace, which has no position, so step forward to the first
        // node that has one: in the same example from 1 to 2, the link. The loop ends at last - 1
        // at the latest, which is known to have a position.
        while (!SourceStart(ChildAt(children, first)))
            ++first;
        return SourceStart(ChildAt(children, first));
    }
    return std::nullopt;
}

void Describe(const GumboNode *node, int depth, QString &out) {
    // Indexed by node->type, so the order must match gumbo's GumboNodeType enumeration.
    static const char *const kTypes[] = {"document", "element",    "text",    "cdata",
                                         "comment",  "whitespace", "template"};
    QString line = QString(depth * 2, u' ') + QString::fromLatin1(kTypes[node->type]);
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
        const GumboElement &e = node->v.element;
        line += u' ' + QString::fromLatin1(gumbo_normalized_tagname(e.tag));
        line += e.original_tag.length
                    ? QStringLiteral(" start tag at byte %1").arg(e.start_pos.offset)
                    : QStringLiteral(" (implied)");
        if (e.original_end_tag.length)
            line += QStringLiteral(", end tag at byte %1").arg(e.end_pos.offset);
    } else if (node->type != GUMBO_NODE_DOCUMENT) {
        line += QStringLiteral(" at byte %1: ").arg(node->v.text.start_pos.offset) +
                QString::fromUtf8(node->v.text.original_text.data,
                                  qsizetype(node->v.text.original_text.length))
                    .left(40)
                    .replace(u'\n', QStringLiteral("\\n"));
    }
    out += line + u'\n';
    const GumboVector *children = ChildrenOf(node);
    for (unsigned i = 0; children && i < children->length; ++i)
        Describe(ChildAt(children, i), depth + 1, out);
}

TSParser *ParserFor(const TSLanguage *language, const char *name) {
    TSParser *parser = ts_parser_new();
    // Fails when the grammar was generated for a language ABI the linked runtime does not support,
    // hence the ABI number in the message.
    if (!ts_parser_set_language(parser, language))
        throw std::runtime_error(std::string("the runtime does not load the grammar of ") + name +
                                 " (language ABI " + std::to_string(ts_language_version(language)) +
                                 ")");
    return parser;
}

// Tree-sitter reports bytes, and Parse feeds it UTF-16, so two bytes make one unit.
qsizetype StartOf(TSNode node) {
    return qsizetype(ts_node_start_byte(node) / 2);
}
qsizetype EndOf(TSNode node) {
    return qsizetype(ts_node_end_byte(node) / 2);
}

bool Is(TSNode node, const char *type) {
    return std::strcmp(ts_node_type(node), type) == 0;
}

// The grammar gave up at its last top-level ERROR node: what follows it is
// only the parser finding its feet again.
std::optional<qsizetype> LastTopLevelError(TSNode program) {
    // Looks at direct children only; an ERROR nested inside a statement does not move the split.
    for (uint32_t i = ts_node_child_count(program); i-- > 0;)
        if (const TSNode child = ts_node_child(program, i); Is(child, "ERROR"))
            return StartOf(child);
    return std::nullopt;
}

std::optional<qsizetype> ScriptSplit(TSNode program) {
    if (const auto error = LastTopLevelError(program))
        return error;
    // Trailing comments are skipped, so "a(); // x" splits at 0, the start of the statement. A
    // script of comments alone has no split.
    for (uint32_t i = ts_node_named_child_count(program); i-- > 0;) {
        const TSNode child = ts_node_named_child(program, i);
        if (!Is(child, "comment") && !Is(child, "hash_bang_line"))
            return StartOf(child);
    }
    return std::nullopt;
}

// A PHP file read as what stands at its top: markup, "<?php" and statements.
struct TPhpPart {
    enum Kind { Markup, Open, Statement } kind;
    qsizetype start, end;
};

std::vector<TPhpPart> PhpParts(TSNode program, QStringView text) {
    std::vector<TPhpPart> parts;
    auto add = [&](TSNode node) {
        if (Is(node, "text")) {
            // Blank text between blocks is dropped; otherwise a final newline after the closing
            // tag could count as the last markup.
            if (!IsBlank(text.sliced(StartOf(node), EndOf(node) - StartOf(node))))
                parts.push_back({TPhpPart::Markup, StartOf(node), EndOf(node)});
        } else if (Is(node, "php_tag")) {
            parts.push_back({TPhpPart::Open, StartOf(node), EndOf(node)});
        } else if (ts_node_is_named(node) && !Is(node, "comment")) {
            parts.push_back({TPhpPart::Statement, StartOf(node), EndOf(node)});
        }
    };
    for (uint32_t i = 0; i < ts_node_child_count(program); ++i) {
        const TSNode child = ts_node_child(program, i);
        // This node wraps the markup between two code blocks; its children are added one by one so
        // that the text and the "<?php" after it become separate parts.
        if (Is(child, "text_interpolation")) {
            for (uint32_t j = 0; j < ts_node_child_count(child); ++j)
                add(ts_node_child(child, j));
        } else {
            add(child);
        }
    }
    return parts;
}

std::optional<qsizetype> PhpSplit(TSNode program, QStringView text) {
    if (const auto error = LastTopLevelError(program))
        return error;
    const std::vector<TPhpPart> parts = PhpParts(program, text);
    if (parts.empty())
        return std::nullopt;
    const TPhpPart &last = parts.back();
    if (last.kind == TPhpPart::Markup) {
        // The stretch is parsed as a document of its own, so the result counts from its start and
        // last.start is added back. With no split inside, the whole stretch is taken.
        const auto inMarkup = HtmlSplit(text.sliced(last.start, last.end - last.start));
        return last.start + inMarkup.value_or(0);
    }
    // A "<?php" that opens the file opens the page's own code; a later one
    // may open a block appended after the page's markup.
    if (last.kind == TPhpPart::Statement && parts.size() >= 3 &&
        parts[parts.size() - 2].kind == TPhpPart::Open)
        return parts[parts.size() - 2].start;
    // Parts Markup, Open, Statement split at the Open; Open, Statement split at the statement, as
    // there are only two parts. With several statements in the last block, only the last one is
    // taken.
    return last.start;
}

} // namespace

TGrammars::TGrammars()
    : php_(ParserFor(tree_sitter_php(), "PHP")),
      js_(ParserFor(tree_sitter_javascript(), "JavaScript")) {}

TGrammars::~TGrammars() {
    ts_parser_delete(php_);
    ts_parser_delete(js_);
}

TSTree *TGrammars::Parse(QStringView text, PageKind kind) {
    // A null old tree asks for a full parse. The length is passed in bytes, two per unit, since a
    // QStringView need not end in a zero. The caller owns the returned tree and frees it with
    // ts_tree_delete.
    return ts_parser_parse_string_encoding(kind == PageKind::Php ? php_ : js_, nullptr,
                                           reinterpret_cast<const char *>(text.utf16()),
                                           uint32_t(text.size() * 2), TSInputEncodingUTF16);
}

void ParseHtml(const QByteArray &utf8) {
    gumbo_destroy_output(
        &kGumboDefaultOptions,
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size())));
}

std::optional<qsizetype> HtmlSplit(QStringView text) {
    const THtmlTree tree(text);
    std::optional<size_t> split;
    // An </html> with nothing after it leaves `split` empty, so the next rule still applies. For
    // "<p>Hi</p><a>y</a>", which has no </html>, that rule gives 9, the start of the link.
    if (const auto end = tree.OwnEnd())
        split = FirstNodeFrom(tree.Root(), *end);
    if (!split)
        split = LastTopLevelStart(tree.Root());
    if (!split)
        return std::nullopt;
    return tree.Index(*split);
}

bool HtmlHasNodeAfterEnd(QStringView text) {
    // Whitespace nodes have no source position here, so a newline after </html> does not count as
    // a node.
    const THtmlTree tree(text);
    const auto end = tree.OwnEnd();
    return end && FirstNodeFrom(tree.Root(), *end);
}

std::optional<qsizetype> TreeSplit(TSTree *tree, QStringView text, PageKind kind) {
    // `text` must be the one the tree was parsed from, because the PHP rule slices it with the
    // tree's offsets; the script rule does not use it.
    const TSNode root = ts_tree_root_node(tree);
    return kind == PageKind::Php ? PhpSplit(root, text) : ScriptSplit(root);
}

bool TreeHasError(TSTree *tree) {
    // Covers errors at any depth, so it can be true while the split still comes from the last
    // statement.
    return ts_node_has_error(ts_tree_root_node(tree));
}

QString DescribeHtml(QStringView text) {
    const THtmlTree tree(text);
    QString out;
    Describe(tree.Root(), 0, out);
    return out;
}

QString DescribeTree(TSTree *tree) {
    // Tree-sitter allocates this string and leaves it to the caller, so it is freed once QString
    // has copied it.
    char *sexp = ts_node_string(ts_tree_root_node(tree));
    QString out = QString::fromUtf8(sexp);
    std::free(sexp);
    return out;
}
