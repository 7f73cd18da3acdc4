#include "page/Scan.h"

#include <gtest/gtest.h>

namespace {

struct SearchCase {
    const char *what;
    QString text;
    QString word;
    Qt::CaseSensitivity cs;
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
    EXPECT_EQ(QStringView(c.text).lastIndexOf(c.word, c.cs), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Words, AsciiSearch, ::testing::ValuesIn(kSearches));

TEST(SameButForCase, TellsAsciiAndOtherLettersAsQtDoes) {
    EXPECT_TRUE(SameButForCase(u"DiV", u"div"));
    EXPECT_FALSE(SameButForCase(u"div", u"dia"));
    EXPECT_FALSE(SameButForCase(u"div", u"divs"));
    EXPECT_FALSE(SameButForCase(u"@", u"`")); // one bit apart, but no letters
    EXPECT_TRUE(SameButForCase(u"\u00C9t\u00C9", u"\u00E9T\u00E9"));
    EXPECT_FALSE(SameButForCase(u"\u00C9", u"E"));
}

} // namespace
