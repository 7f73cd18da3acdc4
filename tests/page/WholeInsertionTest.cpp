/*
 * Runs pages through the whole way from reading to cutting and compares the result with the exact
 * text that should remain. Each copy of a page is read and added to one site's evidence, the
 * survey is ended, and only then are the page's candidates judged; those judged planted are cut
 * out, and the cut is checked. Most of this is driven by a table of pages. Two further tests build
 * the evidence by hand, to show how a verdict on one page depends on what the site's other pages
 * hold.
 */
#include "PageTestSupport.h"
#include "settings/Wording.h"

// Whole insertions as intruders plant them, and what stands beside them that
// is the site's own. Each page is a site of `pages` copies of it (a campaign
// repeats), read and judged as the survey and the cut do; the cut must be
// exactly the page without its insertion, and pass its check.

namespace {

struct InsertionCase {
    const char *what;
    const char *fileName;
    QString page;
    // The test asks isNull(), not isEmpty(). A row that leaves this out expects the page to stay
    // as it is, while a row that expects nothing at all to remain has to give a string that is
    // empty but not null.
    QString cut = {}; // null: nothing goes
    // How many copies of the page are added as evidence before it is judged. Rows that set 1
    // without a campaign elsewhere expect the insertion to be recognised from that single page,
    // with no repetition to support it.
    int pages = TCutEvidence::kRepeatedPages;
    // Pages of other kinds the same campaign ended, kRepeatedPages of them.
    QString campaignElsewhere = {};
};
void PrintTo(const InsertionCase &c, std::ostream *os) {
    *os << c.what;
}

// A complete page with its final newline. Rows that append to it expect exactly this text back, so
// a cut that takes the newline before the insertion, or leaves the one after it, fails.
const QString kHtml = u"<html><body><p>x</p></body></html>\n"_qs;
// The attribute stands in double quotes, so the link can be put inside the single-quoted strings
// of the PHP and JavaScript rows without escaping.
const QString kLink = uR"(<a href="http://spam.example/">cheap</a>)"_qs;

// Rows are compared byte for byte, line ends included. In the PHP page that ends with "?>", the
// echo goes together with its own newline, and the text left is "<?php", "run();" and "?>", each
// on its line. A row without a cut is a page that must come through untouched, so a rule made
// wider for the planted rows has to leave those rows alone too.
const InsertionCase kInsertions[] = {
    // A wrapper of any element goes whole, with the script after it that hides it.
    {.what = "a <div> a script after it moves off screen by its id",
     .fileName = "index.html",
     .page = kHtml + uR"(<div id="k3x">)"_qs + kLink + uR"(</div>
<script type="text/javascript">var o=document.getElementById("k3x");o.style.position="absolute";o.style.left="-1000px";</script>
)"_qs,
     .cut = kHtml},
    {.what = "a <style> before the block hides it by its class",
     .fileName = "index.html",
     .page = kHtml + u"<style>.lk{display:none}</style>\n<ul class=\"lk\"><li>"_qs + kLink +
             u"</li></ul>\n"_qs,
     .cut = kHtml},
    {.what = "a one-pixel <marquee> of links",
     .fileName = "index.html",
     .page = kHtml + u"<marquee width=1 height=1>"_qs + kLink + u"</marquee>\n"_qs,
     .cut = kHtml},
    {.what = "text the colour of its background",
     .fileName = "index.html",
     .page = kHtml + u"<div style=\"color:#fff;background:#fff\">"_qs + kLink + u"</div>\n"_qs,
     .cut = kHtml},
    {.what = "a hidden block right after <body>",
     .fileName = "index.html",
     .page = u"<html><body>\n<div style=\"text-indent:-9999px\">"_qs + kLink +
             u"</div>\n<p>x</p></body></html>\n"_qs,
     .cut = u"<html><body>\n<p>x</p></body></html>\n"_qs,
     .pages = 1},
    {.what = "writes right before the ?> that ends a PHP page",
     .fileName = "index.php",
     .page = u"<?php\nrun();\necho '"_qs + kLink + u"';\n?>\n"_qs,
     .cut = u"<?php\nrun();\n?>\n"_qs},
    {.what = "PHP code open after </html> ending with an echo",
     .fileName = "page.php",
     .page = u"<html><body>x</body></html>\n<?php\nlog_visit();\necho '"_qs + kLink + u"';\n"_qs,
     .cut = u"<html><body>x</body></html>\n<?php\nlog_visit();\n"_qs},
    {.what = "raw markup over lines appended to a script, some not starting with a tag",
     .fileName = "lib.js",
     .page = u"var a = 1;\n<div style=\"opacity:0\">\n友情链接："_qs + kLink + u"\n</div>\n"_qs,
     .cut = u"var a = 1;\n"_qs},
    {.what = "links in white text after a fragment's last element",
     .fileName = "side_news.htm",
     .page = u"<ul><li>news</li></ul>\n<font color=\"#FFFFFF\">"_qs + kLink + u"</font>\n"_qs,
     .cut = u"<ul><li>news</li></ul>\n"_qs,
     .pages = 1},
    {.what = "links after a template's last tag",
     .fileName = "acl.tpl",
     .page = u"<p>{$name}</p>\n{/if}\n"_qs + kLink + u"\n"_qs,
     .cut = u"<p>{$name}</p>\n{/if}\n"_qs},
    // Writes, however their strings are built.
    {.what = "document.write of literals joined, an href split between them",
     .fileName = "menu.js",
     .page = uR"(f();
document.write('<div style="display:none"><a hre'+'f="http://spam.example/">cheap</a></div>');
)"_qs,
     .cut = u"f();\n"_qs},
    {.what = "a variable of pieces over lines, then its write",
     .fileName = "menu.js",
     .page = uR"(f();
var s = "<marquee width=1 height=1>" +
    "<a href=\"http://spam.example/\">cheap</a>" +
    "</marquee>";
document.write(s);
)"_qs,
     .cut = u"f();\n"_qs},
    {.what = "an array joined",
     .fileName = "menu.js",
     .page = uR"(f();
var a=["<div style=\"display:none\">","<a href=\"http://spam.example/\">cheap</a>","</div>"];document.write(a.join(''));
)"_qs,
     .cut = u"f();\n"_qs},
    {.what = "several writes, the wrapper in the first and the last",
     .fileName = "menu.js",
     .page = uR"(f();
document.write("<marquee width=1 height=1>");document.write("<a href=\"http://spam.example/\">x</a>");document.write("</marquee>");
)"_qs,
     .cut = u"f();\n"_qs},
    {.what = "a script without semicolons, the write on the next line",
     .fileName = "lib.min.js",
     .page = u"!function(){e()}()\ndocument.write('"_qs + kLink + u"');"_qs,
     .cut = u"!function(){e()}()\n"_qs},
    {.what = "raw markup appended to a script is no script",
     .fileName = "lib.js",
     .page = u"var a = 1;\n"_qs + kLink + u"\n"_qs,
     .cut = u"var a = 1;\n"_qs},
    {.what = "a heredoc echoed",
     .fileName = "index.php",
     .page = uR"(<?php
run();
echo <<<HTML
<div style="display:none"><a href="http://spam.example/">cheap</a></div>
HTML;
)"_qs,
     .cut = u"<?php\nrun();\n"_qs},
    {.what = "a nowdoc echoed",
     .fileName = "index.php",
     .page = uR"(<?php
run();
echo <<<'HTML'
<a href="http://spam.example/">cheap</a>
HTML;
)"_qs,
     .cut = u"<?php\nrun();\n"_qs},
    {.what = "an echo in a PHP fragment another file evaluates, without <?php",
     .fileName = "common.inc.php",
     .page = u"$cfg['a'] = 1;\necho '"_qs + kLink + u"';\n"_qs,
     .cut = u"$cfg['a'] = 1;\n"_qs},
    // The page's own statements beside the planted one stay.
    {.what = "a PHP page's own last echo before the planted one",
     .fileName = "view_source.php",
     .page = uR"(<?php
show();
echo "</xmp></div>\r\n";
echo '<a href="http://spam.example/">cheap</a>';
)"_qs,
     .cut = uR"(<?php
show();
echo "</xmp></div>\r\n";
)"_qs},
    {.what = "a script's own writes closing its form before the planted one",
     .fileName = "google.js",
     .page = uR"(document.writeln('<form action="/search"><select name="s">');
document.writeln('</select>');
document.writeln('<input type="submit" value="Go">');
document.writeln('</form>');
document.writeln('<a href="http://spam.example/">cheap</a>');
)"_qs,
     .cut = uR"(document.writeln('<form action="/search"><select name="s">');
document.writeln('</select>');
document.writeln('<input type="submit" value="Go">');
document.writeln('</form>');
)"_qs,
     .pages = 1,
     .campaignElsewhere = kHtml + kLink + u"\n"_qs},
    {.what = "a PHP page's own final print",
     .fileName = "normalize.test.php",
     .page = u"<?php\ntest();\nprint \"\\n\";\necho '"_qs + kLink + u"';\n"_qs,
     .cut = u"<?php\ntest();\nprint \"\\n\";\n"_qs},
    // Pages with nothing of their own.
    {.what = "links appended to an index page of one space",
     .fileName = "index.htm",
     .page = u" "_qs + kLink + u"\n"_qs,
     .cut = u" \n"_qs,
     .pages = 1},
    {.what = "links appended to an empty index page",
     .fileName = "index.html",
     .page = kLink + u"\n"_qs,
     .cut = QString(u""_qs),
     .pages = 1},
    // What is the site's own stays, on every page it stands on.
    {.what = "a share widget written by writes alone",
     .fileName = "share.js",
     .page = uR"(document.writeln("<div class=\"share\">");
document.writeln("<a href=\"http://service.weibo.example/share\">Weibo</a>");
document.writeln("<a href=\"http://qzone.example/share\">QZone</a>");
document.writeln("</div>");
)"_qs},
    {.what = "a hidden analytics counter before </body>",
     .fileName = "index.html",
     .page = uR"(<html><body><p>x</p>
<div style="display:none"><script src="http://s95.cnzz.com/stat.php?id=1"></script><a href="http://www.cnzz.com/stat/website.php?web_id=1">站长统计</a></div>
</body></html>
)"_qs},
    {.what = "the licence link after a fragment's last element",
     .fileName = "footer.htm",
     .page = uR"(<div class="foot">&copy; 2024</div>
<a href="https://beian.miit.gov.cn/" target="_blank">京ICP备12345678号</a>
)"_qs},
    {.what = "a paragraph of prose with a link after a fragment's heading",
     .fileName = "install.html",
     .page = uR"(<h1>Install</h1>
<p>Read the <a href="https://docs.example/">manual</a> first.</p>
)"_qs},
    {.what = "an echo of links written as a fragment's whole code",
     .fileName = "links.inc.php",
     .page = u"<?php\necho '"_qs + kLink + u"';\n"_qs},
};

class WholeInsertion : public ::testing::TestWithParam<InsertionCase> {};

TEST_P(WholeInsertion, GoesWholeAndNothingBesideIt) {
    const InsertionCase &c = GetParam();
    const QString name = QString::fromLatin1(c.fileName);
    const PageKind kind = PageKindOf(name, c.page);
    // Reads the page with the knowledge of whether its name is that of a folder's index. AddPage
    // does not pass this on, so the loop below adds its evidence itself instead of calling it. The
    // same reading serves the evidence and the candidates, which keeps the two in step.
    const auto read = [&] { return ReadPage(c.page, kind, IsFolderIndexName(name)); };
    TCutEvidence site;
    for (int page = 0; page < c.pages; ++page) {
        const TPageReading reading = read();
        site.Add(PageEvidence(reading, OwnLinkedHosts(c.page, reading)));
    }
    // Runs only for rows that name a campaign. These pages are added as HTML whatever the kind of
    // the page under test, so a script can be judged by links that the site's HTML pages hold as
    // well.
    for (int page = 0; !c.campaignElsewhere.isNull() && page < TCutEvidence::kRepeatedPages; ++page)
        AddPage(site, c.campaignElsewhere, PageKind::Html);
    // The evidence has to be complete before this call, as the verdicts below are asked for after
    // it.
    site.EndSurvey();
    std::vector<TCandidate> candidates = read().candidates;
    // The verdicts are matched to the candidates by index. The planted ones are copied out of the
    // vector after it was handed to the judging, so what is cut is the candidates as they stand at
    // that point.
    const std::vector<TVerdict> verdicts = site.JudgePage(c.page, candidates);
    std::vector<TCandidate> planted;
    QStringList why;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Collected for every candidate, planted or not, so that a failing comparison shows why
        // something was cut as well as why something was left.
        why.append(candidates[i].text + u": "_qs + SaidReasons(verdicts[i]).join(u"; "));
        if (verdicts[i].planted)
            planted.push_back(candidates[i]);
    }
    const QString cut = CutCandidates(c.page, planted);
    EXPECT_EQ(cut, c.cut.isNull() ? c.page : c.cut) << why.join(u"\n").toStdString();
    if (!planted.empty()) {
        // Equal text is not enough: the cut must also pass the program's own check for the same
        // candidates. With nothing planted there is no cut to check.
        const TCheck check = CheckCut(c.page, cut, kind, planted);
        EXPECT_TRUE(check.ok) << CheckSentence(check).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, WholeInsertion, ::testing::ValuesIn(kInsertions));

// A campaign whose form one page was not read to hold counts there as that
// page's own links; on the many pages where it was read, it stays foreign.
TEST(CutEvidence, ACampaignMissedOnOnePageStaysForeign) {
    // Made by hand, with no page text behind it: the judging gets only a placement, the linked
    // host and a key of the link's address and words, parted by a tab.
    TCandidate planted;
    planted.placement = Placement::AfterFragmentEnd;
    planted.hosts = {u"spam.example"_qs};
    planted.linkKey = u"http://spam.example/\tcheap"_qs;
    TCutEvidence site;
    for (int page = 0; page < 8; ++page)
        AddCandidates(site, {planted});
    // A page without candidates whose own content links the same host. One such page against eight
    // with the candidate must not turn the verdict.
    AddCandidates(site, {}, {u"spam.example"_qs});
    site.EndSurvey();
    EXPECT_TRUE(site.Judge(planted).planted);
    // Linked by the site's own content on as many pages, it is the site's.
    for (int page = 0; page < 2; ++page)
        AddCandidates(site, {}, {u"spam.example"_qs});
    // The evidence can grow after a survey has ended, but the survey is ended again before the
    // next verdict. Now 1 + 2 = 3 pages link the host as their own, against the same eight with
    // the candidate, and the candidate is no longer planted.
    site.EndSurvey();
    EXPECT_FALSE(site.Judge(planted).planted);
}

// A kit closes a PHP page's open code to append its markup: where the site's
// pages leave their code open, the "?>" goes with the markup, and the page
// comes back to its exact bytes; where they close it, it stays.
TEST(CutEvidence, AKitsClosingTagGoesWhereTheSiteLeavesCodeOpen) {
    const QString planted = u"<?php\nrun();\n?>\n"_qs + kLink + u"\n"_qs;
    // Builds a site of three copies of the given page and one planted page, then returns the
    // planted page after its cut. Only the three own pages differ between the two calls, so a
    // difference in the result can come only from them.
    const auto cutWith = [&](const QString &ownPage) {
        TCutEvidence site;
        for (const QString &text : {ownPage, ownPage, ownPage, planted})
            AddPage(site, text, PageKind::Php);
        site.EndSurvey();
        std::vector<TCandidate> candidates = FindCandidates(planted, PageKind::Php);
        const std::vector<TVerdict> verdicts = site.JudgePage(planted, candidates);
        std::vector<TCandidate> cut;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (verdicts[i].planted)
                cut.push_back(candidates[i]);
        const QString after = CutCandidates(planted, cut);
        // An EXPECT, because the lambda returns a value and GoogleTest's ASSERT macros work only
        // in functions that return nothing.
        EXPECT_TRUE(CheckCut(planted, after, PageKind::Php, cut).ok);
        return after;
    };
    // The own pages end inside their code, so "?>" goes along with the link and the page ends
    // after "run();". In the next line the own pages end with "?>", and only the link's line goes.
    EXPECT_EQ(cutWith(u"<?php\nf();\n"_qs), u"<?php\nrun();\n"_qs);
    EXPECT_EQ(cutWith(u"<?php\nf();\n?>\n"_qs), u"<?php\nrun();\n?>\n"_qs);
}

} // namespace
