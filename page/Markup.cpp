#include "page/Markup.h"

#include "page/Hiding.h"
#include "page/PhpCode.h"
#include "page/Tags.h"
#include "page/Writes.h"

#include <list>
#include <map>

namespace {

// What may stand between planted links: "|", ",", "·", "-", "&nbsp;" ...
bool IsSeparator(QStringView word) {
    static const QStringView entities[] = {u"&nbsp;", u"&#160;", u"&middot;",
                                           u"&#183;", u"&bull;", u"&#8226;"};
    while (!word.isEmpty()) {
        const auto entity =
            word.front() != u'&'
                ? std::end(entities)
                : std::find_if(std::begin(entities), std::end(entities),
                               [word](QStringView e) { return StartsAt(word, 0, e); });
        if (entity != std::end(entities))
            word = word.sliced(entity->size());
        else if (QStringView(u"|,;/-\u00B7\u2022\u2013\u2014").contains(word.front()))
            word = word.sliced(1);
        else
            return false;
    }
    return true;
}

// A template engine's tag standing as a word ("{/if}", "{include file=x}",
// "{template common/footer}"): it is markup of the page's own, not prose.
bool IsTemplateTag(QStringView word) {
    return word.size() > 2 && word.front() == u'{' && word.back() == u'}' &&
           (word[1].isLetter() || word[1] == u'/' || word[1] == u'$');
}

// Elements no insertion of links is made of: forms and their controls,
// media, the document's own frame. Anything else may wrap planted links.
bool IsPagesOwnName(QStringView name) {
    return IsOneOf(name, {u"html",     u"head",    u"body",   u"title",  u"meta",   u"link",
                          u"base",     u"form",    u"input",  u"select", u"option", u"textarea",
                          u"button",   u"label",   u"img",    u"video",  u"audio",  u"source",
                          u"object",   u"embed",   u"canvas", u"svg",    u"math",   u"picture",
                          u"frameset", u"frame",   u"nav",    u"header", u"footer", u"main",
                          u"article",  u"section", u"aside",  u"h1",     u"h2",     u"h3"});
}

// Elements whose content is no markup: read to their closing tag.
bool IsRawName(QStringView name) {
    return IsOneOf(name, {u"script", u"style", u"textarea", u"title", u"xmp"});
}

constexpr qsizetype kLinkTextLength = 256;

// Reads one stretch; `php` is null for markup that a statement writes, where
// "<?" is text.
class TBlockReader {
public:
    TBlockReader(QStringView text, qsizetype to, const TPhpBlocks *php,
                 const std::function<void(TBlock &&)> &take)
        : text_(text.first(to)), php_(php), take_(take), commentClose_(text_, u"-->") {}

    qsizetype Read(qsizetype from) {
        for (qsizetype p = SkipSpace(text_, from); p < text_.size(); p = SkipSpace(text_, p))
            p = ReadAt(p);
        if (!open_)
            return -1;
        const qsizetype innermost = frames_.empty() ? -1 : frames_.back().contentStart;
        Finish(text_.size(), false);
        return innermost;
    }

private:
    struct TFrame {
        QStringView name;
        bool hides;
        bool anchor;
        qsizetype contentStart;
    };

    qsizetype ReadAt(qsizetype p) {
        if (php_ && StartsAt(text_, p, u"<?"))
            if (const auto block = php_->OpenedAt(p))
                return ReadPhp(p, *block);
        if (StartsAt(text_, p, u"<!--")) {
            const qsizetype close = commentClose_.From(p + 4);
            const qsizetype end = close < 0 ? text_.size() : close + 3;
            if (!open_)
                Emit(TBlock::Kind::Separator, p, end);
            return end;
        }
        const auto tag = ReadTag(text_, p, php_);
        if (!tag)
            return ReadWord(p);
        if (tag->closing)
            return Close(p, *tag);
        if (IsRawName(tag->name))
            return ReadRaw(p, *tag);
        if (IsVoidName(tag->name) || tag->selfClosing()) {
            const bool lineBreak = IsOneOf(tag->name, {u"br", u"wbr", u"hr"});
            if (!open_) {
                Emit(lineBreak ? TBlock::Kind::Separator : TBlock::Kind::Other, p, tag->end);
            } else if (!lineBreak && !InAnchor()) {
                block_.kind = TBlock::Kind::Other; // an image or a control beside the links
            }
            return tag->end;
        }
        Open(p, *tag);
        return tag->end;
    }

    bool InAnchor() const {
        return std::any_of(frames_.begin(), frames_.end(),
                           [](const TFrame &f) { return f.anchor; });
    }
    bool InHidingElement() const {
        return std::any_of(frames_.begin(), frames_.end(), [](const TFrame &f) { return f.hides; });
    }

    void Start(qsizetype p) {
        block_ = TBlock{};
        block_.kind = TBlock::Kind::Links;
        block_.span.start = p;
        open_ = true;
        hiddenLinks_ = 0;
        topHides_ = false;
        wordsOutsideLinks_ = 0;
    }

    void AddNames(const TTag &tag) {
        if (const auto id = AttributeValue(tag.attributes, u"id"))
            block_.names.append(u'#' + id->trimmed().toString());
        if (const auto classes = AttributeValue(tag.attributes, u"class"))
            for (const QStringView name : classes->split(u' ', Qt::SkipEmptyParts))
                block_.names.append(u'.' + name.toString());
    }

    void AddLink(TLink link, bool hidden) {
        if (HostOf(link.href).isEmpty())
            block_.sitesOwn = true;
        hiddenLinks_ += hidden;
        block_.links.push_back(std::move(link));
    }

    void Open(qsizetype p, const TTag &tag) {
        if (!open_) {
            Start(p);
            topHides_ = TagHides(tag);
        }
        const bool anchor = IsName(tag.name, u"a");
        if (anchor && InAnchor()) // an anchor left open ends at the next one
            PopTo([](const TFrame &f) { return f.anchor; });
        if (IsPagesOwnName(tag.name) && !InAnchor())
            block_.kind = TBlock::Kind::Other;
        AddNames(tag);
        if (HoldsTemplateTag(tag.attributes))
            block_.sitesOwn = true;
        // A link is hidden with its block when the block's own element
        // hides it, or its anchor hides itself: a hidden element deep
        // inside a visible one is that element's business, not the block's.
        const bool hides = topHides_ || (anchor && TagHides(tag));
        if (anchor) {
            if (const auto href = AttributeValue(tag.attributes, u"href")) {
                anchorLink_ = block_.links.size();
                AddLink({href->toString(), {}, false}, hides);
            }
        } else if (IsName(tag.name, u"iframe")) {
            if (const auto src = AttributeValue(tag.attributes, u"src"))
                AddLink({src->toString(), {}, true}, hides);
        }
        if (frames_.size() >= size_t(kMaxNesting)) {
            block_.kind = TBlock::Kind::Other;
            ++tooDeep_;
            return;
        }
        frames_.push_back({tag.name, TagHides(tag), anchor, tag.end});
    }

    template <class Match> bool PopTo(Match match) {
        const auto found = std::find_if(frames_.rbegin(), frames_.rend(), match);
        if (found == frames_.rend())
            return false;
        frames_.erase(std::prev(found.base()), frames_.end());
        if (!InAnchor())
            anchorLink_ = -1;
        return true;
    }

    qsizetype Close(qsizetype p, const TTag &tag) {
        if (!open_) {
            Emit(TBlock::Kind::Other, p, tag.end);
            return tag.end;
        }
        if (tooDeep_ > 0 && !std::any_of(frames_.begin(), frames_.end(), [&](const TFrame &f) {
                return IsName(f.name, tag.name);
            })) {
            --tooDeep_;
            return tag.end;
        }
        PopTo([&](const TFrame &f) { return IsName(f.name, tag.name); });
        if (frames_.empty())
            Finish(tag.end, true);
        return tag.end;
    }

    // A word of text up to white space or the next "<".
    qsizetype ReadWord(qsizetype p) {
        qsizetype end = p + 1;
        while (end < text_.size() && !IsSpace(text_[end]) && text_[end] != u'<')
            ++end;
        const QStringView word = text_.sliced(p, end - p);
        const bool templateTag = HoldsTemplateTag(word);
        if (templateTag && open_)
            block_.sitesOwn = true;
        if (!open_) {
            Emit(IsSeparator(word)                    ? TBlock::Kind::Separator
                 : templateTag || IsTemplateTag(word) ? TBlock::Kind::Other
                                                      : TBlock::Kind::Text,
                 p, end);
        } else if (anchorLink_ >= 0) {
            QString &linkText = block_.links[size_t(anchorLink_)].text;
            if (linkText.size() < kLinkTextLength)
                linkText += (linkText.isEmpty() ? QString() : u" "_qs) + word.toString();
        } else if (!IsSeparator(word)) {
            ++wordsOutsideLinks_;
        }
        return end;
    }

    qsizetype ReadRaw(qsizetype p, const TTag &open) {
        const QString closer = u"</"_qs + open.name.toString().toLower();
        auto search = rawCloses_.find(closer);
        if (search == rawCloses_.end())
            search = rawCloses_
                         .emplace(closer, TForwardSearch(text_, closers_.emplace_back(closer),
                                                         Qt::CaseInsensitive))
                         .first;
        const qsizetype close = search->second.From(open.end);
        const qsizetype contentEnd = close < 0 ? text_.size() : close;
        const auto closeTag = close < 0 ? std::nullopt : ReadTag(text_, close);
        const qsizetype end = closeTag ? closeTag->end : text_.size();
        const QStringView content = text_.sliced(open.end, contentEnd - open.end);
        const bool script = IsName(open.name, u"script");
        std::optional<QString> src;
        if (const auto value = AttributeValue(open.attributes, u"src"); script && value)
            src = value->toString();
        if (open_) {
            // Inside an element: a script's source is a link; its code may
            // hide the element it stands in.
            if (src)
                AddLink({*src, {}, true}, InHidingElement());
            else if (!IsOneOf(open.name, {u"script", u"style"}))
                block_.kind = TBlock::Kind::Other;
            else
                innerCode_ += content.toString();
            return end;
        }
        if (!IsOneOf(open.name, {u"script", u"style"}) || !closeTag) {
            Emit(TBlock::Kind::Other, p, end);
            return end;
        }
        if (src) {
            Start(p);
            AddLink({*src, {}, true}, false);
            Finish(end, true);
            return end;
        }
        if (script) {
            if (const auto written =
                    WrittenByStatements(text_, open.end, contentEnd, WriteLanguage::Script)) {
                EmitWrites(p, end, *written);
                return end;
            }
        }
        TBlock block;
        block.kind = TBlock::Kind::Script;
        block.span = {p, end};
        block.code = content.toString();
        take_(std::move(block));
        return end;
    }

    qsizetype ReadPhp(qsizetype p, const TPhpBlocks::TBlock &php) {
        const qsizetype codeEnd = php.close < 0 ? text_.size() : std::min(php.close, text_.size());
        const qsizetype end = php.close < 0 ? text_.size() : std::min(php.close + 2, text_.size());
        if (open_) {
            block_.sitesOwn = true;
            return end;
        }
        if (php.close >= 0)
            if (const auto written =
                    WrittenByStatements(text_, php.codeStart, codeEnd, WriteLanguage::Php)) {
                EmitWrites(p, end, *written);
                return end;
            }
        TBlock block;
        block.kind = TBlock::Kind::Other;
        block.span = {p, end};
        block.phpCode = true;
        take_(std::move(block));
        return end;
    }

    void EmitWrites(qsizetype start, qsizetype end, const QString &written) {
        TWrittenLinks links = LinksOfMarkup(written);
        TBlock block;
        block.kind = links.links.empty() ? TBlock::Kind::Script : TBlock::Kind::Writes;
        block.span = {start, end};
        block.links = std::move(links.links);
        block.hidden = links.hidden;
        block.sitesOwn = links.sitesOwn;
        block.names = std::move(links.names);
        block.code = written;
        take_(std::move(block));
    }

    void Emit(TBlock::Kind kind, qsizetype start, qsizetype end) {
        TBlock block;
        block.kind = kind;
        block.span = {start, end};
        block.closesElement = kind == TBlock::Kind::Other && text_[start] == u'<' &&
                              start + 1 < end && text_[start + 1] == u'/';
        take_(std::move(block));
    }

    void Finish(qsizetype end, bool closed) {
        block_.span.end = end;
        if (!closed || block_.links.empty())
            block_.kind = TBlock::Kind::Other;
        block_.hidden = !block_.links.empty() && hiddenLinks_ == qsizetype(block_.links.size());
        // A script inside is the insertion's own only when it hides it.
        if (!innerCode_.isEmpty()) {
            if (ScriptHides(innerCode_, block_.names) || StyleSheetHides(innerCode_, block_.names))
                block_.hidden = true;
            else
                block_.kind = TBlock::Kind::Other;
        }
        // Prose with a link in it (a paragraph that points to the manual) is
        // the page's own; planted blocks are links with a label or
        // separators between, or hidden, whatever they say.
        if (!topHides_ && wordsOutsideLinks_ > qsizetype(block_.links.size()))
            block_.kind = TBlock::Kind::Other;
        open_ = false;
        frames_.clear();
        tooDeep_ = 0;
        anchorLink_ = -1;
        innerCode_.clear();
        take_(std::move(block_));
    }

    QStringView text_;
    const TPhpBlocks *php_;
    const std::function<void(TBlock &&)> &take_;
    TForwardSearch commentClose_;
    std::list<QString> closers_; // what rawCloses_ search for, kept in place
    std::map<QString, TForwardSearch> rawCloses_;
    bool open_ = false;
    TBlock block_;
    std::vector<TFrame> frames_;
    int tooDeep_ = 0;
    qsizetype anchorLink_ = -1;
    qsizetype hiddenLinks_ = 0;
    bool topHides_ = false;           // the block's own element hides it
    qsizetype wordsOutsideLinks_ = 0; // words of the block outside its anchors, separators aside
    QString innerCode_;
};

} // namespace

qsizetype ReadBlocks(QStringView text, qsizetype from, qsizetype to, const TPhpBlocks &php,
                     const std::function<void(TBlock &&)> &take) {
    return TBlockReader(text, to, &php, take).Read(from);
}

TWrittenLinks LinksOfMarkup(QStringView markup) {
    TWrittenLinks found;
    qsizetype hidden = 0;
    QStringList scripts;
    const std::function<void(TBlock &&)> take = [&](TBlock &&block) {
        if (block.kind == TBlock::Kind::Script)
            scripts.append(block.code);
        for (TLink &link : block.links) {
            found.links.push_back(std::move(link));
            hidden += block.hidden;
        }
        found.sitesOwn = found.sitesOwn || block.sitesOwn;
        found.names += block.names;
    };
    TBlockReader(markup, markup.size(), nullptr, take).Read(0);
    found.hidden = !found.links.empty() && hidden == qsizetype(found.links.size());
    for (const QString &script : scripts)
        if (!found.links.empty() &&
            (ScriptHides(script, found.names) || StyleSheetHides(script, found.names)))
            found.hidden = true;
    return found;
}

bool ClosesWhatItDidNotOpen(QStringView markup) {
    std::vector<QStringView> open;
    for (qsizetype p = 0; (p = markup.indexOf(u'<', p)) >= 0;) {
        const auto tag = ReadTag(markup, p);
        if (!tag) {
            ++p;
            continue;
        }
        p = tag->end;
        if (!tag->closing) {
            if (!IsVoidName(tag->name) && !tag->selfClosing())
                open.push_back(tag->name);
            continue;
        }
        const auto match = std::find_if(open.rbegin(), open.rend(),
                                        [&](QStringView name) { return IsName(name, tag->name); });
        if (match == open.rend())
            return true;
        open.erase(std::prev(match.base()), open.end());
    }
    return false;
}
