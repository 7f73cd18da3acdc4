#pragma once

#include "text/LineEnds.h"

#include <QStringView>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <span>

// The small steps every reader of a page's text takes. Positions are UTF-16
// offsets into the text given; a span is [start, end).

struct TSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};

// Whether `c` is white space, as QChar::isSpace says, without a look into
// Unicode's tables for every letter of a page in Chinese.
inline bool IsSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    return u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

inline bool IsLineEnd(QChar c) {
    return c == u'\n' || c == u'\r';
}

inline bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

inline bool IsBlank(QStringView text) {
    return std::all_of(text.begin(), text.end(), IsSpace);
}

inline qsizetype SkipSpace(QStringView text, qsizetype p) {
    while (p < text.size() && IsSpace(text[p]))
        ++p;
    return p;
}

// The position after the last character of [from, to) that is not white space.
inline qsizetype TrimEnd(QStringView text, qsizetype from, qsizetype to) {
    while (to > from && IsSpace(text[to - 1]))
        --to;
    return to;
}

// Whether `a` and `b` are the same but for case. Names in markup and code
// are ASCII nearly always, and every tag of every page asks: those are told
// apart here, the rest by Qt's case folding.
inline bool SameButForCase(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        if ((x | y) >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        x = x >= u'A' && x <= u'Z' ? char16_t(x + 32) : x;
        y = y >= u'A' && y <= u'Z' ? char16_t(y + 32) : y;
        if (x != y)
            return false;
    }
    return true;
}

inline bool StartsAt(QStringView text, qsizetype p, QStringView word,
                     Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
    if (p < 0 || p > text.size() || text.size() - p < word.size())
        return false;
    const QStringView start = text.sliced(p, word.size());
    return cs == Qt::CaseSensitive ? start == word : SameButForCase(start, word);
}

// The last place of each of several ASCII words in `text` from `from` on,
// each standing whole before the end it is given; -1 for none. One pass back
// for all of them, which stops once each is found: a character no word
// starts with is passed over by one look into a table, however many words
// are looked for.
struct TWordBack {
    QStringView word;
    qsizetype end = 0;    // it must stand whole before this
    qsizetype found = -1; // set by LastIndicesOfAscii
};
inline void LastIndicesOfAscii(QStringView text, qsizetype from, std::span<TWordBack> words,
                               Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
    bool starts[0x80] = {};
    qsizetype top = -1;
    size_t left = 0;
    for (TWordBack &w : words) {
        Q_ASSERT(!w.word.isEmpty() && w.word.front().unicode() < 0x80 && w.end <= text.size());
        w.found = -1;
        const char16_t first = w.word.front().unicode();
        starts[first] = true;
        if (cs == Qt::CaseInsensitive &&
            ((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z')))
            starts[first ^ 0x20] = true;
        if (w.end - w.word.size() >= from) {
            ++left;
            top = std::max(top, w.end - w.word.size());
        }
    }
    for (qsizetype p = top; p >= from && left > 0; --p) {
        const char16_t c = text[p].unicode();
        if (c >= 0x80 || !starts[c])
            continue;
        bool found = false;
        for (TWordBack &w : words) {
            if (w.found >= 0 || p + w.word.size() > w.end)
                continue;
            const QStringView at = text.sliced(p, w.word.size());
            if (cs == Qt::CaseSensitive ? at == w.word : SameButForCase(at, w.word)) {
                w.found = p;
                --left;
                found = true;
            }
        }
        if (!found)
            continue;
        // On from where the words still looked for may stand: their ends
        // may lie far below where the pass is.
        qsizetype next = -1;
        for (const TWordBack &w : words)
            if (w.found < 0)
                next = std::max(next, w.end - w.word.size());
        p = std::min(p, next + 1);
    }
}

// The last place in `text` where `word`, ASCII only, stands; -1 for none.
// Qt's search without case compares whole strings at every place, and the
// keywords and end tags the cut looks for backwards are ASCII.
inline qsizetype LastIndexOfAscii(QStringView text, QStringView word,
                                  Qt::CaseSensitivity cs = Qt::CaseInsensitive) {
    TWordBack wanted{word, text.size()};
    LastIndicesOfAscii(text, 0, std::span(&wanted, 1), cs);
    return wanted.found;
}

inline bool IsName(QStringView name, QStringView expected) {
    return SameButForCase(name, expected);
}

inline bool IsOneOf(QStringView name, std::initializer_list<QStringView> names) {
    return std::any_of(names.begin(), names.end(),
                       [name](QStringView n) { return IsName(name, n); });
}

inline bool HoldsLineEnd(QStringView text, qsizetype from, qsizetype to) {
    const QStringView between = text.sliced(from, to - from);
    return between.contains(u'\n') || between.contains(u'\r');
}

// Finds one needle from positions that mostly move forward, in time linear
// in the text however often it is asked: a search from p answers with the
// last one's finding whenever p lies between where that search started and
// what it found (or anywhere after its start when it found nothing), since
// nothing can be found in between. A reader that looks for a closing mark
// from every opening one (an unclosed "<!--" a thousand times) would
// otherwise cross the rest of the page each time.
class TForwardSearch {
public:
    TForwardSearch(QStringView text, QStringView needle, Qt::CaseSensitivity cs = Qt::CaseSensitive)
        : text_(text), needle_(needle), cs_(cs) {}

    // The first position at or after `p` where the needle starts; -1 for none.
    qsizetype From(qsizetype p) {
        if (p >= searchedFrom_ && (found_ < 0 || p <= found_))
            return found_;
        searchedFrom_ = p;
        found_ = text_.indexOf(needle_, p, cs_);
        return found_;
    }

private:
    QStringView text_;
    QStringView needle_;
    Qt::CaseSensitivity cs_;
    qsizetype searchedFrom_ = std::numeric_limits<qsizetype>::max();
    qsizetype found_ = -1;
};
