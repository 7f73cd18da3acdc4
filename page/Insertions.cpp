#include "page/Insertions.h"

#include "page/Hiding.h"
#include "page/Links.h"
#include "page/Markup.h"
#include "page/PhpCode.h"
#include "page/Tags.h"
#include "page/Writes.h"

#include <QSet>

#include <algorithm>

namespace {

using Form = TCandidate::Form;

// What a candidate links to, gathered from its blocks or from what its
// statements write.
struct TLinksFound {
    std::vector<TLink> links;
    bool hidden = false;
    bool sitesOwn = false;
};

// [start, end) grown over the white space after it on its last line, and
// that line's end when it starts its first line: the line it stood on goes
// whole. White space before it stays, with the line end after it: that may
// be the page's own (the one space of an empty index page, an indent).
TSpan WholeLinesIfAlone(QStringView text, TSpan span) {
    const qsizetype lineEnd = EndOfLine(text, span.end);
    if (!IsBlank(text.sliced(span.end, lineEnd - span.end)))
        return span;
    const bool startsLine = span.start == 0 || IsLineEnd(text[span.start - 1]);
    return {span.start, startsLine ? lineEnd + LineEndAt(text, lineEnd) : lineEnd};
}

TCandidate MakeCandidate(QStringView text, TSpan span, Form form, Placement placement,
                         const TLinksFound &found) {
    TCandidate candidate;
    candidate.text = text.sliced(span.start, span.end - span.start).toString();
    candidate.form = form;
    candidate.placement = placement;
    candidate.hidden = found.hidden;
    candidate.sitesOwnLinks = found.sitesOwn;
    QSet<QString> hosts;
    QStringList keys;
    for (const TLink &link : found.links) {
        if (const QString host = HostOf(link.href); !host.isEmpty())
            hosts.insert(host);
        keys.append(LinkKeyPart(link));
    }
    candidate.hosts = QStringList(hosts.begin(), hosts.end());
    candidate.hosts.sort();
    keys.sort();
    candidate.linkKey = keys.join(u'\n');
    const TSpan cut = WholeLinesIfAlone(text, span);
    candidate.start = cut.start;
    candidate.end = cut.end;
    return candidate;
}

bool IsLinkBlock(const TBlock &block) {
    return block.kind == TBlock::Kind::Links || block.kind == TBlock::Kind::Writes;
}

// Blocks that stand together as one insertion: links with what stands
// between them on their lines, and the scripts or style sheets that hide
// them. A line of its own starts a new run, so that a link of the page's
// own on the line before is never taken with it.
struct TRun {
    std::vector<TBlock> blocks;
    TSpan span() const { return {blocks.front().span.start, blocks.back().span.end}; }
};

// Gathers the runs of a stretch from its blocks. With `trailingOnly`, only
// the runs after the stretch's last block of other markup are kept.
class TRuns {
public:
    TRuns(QStringView text, bool trailingOnly) : text_(text), trailingOnly_(trailingOnly) {}

    void Take(TBlock &&block) {
        switch (block.kind) {
        case TBlock::Kind::Other:
            Flush();
            if (trailingOnly_)
                runs_.clear();
            lead_.reset();
            textBeforeRuns_ = false;
            ownElementRead_ = ownElementRead_ || !block.closesElement;
            lastOther_ = std::move(block);
            return;
        case TBlock::Kind::Links:
        case TBlock::Kind::Writes:
            if (HoldsLink() && OnLaterLine(block))
                Flush();
            if (current_.empty() && lead_) {
                current_.push_back(std::move(*lead_));
                lead_.reset();
            }
            current_.push_back(std::move(block));
            return;
        case TBlock::Kind::Script:
            if (current_.empty())
                lead_ = std::move(block);
            else
                current_.push_back(std::move(block));
            return;
        case TBlock::Kind::Separator:
        case TBlock::Kind::Text:
            if (current_.empty()) {
                if (block.kind == TBlock::Kind::Text)
                    TextStands();
                return;
            }
            if (block.kind == TBlock::Kind::Text && OnLaterLine(block)) {
                Flush();
                TextStands();
                return;
            }
            current_.push_back(std::move(block));
            return;
        }
    }

    std::vector<TRun> Finish() {
        Flush();
        return std::move(runs_);
    }
    const std::optional<TBlock> &LastOther() const { return lastOther_; }
    // Whether words of text stand after the last other markup, before the
    // runs kept: then the runs end a stretch of prose, not an element.
    bool TextBeforeRuns() const { return textBeforeRuns_; }
    // Whether other markup was read that is more than a closing tag of an
    // element opened before the stretch.
    bool OwnElementRead() const { return ownElementRead_; }

private:
    // Text that no run takes: what stood before it ends nothing.
    void TextStands() {
        lead_.reset();
        if (!trailingOnly_)
            return;
        runs_.clear();
        textBeforeRuns_ = true;
    }

    bool HoldsLink() const { return std::any_of(current_.begin(), current_.end(), IsLinkBlock); }
    bool OnLaterLine(const TBlock &block) const {
        return !current_.empty() && HoldsLineEnd(text_, current_.back().span.end, block.span.start);
    }

    static bool Hides(const TBlock &script, const QStringList &names) {
        return ScriptHides(script.code, names) || StyleSheetHides(script.code, names);
    }

    void Flush() {
        std::vector<TBlock> blocks = std::move(current_);
        current_.clear();
        const auto lastLink = std::find_if(blocks.rbegin(), blocks.rend(), IsLinkBlock);
        if (lastLink == blocks.rend())
            return;
        QStringList names;
        for (const TBlock &block : blocks)
            names += block.names;
        // After the last link: the scripts that hide the run, and the
        // separators on its line. Words after it end the run elsewhere
        // than at the end of what stands there.
        size_t keep = size_t(blocks.rend() - lastLink);
        const bool wordsAfter =
            std::any_of(blocks.begin() + qsizetype(keep), blocks.end(),
                        [](const TBlock &b) { return b.kind == TBlock::Kind::Text; });
        while (keep < blocks.size()) {
            const TBlock &block = blocks[keep];
            const bool hider = block.kind == TBlock::Kind::Script && Hides(block, names);
            const bool separator =
                block.kind == TBlock::Kind::Separator &&
                !StartsAt(text_, block.span.start, u"<!--") &&
                !HoldsLineEnd(text_, blocks[keep - 1].span.end, block.span.start);
            if (!hider && !separator)
                break;
            ++keep;
        }
        blocks.resize(keep);
        // Before the first link: a style sheet or script that hides it.
        while (!IsLinkBlock(blocks.front()) &&
               !(blocks.front().kind == TBlock::Kind::Script && Hides(blocks.front(), names)))
            blocks.erase(blocks.begin());
        if (wordsAfter && trailingOnly_) {
            runs_.clear();
            textBeforeRuns_ = true;
            return;
        }
        runs_.push_back({std::move(blocks)});
    }

    QStringView text_;
    bool trailingOnly_;
    std::vector<TBlock> current_;
    std::optional<TBlock> lead_;
    std::vector<TRun> runs_;
    std::optional<TBlock> lastOther_;
    bool textBeforeRuns_ = false;
    bool ownElementRead_ = false;
};

TCandidate CandidateOfRun(QStringView text, const TRun &run, Placement placement) {
    TLinksFound found;
    QStringList names;
    bool allHidden = true, wrapped = false, written = false, echoed = false;
    for (const TBlock &block : run.blocks) {
        names += block.names;
        if (!IsLinkBlock(block))
            continue;
        found.links.insert(found.links.end(), block.links.begin(), block.links.end());
        found.sitesOwn = found.sitesOwn || block.sitesOwn;
        allHidden = allHidden && block.hidden;
        if (block.kind == TBlock::Kind::Writes)
            (text[block.span.start + 1] == u'?' ? echoed : written) = true;
        else if (!StartsAt(text, block.span.start, u"<a") || !IsSpace(text[block.span.start + 2]))
            wrapped = true;
    }
    bool hiddenByScript = false;
    for (const TBlock &block : run.blocks)
        if (block.kind == TBlock::Kind::Script &&
            (ScriptHides(block.code, names) || StyleSheetHides(block.code, names)))
            hiddenByScript = true;
    found.hidden = allHidden || hiddenByScript;
    const Form form = echoed                      ? Form::PhpEcho
                      : written                   ? Form::ScriptWrite
                      : wrapped || hiddenByScript ? Form::Wrapper
                                                  : Form::Anchors;
    return MakeCandidate(text, run.span(), form, placement, found);
}

// The runs that end a stretch, and what stands before them.
struct TTrailingRuns {
    std::vector<TRun> runs;
    std::optional<TBlock> lastOther; // the last block of other markup before them
    // Whether they end the stretch the way an insertion would: not after
    // words of text, not inside an element the page left open (a footer's
    // <div>), save the ones a page opens for all that follows.
    bool atItsEnd = true;
    // Whether what was read may have started inside a bigger element: the
    // stretch holds nothing of the page's own but closing tags of elements
    // opened before it, and no run came after them.
    bool mayHaveStartedInside = false;
};

TTrailingRuns TrailingRunsOf(QStringView text, qsizetype from, qsizetype to,
                             const TPhpBlocks &php) {
    TRuns runs(text, true);
    const auto take = [&runs](TBlock &&block) { runs.Take(std::move(block)); };
    TTrailingRuns found;
    const qsizetype unclosed = ReadBlocks(text, from, to, php, take);
    // What stands at the end of an element left open is read again as the
    // content it is: one pass more over a part of the stretch, once.
    if (unclosed >= 0) {
        ReadBlocks(text, unclosed, to, php, take);
        const qsizetype at = text.lastIndexOf(u'<', unclosed - 1);
        const auto open = at >= 0 ? ReadTag(text, at) : std::nullopt;
        found.atItsEnd = open && IsOneOf(open->name, {u"html", u"body", u"main"});
    }
    found.runs = runs.Finish();
    found.lastOther = runs.LastOther();
    found.atItsEnd = found.atItsEnd && !runs.TextBeforeRuns();
    found.mayHaveStartedInside = found.runs.empty() && found.lastOther &&
                                 found.lastOther->closesElement && !runs.OwnElementRead();
    return found;
}

std::vector<TRun> RunsOf(QStringView text, qsizetype from, qsizetype to, const TPhpBlocks &php) {
    TRuns runs(text, false);
    ReadBlocks(text, from, to, php, [&runs](TBlock &&block) { runs.Take(std::move(block)); });
    return runs.Finish();
}

// ---- The page's own end -------------------------------------------------------

// The name of the root element of an XML document (one that starts with an
// XML declaration); empty for any other text.
QStringView XmlRootName(QStringView text) {
    qsizetype p = SkipSpace(text, text.startsWith(u'\uFEFF') ? 1 : 0);
    if (!StartsAt(text, p, u"<?xml", Qt::CaseSensitive))
        return {};
    // The prolog: processing instructions, comments and a doctype.
    for (;;) {
        p = SkipSpace(text, p);
        QStringView close;
        if (StartsAt(text, p, u"<?"))
            close = u"?>";
        else if (StartsAt(text, p, u"<!--"))
            close = u"-->";
        else if (StartsAt(text, p, u"<!"))
            close = u">";
        else
            break;
        const qsizetype end = text.indexOf(close, p + 2);
        if (end < 0)
            return {};
        p = end + close.size();
    }
    const auto root = ReadTag(text, p);
    return root && !root->closing ? root->name : QStringView();
}

// The position after the page's own end: its last </html>, else its last
// </body>, else the last closing tag of a feed or a sitemap, else the
// closing tag of an XML document's root element; -1 for a page with none.
qsizetype PageEnd(QStringView text) {
    static constexpr QStringView markers[] = {u"html>", u"body>", u"rss>", u"feed>", u"urlset>"};
    qsizetype ends[std::size(markers)] = {-1, -1, -1, -1, -1};
    // One pass back over the text, each "</" held against every marker at
    // once by the letter after it: a PHP page that holds no </html> is
    // crossed whole, and a search per "</" cost a tenth of a PHP site's dry
    // run. A letter that is no ASCII may still fold to one: it is held
    // against them all.
    const char16_t *c = text.utf16();
    for (qsizetype at = text.size() - 2; at >= 0 && ends[0] < 0; --at) {
        if (c[at + 1] != u'/' || c[at] != u'<' || at + 2 >= text.size())
            continue;
        const char16_t next = c[at + 2];
        for (size_t i = 0; i < std::size(markers); ++i)
            if ((next >= 0x80 || (next | 0x20) == markers[i].front().unicode()) && ends[i] < 0 &&
                StartsAt(text, at + 2, markers[i]))
                ends[i] = at + 2 + markers[i].size();
    }
    for (const qsizetype end : ends)
        if (end >= 0)
            return end;
    const QStringView root = XmlRootName(text);
    if (root.isEmpty())
        return -1;
    const QString marker = u"</"_qs + root.toString() + u'>';
    const qsizetype at = text.lastIndexOf(marker);
    return at >= 0 ? at + marker.size() : -1;
}

// How many hidden insertions may stand one after the other before </body>.
constexpr int kInsertionsBeforeBodyEnd = 8;
// How much of a body's end is read first for them, and of its start.
constexpr qsizetype kBodyEndWindow = 1024;

// The insertions right before the page's last </body> and right after its
// <body>, in the order they stand, hidden or not (their links are no page's
// own content: a campaign's are foreign however it shows them); `pageEnd` is where the page's own
// end is: a </body> after it (after </html>) is no end of this page's body.
void AtBodyEnds(QStringView text, qsizetype pageEnd, const TPhpBlocks &php, TPageReading &reading) {
    std::optional<TTag> open, close;
    qsizetype openAt = 0, closeAt = text.size();
    for (openAt = 0; !open && (openAt = text.indexOf(u"<body", openAt, Qt::CaseInsensitive)) >= 0;
         ++openAt) {
        open = ReadTag(text, openAt);
        if (open && (open->closing || !IsName(open->name, u"body")))
            open.reset();
    }
    static constexpr QStringView bodyClose = u"</body";
    while (!close && closeAt > 0 &&
           (closeAt =
                LastIndexOfAscii(text.first(std::min(text.size(), closeAt - 1 + bodyClose.size())),
                                 bodyClose)) >= 0) {
        close = ReadTag(text, closeAt);
        if (close && !IsName(close->name, u"body"))
            close.reset();
    }
    // A template whose <body> another file writes (a PHP header) is read
    // from its start.
    const qsizetype bodyFrom = open ? open->end : 0;
    if (!close || close->end > pageEnd || bodyFrom > closeAt)
        return;
    // The end of the body is read from a line a little before </body>, the
    // window doubled while what it read may have started inside the block
    // that ends the body: most pages end in elements of their own, found in
    // the first window, and a page's own long body is not read again.
    std::vector<TRun> runs;
    for (qsizetype window = kBodyEndWindow;; window *= 2) {
        qsizetype from = std::max(bodyFrom, closeAt - window);
        if (from > bodyFrom)
            from =
                std::min(closeAt, EndOfLine(text, from) + LineEndAt(text, EndOfLine(text, from)));
        TTrailingRuns read = TrailingRunsOf(text, from, closeAt, php);
        if (from == bodyFrom || !read.mayHaveStartedInside) {
            runs = std::move(read.runs);
            break;
        }
    }
    std::vector<TCandidate> found;
    qsizetype end = TrimEnd(text, 0, closeAt);
    for (auto run = runs.rbegin(); run != runs.rend() && found.size() < kInsertionsBeforeBodyEnd;
         ++run) {
        if (run->span().end != end)
            break;
        found.push_back(CandidateOfRun(text, *run, Placement::BeforeBodyEnd));
        end = TrimEnd(text, 0, run->span().start);
    }
    std::reverse(found.begin(), found.end());
    // Right after <body>: the runs before anything of the page's own.
    if (open) {
        TRuns leading(text, false);
        for (qsizetype window = kBodyEndWindow;; window *= 2) {
            const qsizetype to = std::min(closeAt, open->end + window);
            leading = TRuns(text, false);
            int own = 0;
            const qsizetype unclosed = ReadBlocks(text, open->end, to, php, [&](TBlock &&block) {
                own += block.kind == TBlock::Kind::Other || block.kind == TBlock::Kind::Text;
                if (own == 0)
                    leading.Take(std::move(block));
            });
            // Read on while the window ended before anything of the page's
            // own, or where the only such thing is an element the window cut.
            if (to == closeAt || own > 1 || (own == 1 && unclosed < 0))
                break;
        }
        qsizetype start = SkipSpace(text, open->end);
        for (const TRun &run : leading.Finish()) {
            if (run.span().start != start || found.size() >= kInsertionsBeforeBodyEnd)
                break;
            TCandidate candidate = CandidateOfRun(text, run, Placement::AfterBodyStart);
            // A body of nothing but it: the same run ends it, found above.
            if (!found.empty() && candidate.end > found.front().start)
                break;
            start = SkipSpace(text, run.span().end);
            found.insert(found.begin(), std::move(candidate));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const TCandidate &a, const TCandidate &b) { return a.start < b.start; });
    for (TCandidate &candidate : found) {
        if (candidate.hidden) {
            reading.added.push_back({candidate.start, candidate.end});
            reading.candidates.push_back(std::move(candidate));
        } else {
            reading.shownAtBodyEnds.push_back(std::move(candidate));
        }
    }
}

// ---- Writes that end code -----------------------------------------------------

// Whether nothing but white space stands before `span` on its line.
bool StandsOnLinesOfItsOwn(QStringView text, TSpan span) {
    return IsBlank(
        text.sliced(StartOfLine(text, span.start), span.start - StartOfLine(text, span.start)));
}

// The statements of `writes` that make each insertion, from its first to
// its last, in the order they stand: each ends with a statement that writes
// links, and reaches back as far as the markup it writes needs to open what
// it closes, so that a statement of the page's own before it (one closing
// the page's form) stays.
struct TGroup {
    size_t first, end;
    QString written;
};
constexpr size_t kStatementsToBalance = 64;

std::vector<TGroup> InsertionGroups(const std::vector<TWrite> &writes) {
    std::vector<bool> links(writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
        links[i] = writes[i].writes && !LinksOfMarkup(writes[i].written).links.empty();
    std::vector<TGroup> groups;
    for (size_t end = writes.size(); end > 0;) {
        size_t last = end;
        while (last > 0 && !links[last - 1])
            --last;
        if (last == 0)
            break;
        size_t first = last - 1;
        QString written;
        for (size_t i = first; i < end; ++i)
            written += writes[i].written;
        size_t reached = first;
        QString reaching = written;
        while (reached > 0 && first - reached < kStatementsToBalance &&
               ClosesWhatItDidNotOpen(reaching)) {
            --reached;
            reaching.prepend(writes[reached].written);
        }
        if (!ClosesWhatItDidNotOpen(reaching)) {
            first = reached;
            written = std::move(reaching);
        }
        // The assignments right before it whose variables it writes.
        QStringList reads;
        for (size_t i = first; i < end; ++i)
            reads += writes[i].reads;
        while (first > 0 && !writes[first - 1].writes &&
               reads.contains(writes[first - 1].assigns)) {
            --first;
            reads += writes[first].reads;
        }
        groups.push_back({first, end, std::move(written)});
        end = first;
    }
    std::reverse(groups.begin(), groups.end());
    return groups;
}

// Where the code in [from, to) ends, leaving out the comments at its end:
// block comments, and lines that hold nothing but a line comment.
qsizetype EndBeforeComments(QStringView text, qsizetype from, qsizetype to) {
    for (qsizetype end = TrimEnd(text, from, to);;) {
        const qsizetype line = std::max(StartOfLine(text, std::max(end - 1, from)), from);
        const qsizetype first = SkipSpace(text, line);
        if (end - from >= 2 && text[end - 1] == u'/' && text[end - 2] == u'*') {
            const qsizetype open = text.first(end - 2).lastIndexOf(u"/*");
            if (open < from)
                return end;
            end = TrimEnd(text, from, open);
        } else if (end > from && first < end &&
                   (StartsAt(text, first, u"//") || text[first] == u'#')) {
            end = TrimEnd(text, from, line);
        } else {
            return end;
        }
    }
}

// The insertions written by the statements that end the code from `from`
// on; false when the code does not end with writes of links. `blank` is
// where the page's own content would be said to start: nothing before it.
bool WritesEndingCode(QStringView text, qsizetype from, WriteLanguage language, qsizetype codeFrom,
                      bool blankBefore, TPageReading &reading) {
    const auto run = TrailingWrites(text, from, language, codeFrom);
    if (!run)
        return false;
    const std::vector<TGroup> groups = InsertionGroups(run->statements);
    if (groups.empty())
        return false;
    const Form form = language == WriteLanguage::Php ? Form::PhpEcho : Form::ScriptWrite;
    for (const TGroup &group : groups) {
        Placement placement = Placement::AfterEnd;
        if (run->before == CodeBefore::Code)
            placement = Placement::AfterEnd;
        else if (group.first > 0)
            placement = Placement::AfterOwnWrites;
        else if (run->before == CodeBefore::Comments)
            placement = StandsOnLinesOfItsOwn(text, run->statements[group.first].span)
                            ? Placement::AfterFragmentEnd
                            : Placement::InPlace;
        else
            placement = blankBefore ? Placement::WholePage : Placement::AfterFragmentEnd;
        const TWrittenLinks written = LinksOfMarkup(group.written);
        TSpan span{run->statements[group.first].span.start,
                   run->statements[group.end - 1].span.end};
        // Kits start their code with an empty statement, so that it follows
        // any page's: on a line of their own, it goes with them, unless it
        // ends a statement of the page's own above (a bundle's "})()").
        const qsizetype codeStart = std::max<qsizetype>(codeFrom, 0);
        qsizetype lead = span.start;
        while (lead > codeStart &&
               (text[lead - 1] == u';' || text[lead - 1] == u' ' || text[lead - 1] == u'\t'))
            --lead;
        const qsizetype ownEnd = EndBeforeComments(text, codeStart, lead);
        if ((lead == 0 || IsLineEnd(text[lead - 1])) &&
            text.sliced(lead, span.start - lead).contains(u';') &&
            (ownEnd == codeStart || text[ownEnd - 1] == u';'))
            span.start = lead;
        TCandidate candidate = MakeCandidate(text, span, form, placement,
                                             {written.links, written.hidden, written.sitesOwn});
        reading.candidates.push_back(std::move(candidate));
    }
    reading.added.push_back(
        {reading.candidates[reading.candidates.size() - groups.size()].start, text.size()});
    return true;
}

// ---- Pages ---------------------------------------------------------------------

// Whether [from, to) holds nothing of a page's own: white space and comments.
bool HoldsNothingOfItsOwn(QStringView text, qsizetype from, qsizetype to) {
    for (qsizetype p = SkipSpace(text, from); p < to; p = SkipSpace(text, p)) {
        if (!StartsAt(text, p, u"<!--"))
            return false;
        const qsizetype close = text.indexOf(u"-->", p + 4);
        if (close < 0 || close + 3 > to)
            return false;
        p = close + 3;
    }
    return true;
}

// The "?>" at `close` that stands alone on its line right before the first
// insertion, which a kit may have written to close the code it appends to.
void MarkCodeCloseBefore(QStringView text, qsizetype close, TCandidate &first) {
    const qsizetype line = StartOfLine(text, close);
    if (line > 0 && IsBlank(text.sliced(line, close - line)) &&
        IsBlank(text.sliced(close + 2, first.start - close - 2)))
        first.codeCloseBefore = line;
}

// A page with no end of its own: the runs after its last markup of its own.
void FragmentEnd(QStringView text, qsizetype from, PageKind kind, const TPhpBlocks &php,
                 TPageReading &reading) {
    const TTrailingRuns trailing = TrailingRunsOf(text, from, text.size(), php);
    const std::vector<TRun> &runs = trailing.runs;
    const std::optional<TBlock> &lastOther = trailing.lastOther;
    if (runs.empty())
        return;
    const qsizetype first = runs.front().span().start;
    const qsizetype bodyStart = text.startsWith(u'\uFEFF') ? 1 : 0;
    const bool afterCode = lastOther && lastOther->phpCode && kind == PageKind::Php;
    for (const TRun &run : runs) {
        Placement placement;
        if (afterCode)
            placement = Placement::AfterEnd;
        else if (lastOther)
            placement = trailing.atItsEnd && StandsOnLinesOfItsOwn(text, run.span())
                            ? Placement::AfterFragmentEnd
                            : Placement::InPlace;
        else if (first == bodyStart)
            placement = Placement::WholePage;
        else if (HoldsNothingOfItsOwn(text, bodyStart, first))
            placement = Placement::OnBlankPage;
        else
            placement = Placement::InPlace;
        reading.candidates.push_back(CandidateOfRun(text, run, placement));
    }
    TCandidate &firstRun = reading.candidates[reading.candidates.size() - runs.size()];
    reading.added.push_back({firstRun.start, text.size()});
    if (afterCode)
        MarkCodeCloseBefore(text, lastOther->span.end - 2, firstRun);
}

// Whether a line at `lineStart` of a script is raw markup: no statement of
// any script starts with "<".
bool IsMarkupLine(QStringView text, qsizetype lineStart) {
    const qsizetype p = SkipSpace(text, lineStart);
    return p < text.size() && text[p] == u'<' && ReadTag(text, p).has_value();
}

// How many lines an element of raw markup at a script's end may hold that
// do not start with a tag.
constexpr int kMarkupLinesInside = 64;

// Where the raw markup that ends code from `codeFrom` on starts; the end of
// the text, trimmed, when the code ends in none. Raw markup after the last
// statement is no code at all, in a script or in PHP left open. A line
// inside an element that a markup line above opens is markup too, whatever
// it starts with.
qsizetype MarkupEndingCode(QStringView text, qsizetype codeFrom) {
    const qsizetype end = TrimEnd(text, codeFrom, text.size());
    qsizetype markupStart = end;
    int inside = 0;
    for (qsizetype line = StartOfLine(text, std::max(end - 1, codeFrom)); line >= codeFrom;) {
        const bool open = markupStart < end && inside < kMarkupLinesInside &&
                          ClosesWhatItDidNotOpen(text.sliced(markupStart, end - markupStart));
        if (!IsBlank(text.sliced(line, markupStart - line)) && !IsMarkupLine(text, line) && !open)
            break;
        inside = open ? inside + 1 : 0;
        markupStart = line;
        if (line == codeFrom)
            break;
        line = std::max(StartOfLine(text, line - 1), codeFrom);
    }
    // It starts with a tag: a line taken in only for standing inside an
    // element the lines below close is the code that opened it, in a string.
    markupStart = SkipSpace(text, markupStart);
    while (markupStart < end && !IsMarkupLine(text, markupStart))
        markupStart = SkipSpace(text, EndOfLine(text, markupStart));
    return std::min(markupStart, end);
}

// The insertions after the last statement of code that runs from `codeFrom`
// to the end of the file: the raw markup after it, from `markupStart`
// (MarkupEndingCode), and the writes that end it. `writesFrom` and
// `blankBefore` are as WritesEndingCode takes them.
void CodeEnd(QStringView text, qsizetype codeFrom, qsizetype markupStart, WriteLanguage language,
             qsizetype writesFrom, bool blankBefore, TPageReading &reading) {
    const qsizetype end = TrimEnd(text, codeFrom, text.size());
    // Markup that goes on an expression, or stands in a PHP string over
    // lines, is the code's own: markup starts only where a statement could.
    const qsizetype codeEnd = EndBeforeComments(text, codeFrom, markupStart);
    if (markupStart < end &&
        ((codeEnd > codeFrom && QStringView(u"+-*/=<>,([{.?:&|!").contains(text[codeEnd - 1])) ||
         (language == WriteLanguage::Php && !TPhpReader(text, codeFrom).ReadTo(markupStart))))
        markupStart = end;
    if (markupStart < end) {
        // The markup is read as markup, not as the code it stands in.
        const TPhpBlocks noCode{QStringView()};
        for (const TRun &run : RunsOf(text, markupStart, text.size(), noCode))
            reading.candidates.push_back(CandidateOfRun(text, run, Placement::AfterEnd));
        reading.added.push_back({markupStart, text.size()});
    }
    std::vector<TCandidate> markup = std::move(reading.candidates);
    std::vector<TSpan> markupAdded = std::move(reading.added);
    reading = {};
    const QStringView code = text.first(markupStart < end ? markupStart : text.size());
    WritesEndingCode(code, writesFrom, language, language == WriteLanguage::Php ? writesFrom : -1,
                     blankBefore, reading);
    for (TCandidate &candidate : markup)
        reading.candidates.push_back(std::move(candidate));
    reading.added.insert(reading.added.end(), markupAdded.begin(), markupAdded.end());
}

void ScriptEnd(QStringView text, const TPhpBlocks &php, TPageReading &reading) {
    const qsizetype bodyStart = text.startsWith(u'\uFEFF') ? 1 : 0;
    const qsizetype markupStart = MarkupEndingCode(text, 0);
    if (markupStart < TrimEnd(text, 0, text.size()) &&
        IsBlank(text.sliced(bodyStart, markupStart - bodyStart))) {
        FragmentEnd(text, 0, PageKind::Html, php, reading);
        return;
    }
    CodeEnd(text, 0, markupStart, WriteLanguage::Script, bodyStart, true, reading);
}

void MergeAdded(std::vector<TSpan> &added) {
    std::sort(added.begin(), added.end(),
              [](const TSpan &a, const TSpan &b) { return a.start < b.start; });
    std::vector<TSpan> merged;
    for (const TSpan &span : added) {
        if (!merged.empty() && span.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    added = std::move(merged);
}

// Whether a PHP page without an opener is code another file evaluates: it
// starts with a statement, not with markup.
bool ReadsAsCode(QStringView text) {
    const qsizetype p = SkipSpace(text, text.startsWith(u'\uFEFF') ? 1 : 0);
    return p < text.size() && text[p] != u'<';
}

void ReadPageInto(QStringView text, PageKind kind, const TPhpBlocks &php, TPageReading &reading) {
    const qsizetype bodyStart = text.startsWith(u'\uFEFF') ? 1 : 0;
    if (kind == PageKind::Script) {
        ScriptEnd(text, php, reading);
        return;
    }
    qsizetype pageEnd = PageEnd(text);
    if (pageEnd >= 0) {
        if (const auto code = php.Around(pageEnd)) {
            // The end is echoed by PHP: what the same code echoes after it
            // is after the end, and so is the markup after the code.
            if (code->close < 0) {
                AtBodyEnds(text, pageEnd, php, reading);
                WritesEndingCode(text, pageEnd, WriteLanguage::Php, code->codeStart, false,
                                 reading);
                for (TCandidate &candidate : reading.candidates)
                    if (candidate.placement != Placement::BeforeBodyEnd &&
                        candidate.placement != Placement::AfterBodyStart)
                        candidate.placement = Placement::AfterEnd;
                return;
            }
            pageEnd = code->close + 2;
        }
        AtBodyEnds(text, pageEnd, php, reading);
        const size_t hiddenBefore = reading.candidates.size();
        for (const TRun &run : RunsOf(text, pageEnd, text.size(), php))
            reading.candidates.push_back(CandidateOfRun(text, run, Placement::AfterEnd));
        // Markup in the code's strings is no end of the page: the code's own
        // "?>" may be a kit's, as after any code.
        if (const auto code = php.Around(pageEnd - 2);
            code && code->close == pageEnd - 2 && kind == PageKind::Php &&
            reading.candidates.size() > hiddenBefore && php.All().back().open == code->open)
            MarkCodeCloseBefore(text, code->close, reading.candidates[hiddenBefore]);
        // PHP code after the end, open to the end of the file, may end with
        // writes: they are after the end too.
        if (const auto &blocks = php.All();
            !blocks.empty() && blocks.back().close < 0 && blocks.back().open >= pageEnd) {
            const size_t before = reading.candidates.size();
            WritesEndingCode(text, blocks.back().codeStart, WriteLanguage::Php,
                             blocks.back().codeStart, false, reading);
            for (size_t i = before; i < reading.candidates.size(); ++i)
                reading.candidates[i].placement = Placement::AfterEnd;
        }
        reading.added.push_back({pageEnd, text.size()});
        return;
    }
    const auto &blocks = php.All();
    if (!blocks.empty() && blocks.back().close < 0) {
        const auto &last = blocks.back();
        const bool blank = IsBlank(text.sliced(bodyStart, last.open - bodyStart));
        CodeEnd(text, last.codeStart, MarkupEndingCode(text, last.codeStart), WriteLanguage::Php,
                last.codeStart, blank, reading);
        return;
    }
    // Writes put right before the "?>" that ends a PHP page; a block of
    // nothing but writes is an insertion whole, read below with the markup.
    if (kind == PageKind::Php && !blocks.empty() && IsBlank(text.sliced(blocks.back().close + 2)) &&
        !WrittenByStatements(text, blocks.back().codeStart, blocks.back().close,
                             WriteLanguage::Php)) {
        const auto &last = blocks.back();
        const bool blank = IsBlank(text.sliced(bodyStart, last.open - bodyStart));
        if (WritesEndingCode(text.first(last.close), last.codeStart, WriteLanguage::Php,
                             last.codeStart, blank, reading))
            return;
    }
    if (kind == PageKind::Php && blocks.empty() && ReadsAsCode(text) &&
        WritesEndingCode(text, bodyStart, WriteLanguage::Php, bodyStart, true, reading))
        return;
    FragmentEnd(text, 0, kind, php, reading);
}

} // namespace

// How a PHP page's code ends, when nothing was inserted after it.
TPageReading::CodeEnd CodeEndOf(QStringView text, const TPhpBlocks &php) {
    if (php.All().empty())
        return TPageReading::CodeEnd::Other;
    const auto &last = php.All().back();
    if (last.close < 0)
        return TPageReading::CodeEnd::Open;
    // Only a "?>" on a line of its own looks like one a kit appends: one
    // after the last statement on its line tells nothing of those.
    const qsizetype line = StartOfLine(text, last.close);
    return IsBlank(text.sliced(last.close + 2)) && IsBlank(text.sliced(line, last.close - line))
               ? TPageReading::CodeEnd::Closed
               : TPageReading::CodeEnd::Other;
}

TPageReading ReadPage(QStringView text, PageKind kind, bool folderIndex) {
    const TPhpBlocks php(text);
    TPageReading reading;
    ReadPageInto(text, kind, php, reading);
    if (folderIndex)
        for (TCandidate &candidate : reading.candidates)
            if (candidate.placement == Placement::WholePage &&
                candidate.form != TCandidate::Form::ScriptWrite)
                candidate.placement = Placement::OnBlankPage;
    if (kind == PageKind::Php && reading.candidates.empty())
        reading.codeEnd = CodeEndOf(text, php);
    std::sort(reading.candidates.begin(), reading.candidates.end(),
              [](const TCandidate &a, const TCandidate &b) { return a.start < b.start; });
    // Places read apart may meet on a page no one wrote by hand (markup and
    // PHP code in one tag): of two that overlap, the first stands.
    std::vector<TCandidate> apart;
    for (TCandidate &candidate : reading.candidates)
        if (apart.empty() || candidate.start >= apart.back().end)
            apart.push_back(std::move(candidate));
    reading.candidates = std::move(apart);
    std::erase_if(reading.shownAtBodyEnds, [&](const TCandidate &shown) {
        return std::any_of(reading.candidates.begin(), reading.candidates.end(),
                           [&](const TCandidate &candidate) {
                               return candidate.start < shown.end && shown.start < candidate.end;
                           });
    });
    MergeAdded(reading.added);
    return reading;
}

QSet<QString> OwnLinkedHosts(QStringView text, const TPageReading &reading) {
    return LinkedHosts(text, reading.added);
}

QString CutCandidates(QStringView text, const std::vector<TCandidate> &cut) {
    std::vector<TSpan> spans;
    for (const TCandidate &candidate : cut)
        spans.push_back({candidate.start, candidate.end});
    std::sort(spans.begin(), spans.end(),
              [](const TSpan &a, const TSpan &b) { return a.start < b.start; });
    QString kept;
    qsizetype from = 0;
    for (const TSpan &span : spans) {
        Q_ASSERT(span.start >= from && span.end <= text.size());
        kept += text.sliced(from, span.start - from);
        from = span.end;
    }
    return kept + text.sliced(from).toString();
}
