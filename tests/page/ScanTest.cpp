/*
 * Tests two backward searches for ASCII words and a comparison that ignores case, with Qt's own
 * string functions as the measure. A single search takes its expected position from a table, and
 * both the function and Qt must give it. Searches for several words carry no expected numbers: the
 * test asks Qt for each word in the text up to that word's end and turns a hit before the common
 * start into -1. The comparison is checked against fixed answers, some of them for letters beyond
 * ASCII.
 */
#include "page/Scan.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct SearchCase {
    const char *what;
    QString text;
    QString word;
    Qt::CaseSensitivity cs;
    // It is -1 where the word does not stand in the text. In the first row each "echo x; " takes 8
    // characters, so the third echo starts at 16. "aa" in "aaaa" is expected at 2, since a match
    // may overlap an earlier one.
    qsizetype expected; // as QStringView::lastIndexOf finds it
};

const SearchCase kSearches[] = {
    {"the last of several", u"echo a; echo b; echo c"_qs, u"echo"_qs, Qt::CaseInsensitive, 16},
    {"in capitals, without case", u"x ECHO y"_qs, u"echo"_qs, Qt::CaseInsensitive, 2},
    {"in capitals, with case", u"x ECHO y"_qs, u"echo"_qs, Qt::CaseSensitive, -1},
    {"at the very start", u"print x"_qs, u"print"_qs, Qt::CaseInsensitive, 0},
    {"at the very end", u"x print"_qs, u"print"_qs, Qt::CaseInsensitive, 2},
    {"only a part of it at the end", u"x prin"_qs, u"print"_qs, Qt::CaseInsensitive, -1},
    {"longer than the text", u"ech"_qs, u"echo"_qs, Qt::CaseInsensitive, -1},
    {"overlapping its own start", u"aaaa"_qs, u"aa"_qs, Qt::CaseSensitive, 2},
    {"not a letter first", u"</HTML> </html>"_qs, u"</html>"_qs, Qt::CaseInsensitive, 8},
    {"among other scripts' letters", u"中文echo中文"_qs, u"echo"_qs, Qt::CaseInsensitive, 2},
};

class AsciiSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(AsciiSearch, FindsWhatQtFinds) {
    const SearchCase &c = GetParam();
    EXPECT_EQ(LastIndexOfAscii(c.text, c.word, c.cs), c.expected) << c.what;
    // Holds the table itself against Qt, so a mistyped position fails here.
    EXPECT_EQ(QStringView(c.text).lastIndexOf(c.word, c.cs), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Words, AsciiSearch, ::testing::ValuesIn(kSearches));

// Several words looked for in one pass back, each before an end of its own
// and from a common start: each found where Qt's search of the text up to
// its end finds it, or nowhere when that lies before the start.
struct SearchesCase {
    const char *what;
    QString text;
    qsizetype from;
    // A hit counts only if the whole word lies before its end. In "echo a; echo" with the end 11
    // only "echo a; ech" is searched, so the echo at 8 is cut short and the one at 0 is the
    // answer.
    std::vector<std::pair<QString, qsizetype>> words; // each with its end, -1: the text's
    Qt::CaseSensitivity cs;
};

const SearchesCase kSeveralSearches[] = {
    {"each its last",
     u"echo a; print b; echo c; print d"_qs,
     0,
     {{u"echo"_qs, -1}, {u"print"_qs, -1}},
     Qt::CaseInsensitive},
    {"one before an end of its own",
     u"echo a; print b; echo c"_qs,
     0,
     {{u"echo"_qs, 20}, {u"print"_qs, -1}},
     Qt::CaseInsensitive},
    {"cut by its end", u"echo a; echo"_qs, 0, {{u"echo"_qs, 11}}, Qt::CaseInsensitive},
    {"only before the start",
     u"print a; echo b"_qs,
     3,
     {{u"print"_qs, -1}, {u"echo"_qs, -1}},
     Qt::CaseInsensitive},
    {"an end before the start",
     u"echo echo"_qs,
     5,
     {{u"echo"_qs, 4}, {u"echo"_qs, -1}},
     Qt::CaseInsensitive},
    {"with case",
     u"var x; VAR y; let z"_qs,
     0,
     {{u"var"_qs, -1}, {u"let"_qs, -1}, {u"LET"_qs, -1}},
     Qt::CaseSensitive},
    {"without case",
     u"Var x; lEt y"_qs,
     0,
     {{u"var"_qs, -1}, {u"let"_qs, -1}},
     Qt::CaseInsensitive},
    {"sharing a first letter",
     u"document.write(x); do; document"_qs,
     0,
     {{u"document.write"_qs, -1}, {u"do"_qs, -1}},
     Qt::CaseSensitive},
    {"among other scripts' letters",
     u"中echo文print中"_qs,
     0,
     {{u"echo"_qs, -1}, {u"print"_qs, -1}},
     Qt::CaseInsensitive},
};

class AsciiSearches : public ::testing::TestWithParam<SearchesCase> {};

TEST_P(AsciiSearches, FindEachWhereQtFindsIt) {
    const SearchesCase &c = GetParam();
    std::vector<TWordBack> words;
    for (const auto &[word, end] : c.words)
        words.push_back({word, end < 0 ? c.text.size() : end});
    LastIndicesOfAscii(c.text, c.from, words, c.cs);
    for (const TWordBack &w : words) {
        const qsizetype qt = QStringView(c.text).first(w.end).lastIndexOf(w.word, c.cs);
        // Qt searches from position 0 and knows nothing of the start. For "print a; echo b" from 3
        // it finds print at 0, which must come out as -1, and echo at 9, which stands.
        EXPECT_EQ(w.found, qt >= c.from ? qt : -1)
            << c.what << ": " << w.word.toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Words, AsciiSearches, ::testing::ValuesIn(kSeveralSearches));

TEST(SameButForCase, TellsAsciiAndOtherLettersAsQtDoes) {
    EXPECT_TRUE(SameButForCase(u"DiV", u"div"));
    EXPECT_FALSE(SameButForCase(u"div", u"dia"));
    EXPECT_FALSE(SameButForCase(u"div", u"divs"));
    EXPECT_FALSE(SameButForCase(u"@", u"`")); // one bit apart, but no letters
    EXPECT_TRUE(SameButForCase(u"\u00C9t\u00C9", u"\u00E9T\u00E9"));
    EXPECT_FALSE(SameButForCase(u"\u00C9", u"E"));
}

} // namespace
