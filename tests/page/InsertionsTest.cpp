/*
 * Runs tables of sample pages through the page functions, one GoogleTest case to a row. The page
 * kind comes from the file name and the text, FindCandidates uses it to return candidates as
 * ranges of that text, and CutCandidates and CheckCut then take the same text with those
 * candidates. Whether a candidate is planted is decided apart, by a TCutEvidence that is given
 * pages, closed with EndSurvey and then asked through Judge. The tables are grouped by where the
 * links stand: after a page's end, just before </body>, after a fragment's last element, or where
 * nothing may be found. The later tests cover page kinds, link keys, linked hosts and refused
 * cuts. The tests share nothing but constant texts.
 */
#include "PageTestSupport.h"
#include "settings/Wording.h"

#include <gtest/gtest.h>

// Finding the links planted at the end of one page, cutting them out, and
// checking the cut. Every cut is compared with the exact text expected: every
// character outside the planted links stays.

namespace {

using Form = TCandidate::Form;

// Has no line end after </html>, so each row adds its own. The expected cuts rely on this: kPage +
// "\n" means that the line end after </html> was kept.
const QString kPage = u"<html><body><p>Welcome</p></body></html>"_qs;

// A page ending with one planted candidate, and the page once it is cut.
struct PlantedCase {
    // Shown by PrintTo when a row fails; nothing is matched against it.
    const char *what;
    // Only the extension counts here, together with the page text, when PageKindOf picks the kind.
    // The name is read as Latin-1, and no file of that name is opened.
    const char *fileName;
    // In the raw literals, the line break right after the opening parenthesis belongs to the text.
    // That is how kPage + uR"( followed by a link puts the link on the line below </html>.
    QString page;
    // The whole text expected after the cut, line ends included. A planted line goes together with
    // its own line end, while blank lines after it stay: one line end, the link and three line
    // ends become three line ends.
    QString cut;
    // One form for the whole page, since the test compares each candidate with it. A <script>
    // element around document.write counts as ScriptWrite and a <?php echo ?> block as PhpEcho,
    // not as Wrapper, though both have tags around the links.
    Form form;
    // True in each row of this table; the places where it is false have tables of their own
    // further down.
    bool afterEnd;
    // Judged from the markup even when code writes it: the two writeln statements form a hidden
    // ScriptWrite, because the div they write stands at left:-9999px.
    bool hidden;
    QStringList hosts;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it, a failing row would be printed as the raw bytes of the
// struct.
void PrintTo(const PlantedCase &c, std::ostream *os) {
    *os << c.what;
}

// Holds no line end, so that each row decides what stands before and after the link. It has double
// quotes inside, so the PHP rows that splice it into an echo put single quotes around it.
const QString kSpam = uR"(<a href="http://spam.example/">cheap</a>)"_qs;

// Built from kPage and kSpam, which must stay defined above it: objects at namespace scope in one
// source file are initialised in the order of their definitions. Rows that look alike often differ
// in one rule. After "f();\n" a ';' alone before the write is an empty statement and is cut too,
// but the ';' after "})()\n" ends the script's own statement and stays. Likewise, a ?> inside a
// string, a heredoc or a block comment does not end the PHP code, while one in a line comment
// does.
const PlantedCase kPlanted[] = {
    {"anchors after </html>, a run on one line",
     "index.html",
     kPage + uR"(
<a href="http://spam.example/a">cheap</a> | <a href="https://Shop.Example:8080/b">pills</a>
)"_qs,
     kPage + u"\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"shop.example"_qs, u"spam.example"_qs}},
    {"an upper-case anchor",
     "index.htm",
     u"<HTML><BODY>x</BODY></HTML>\n<A HREF=http://spam.example/>cheap</A>\n"_qs,
     u"<HTML><BODY>x</BODY></HTML>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"a run over two lines ending in <br>",
     "index.html",
     kPage + uR"(
<a href="http://a.example/">a</a><br>
<a href="http://b.example/">b</a><br />
)"_qs,
     kPage + u"\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"a.example"_qs, u"b.example"_qs}},
    {"after </body> when there is no </html>",
     "index.shtml",
     u"<body>x</body>\n"_qs + kSpam + u"\n"_qs,
     u"<body>x</body>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"a link followed by blank lines, which stay",
     "index.html",
     kPage + u"\n"_qs + kSpam + u"\n\n\n"_qs,
     kPage + u"\n\n\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"a planted line without a final line end",
     "index.html",
     kPage + u"\n"_qs + kSpam,
     kPage + u"\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"text before it on its line stays",
     "index.html",
     u"<p>x</p></html>"_qs + kSpam + u"\n"_qs,
     u"<p>x</p></html>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"an apostrophe in the link text",
     "index.html",
     kPage + uR"(
<a href="http://spam.example/">Men's shoes</a>
)"_qs,
     kPage + u"\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"a hidden anchor",
     "index.html",
     kPage + uR"(
<a style="display:none" href="http://spam.example/">cheap</a>
)"_qs,
     kPage + u"\n"_qs,
     Form::Anchors,
     true,
     true,
     {u"spam.example"_qs}},
    {"a hidden div over three CR LF lines",
     "index.html",
     u"<html>\r\n</html>\r\n<div style=\"display:none\">\r\n"_qs + kSpam + u"\r\n</div>\r\n"_qs,
     u"<html>\r\n</html>\r\n"_qs,
     Form::Wrapper,
     true,
     true,
     {u"spam.example"_qs}},
    {"document.write ending a script",
     "counter.js",
     u"var a = 1;\ndocument.write(\"<a href='http://spam.example/'>cheap</a>\");\n"_qs,
     u"var a = 1;\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"document.write without ';' nor final line end",
     "counter.js",
     uR"(f();
document.write('<a href="http://spam.example/">' + 'cheap</a>'))"_qs,
     u"f();\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"raw markup after a script of nothing but comments",
     "types.js",
     u"/**\n * @typedef {Object} Event\n */\n\n/* exported Event */\n"
     u"<div style=\"display:none\">\n<a href=\"http://spam.example/\">cheap</a>\n</div>\n"_qs,
     u"/**\n * @typedef {Object} Event\n */\n\n/* exported Event */\n"_qs,
     Form::Wrapper,
     true,
     true,
     {u"spam.example"_qs}},
    {"raw markup after a comment ending in what reads as an operator",
     "menu.js",
     u"f();\n// a + b, or a -\n<a href=\"http://spam.example/\">cheap</a>\n"_qs,
     u"f();\n// a + b, or a -\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"a write after an empty statement of its own line, which goes with it",
     "counter.js",
     u"f();\n;var _s = '<a href=\"http://spam.example/\">cheap</a>';\ndocument.write(_s);\n"_qs,
     u"f();\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"a write on the line of a ';' that ends the script's own statement, which stays",
     "bundle.js",
     u"(() => {\n  run();\n})()\n;document.write(\"<a href='http://spam.example/'>cheap</a>\");"_qs,
     u"(() => {\n  run();\n})()\n;"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"an echo after empty statements, in PHP left open",
     "footer.php",
     u"<?php\nrun();\n ;; echo '<a href=\"http://spam.example/\">cheap</a>';\n"_qs,
     u"<?php\nrun();\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"two writeln statements writing a hidden div",
     "menu.js",
     u"function f() {}\r\n"
     u"document.writeln('<div style=\"position:absolute;left:-9999px\">');\r\n"
     u"document.writeln('<a href=\"http://spam.example/\">cheap</a></div>');\r\n"_qs,
     u"function f() {}\r\n"_qs,
     Form::ScriptWrite,
     true,
     true,
     {u"spam.example"_qs}},
    {"a <script> of document.write after </html>",
     "index.html",
     kPage + uR"(
<script type="text/javascript">document.write("<a href='http://spam.example/'>cheap</a>");</script>
)"_qs,
     kPage + u"\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"a <?php echo ?> block after the PHP code",
     "index.php",
     uR"(<?php
$title = 'Home';
include 'page.php';
?>
<?php echo '<a href="http://spam.example/">cheap</a>'; ?>
)"_qs,
     uR"(<?php
$title = 'Home';
include 'page.php';
?>
)"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo ending PHP code without ?>",
     "index.php",
     uR"(<?php
require 'wp-load.php';
echo "<a href=\"http://spam.example/\">Echo Dot, print cheap</a>";
)"_qs,
     u"<?php\nrequire 'wp-load.php';\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"raw markup after PHP code left open, which is no PHP",
     "functions.php",
     uR"(<?php
function f() {
    return 1;
}
<div style="display:none"><a href="http://spam.example/">cheap</a></div>
)"_qs,
     u"<?php\nfunction f() {\n    return 1;\n}\n"_qs,
     Form::Wrapper,
     true,
     true,
     {u"spam.example"_qs}},
    {"raw links over lines after PHP code left open, after its own echo",
     "footer.php",
     uR"(<?php
echo '</div>';
<a href="http://spam.example/">cheap</a>
<a href="http://cheap.example/">cheaper</a>
)"_qs,
     u"<?php\necho '</div>';\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"cheap.example"_qs, u"spam.example"_qs}},
    {"an echo whose string runs over lines that start with tags, all of it",
     "view.php",
     uR"(<?php
run();
echo '<a href="http://spam.example/">cheap</a><br />
<a href="http://spam.example/more">cheaper</a>';
)"_qs,
     u"<?php\nrun();\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"an echo whose string opens an element over lines, all of it",
     "view.php",
     uR"(<?php
class A
{
}
echo '<div style="display: none;">
<a href="http://spam.example/">cheap</a>
</div>';
)"_qs,
     u"<?php\nclass A\n{\n}\n"_qs,
     Form::PhpEcho,
     true,
     true,
     {u"spam.example"_qs}},
    {"print of a protocol-relative link",
     "index.inc",
     uR"(<?php
run();
print('<a href="//spam.example/">cheap</a>');
)"_qs,
     u"<?php\nrun();\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo after an echoed </html>",
     "index.php",
     uR"(<?php
echo '</body></html>';
echo '<a href="http://spam.example/">cheap</a>';
)"_qs,
     u"<?php\necho '</body></html>';\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"HTML right after a PHP page's final ?>",
     "index.php",
     u"<?php run(); ?>\n"_qs + kSpam + u"\n"_qs,
     u"<?php run(); ?>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo after a string holding ?>",
     "feed.php",
     uR"(<?php
function f() { $x = "<?xml version=\"1.0\"?>"; return 1; }
echo "<a href=\"http://spam-casino.example/\">casino</a>";
)"_qs,
     uR"(<?php
function f() { $x = "<?xml version=\"1.0\"?>"; return 1; }
)"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam-casino.example"_qs}},
    {"print after regular expressions holding ?>",
     "server.php",
     uR"(<?php
$a = preg_replace( '@<(script|style)[^>]*?>.*?</\\1>@si', '', $s );
$b = preg_match( '#<a.*?>(.*?)</a>#i', $s ) && preg_match( '#<img[^>]*\/?>#isU', $s );
print "<A HREF=\"http://credit-now-approved.example/shop/\">quick loan</A>";
)"_qs,
     uR"(<?php
$a = preg_replace( '@<(script|style)[^>]*?>.*?</\\1>@si', '', $s );
$b = preg_match( '#<a.*?>(.*?)</a>#i', $s ) && preg_match( '#<img[^>]*\/?>#isU', $s );
)"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"credit-now-approved.example"_qs}},
    {"echo after a heredoc and a nowdoc holding ?>",
     "export.php",
     uR"(<?php
$head = <<<EOT
<?xml version="1.0"?>
<rss>
EOT;
$tail = <<<'XML'
  <?xml version='1.0'?>
  XML;
echo '<a href="http://spam.example/">cheap</a>';
)"_qs,
     uR"(<?php
$head = <<<EOT
<?xml version="1.0"?>
<rss>
EOT;
$tail = <<<'XML'
  <?xml version='1.0'?>
  XML;
)"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo after a block comment holding ?>",
     "lib.php",
     u"<?php\n/* Ends with ?> when embedded. */\nrun();\necho '"_qs + kSpam + u"';\n"_qs,
     u"<?php\n/* Ends with ?> when embedded. */\nrun();\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"HTML after a ?> that ends a line comment",
     "index.php",
     u"<?php run(); // done ?>\n"_qs + kSpam + u"\n"_qs,
     u"<?php run(); // done ?>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo after a line comment",
     "class.php",
     u"<?php\nclass A {\n}\n// hello\necho \"<a href=\\\"http://spam.example/\\\">cheap</a>\";\n"_qs,
     u"<?php\nclass A {\n}\n// hello\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo after an editor's settings comment",
     "lang.php",
     u"<?php\n$lang['x'] = 'y';\n//Setup VIM: ex: et ts=4 :\n\necho '"_qs + kSpam + u"';"_qs,
     u"<?php\n$lang['x'] = 'y';\n//Setup VIM: ex: et ts=4 :\n\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"echo after a block comment after the code",
     "class.php",
     u"<?php\nclass A {\n}\n/* end of class A */\necho '"_qs + kSpam + u"';\n"_qs,
     u"<?php\nclass A {\n}\n/* end of class A */\n"_qs,
     Form::PhpEcho,
     true,
     false,
     {u"spam.example"_qs}},
    {"document.write after a source map comment",
     "lib.min.js",
     u"var a=1;\n//# sourceMappingURL=x.js.map\ndocument.write(\"<a href='http://spam.example/'>cheap</a>\");\n"_qs,
     u"var a=1;\n//# sourceMappingURL=x.js.map\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"document.write after a comment ending a code line",
     "ready.js",
     u"$(function () {\n  go('http://own.example/');\n}); // end $()\n"
     u"document.write(\"<a href='http://spam.example/'>cheap</a>\");\n"_qs,
     u"$(function () {\n  go('http://own.example/');\n}); // end $()\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"document.write after a regular expression holding //",
     "url.min.js",
     u"var r=/^https?:\\/\\//;f(r);\ndocument.write(\"<a href='http://spam.example/'>cheap</a>\");\n"_qs,
     u"var r=/^https?:\\/\\//;f(r);\n"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"document.write on the line of a regular expression holding //",
     "url.min.js",
     u"var r=/^https?:\\/\\//;f(r);document.write(\"<a href='http://spam.example/'>cheap</a>\");"_qs,
     u"var r=/^https?:\\/\\//;f(r);"_qs,
     Form::ScriptWrite,
     true,
     false,
     {u"spam.example"_qs}},
    {"anchors after a feed's </rss>",
     "feed-rss.php",
     u"<?php header('Content-Type: text/xml'); ?>\n<rss version=\"0.92\">\n<channel>\n"
     u"<link><?php bloginfo_rss('url') ?></link>\n</channel>\n</rss>\n"_qs +
         kSpam + u"\n"_qs,
     u"<?php header('Content-Type: text/xml'); ?>\n<rss version=\"0.92\">\n<channel>\n"
     u"<link><?php bloginfo_rss('url') ?></link>\n</channel>\n</rss>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
    {"anchors after an XML document's root",
     "logo.html",
     u"<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">"
     u"<g><rect/></g></svg>\n"_qs +
         kSpam + u"\n"_qs,
     u"<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">"
     u"<g><rect/></g></svg>\n"_qs,
     Form::Anchors,
     true,
     false,
     {u"spam.example"_qs}},
};

// Adds nothing to the base class, but TEST_P and the instantiation meet through this name, so each
// table that is tested in its own way needs a class of its own.
class PlantedCandidate : public ::testing::TestWithParam<PlantedCase> {};

// Each page stands for a site of its own, which links the planted hosts
// nowhere else: after the end (or hidden) and foreign, each one is planted.
TEST_P(PlantedCandidate, IsFoundWithItsSignalsAndCutExactly) {
    // The row is held by GoogleTest for the whole test, so a reference to it is enough.
    const PlantedCase &c = GetParam();
    // The same kind has to serve both the search and the later check, so it is worked out once and
    // kept.
    const PageKind kind = PageKindOf(QString::fromLatin1(c.fileName), c.page);
    // The candidates are positions in c.page, so they may only be used with that same text; after
    // a cut they no longer fit the result.
    const std::vector<TCandidate> found = FindCandidates(c.page, kind);
    // Links on lines of their own are an insertion each; they go together.
    ASSERT_FALSE(found.empty());
    // Starts empty for each row. Pages of other rows link the same hosts, such as spam.example,
    // and would otherwise count as evidence here.
    TCutEvidence site;
    AddPage(site, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    // Closes the survey before the first call of Judge. The tests below keep the same order: pages
    // and hosts first, then EndSurvey, then the verdict.
    site.EndSurvey();
    QStringList hosts;
    // Goes over however many candidates the page gives and gathers their hosts, so a row states
    // which links are found without fixing how they are split into candidates.
    for (const TCandidate &candidate : found) {
        // A single page is evidence enough for links after the page's own end. Links after a mere
        // fragment need kRepeatedPages pages, as FragmentEnd shows.
        EXPECT_TRUE(site.Judge(candidate).planted)
            << SaidReasons(site.Judge(candidate)).join(u", ").toStdString();
        EXPECT_EQ(candidate.form, c.form);
        EXPECT_EQ(candidate.afterEnd(), c.afterEnd);
        // Guards the difference between a real end, such as </html> or finished code, and the last
        // element of a fragment. If these pages were taken for fragments, one page would no longer
        // be enough to call the links planted.
        EXPECT_NE(candidate.placement, Placement::AfterFragmentEnd);
        EXPECT_EQ(candidate.hidden, c.hidden);
        // Links marked as the site's own are relative ones, template tags or script links. Each
        // row here plants absolute or protocol-relative links to a host written out in full.
        EXPECT_FALSE(candidate.sitesOwnLinks);
        // The candidate's text is a verbatim piece of the page, not markup put together again from
        // the parsed links.
        EXPECT_TRUE(c.page.contains(candidate.text));
        hosts += candidate.hosts;
    }
    // Candidates come in page order, which need not be the order of their hosts: the first row
    // links spam.example before shop.example but expects shop.example first.
    hosts.sort();
    EXPECT_EQ(hosts, c.hosts);
    const QString cut = CutCandidates(c.page, found);
    EXPECT_EQ(cut, c.cut);
    // Takes the old text, the new text and the ranges, so the check can compare the three by
    // itself instead of relying on the cutter.
    const TCheck check = CheckCut(c.page, cut, kind, found);
    EXPECT_TRUE(check.ok) << CheckSentence(check).toStdString();
}

// The cases run as Forms/PlantedCandidate with the row's index at the end of the name, so a row
// added in the middle renumbers those after it. Test filters that name an index have to follow.
INSTANTIATE_TEST_SUITE_P(Forms, PlantedCandidate, ::testing::ValuesIn(kPlanted));

// Styles of a wrapper: a hiding one makes the wrapper one hidden candidate;
// any other one visible candidate.
struct StyleCase {
    // Put into a style attribute between double quotes, so a style in this table must not hold a
    // double quote itself.
    const char *style;
    bool hides;
};
void PrintTo(const StyleCase &c, std::ostream *os) {
    *os << c.style;
}

// Most rows come in pairs that show a limit. A height of 0 hides only together with
// overflow:hidden, and a shift off the page must be large: left:-100px leaves the links visible,
// top:-2000px hides them. The rows do not fix where between the two the limit lies. Case, spacing
// and !important make no difference.
const StyleCase kStyles[] = {
    {"display: none", true},
    {"DISPLAY:NONE !important", true},
    {"visibility:hidden", true},
    {"position:absolute; left:-9999px", true},
    {"position:absolute;top:-2000px", true},
    {"height:0;overflow:hidden", true},
    {"width: 1px; overflow: hidden", true},
    {"font-size:0", true},
    {"position:absolute;left:-100px", false},
    {"height:0", false},
    {"display:block", false},
};

// Separate from WrapperStyleBeforeBodyEnd, although both use kStyles, because the same style leads
// to different results in the two places.
class WrapperStyle : public ::testing::TestWithParam<StyleCase> {};

// After </html> a wrapper around links is a candidate whatever its style. The style changes only
// the hidden flag, so the count and the form are the same for each row.
TEST_P(WrapperStyle, HidesTheAnchorsOrNot) {
    const StyleCase &c = GetParam();
    // Here arg() applies to the span literal alone, as the call binds tighter than +. A percent
    // sign in kPage or kSpam would therefore not be taken for a place marker.
    const QString page =
        kPage + u"\n<span style=\"%1\">"_qs.arg(QLatin1String(c.style)) + kSpam + u"</span>\n"_qs;
    const std::vector<TCandidate> found = FindCandidates(page, PageKind::Html);
    // One candidate, not two: the anchor inside the wrapper is not reported again on its own. This
    // has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().hidden, c.hides);
    // A wrapper of nothing but links goes with them, hidden or not.
    EXPECT_EQ(found.front().form, Form::Wrapper);
    // Skips kPage and the one line end after it, then trims the last line end, which leaves <span
    // ...>...</span>. The candidate's text holds the markup only, not the line end that goes with
    // it in a cut.
    EXPECT_EQ(found.front().text, page.sliced(kPage.size() + 1).trimmed());
}

INSTANTIATE_TEST_SUITE_P(Styles, WrapperStyle, ::testing::ValuesIn(kStyles));

// The same styles on a wrapper right before </body>: only a hiding one makes
// it a candidate; a visible one is the page's own content.
class WrapperStyleBeforeBodyEnd : public ::testing::TestWithParam<StyleCase> {};

// Before </body> the page's own content is still running, so a visible link there may well be a
// footer credit. Hiding is what sets the planted block apart, and the same kStyles rows now decide
// between one candidate and none.
TEST_P(WrapperStyleBeforeBodyEnd, MakesACandidateOnlyWhenItHides) {
    const StyleCase &c = GetParam();
    // Ends with a line end and the wrapper follows at the start of the next line, so the test also
    // shows that this line end is kept when </body> shares the wrapper's line.
    const QString kept = u"<html><body><p>x</p>\n"_qs;
    const QString wrapper =
        u"<span style=\"%1\">"_qs.arg(QLatin1String(c.style)) + kSpam + u"</span>"_qs;
    const QString page = kept + wrapper + u"</body></html>\n"_qs;
    const std::vector<TCandidate> found = FindCandidates(page, PageKind::Html);
    // The number of candidates follows the row: display: none gives one, left:-100px gives none.
    ASSERT_EQ(found.size(), c.hides ? 1u : 0u);
    // With a visible style the vector is empty, so the front() calls below must not be reached.
    if (!c.hides)
        return;
    EXPECT_EQ(found.front().placement, Placement::BeforeBodyEnd);
    EXPECT_TRUE(found.front().hidden);
    EXPECT_EQ(found.front().form, Form::Wrapper);
    EXPECT_EQ(found.front().text, wrapper);
    // The line holds </body> besides the wrapper, so only the wrapper goes and </body> moves up to
    // the start of that line.
    EXPECT_EQ(CutCandidates(page, found), kept + u"</body></html>\n"_qs);
}

INSTANTIATE_TEST_SUITE_P(Styles, WrapperStyleBeforeBodyEnd, ::testing::ValuesIn(kStyles));

// A hidden block right before a page's last </body>: planted when its hosts
// are linked nowhere in the site's own content, or when --cut-host names
// them and they are linked nowhere else.
struct BeforeBodyCase {
    // There are no fields for hidden or for the placement, because the test demands the same
    // values of each row: hidden, and before the end of the body.
    const char *what;
    const char *fileName;
    QString page;
    // Whole lines vanish when the block has them to itself, as with the hidden div over four
    // lines. When </body> or a paragraph shares the line, its line end stays.
    QString cut;
    // Wrapper when one hidden element holds the links, Anchors when each link carries its own
    // hiding style.
    Form form;
    // In sorted order, as the candidate itself lists them; this test compares the list without
    // sorting it first. The test also takes the first entry as the host that is linked elsewhere.
    QStringList hosts;
};
void PrintTo(const BeforeBodyCase &c, std::ostream *os) {
    *os << c.what;
}

// In the row of two anchors, the bar between them goes with the run, but the space after </p>
// stays, so the expected text has a blank at the end of that line. An editor that strips trailing
// blanks would break the row.
const BeforeBodyCase kBeforeBodyEnd[] = {
    {"a hidden span on the line of </body>",
     "index.html",
     uR"(<html><body>
<p>content</p>
<span style="visibility:hidden"><a href=https://fastcash-loan24.test/>fast cash</a></span></body>
</html>
)"_qs,
     uR"(<html><body>
<p>content</p>
</body>
</html>
)"_qs,
     Form::Wrapper,
     {u"fastcash-loan24.test"_qs}},
    {"a hidden div on lines of its own",
     "index.html",
     uR"(<html><body>
<p>content</p>
<div style="display:none">
<a href="http://spam.example/">cheap</a><br>
<a href="https://Casino.example/">casino</a>
</div>
</body></html>
)"_qs,
     uR"(<html><body>
<p>content</p>
</body></html>
)"_qs,
     Form::Wrapper,
     {u"casino.example"_qs, u"spam.example"_qs}},
    {"a run of anchors each hidden by its style, after text on its line",
     "index.htm",
     uR"(<HTML><BODY><p>content</p> <a style="display:none" href="http://spam.example/">cheap</a> | <A HREF="http://casino.example/" STYLE="font-size:0">casino</A>
</BODY></HTML>
)"_qs,
     uR"(<HTML><BODY><p>content</p> 
</BODY></HTML>
)"_qs,
     Form::Anchors,
     {u"casino.example"_qs, u"spam.example"_qs}},
    {"a hidden paragraph on a CR LF line of a PHP template",
     "footer.php",
     u"<?php wp_footer(); ?>\r\n<p style=\"position:absolute;left:-9999px\">"
     u"<a href=\"http://spam.example/\">cheap</a></p>\r\n</body>\r\n</html>\r\n"_qs,
     u"<?php wp_footer(); ?>\r\n</body>\r\n</html>\r\n"_qs,
     Form::Wrapper,
     {u"spam.example"_qs}},
    {"a hidden div holding nested spans and a linked image",
     "index.html",
     uR"(<html><body><p>content</p>
<div style="height:0;overflow:hidden"><span><b>Top</b> <span><a href="http://spam.example/"><img src="http://spam.example/b.gif"></a></span></span></div></body></html>
)"_qs,
     uR"(<html><body><p>content</p>
</body></html>
)"_qs,
     Form::Wrapper,
     {u"spam.example"_qs}},
};

class BeforeBodyEnd : public ::testing::TestWithParam<BeforeBodyCase> {};

// Judges the same candidate against several surveys that differ only in what the rest of the site
// links. The candidate does not change, so each change of verdict comes from the evidence alone.
TEST_P(BeforeBodyEnd, IsPlantedWhenHiddenAndForeign) {
    const BeforeBodyCase &c = GetParam();
    const PageKind kind = PageKindOf(QString::fromLatin1(c.fileName), c.page);
    const std::vector<TCandidate> found = FindCandidates(c.page, kind);
    // Nested spans, a linked image and several links within the block still make one candidate;
    // the hidden block is taken as a whole.
    ASSERT_EQ(found.size(), 1u);
    const TCandidate &candidate = found.front();
    EXPECT_EQ(candidate.form, c.form);
    EXPECT_EQ(candidate.placement, Placement::BeforeBodyEnd);
    // Not after the end, since </body> is still to come. The placement keeps this case apart from
    // links that follow </html>.
    EXPECT_FALSE(candidate.afterEnd());
    EXPECT_NE(candidate.placement, Placement::AfterFragmentEnd);
    EXPECT_TRUE(candidate.hidden);
    EXPECT_FALSE(candidate.sitesOwnLinks);
    EXPECT_EQ(candidate.hosts, c.hosts);
    EXPECT_TRUE(c.page.contains(candidate.text));
    // Hidden and foreign on one page only: planted.
    TCutEvidence onePage;
    // Unlike links after a fragment, a hidden foreign block needs no repetition; one page settles
    // it.
    AddPage(onePage, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    onePage.EndSurvey();
    EXPECT_TRUE(onePage.Judge(candidate).planted);
    // On enough pages, but linked elsewhere on the site: kept.
    TCutEvidence linkedElsewhere;
    // Adds the same text again and again. Each call counts as one more page, so the threshold is
    // reached without inventing different pages.
    for (int page = 0; page < TCutEvidence::kRepeatedPages; ++page)
        AddPage(linkedElsewhere, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    // Adds a page that has no candidate but links one of the hosts in its own content. One host is
    // enough to keep the whole block: in the second row casino.example is linked elsewhere and
    // spam.example is not, yet the candidate stays.
    AddCandidates(linkedElsewhere, {}, {c.hosts.front()});
    linkedElsewhere.EndSurvey();
    EXPECT_FALSE(linkedElsewhere.Judge(candidate).planted);
    // Named by --cut-host: planted on one page, unless linked elsewhere.
    TCutEvidence named({c.hosts, {}});
    AddPage(named, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    named.EndSurvey();
    EXPECT_TRUE(named.Judge(candidate).planted);
    // Adds to a survey that was already closed, so EndSurvey has to run again before the next
    // verdict. The same object now answers differently, which shows that a named host does not
    // outweigh a link in the site's own content.
    AddCandidates(named, {}, {c.hosts.front()});
    named.EndSurvey();
    EXPECT_FALSE(named.Judge(candidate).planted);
    // Hidden, foreign and on enough pages: planted.
    TCutEvidence site;
    for (int page = 0; page < TCutEvidence::kRepeatedPages; ++page)
        AddPage(site, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    site.EndSurvey();
    const TVerdict verdict = site.Judge(candidate);
    EXPECT_TRUE(verdict.planted) << SaidReasons(verdict).join(u", ").toStdString();
    // The wording of the reason is tested too, so changing that sentence means changing it here.
    // Joining with '|' keeps the phrase from being matched across the border of two reasons.
    EXPECT_TRUE(SaidReasons(verdict).join(u'|').contains(u"hidden just before </body>"));
    const QString cut = CutCandidates(c.page, found);
    EXPECT_EQ(cut, c.cut);
    const TCheck check = CheckCut(c.page, cut, kind, found);
    EXPECT_TRUE(check.ok) << CheckSentence(check).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, BeforeBodyEnd, ::testing::ValuesIn(kBeforeBodyEnd));

// Hidden blocks one after the other before </body> are candidates each, so
// that cutting the last never leaves the one before it in its place; links
// after </html> follow them.
TEST(Insertions, HiddenBlocksOneAfterTheOtherBeforeBodyEndAreCandidatesEach) {
    // Both hidden blocks and the link after </html> hold the same link, so that what tells them
    // apart can only be their place.
    const QString block = u"<div style=\"display:none\">"_qs + kSpam + u"</div>"_qs;
    // The first block has a line to itself, while the second shares its line with a space and
    // </body>. This matters for which line ends are expected after the cut.
    const QString page = u"<html><body><p>x</p>\n"_qs + block + u"\n"_qs + block +
                         u" </body></html>\n"_qs + kSpam + u"\n"_qs;
    const std::vector<TCandidate> found = FindCandidates(page, PageKind::Html);
    // Two blocks before </body> and one link after </html>; the indexes below rely on page order.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].placement, Placement::BeforeBodyEnd);
    EXPECT_EQ(found[1].placement, Placement::BeforeBodyEnd);
    EXPECT_TRUE(found[2].afterEnd());

    // The key depends on the links and not on the place, so equal keys mark two copies of the same
    // insertion.
    EXPECT_EQ(found[0].linkKey, found[1].linkKey);
    const QString cut = CutCandidates(page, found);
    // The first block goes with its line end. From the second line only the block goes, which
    // leaves " </body></html>" with its leading space. The last line goes as a whole.
    EXPECT_EQ(cut, u"<html><body><p>x</p>\n </body></html>\n"_qs);
    EXPECT_TRUE(CheckCut(page, cut, PageKind::Html, found).ok);
    // With only the second block cut, the same link still stands before it and after </html>, so
    // the check has to refuse the result.
    const std::vector<TCandidate> lastOnly{found[1]};
    EXPECT_FALSE(CheckCut(page, CutCandidates(page, lastOnly), PageKind::Html, lastOnly).ok);
}

// Pages whose end holds no candidate at all.
struct TrapCase {
    // This struct also serves kOwnLinks and kNoFragmentEnds. It holds no expected result: what a
    // row must give is stated by the test that its table is bound to.
    const char *what;
    const char *fileName;
    QString page;
};
void PrintTo(const TrapCase &c, std::ostream *os) {
    *os << c.what;
}

// Each row resembles an insertion but breaks one condition for cutting. A write that is the body
// of a loop or an if cannot go alone, since for(;u<a;u++) would then take the next statement as
// its body or have none. Other rows put the link in a string, a comment or a heredoc, or leave
// content of the page behind it. Rows with void(0)"> need the delimiter x, because )" would end a
// plain raw string.
const TrapCase kTraps[] = {
    {"minified code with u<a left after the end", "page.html",
     kPage + u"\nfor(;u<a;u++)n>1&&f('</a>');\n"_qs},
    {"a link in a string of a minified library", "editor.js",
     uR"x(!function(){for(;u<a;u++)n++;var t='<a href="javascript:void(0)">CKEditor</a>'}();
)x"_qs},
    {"the same library line in a script ending a template", "editor.html",
     uR"x(<script>for(;u<a;u++)n++;var t='<a href="javascript:void(0)">CKEditor</a>';</script>
)x"_qs},
    {"document.write as the body of a loop", "loop.js",
     uR"(for(;u<a;u++)document.write('<a href="http://x.example/">x</a>');
)"_qs},
    {"document.write as the body of an if", "if.js", uR"(if (a)
  document.write('<a href="http://x.example/">x</a>');
)"_qs},
    {"a footer linking the CMS maker before the end", "index.html", uR"(<div>Text</div>
<p>Powered by <a href="https://cms.example/">CMS</a> &copy; 2024</p></body></html>
)"_qs},
    {"<aside>, <abbr> and <area> after the end", "index.html", kPage + uR"(
<aside>x</aside><abbr title="y">y</abbr><map><area href="http://x.example/"></map>
)"_qs},
    {"a link on an earlier line", "part.html", uR"(<p>x</p>
<a href="http://x.example/">x</a>
<p>More</p>
)"_qs},
    {"a commented-out link after the end", "index.html", kPage + uR"(
<!-- <a href="http://x.example/">x</a> -->
)"_qs},
    {"an echo inside PHP logic", "index.php",
     uR"(<?php if ($a) { echo '<a href="http://x.example/">x</a>'; } ?>
)"_qs},
    {"a commented-out echo ending PHP code", "index.php", uR"(<?php
run();
// echo '<a href="http://x.example/">x</a>';
)"_qs},
    {"an echo in a block comment left open", "index.php", uR"(<?php
run();
/*
echo '<a href="http://x.example/">x</a>';
)"_qs},
    {"an echo in a heredoc left open", "index.php", uR"(<?php
$t = <<<EOT
echo '<a href="http://x.example/">x</a>';
)"_qs},
    {"an echo after a ?> that ends a line comment is text", "index.php", uR"(<?php
$a = 1; // ?>
echo '<a href="http://x.example/">x</a>';
)"_qs},
    {"a commented-out document.write", "counter.js", uR"(var a = 1;
// document.write('<a href="http://x.example/">x</a>');
)"_qs},
    {"document.write after a comment that follows no statement", "if.js", uR"(if (a) // one line
  document.write('<a href="http://x.example/">x</a>');
)"_qs},
    {"a visible link right before </body>", "index.html", uR"(<html><body><p>x</p>
<a href="https://cms.example/">Powered by CMS</a>
</body></html>
)"_qs},
    {"a visible link after a hidden one right before </body>", "index.html",
     uR"(<html><body><p>x</p>
<a style="display:none" href="http://x.example/">x</a> <a href="https://cms.example/">CMS</a></body>
</html>
)"_qs},
    {"a hidden div holding a script right before </body>", "index.html", uR"(<html><body><p>x</p>
<div style="display:none"><script>var a = 1;</script><a href="http://x.example/">x</a></div>
</body></html>
)"_qs},
    {"a hidden div holding an image outside its anchor right before </body>", "index.html",
     uR"(<html><body><p>x</p>
<div style="display:none"><img src="http://x.example/t.gif"><a href="http://x.example/">x</a></div></body></html>
)"_qs},
    {"a hidden div holding a form right before </body>", "index.html", uR"(<html><body><p>x</p>
<div style="display:none"><form action="/s"><a href="http://x.example/">x</a></form></div></body></html>
)"_qs},
    {"a hidden div in the middle of the body", "index.html", uR"(<html><body>
<p>Intro</p>
<div style="display:none"><a href="http://x.example/">x</a></div>
<p>More</p>
</body></html>
)"_qs},
    {"a hidden div inside a visible one right before </body>", "index.html",
     uR"(<html><body><div id="foot"><span style="display:none"><a href="http://x.example/">x</a></span></div>
</body></html>
)"_qs},
    {"markup in a PHP string over the last lines of code left open", "view.php", uR"(<?php
$footer = '
<a href="http://partner.example/">partner</a>
';
return $footer;
)"_qs},
    {"markup in a PHP comment left open at the end", "old.php", uR"(<?php
run();
/*
<a href="http://partner.example/">partner</a>
*/
)"_qs},
    {"a hidden div before a </body> in a comment", "index.html", uR"(<html><body><p>x</p>
<!-- <div style="display:none"><a href="http://x.example/">x</a></div></body> -->
</html>
)"_qs},
    {"a hidden div before a </body> in a script", "popup.html", uR"(<html><body><p>x</p>
<script>w.document.write('<div style="display:none"><a href="http://x.example/">x</a></div></body>');</script>
</html>
)"_qs},
};

class Trap : public ::testing::TestWithParam<TrapCase> {};

// The page kind matters to these rows. The same minified line is tried once as a .js file and once
// inside a <script> of a .html page, and must give nothing in both.
TEST_P(Trap, HoldsNoCandidate) {
    const TrapCase &c = GetParam();
    const std::vector<TCandidate> found =
        FindCandidates(c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    // The message is built only when the expectation fails, that is, when there is at least one
    // candidate. So front() is not called on an empty vector.
    EXPECT_TRUE(found.empty()) << found.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, Trap, ::testing::ValuesIn(kTraps));

// Candidates that carry the site's own links: relative ones, template tags,
// script links.
class SitesOwnLinks : public ::testing::TestWithParam<TrapCase> {};

// These candidates are found and then marked, not dropped as in Trap. The mark alone is tested
// here, without a survey or a verdict.
TEST_P(SitesOwnLinks, AreMarkedSo) {
    const TrapCase &c = GetParam();
    const std::vector<TCandidate> found =
        FindCandidates(c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    // Ensures that there is a candidate to look at, and that a menu with several relative links
    // counts as one.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.front().sitesOwnLinks);
}

const TrapCase kOwnLinks[] = {
    {"a one-line template", "list.htm",
     uR"(<a href="[field:arcurl/]">[field:title/]</a><br />)"_qs},
    {"a hidden menu of relative links", "menu.html",
     uR"(<div style="display:none"><a href="/">Home</a> <a href="/about.html">About</a></div>
)"_qs},
    {"a template tag in the host", "index.html", kPage + uR"(
<a href="http://{$smarty.server.HTTP_HOST}/">home</a>
)"_qs},
    {"a template tag in the text of an absolute link", "index.html", kPage + uR"(
<a href="http://www.example.com/">{dede:field.title/}</a>
)"_qs},
    {"a javascript: link", "index.html", kPage + uR"x(
<a href="javascript:void(0)">top</a>
)x"_qs},
    {"a PHP echo in the link", "footer.php", uR"(<p>x</p>
<a href="<?= $home ?>">home</a>
)"_qs},
    {"a hidden menu of relative links right before </body>", "index.html", uR"(<html><body><p>x</p>
<div style="display:none"><a href="/">Home</a> | <a href="/about.html">About</a></div>
</body></html>
)"_qs},
};

INSTANTIATE_TEST_SUITE_P(Pages, SitesOwnLinks, ::testing::ValuesIn(kOwnLinks));

// A page with no end of its own (an HTML fragment, a template, PHP of
// nothing but comments) ending with a candidate after its last element or
// comment: planted only when its links are on no other page of the site and
// end at least kRepeatedPages pages.
struct FragmentCase {
    // The pages of this table have neither </html> nor code of their own that could mark an end,
    // so the place of the links is weak evidence and repetition has to make up for it.
    const char *what;
    const char *fileName;
    QString page;
    // The fragment's own links have to survive here: the first row keeps its link to docs.example,
    // which is not listed among the hosts either.
    QString cut;
    // Shared by all candidates of the page, as the test compares each of them with it.
    Form form;
    QStringList hosts;
};
void PrintTo(const FragmentCase &c, std::ostream *os) {
    *os << c.what;
}

// Two links on two lines, with no final line end, so that one row can add it and another can end
// the file without it. The second link has single quotes and an unquoted attribute, which tries
// the other ways of writing one.
const QString kFragmentSpam = uR"(<a href="http://spam.example/">cheap</a><br />
<a href='https://casino.example/' target=_blank>casino</a>)"_qs;

// What comes before the links must be complete: elements closed, or PHP that holds only a comment.
// A comment after the last </div> does not get in the way, nor do PHP blocks between the tags,
// such as the if and endif around the notice.
const FragmentCase kFragments[] = {
    {"links after an HTML fragment's last </p>",
     "install.html",
     uR"(<h1>Installer</h1>
<p>See the <a href="https://docs.example/install">manual</a>.</p>
)"_qs + kFragmentSpam +
         u"\n"_qs,
     uR"(<h1>Installer</h1>
<p>See the <a href="https://docs.example/install">manual</a>.</p>
)"_qs,
     Form::Anchors,
     {u"casino.example"_qs, u"spam.example"_qs}},
    {"links after a closing </div> and a comment",
     "footer.html",
     u"<div class=\"wrap\">\n<p>x</p>\n</div><!-- .wrap -->\n\n"_qs + kFragmentSpam,
     u"<div class=\"wrap\">\n<p>x</p>\n</div><!-- .wrap -->\n\n"_qs,
     Form::Anchors,
     {u"casino.example"_qs, u"spam.example"_qs}},
    {"an echo block after a PHP view's last </div>",
     "settings.php",
     uR"x(<div class="wrap">
<h2><?php esc_html_e( 'Settings', 'plugin' ); ?></h2>
<?php if ( $show ) : ?>
<p class="notice"><?php echo $message; ?></p>
<?php endif; ?>
</div>
<?php echo "<a href=\"http://spam.example/\">cheap</a>"; ?>
)x"_qs,
     uR"x(<div class="wrap">
<h2><?php esc_html_e( 'Settings', 'plugin' ); ?></h2>
<?php if ( $show ) : ?>
<p class="notice"><?php echo $message; ?></p>
<?php endif; ?>
</div>
)x"_qs,
     Form::PhpEcho,
     {u"spam.example"_qs}},
    {"print after PHP of nothing but a comment",
     "index.php",
     uR"(<?php
# Silence is golden.
print "<A HREF=\"http://credit-now-approved.example/shop/\">quick loan</A>";
)"_qs,
     u"<?php\n# Silence is golden.\n"_qs,
     Form::PhpEcho,
     {u"credit-now-approved.example"_qs}},
};

class FragmentEnd : public ::testing::TestWithParam<FragmentCase> {};

// Needs two conditions at once, so the test takes away one at a time: first too few pages, then
// enough pages with a link elsewhere, and at last both met.
TEST_P(FragmentEnd, IsPlantedOnlyWhenForeignAndRepeated) {
    const FragmentCase &c = GetParam();
    const PageKind kind = PageKindOf(QString::fromLatin1(c.fileName), c.page);
    const std::vector<TCandidate> found = FindCandidates(c.page, kind);
    ASSERT_FALSE(found.empty());
    QStringList hosts;
    for (const TCandidate &candidate : found) {
        EXPECT_EQ(candidate.form, c.form);
        // False although the links come last on the page: afterEnd() stands for a real end, and a
        // fragment has none. Only the placement tells where they are.
        EXPECT_FALSE(candidate.afterEnd());
        EXPECT_EQ(candidate.placement, Placement::AfterFragmentEnd);
        EXPECT_FALSE(candidate.hidden);
        hosts += candidate.hosts;
    }
    hosts.sort();
    EXPECT_EQ(hosts, c.hosts);
    // The first candidate stands for the others in the two surveys that keep the links; the last
    // survey judges each one.
    const TCandidate &candidate = found.front();
    // On one page only, or linked elsewhere on the site, the links stay.
    TCutEvidence onePage;
    AddPage(onePage, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    onePage.EndSurvey();
    // The same evidence, one page with foreign links, is enough in PlantedCandidate but not here.
    // A fragment's author may well end it with a link.
    EXPECT_FALSE(onePage.Judge(candidate).planted);
    TCutEvidence linkedElsewhere;
    // Reaches the page count and adds an own link to the host each time, so repetition is given
    // and only the link elsewhere can be what keeps the candidate.
    for (int page = 0; page < TCutEvidence::kRepeatedPages; ++page) {
        AddPage(linkedElsewhere, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
        AddCandidates(linkedElsewhere, {}, {candidate.hosts.front()});
    }
    linkedElsewhere.EndSurvey();
    EXPECT_FALSE(linkedElsewhere.Judge(candidate).planted);
    // Ending as many pages as it takes, they go.
    TCutEvidence site;
    for (int page = 0; page < TCutEvidence::kRepeatedPages; ++page)
        AddPage(site, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    site.EndSurvey();
    // Two links on two lines may be separate candidates, and the cut below removes all of them, so
    // each has to be planted in its own right.
    for (const TCandidate &each : found) {
        const TVerdict verdict = site.Judge(each);
        EXPECT_TRUE(verdict.planted) << SaidReasons(verdict).join(u", ").toStdString();
        EXPECT_TRUE(SaidReasons(verdict).join(u'|').contains(u"after the fragment's last element"));
    }
    const QString cut = CutCandidates(c.page, found);
    EXPECT_EQ(cut, c.cut);
    const TCheck check = CheckCut(c.page, cut, kind, found);
    EXPECT_TRUE(check.ok) << CheckSentence(check).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, FragmentEnd, ::testing::ValuesIn(kFragments));

// Candidates ending a page with no end that do not stand after a fragment's
// end: kept even when the same foreign links end many pages.
class NoFragmentEnd : public ::testing::TestWithParam<TrapCase> {};

// The reverse of FragmentEnd: the links are foreign and repeated, but the place is wrong, and that
// alone must keep them.
TEST_P(NoFragmentEnd, KeepsTheCandidate) {
    const TrapCase &c = GetParam();
    const std::vector<TCandidate> found =
        FindCandidates(c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    // The link is still found as a candidate, so a later verdict is what keeps it, unlike the
    // pages of Trap.
    ASSERT_EQ(found.size(), 1u);
    const TCandidate &candidate = found.front();
    EXPECT_FALSE(candidate.afterEnd());
    EXPECT_NE(candidate.placement, Placement::AfterFragmentEnd);
    // Rules out the other ground for keeping a candidate. With this and the repetition settled,
    // the verdict below can rest only on the placement.
    EXPECT_FALSE(candidate.sitesOwnLinks);
    TCutEvidence site;
    // Goes two pages past the threshold, so that a small rise of the count cannot turn the
    // verdict.
    for (int page = 0; page < TCutEvidence::kRepeatedPages + 2; ++page)
        AddPage(site, c.page, PageKindOf(QString::fromLatin1(c.fileName), c.page));
    site.EndSurvey();
    const TVerdict verdict = site.Judge(candidate);
    EXPECT_FALSE(verdict.planted) << SaidReasons(verdict).join(u", ").toStdString();
}

// Each row misses one part of a fragment's end: an element is still open, the link shares the line
// of the closing tag or comment, nothing comes before it, or plain text does. In the row with two
// paragraphs, the first <p> has no closing tag, so the </p> before the link does not close
// everything.
const TrapCase kNoFragmentEnds[] = {
    {"a footer on the last line inside an open <div>", "footer.html", uR"(<div id="footer">
<p>&copy; 2024</p>
<a href="http://cms.example/">Powered by CMS</a>
)"_qs},
    {"a link on the line of the last closing tag", "part.html",
     uR"(<p>Text</p> <a href="http://x.example/">x</a>
)"_qs},
    {"a one-line template", "credit.htm", uR"(<a href="http://maker.example/">Made by Maker</a>
)"_qs},
    {"after a paragraph left open", "part.html", uR"(<p>One
<p>Two</p>
<a href="http://x.example/">x</a>
)"_qs},
    {"after text, not a closing tag", "part.html", uR"(<h1>Title</h1>
Made with care
<a href="http://x.example/">x</a>
)"_qs},
    {"an echo on the line of a PHP comment", "index.php",
     uR"(<?php /* credits */ echo '<a href="http://x.example/">x</a>';
)"_qs},
};

INSTANTIATE_TEST_SUITE_P(Pages, NoFragmentEnd, ::testing::ValuesIn(kNoFragmentEnds));

// After </html> the search does not stop at the last insertion: a paragraph between two of them
// neither hides the first nor becomes part of either.
TEST(Insertions, AnchorsAfterTheEndAreCandidatesEvenWithOtherTextBetween) {
    // The hidden div ends the text without a line end, while the first link has a line of its own.
    // Both ways of ending are cut in one go.
    const QString page = kPage + u"\n"_qs + kSpam + u"\n<p>text</p>\n"_qs +
                         uR"(<div style="font-size:0"><a href="http://b.example/">b</a></div>)"_qs;
    const std::vector<TCandidate> found = FindCandidates(page, PageKind::Html);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].form, Form::Anchors);
    EXPECT_EQ(found[1].form, Form::Wrapper);
    // Both ranges refer to the uncut page, so they are handed over together. Cutting one first
    // would shift the positions of the other. The paragraph stays with its line end.
    EXPECT_EQ(CutCandidates(page, found), kPage + u"\n<p>text</p>\n"_qs);
}

struct KindCase {
    const char *fileName;
    // Matters only for extensions that do not settle the kind, such as .tpl; the other rows leave
    // it empty.
    QString text;
    PageKind kind;
};
// Prints the text as well, because the two .tpl rows have the same file name and could not be told
// apart by it.
void PrintTo(const KindCase &c, std::ostream *os) {
    *os << c.fileName << " " << c.text.toStdString();
}

// The extension is read in any case, as A.PHP shows. A template counts as PHP when it holds PHP
// code, with the opening tag in any case too, and as HTML otherwise.
const KindCase kKinds[] = {
    {"a.js", {}, PageKind::Script},
    {"A.PHP", {}, PageKind::Php},
    {"x.inc", {}, PageKind::Php},
    {"x.phtml", {}, PageKind::Php},
    {"x.htm", {}, PageKind::Html},
    {"x.shtml", {}, PageKind::Html},
    {"t.tpl", u"<?PHP echo 1; ?>"_qs, PageKind::Php},
    {"t.tpl", u"<p>{$x}</p>"_qs, PageKind::Html},
};

class KindOfPage : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindOfPage, FollowsTheExtensionAndATemplatesCode) {
    const KindCase &c = GetParam();
    EXPECT_EQ(PageKindOf(QString::fromLatin1(c.fileName), c.text), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Names, KindOfPage, ::testing::ValuesIn(kKinds));

// Two link sets give the same key exactly when they hold the same links.
struct KeyCase {
    const char *what;
    // Only the links, without a page around them; the test puts each set after kPage.
    QString links, otherLinks;
    bool sameKey;
};
void PrintTo(const KeyCase &c, std::ostream *os) {
    *os << c.what;
}

// The first row changes at once what must not matter: "Cheap  pills" and " Cheap PILLS " count as
// one text, X.example and x.example as one host, and the order, the separator and a space before
// the address are ignored. The other rows change one thing that must matter: the path, the text or
// the number of links.
const KeyCase kKeys[] = {
    {"other spacing, host and text case, and order",
     uR"(<a href="http://X.example/p">Cheap  pills</a> <a href="http://y.example/">Y</a>)"_qs,
     uR"(<a href="http://y.example/">y</a>  |  <a href=" http://x.example/p"> Cheap PILLS </a>)"_qs,
     true},
    {"another path", uR"(<a href="http://x.example/p">x</a>)"_qs,
     uR"(<a href="http://x.example/q">x</a>)"_qs, false},
    {"another text", uR"(<a href="http://x.example/">cheap</a>)"_qs,
     uR"(<a href="http://x.example/">pills</a>)"_qs, false},
    {"one link more", uR"(<a href="http://x.example/">x</a>)"_qs,
     uR"(<a href="http://x.example/">x</a> <a href="http://y.example/">y</a>)"_qs, false},
};

class LinkKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LinkKey, IsTheSameForTheSameLinks) {
    const KeyCase &c = GetParam();
    // Puts the links on one line after the page's end, where they form a single candidate, and
    // returns that candidate's key.
    const auto keyOf = [](const QString &links) {
        const std::vector<TCandidate> found =
            FindCandidates(kPage + u"\n"_qs + links + u"\n"_qs, PageKind::Html);
        // An empty string stands for a set that did not give exactly one candidate, so a key is
        // not taken from part of the links.
        return found.size() == 1 ? found.front().linkKey : QString();
    };
    const QString key = keyOf(c.links);
    // Without this, two sets that both gave no candidate would have equal, empty keys and pass as
    // the same links.
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(key == keyOf(c.otherLinks), c.sameKey);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkKey, ::testing::ValuesIn(kKeys));

TEST(Insertions, OwnLinkedHostsLeaveOutEverythingAfterTheEnd) {
    // Collects the ways of naming a host: a stylesheet's href, an image's protocol-relative src,
    // and an unquoted address in mixed case. The link to /contact names no host and must add
    // nothing.
    const QString page = uR"(<html><head><link href="https://cdn.example/a.css"></head>
<body><img src='//img.example/x.png'><a href=http://Own.Example/about>About</a>
<a href="/contact">Contact</a></body></html>
<a href="http://spam.example/">cheap</a>
)"_qs;
    // Returns the candidates together with what else was read of the page, and belongs to this
    // text: OwnLinkedHosts needs both to know which part to leave out.
    const TPageReading reading = ReadPage(page, PageKind::Html);
    ASSERT_EQ(reading.candidates.size(), 1u);
    const QSet<QString> own{u"cdn.example"_qs, u"img.example"_qs, u"own.example"_qs};
    // The planted host must be missing here. A host in the site's own content keeps a candidate,
    // so a page that counted its own insertion would speak in favour of it.
    EXPECT_EQ(OwnLinkedHosts(page, reading), own);
    // With nothing given to leave out, the same page yields spam.example as well. So the
    // difference above comes from leaving out the end, not from failing to read the link.
    EXPECT_EQ(LinkedHosts(page, {}), own + QSet<QString>{u"spam.example"_qs});
}

// Here the insertion stands inside the body, so leaving out what follows </html> would not be
// enough; the candidate's own range has to be left out.
TEST(Insertions, OwnLinkedHostsLeaveOutAHiddenBlockBeforeBodyEnd) {
    const QString page = uR"(<html><body><a href="http://own.example/">Own</a>
<span style="display:none"><a href="http://spam.example/">cheap</a></span>
</body></html>
)"_qs;
    const TPageReading reading = ReadPage(page, PageKind::Html);
    ASSERT_EQ(reading.candidates.size(), 1u);
    EXPECT_EQ(reading.candidates.front().placement, Placement::BeforeBodyEnd);
    EXPECT_EQ(OwnLinkedHosts(page, reading), QSet<QString>{u"own.example"_qs});
}

// How an attribute names a host: in any case, spaced around its "=", quoted
// either way or not at all, but only as a whole attribute name, and a value
// is read once (what it holds links nothing).
struct AttributeCase {
    const char *what;
    // Kept as UTF-16 units, so that a row can hold a surrogate without its partner. It is read up
    // to the first null character.
    const char16_t *markup;
    // An empty list means that the markup must name no host at all.
    std::vector<const char16_t *> hosts;
};
void PrintTo(const AttributeCase &c, std::ostream *os) {
    *os << c.what;
}

class LinkedHostsOf : public ::testing::TestWithParam<AttributeCase> {};

// One test body serves each way of writing an attribute; the name of the failing one comes from
// PrintTo.
TEST_P(LinkedHostsOf, AnAttribute) {
    const AttributeCase &c = GetParam();
    // A set, because neither the order of the hosts nor a repeated one matters.
    QSet<QString> expected;
    for (const char16_t *host : c.hosts)
        expected.insert(QString::fromUtf16(host));
    EXPECT_EQ(LinkedHosts(QString::fromUtf16(c.markup), {}), expected);
}

// Each row names its type, since Values() cannot deduce one from a bare braced list. The name may
// follow a dash, so data-href counts as href, but not a letter, so xhref does not, nor does the
// longer hrefs. In the row with k.example, reading goes on after the closing quote, so the address
// inside the value does not add j.example.
INSTANTIATE_TEST_SUITE_P(
    Markup, LinkedHostsOf,
    ::testing::Values(
        AttributeCase{"upper case", uR"(<A HREF="http://a.example/">x</A>)", {u"a.example"}},
        AttributeCase{"mixed case src", uR"(<img SrC='//b.example/i.png'>)", {u"b.example"}},
        AttributeCase{"spaced", u"<a href \t=\n \"https://c.example\">x</a>", {u"c.example"}},
        AttributeCase{"unquoted up to >", u"<a href=http://d.example/p>x</a>", {u"d.example"}},
        AttributeCase{"after another attribute's dash",
                      uR"(<a data-href="http://e.example">)",
                      {u"e.example"}},
        AttributeCase{"inside a longer name",
                      uR"(<a xhref="http://f.example" hrefs="http://g.example">)",
                      {}},
        AttributeCase{
            "after Chinese text", u"\u4E2D\u6587<a href=\"http://h.example\">", {u"h.example"}},
        AttributeCase{"quote left open", uR"(<a href="http://i.example>x</a>)", {}},
        AttributeCase{"a value naming another link",
                      uR"(<a href='http://k.example/?src=http://j.example'>)",
                      {u"k.example"}},
        AttributeCase{"no value", uR"(<a href= >x</a> <a href="">y</a>)", {}},
        AttributeCase{"after a character beyond the first plane",
                      u"\U0001F600<a href=\"http://l.example\">",
                      {u"l.example"}},
        // Text that is no well-formed UTF-16 is matched only as checked,
        // which Qt refuses whole: no link is read in it.
        AttributeCase{
            "in text with a surrogate alone", u"\xD800 <a href=\"http://m.example\">", {}}));

// A cut whose removed text would unbalance the page is refused.
struct RefusedCase {
    const char *what;
    QString page;
    QString removed; // its first occurrence in the page is cut
    // A part of the sentence that CheckSentence gives, so the row passes only when the refusal
    // names this imbalance.
    const char *why;
};
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.what;
}

// Has single quotes around the string and double quotes within it, so a row can split one kind
// while the other stays paired.
const QString kScript = uR"(document.write('<a href="http://x.example/">x</a>');)"_qs;
const QString kLink = uR"(<a href="http://x.example/">x</a>)"_qs;

// In the raw literals the last parenthesis before the quote closes the literal and is not text. So
// the row "a call left open" removes document.write( up to the closing single quote, one opening
// parenthesis without its partner, and ");" would remain. The first row removes one of two double
// quotes and would leave .example/">x</a>.
const RefusedCase kRefused[] = {
    {"a quoted value split", kLink, uR"(<a href="http://x)"_qs, "double quotes"},
    {"a string literal split", kScript, uR"('<a href="http://x.example/">x</a>)"_qs,
     "single quotes"},
    {"a call left open", kScript, uR"(document.write('<a href="http://x.example/">x</a>')"_qs,
     "parentheses"},
    {"a tag split", kLink, uR"(<a href="http://x.example/">x</a)"_qs, "angle brackets"},
    {"a PHP block left open", uR"(<?php echo '<a href="http://x.example/">x</a>'; ?>)"_qs,
     uR"(<?php echo '<a href="http://x.example/">x</a>';)"_qs, "PHP tags"},
};

class RefusedCut : public ::testing::TestWithParam<RefusedCase> {};

// Hands the check ranges that the search would not choose, which is why they are made by hand from
// the text to remove.
TEST_P(RefusedCut, SaysWhatItWouldUnbalance) {
    const RefusedCase &c = GetParam();
    // Only the range is set; the other fields keep their defaults, as cutting and checking go by
    // start and end here.
    TCandidate cut;
    cut.start = c.page.indexOf(c.removed);
    // indexOf gives -1 when the text is not in the page, and a range from there would make the
    // rest of the test meaningless.
    ASSERT_GE(cut.start, 0);
    // The end is the position after the last removed character, so end minus start is the length.
    cut.end = cut.start + c.removed.size();
    const QString after = CutCandidates(c.page, {cut});
    const TCheck check = CheckCut(c.page, after, PageKind::Html, {cut});
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(CheckSentence(check).contains(QLatin1String(c.why)))
        << CheckSentence(check).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ranges, RefusedCut, ::testing::ValuesIn(kRefused));

// Tests the comparison of the texts alone: the ranges are right, but the new text was not made
// from them.
TEST(Insertions, CheckRefusesANewTextThatIsNotTheCut) {
    const QString page = kPage + u"\n"_qs + kSpam + u"\n"_qs;
    const std::vector<TCandidate> found = FindCandidates(page, PageKind::Html);
    ASSERT_EQ(found.size(), 1u);
    // The true cut would be kPage with one line end after it. The text given lacks that single
    // character, and this is already enough for a refusal.
    const TCheck check = CheckCut(page, kPage, PageKind::Html, found);
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(CheckSentence(check).contains(u"less exactly the cut ranges"))
        << CheckSentence(check).toStdString();
}

// Covers links planted twice where only one copy is cut. The removed text is balanced and the new
// text fits the range, so the remaining copy is the ground for refusing.
TEST(Insertions, CheckRefusesACutThatLeavesTheSameLinks) {
    const QString page = kPage + u"\n"_qs + kSpam + u"\n<p>text</p>\n"_qs + kSpam + u"\n"_qs;
    const std::vector<TCandidate> found = FindCandidates(page, PageKind::Html);
    ASSERT_EQ(found.size(), 2u);
    // The copy left in place is the first one, before the paragraph.
    const std::vector<TCandidate> lastOnly{found.back()};
    const TCheck check = CheckCut(page, CutCandidates(page, lastOnly), PageKind::Html, lastOnly);
    EXPECT_FALSE(check.ok);
    // The sentence names the host that is still linked, so that the reader can find the other
    // copy.
    EXPECT_TRUE(CheckSentence(check).contains(u"spam.example"))
        << CheckSentence(check).toStdString();
    // Shows that the page itself is no obstacle: once both copies are cut together, the check
    // accepts the result.
    EXPECT_TRUE(CheckCut(page, CutCandidates(page, found), PageKind::Html, found).ok);
}

} // namespace
