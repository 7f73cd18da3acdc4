/*
 * Holds pages against a reference copy through CompareWithReference and checks the whole answer:
 * the result, whether line ends were turned, and the additions in page order. Each span is checked
 * by slicing the page with it, so an offset wrong by one character shows up as a wrong text. A
 * second test compares the link keys of single additions with one another. Cases share no state
 * beyond constants, so a new layout needs only a new row.
 */
#include "page/AgainstReference.h"

#include <gtest/gtest.h>

// A page held against a clean copy of it: what it adds at its start, its end
// or right before </body>, and whether that links out.

namespace {

using Result = TReferenceComparison::Result;
using Place = TAddition::Place;

struct Added {
    Place place;
    const char16_t *text; // exactly what the span takes of the page
    // Empty when the addition has no link or just relative ones such as /about.html. A
    // scheme-relative //spam.example still names a host.
    QStringList hosts;
};

struct ComparisonCase {
    const char *what;
    const char16_t *reference;
    const char16_t *page;
    Result result;
    std::vector<Added> additions;
    // Last and defaulted, so that rows name it only where page and copy match once their line ends
    // are brought together. It goes with Same as well as with Added.
    bool lineEndsTurned = false;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ComparisonCase; without it a failing row prints as raw bytes.
void PrintTo(const ComparisonCase &c, std::ostream *os) {
    *os << c.what;
}

const char16_t kCopy[] = u"<html>\n<body>\n<div>own</div>\n</body>\n</html>\n";
// Has to stand above the table, which copies it during its own initialization; objects of one file
// are initialized in order of definition.
const QStringList kSpam{u"spam.example"_qs};

// Additions are pinned to the character. With a link on its own line before the closing body tag,
// page and copy agree on 30 characters, since the link and that tag both open with the same
// bracket, yet the span has to begin at 29 to hold the link whole. With an empty copy the page is
// its own start and end at once, and End is the place expected.
const ComparisonCase kComparisons[] = {
    {"the page is its copy", kCopy, kCopy, Result::Same, {}},
    {"links appended after the end",
     kCopy,
     u"<html>\n<body>\n<div>own</div>\n</body>\n</html>\n<a href=\"http://spam.example/\">x</a>\n",
     Result::Added,
     {{Place::End, u"<a href=\"http://spam.example/\">x</a>\n", kSpam}}},
    {"appended to a copy with no final line end",
     u"<p>own</p>",
     u"<p>own</p>\n<a href='https://spam.example'>x</a>",
     Result::Added,
     {{Place::End, u"\n<a href='https://spam.example'>x</a>", kSpam}}},
    {"appended among the copy's last blank lines",
     u"<p>own</p>\n\n",
     u"<p>own</p>\n<a href=\"http://spam.example\">x</a>\n\n",
     Result::Added,
     {{Place::End, u"<a href=\"http://spam.example\">x</a>\n", kSpam}}},
    {"a line of its own right before </body>, whose first character the copy's </body> shares",
     kCopy,
     u"<html>\n<body>\n<div>own</div>\n<a href=\"http://spam.example/\">x</a>\n</body>\n</html>\n",
     Result::Added,
     {{Place::BeforeBodyEnd, u"<a href=\"http://spam.example/\">x</a>\n", kSpam}}},
    {"on the line of </body>, right before it",
     u"<body><div>own</div></BODY>",
     u"<body><div>own</div><div style=\"display:none\"><a href=\"//spam.example\">x</a></div>"
     u"</BODY>",
     Result::Added,
     {{Place::BeforeBodyEnd, u"<div style=\"display:none\"><a href=\"//spam.example\">x</a></div>",
       kSpam}}},
    {"at the very start, before the doctype",
     u"<!DOCTYPE html>\n<p>own</p>\n",
     u"<a href=\"http://spam.example\">x</a>\n<!DOCTYPE html>\n<p>own</p>\n",
     Result::Added,
     {{Place::Start, u"<a href=\"http://spam.example\">x</a>\n", kSpam}}},
    {"at the start and at the end",
     kCopy,
     u"<?php echo '<a href=\"http://a.example\">a</a>'; ?>\n"
     u"<html>\n<body>\n<div>own</div>\n</body>\n</html>\n<a href=\"http://b.example\">b</a>",
     Result::Added,
     {{Place::Start, u"<?php echo '<a href=\"http://a.example\">a</a>'; ?>\n", {u"a.example"_qs}},
      {Place::End, u"<a href=\"http://b.example\">b</a>", {u"b.example"_qs}}}},
    {"at the start and right before </body>",
     kCopy,
     u"<a href=\"http://a.example\">a</a><html>\n<body>\n<div>own</div>\n"
     u"<a href=\"http://b.example\">b</a>\n</body>\n</html>\n",
     Result::Added,
     {{Place::Start, u"<a href=\"http://a.example\">a</a>", {u"a.example"_qs}},
      {Place::BeforeBodyEnd, u"<a href=\"http://b.example\">b</a>\n", {u"b.example"_qs}}}},
    {"changed in the middle",
     kCopy,
     u"<html>\n<body>\n<div>own, and more</div>\n</body>\n</html>\n",
     Result::DiffersElsewhere,
     {}},
    {"changed in the middle and appended to",
     kCopy,
     u"<html>\n<body>\n<div>mine</div>\n</body>\n</html>\n<a href=\"http://spam.example\">x</a>",
     Result::DiffersElsewhere,
     {}},
    {"added between </body> and </html>, which is the middle",
     kCopy,
     u"<html>\n<body>\n<div>own</div>\n</body>\n<a href=\"http://spam.example\">x</a>\n</html>\n",
     Result::DiffersElsewhere,
     {}},
    {"shorter than its copy",
     kCopy,
     u"<html>\n<body>\n</body>\n</html>\n",
     Result::DiffersElsewhere,
     {}},
    {"the owner's footer appended, no link",
     kCopy,
     u"<html>\n<body>\n<div>own</div>\n</body>\n</html>\n<p>Updated in May</p>\n",
     Result::Added,
     {{Place::End, u"<p>Updated in May</p>\n", {}}}},
    {"the owner's link to a page of the site, relative",
     kCopy,
     u"<html>\n<body>\n<div>own</div>\n<a href=\"/about.html\">About</a>\n</body>\n</html>\n",
     Result::Added,
     {{Place::BeforeBodyEnd, u"<a href=\"/about.html\">About</a>\n", {}}}},
    {"a script that writes its link in pieces",
     kCopy,
     u"<html>\n<body>\n<div>own</div>\n</body>\n</html>\n"
     u"<script>document.write('<a hr'+'ef=\"http://spam.ex'+'ample\">x</a>');</script>",
     Result::Added,
     {{Place::End,
       u"<script>document.write('<a hr'+'ef=\"http://spam.ex'+'ample\">x</a>');</script>", kSpam}}},
    {"a PHP echo with escaped quotes",
     u"<?php\nrun();\n",
     u"<?php\nrun();\necho \"<a href=\\\"http://spam.example\\\">x</a>\";\n",
     Result::Added,
     {{Place::End, u"echo \"<a href=\\\"http://spam.example\\\">x</a>\";\n", kSpam}}},
    {"a CR LF page of an LF copy, appended to",
     kCopy,
     u"<html>\r\n<body>\r\n<div>own</div>\r\n</body>\r\n</html>\r\n"
     u"<a href=\"http://spam.example\">x</a>\n",
     Result::Added,
     {{Place::End, u"<a href=\"http://spam.example\">x</a>\n", kSpam}},
     true},
    {"an LF page of a CR LF copy, added to before </body>",
     u"<body>\r\n<p>own</p>\r\n</body>\r\n",
     u"<body>\n<p>own</p>\n<a href=\"http://spam.example\">x</a>\n</body>\n",
     Result::Added,
     {{Place::BeforeBodyEnd, u"<a href=\"http://spam.example\">x</a>\n", kSpam}},
     true},
    {"a CR LF page of an LF copy, no more",
     kCopy,
     u"<html>\r\n<body>\r\n<div>own</div>\r\n</body>\r\n</html>\r\n",
     Result::Same,
     {},
     true},
    {"a CR LF page of a copy with both line ends",
     u"<p>a</p>\r\n<p>b</p>\n",
     u"<p>a</p>\r\n<p>b</p>\r\n<a href=\"http://spam.example\">x</a>",
     Result::DiffersElsewhere,
     {}},
    {"an empty copy: the whole page is added",
     u"",
     u"<a href=\"http://spam.example\">x</a>",
     Result::Added,
     {{Place::End, u"<a href=\"http://spam.example\">x</a>", kSpam}}},
};

class ComparisonTest : public testing::TestWithParam<ComparisonCase> {};

TEST_P(ComparisonTest, FindsWhatThePageAdds) {
    const ComparisonCase &c = GetParam();
    // Kept because the spans are offsets into this text as given, not into one with its line ends
    // turned: kCopy has 45 characters and its CR LF form 50, so a link appended to that form
    // starts at 50.
    const QString page = QString::fromUtf16(c.page);
    const TReferenceComparison comparison =
        CompareWithReference(page, QString::fromUtf16(c.reference));
    ASSERT_EQ(comparison.result, c.result);
    EXPECT_EQ(comparison.lineEndsTurned, c.lineEndsTurned);
    // Fatal, because the loop runs to the expected count and would read past the end of a shorter
    // list of found additions.
    ASSERT_EQ(comparison.additions.size(), c.additions.size());
    for (std::size_t i = 0; i < c.additions.size(); ++i) {
        const TAddition &found = comparison.additions[i];
        EXPECT_EQ(found.place, c.additions[i].place) << i;
        // A span's end is one past its last character, so end minus start is the length that
        // sliced takes.
        EXPECT_EQ(page.sliced(found.span.start, found.span.end - found.span.start).toStdU16String(),
                  std::u16string(c.additions[i].text))
            << i;
        EXPECT_EQ(found.hosts, c.additions[i].hosts) << i;
        EXPECT_EQ(found.LinksOut(), !c.additions[i].hosts.isEmpty()) << i;
    }
}

// Cases are numbered by their place in the table, so a row put in the middle renumbers the ones
// after it.
INSTANTIATE_TEST_SUITE_P(AgainstReference, ComparisonTest, testing::ValuesIn(kComparisons));

// Pages that add the same links, however placed, carry the same key; an
// addition without links is keyed by its text, so that two owners' edits
// are never one.
TEST(AgainstReference, KeysAdditionsByTheirLinks) {
    const QString copy = u"<p>own</p>\n"_qs;
    // Uses EXPECT because a fatal assertion returns without a value and would not compile in a
    // lambda that returns one. The test therefore goes on after a failure, and the empty check
    // keeps front() off an empty vector.
    const auto key = [&](const QString &page) {
        const TReferenceComparison comparison = CompareWithReference(page, copy);
        EXPECT_EQ(comparison.result, Result::Added) << page.toStdString();
        return comparison.additions.empty() ? QString() : comparison.additions.front().linkKey;
    };
    const QString spam = key(copy + u"<a href=\"http://spam.example\">Cheap</a>\n"_qs);
    // Place, letter case of the tag and letter case of the link's text all differ here, and the
    // keys still have to be equal.
    EXPECT_EQ(spam, key(u"<A HREF=\"http://spam.example\">cheap</A>"_qs + copy));
    // Same address, other text: the key covers a link's text as well as where it leads.
    EXPECT_NE(spam, key(copy + u"<a href=\"http://spam.example\">Other</a>\n"_qs));
    EXPECT_NE(key(copy + u"<p>one</p>"_qs), key(copy + u"<p>two</p>"_qs));
}

} // namespace
