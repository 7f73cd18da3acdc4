/*
 * Tests how evidence gathered over a whole site decides which link candidates are planted, and
 * what cutting them leaves of a page. The order is the same throughout: feed TCutEvidence the
 * pages, call EndSurvey, then ask Judge or JudgePage, because the verdict on one page rests on
 * what the others contain. The first tests build candidates by hand to set single signals. The
 * later ones read page text, keep the candidates judged planted, hand them to CutCandidates and
 * compare the remaining text exactly, at the end for PHP pages sorted into folders.
 */
#include "PageTestSupport.h"

#include <gtest/gtest.h>

#include <type_traits>

// The verdict over a whole site: which candidates are planted, why, and what
// the user's settings force.

namespace {

// A candidate with its signals as given; its link key names its hosts.
struct VerdictCase {
    // The rows use designated initializers, which have to follow the order of declaration, so
    // moving a field breaks the rows that name it. The two placement flags at the end are
    // defaulted, and rows that don't need them leave them out.
    const char *what;
    // The signals a candidate carries by itself. Whether its hosts are foreign or its links
    // repeated is not set here but comes out of the tally, from pagesEnded and linkedElsewhere.
    bool afterEnd, hidden, sitesOwnLinks;
    QStringList hosts;
    int pagesEnded;                   // how many pages end with the same links
    QStringList linkedElsewhere = {}; // hosts the site links outside candidates
    // The first list holds the --cut-host names, the second the --keep-host names. Rows give them
    // as a user might type them, with capitals and spaces, while the reason shows them trimmed and
    // in lower case.
    TCutOverrides overrides = {};
    bool planted;
    // Compared as a part of the reasons joined together, so a row needs to quote only the words
    // that tell its rule from the others.
    const char *reason; // held by one of the verdict's reasons
    bool afterFragmentEnd = false;
    bool beforeBodyEnd = false;
};
void PrintTo(const VerdictCase &c, std::ostream *os) {
    *os << c.what;
}

const QStringList kSpam{u"spam.example"_qs};

// The rows fix what each placement asks for. After the page's end or hidden in place, one more
// signal is enough; after a fragment's end the hosts have to be foreign and the links also hidden
// or repeated; before the closing body tag the block has to be both hidden and foreign, even on
// few pages. --keep-host beats --cut-host, and --cut-host has to cover every host of the
// candidate. The reason "the same links end 3 pages" spells out kRepeatedPages, so a change of
// that constant has to reach the text too.
const VerdictCase kVerdicts[] = {
    {.what = "after the end, to a host linked nowhere else",
     .afterEnd = true,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 1,
     .planted = true,
     .reason = "links to hosts the site links nowhere else: spam.example"},
    {.what = "hidden, ending as many pages as the threshold",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = TCutEvidence::kRepeatedPages,
     .linkedElsewhere = kSpam,
     .planted = true,
     .reason = "the same links end 3 pages"},
    {.what = "after the end, ending one page fewer than the threshold",
     .afterEnd = true,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = TCutEvidence::kRepeatedPages - 1,
     .linkedElsewhere = kSpam,
     .planted = false,
     .reason = "one signal only"},
    {.what = "hidden and after the end count as two",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 1,
     .linkedElsewhere = kSpam,
     .planted = true,
     .reason = "hidden"},
    {.what = "foreign and repeated, but neither after the end nor hidden",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 5,
     .planted = false,
     .reason = "neither after the page's end nor hidden"},
    {.what = "one of two hosts linked elsewhere: not foreign",
     .afterEnd = true,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = {u"a.example"_qs, u"b.example"_qs},
     .pagesEnded = 1,
     .linkedElsewhere = {u"b.example"_qs},
     .planted = false,
     .reason = "one signal only"},
    {.what = "the site's own links",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = true,
     .hosts = kSpam,
     .pagesEnded = 5,
     .planted = false,
     .reason = "the site's own"},
    {.what = "no absolute host",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = {},
     .pagesEnded = 5,
     .planted = false,
     .reason = "no other host"},
    {.what = "--keep-host of a parent domain",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = {u"www.spam.example"_qs},
     .pagesEnded = 5,
     .overrides = {{}, {u"spam.example"_qs}},
     .planted = false,
     .reason = "--keep-host spam.example"},
    {.what = "--keep-host as typed, in capitals and with spaces",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = {u"www.spam.example"_qs},
     .pagesEnded = 5,
     .overrides = {{}, {u" Spam.Example "_qs}},
     .planted = false,
     .reason = "--keep-host spam.example"},
    {.what = "--keep-host of the end of a name that is no parent domain",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = {u"www.spam.example"_qs},
     .pagesEnded = 5,
     .overrides = {{}, {u"am.example"_qs}},
     .planted = true,
     .reason = "after the page's end"},
    {.what = "--keep-host wins over --cut-host",
     .afterEnd = true,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 5,
     .overrides = {kSpam, kSpam},
     .planted = false,
     .reason = "--keep-host spam.example"},
    {.what = "--cut-host naming every host, without any signal",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = {u"a.example"_qs, u"cdn.a.example"_qs},
     .pagesEnded = 1,
     .linkedElsewhere = {u"a.example"_qs},
     .overrides = {{u"a.example"_qs}, {}},
     .planted = true,
     .reason = "--cut-host a.example"},
    {.what = "--cut-host naming one host of two",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = {u"a.example"_qs, u"b.example"_qs},
     .pagesEnded = 1,
     .overrides = {{u"a.example"_qs}, {}},
     .planted = false,
     .reason = "neither after the page's end nor hidden"},
    {.what = "--cut-host over the site's own links",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = true,
     .hosts = {u"a.example"_qs},
     .pagesEnded = 1,
     .overrides = {{u" A.example"_qs}, {}},
     .planted = true,
     .reason = "--cut-host a.example"},
    {.what = "after a fragment's end, foreign and repeated",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = TCutEvidence::kRepeatedPages,
     .planted = true,
     .reason = "after the fragment's last element",
     .afterFragmentEnd = true},
    {.what = "after a fragment's end and foreign, one page fewer than the threshold",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = TCutEvidence::kRepeatedPages - 1,
     .planted = false,
     .reason = "needs hosts linked nowhere else",
     .afterFragmentEnd = true},
    {.what = "after a fragment's end and repeated, linked elsewhere",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 5,
     .linkedElsewhere = kSpam,
     .planted = false,
     .reason = "needs hosts linked nowhere else",
     .afterFragmentEnd = true},
    {.what = "after a fragment's end and hidden: two signals with foreign",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 1,
     .planted = true,
     .reason = "hidden",
     .afterFragmentEnd = true},
    {.what = "hidden before </body>, foreign and repeated",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = TCutEvidence::kRepeatedPages,
     .planted = true,
     .reason = "hidden just before </body>",
     .afterFragmentEnd = false,
     .beforeBodyEnd = true},
    {.what = "hidden before </body> and foreign on one page fewer than the threshold",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = TCutEvidence::kRepeatedPages - 1,
     .planted = true,
     .reason = "hidden just before </body>",
     .afterFragmentEnd = false,
     .beforeBodyEnd = true},
    {.what = "hidden before </body> and repeated, linked elsewhere",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 5,
     .linkedElsewhere = kSpam,
     .planted = false,
     .reason = "needs hidden links to hosts linked nowhere else",
     .afterFragmentEnd = false,
     .beforeBodyEnd = true},
    {.what = "before </body>, foreign and repeated, not hidden",
     .afterEnd = false,
     .hidden = false,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 5,
     .planted = false,
     .reason = "not hidden",
     .afterFragmentEnd = false,
     .beforeBodyEnd = true},
    {.what = "--cut-host over a hidden block before </body> linked nowhere else",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 1,
     .overrides = {kSpam, {}},
     .planted = true,
     .reason = "--cut-host spam.example",
     .afterFragmentEnd = false,
     .beforeBodyEnd = true},
    {.what = "--cut-host over a hidden block before </body> linked elsewhere",
     .afterEnd = false,
     .hidden = true,
     .sitesOwnLinks = false,
     .hosts = kSpam,
     .pagesEnded = 1,
     .linkedElsewhere = kSpam,
     .overrides = {kSpam, {}},
     .planted = false,
     .reason = "the site links these hosts elsewhere",
     .afterFragmentEnd = false,
     .beforeBodyEnd = true},
};

// Carries the parameter and nothing else; the evidence is built anew in each case, so no tally
// leaks from one row to the next.
class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, FollowsTheSignalsAndTheOverrides) {
    const VerdictCase &c = GetParam();
    TCandidate candidate;
    // A candidate has one placement, so the flags are tried in this order and the first one set
    // wins. With none set the candidate stands in place, where only hiding can make it suspect.
    candidate.placement = c.beforeBodyEnd      ? Placement::BeforeBodyEnd
                          : c.afterFragmentEnd ? Placement::AfterFragmentEnd
                          : c.afterEnd         ? Placement::AfterEnd
                                               : Placement::InPlace;
    candidate.hidden = c.hidden;
    candidate.sitesOwnLinks = c.sitesOwnLinks;
    candidate.hosts = c.hosts;
    // Any text would do as long as it is the same on all the pages of a case: the repeat signal
    // counts pages with an equal key.
    candidate.linkKey = c.hosts.join(u' ');
    TCutEvidence evidence(c.overrides);
    // One call stands for one page. With pagesEnded at 3, three pages carry the candidate and
    // three further ones carry only the links to linkedElsewhere.
    for (int page = 0; page < c.pagesEnded; ++page)
        AddCandidates(evidence, {candidate});
    // The site's own content links those hosts as often as the candidate
    // ends pages (at least once).
    for (int page = 0; page < std::max(1, c.pagesEnded); ++page)
        AddCandidates(evidence, {},
                      QSet<QString>(c.linkedElsewhere.begin(), c.linkedElsewhere.end()));
    evidence.EndSurvey();
    // The candidate judged is the very one that was surveyed, so its own pages are part of the
    // tally: pagesEnded at 1 means this page alone.
    const TVerdict verdict = evidence.Judge(candidate);
    EXPECT_EQ(verdict.planted, c.planted);
    // The message prints all reasons, because the row's text may be missing although the planted
    // flag came out right, when another rule reached the same verdict.
    EXPECT_TRUE(SaidReasons(verdict).join(u'|').contains(QLatin1String(c.reason)))
        << SaidReasons(verdict).join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Candidates, Verdict, ::testing::ValuesIn(kVerdicts));

// Two pages hold the candidate twice each, which makes four occurrences but two pages. Counting
// occurrences would pass the threshold of 3 and turn the first verdict.
TEST(CutEvidence, CountsTheSameLinksOncePerPage) {
    TCandidate candidate;
    candidate.placement = Placement::AfterEnd;
    candidate.hosts = kSpam;
    candidate.linkKey = u"http://spam.example/\tcheap"_qs;
    TCutEvidence evidence;
    for (int page = 0; page + 1 < TCutEvidence::kRepeatedPages; ++page)
        AddCandidates(evidence, {candidate, candidate});
    // Makes the host one that the site links itself. Without this page it would be foreign, a
    // second signal beside the placement after the end, and the first verdict would be planted
    // whatever the count.
    AddCandidates(evidence, {}, {u"spam.example"_qs});
    evidence.EndSurvey();
    EXPECT_FALSE(evidence.Judge(candidate).planted);
    // The third page brings the count to the threshold. Evidence can be added after a survey has
    // ended, but EndSurvey is called again before the next verdict.
    AddCandidates(evidence, {candidate});
    evidence.EndSurvey();
    EXPECT_TRUE(evidence.Judge(candidate).planted);
}

// Intruders vary the paths and texts of their links from page to page: the
// hosts repeat where the link sets do not. Every host must repeat.
TEST(CutEvidence, HostsThatEndManyPagesRepeatThoughTheLinksDiffer) {
    const auto afterFragmentEnd = [](const QStringList &hosts, int page) {
        TCandidate candidate;
        candidate.placement = Placement::AfterFragmentEnd;
        candidate.hosts = hosts;
        candidate.linkKey = u"http://%1/%2\tpage %2"_qs.arg(hosts.first()).arg(page);
        return candidate;
    };
    TCutEvidence evidence;
    // No key occurs twice in these pages, so a repeat can come only from the hosts. Nothing links
    // them elsewhere either, which leaves them foreign, as a candidate after a fragment's end
    // needs.
    for (int page = 0; page < TCutEvidence::kRepeatedPages; ++page)
        AddCandidates(evidence, {afterFragmentEnd(kSpam, page)});
    AddCandidates(evidence, {afterFragmentEnd({u"once.example"_qs}, 99)});
    evidence.EndSurvey();
    const TVerdict varied = evidence.Judge(afterFragmentEnd(kSpam, 0));
    EXPECT_TRUE(varied.planted);
    // Here the list is searched for a whole reason, not for a part of one as in the table test.
    // The 3 in it is kRepeatedPages again.
    EXPECT_TRUE(SaidReasons(varied).contains(u"its hosts end 3 pages"_qs))
        << SaidReasons(varied).join(u"; ").toStdString();
    // This candidate was not surveyed: its key is new, spam.example ends three pages and
    // once.example one. The lowest count decides, so the hosts do not count as repeated.
    EXPECT_FALSE(
        evidence.Judge(afterFragmentEnd({u"spam.example"_qs, u"once.example"_qs}, 7)).planted)
        << "one host of it ends a single page";
    EXPECT_FALSE(evidence.Judge(afterFragmentEnd({u"once.example"_qs}, 99)).planted);
}

// A small site through the whole way: candidates of each page, the tally,
// the verdicts, and the cut of the planted ones.
struct SitePage {
    // The extension matters: PageKindOf takes the kind of the page from the name, so renaming a
    // row can change how its text is read.
    const char *fileName;
    QString text;
    // Rows write {} for this, which gives a null string; the test then expects the text back
    // unchanged. An empty string that is not null would mean that the whole page goes.
    QString afterCut; // the same text when nothing is planted
};

// These pieces are joined into kSite while that table is being initialized, so they have to stay
// above it.
const QString kSpamLink = uR"(<a href="http://spam.example/">cheap pills</a>)"_qs;
// Its link to partner.example makes that host one the site links itself, which is why the same
// link after the end of d.html is left with a single signal.
const QString kBody =
    uR"(<html><body><a href="https://partner.example/">Partner</a></body></html>)"_qs;
const QString kMaker = uR"(<a href="http://maker.example/">Made by Maker</a>)"_qs;
// Ends with a closed paragraph and a line end, so whatever a row appends stands after the
// fragment's last element. The manual's link lies inside the paragraph and has to survive each
// cut.
const QString kFragment = uR"(<h1>Install</h1>
<p>Read the <a href="https://docs.example/">manual</a>.</p>
)"_qs;
const QString kCasino = uR"(<a href="http://casino.example/">casino</a>)"_qs;
// Leaves body and html open; the rows supply the closing tags, because what stands right before
// them is what they test.
const QString kContent = uR"(<html><body>
<p>content</p>
)"_qs;
// Hidden by visibility where other rows use display:none, and with an address without quotes, so
// that the closing bracket alone ends the host's name.
const QString kHiddenLoan =
    uR"(<span style="visibility:hidden"><a href=https://fastcash-loan24.test/>fast cash</a></span>)"_qs;
// The div is left open on purpose: the link is then still inside an element and not after the last
// one, although the text ends with it on three pages.
const QString kFooter = uR"(<div id="footer">
<p>&copy; 2024</p>
<a href="http://cms.example/">Powered by CMS</a>
)"_qs;

// The rows are one site, not separate cases. A host linked in the content of one page can stop
// being foreign on another, and a third page with the same ending makes a repeat, so a new row can
// change the verdicts of old ones. The expected texts also pin the line ends: a link on a line of
// its own takes the line end after it along, CR LF or LF, and leaves the one before it.
const SitePage kSite[] = {
    // The same planted line after the end of three pages.
    {"a.html", kBody + u"\n"_qs + kSpamLink + u"\n"_qs, kBody + u"\n"_qs},
    {"b.html", kBody + u"\r\n"_qs + kSpamLink + u"\r\n"_qs, kBody + u"\r\n"_qs},
    {"c.php", u"<?php run(); ?>\n"_qs + kSpamLink, u"<?php run(); ?>\n"_qs},
    // After the end, to a host the site links elsewhere, on one page: one signal.
    {"d.html",
     kBody + uR"(
<a href="https://partner.example/">Partner</a>
)"_qs,
     {}},
    // A footer link ending three templates that have no end: never cut.
    {"e.htm", kMaker + u"\n"_qs, {}},
    {"f.htm", kMaker + u"\n"_qs, {}},
    {"g.htm", kMaker + u"\n"_qs, {}},
    {"list.htm", uR"(<a href="[field:arcurl/]">[field:title/]</a><br />)"_qs, {}},
    {"menu.html",
     uR"(<p>x</p>
<div style="display:none"><a href="/">Home</a> <a href="/about.html">About</a></div>
)"_qs,
     {}},
    // The same line after the last element of three fragments; the same
    // footer inside a <div> left open on three others.
    {"install.html", kFragment + kCasino + u"\n"_qs, kFragment},
    {"install-de.html", kFragment + kCasino + u"\n"_qs, kFragment},
    {"view.php", kFragment + u"<?php echo '"_qs + kCasino + u"'; ?>\n"_qs, kFragment},
    {"footer1.html", kFooter, {}},
    {"footer2.html", kFooter, {}},
    {"footer3.html", kFooter, {}},
    // One fragment ending with links of its own: one-off links stay.
    {"about.html",
     kFragment + uR"(<a href="http://friend.example/">friend</a>
)"_qs,
     {}},
    // One fragment ending with links once, one of them to a host planted
    // after the end of other pages: the campaign's.
    {"contact.html",
     kFragment +
         uR"(<a href="http://spam.example/pills.html">pills</a> <a href="http://pharmacy.example/">pharmacy</a>
)"_qs,
     kFragment},
    {"cms.html",
     uR"(<p>Powered by <a href="https://cms.example/">CMS</a> &copy; 2024</p></body></html>
)"_qs,
     {}},
    // The same hidden block right before </body> on three pages, on the line
    // of </body> or on a line of its own.
    {"loan1.html", kContent + kHiddenLoan + u"</body>\n</html>\n"_qs,
     kContent + u"</body>\n</html>\n"_qs},
    {"loan2.html", kContent + kHiddenLoan + u"\n</body></html>\n"_qs,
     kContent + u"</body></html>\n"_qs},
    {"loan3.php", u"<?php get_header(); ?>\n"_qs + kHiddenLoan + u"\r\n</body>\r\n</html>"_qs,
     u"<?php get_header(); ?>\n</body>\r\n</html>"_qs},
    // Its host, no longer linked by the site, makes a link after the end of
    // one more page foreign.
    {"loan4.html", kBody + uR"(
<a href="https://fastcash-loan24.test/apply">apply now</a>
)"_qs,
     kBody + u"\n"_qs},
    // A hidden block of its own before one page's </body>: hidden and
    // foreign, on one page only, it goes all the same.
    {"once.html",
     kContent +
         uR"(<div style="display:none"><a href="http://quick-payday-loans.example/">loans</a></div>
</body></html>
)"_qs,
     kContent + u"</body></html>\n"_qs},
    // A campaign's host, shown right before </body> and after <body>: the
    // campaign's, though a page's own footer would stand there.
    {"shown.html", kContent + uR"(<a href="http://spam.example/shop.html">pills</a>
</body></html>
)"_qs,
     kContent + u"</body></html>\n"_qs},
    {"opened.html",
     uR"(<html><body><a href="http://spam.example/">pills</a> <a href="http://spam.example/casino">casino</a>
<p>content</p>
</body></html>
)"_qs,
     uR"(<html><body>
<p>content</p>
</body></html>
)"_qs},
    // Shown before </body> with a host of the campaign's and one of its
    // own: a footer the intruders' links name in part is the page's own.
    {"friends.html",
     kContent +
         uR"(<a href="http://spam.example/">pills</a> <a href="http://friend.example/">friend</a>
</body></html>
)"_qs,
     {}},
    // Hidden menus of the site's own and visible footers before </body>.
    {"nav.html",
     kContent +
         uR"(<div style="display:none"><a href="/">Home</a> <a href="/about.html">About</a></div></body></html>
)"_qs,
     {}},
    {"credit.html",
     kContent + uR"(<a href="http://maker.example/">Made by Maker</a>
</body></html>
)"_qs,
     {}},
};

// Two passes over the same pages. All of them have to be surveyed before the first verdict, since
// a.html is judged by links that also stand on b.html and c.php.
TEST(CutEvidence, CutsWhatASiteHadPlantedAndKeepsTheRest) {
    TCutEvidence evidence;
    for (const SitePage &page : kSite)
        AddPage(evidence, page.text, PageKindOf(QString::fromLatin1(page.fileName)));
    evidence.EndSurvey();
    for (const SitePage &page : kSite) {
        TPageReading reading = ReadPage(page.text, PageKindOf(QString::fromLatin1(page.fileName)));
        // Asked of the evidence after the survey has ended, not taken straight from the reading as
        // KitClose does below.
        std::vector<TCandidate> candidates = evidence.CandidatesOf(reading);
        // Verdicts come back in the order of the candidates, one for each, so the loop below pairs
        // them by index.
        const std::vector<TVerdict> verdicts = evidence.JudgePage(page.text, candidates);
        std::vector<TCandidate> planted;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (verdicts[i].planted)
                planted.push_back(candidates[i]);
        const QString expected = page.afterCut.isNull() ? page.text : page.afterCut;
        // All planted candidates are cut in one call from the text they were read from. Cutting
        // them one after another would hand the later ones a text that has already changed.
        EXPECT_EQ(CutCandidates(page.text, planted), expected) << page.fileName;
    }
}

} // namespace

namespace {

// A "?>" standing right before a hidden block at a PHP page's end: the
// site's pages tell whether it is the page's own or the kit's.
struct KitCloseCase {
    const char *name;
    // Surveyed in this order before the page under test. Several rows also put infected pages
    // here, to show where else an insertion closes code or to make the insertion part of a
    // campaign.
    std::vector<std::pair<QString, QString>> ownPages; // folder, text
    QString folder;                                    // the infected page's
    QString infected;
    // Written out in every row, unlike afterCut of SitePage: there is no short form for an
    // unchanged page, and the inserted block is gone in each row. What differs is whether the
    // closing tag before it stays.
    QString afterCut;
};

void PrintTo(const KitCloseCase &c, std::ostream *os) {
    *os << c.name;
}

// Code that runs to the end of the file without a closing tag, which counts towards a folder's
// habit of leaving code open.
const QString kOpenPage = u"<?php\nfunction f() {\n    return 1;\n}\n"_qs;
// The closing tag has a line of its own after the last statement and nothing follows it, so this
// page speaks for closing code.
const QString kClosedPage = u"<?php\nfunction g() {\n    return 2;\n}\n?>\n"_qs;
// Starts with the closing tag itself. Put after a page's code it reads the same whether the tag
// came with the block or was there before, so the page alone cannot settle it and the other pages
// have to.
const QString kKitBlock =
    u"?>\n<div style=\"display:none\"><a href=\"http://loans.example/\">fast loans</a></div>\n"_qs;

// The habit is looked up from near to far: the page's folder, then its parents, then the site, so
// lib/pear/Exception goes by lib/pear. One closed page beside ten open ones keeps the tag, unless
// an insertion was seen closing code elsewhere, as the slots link in lib does. Where the same
// block stands on other pages, their folders decide over this one's: with inc and lib open the tag
// goes from mixed, and with lib and old closed it stays in inc.
const KitCloseCase kKitCloses[] = {
    {"where every page of the folder leaves its code open, the ?> is the kit's",
     {{u"inc"_qs, kOpenPage}, {u"inc"_qs, kOpenPage}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"where one page of the folder closes its code, the ?> may be the page's own",
     {{u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kClosedPage}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n?>\n"_qs},
    {"a page closing its code after its last statement, on the same line, tells nothing",
     {{u"inc"_qs, kOpenPage}, {u"inc"_qs, u"<p>x</p>\n<?php require 'footer.php'; ?>\n"_qs}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"the folder's habit, not the site's",
     {{u"inc"_qs, kOpenPage}, {u"lib"_qs, kClosedPage}, {u"lib"_qs, kClosedPage}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"a folder with no page of its own to tell: its parent's habit, where kits close code",
     {{u"lib/pear"_qs, kOpenPage},
      {u"lib/pear"_qs, kOpenPage},
      {u"inc"_qs, kClosedPage},
      {u"lib/pear"_qs, u"<?php\nstart();\n?>\n<a href=\"http://casino.example/\">slots</a>\n"_qs}},
     u"lib/pear/Exception"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"a folder with no page of its own to tell, where no kit was seen closing code: the ?> "
     "stays",
     {{u"lib/pear"_qs, kOpenPage}, {u"lib/pear"_qs, kOpenPage}, {u"inc"_qs, kClosedPage}},
     u"lib/pear/Exception"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n?>\n"_qs},
    {"where kits close code elsewhere, a folder leaving its code open but for one page in ten",
     {{u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kClosedPage},
      {u"lib"_qs, kOpenPage},
      {u"lib"_qs, u"<?php\nstart();\n?>\n<a href=\"http://casino.example/\">slots</a>\n"_qs}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"where no kit closes code elsewhere, one page in ten closing it keeps the ?>",
     {{u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kOpenPage},
      {u"inc"_qs, kClosedPage}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n?>\n"_qs},
    {"a ?> before an insertion that opens PHP again is the page's own",
     {{u"inc"_qs, kOpenPage}, {u"inc"_qs, kOpenPage}},
     u"inc"_qs,
     u"<?php\nrun();\n?>\n<?php echo '<a href=\"http://loans.example/\">fast loans</a>'; ?>\n"_qs,
     u"<?php\nrun();\n?>\n"_qs},
    {"a folder with no page of its own to tell, nor its parents: the site's habit",
     {{u"inc"_qs, kOpenPage},
      {u"lib"_qs, kOpenPage},
      {u"lib"_qs, u"<?php\nstart();\n?>\n<a href=\"http://casino.example/\">slots</a>\n"_qs}},
     u"new"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"a campaign's ?> goes where its other pages' folders leave code open, though this one's "
     "closes it",
     {{u"inc"_qs, kOpenPage},
      {u"lib"_qs, kOpenPage},
      {u"mixed"_qs, kOpenPage},
      {u"mixed"_qs, kClosedPage},
      {u"inc"_qs, u"<?php\nstart();\n"_qs + kKitBlock},
      {u"lib"_qs, u"<?php\nstop();\n"_qs + kKitBlock}},
     u"mixed"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"a campaign's ?> on pages of folders whose pages do both is decided by its other pages",
     {{u"inc"_qs, kOpenPage},
      {u"lib"_qs, kOpenPage},
      {u"lib"_qs, kClosedPage},
      {u"old"_qs, kOpenPage},
      {u"old"_qs, kClosedPage},
      {u"inc"_qs, kOpenPage},
      {u"lib"_qs, u"<?php\nstart();\n"_qs + kKitBlock},
      {u"old"_qs, u"<?php\nstop();\n"_qs + kKitBlock}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n"_qs},
    {"a campaign's insertion after the pages' own ?> where their folders close code keeps it, "
     "though this one's leaves it open",
     {{u"inc"_qs, kOpenPage},
      {u"lib"_qs, kClosedPage},
      {u"old"_qs, kClosedPage},
      {u"lib"_qs, u"<?php\nstart();\n"_qs + kKitBlock},
      {u"old"_qs, u"<?php\nstop();\n"_qs + kKitBlock}},
     u"inc"_qs,
     u"<?php\nrun();\n"_qs + kKitBlock,
     u"<?php\nrun();\n?>\n"_qs},
    {"markup in the code's strings is no end of the page",
     {{u"inc"_qs, kOpenPage}},
     u"inc"_qs,
     u"<?php\nprint \"\\t</body>\\n</html>\\n\";\n"_qs + kKitBlock,
     u"<?php\nprint \"\\t</body>\\n</html>\\n\";\n"_qs},
};

// The survey hands its evidence on whole once it ended: nothing in it is
// counted behind a flag that pins it in place.
static_assert(std::is_nothrow_move_constructible_v<TCutEvidence> &&
              std::is_nothrow_move_assignable_v<TCutEvidence>);

class KitClose : public ::testing::TestWithParam<KitCloseCase> {};

TEST_P(KitClose, GoesWithTheInsertionOnlyWhereTheSiteLeavesCodeOpen) {
    const KitCloseCase &c = GetParam();
    TCutEvidence evidence;
    // Builds the evidence of a page step by step, because the folder has to go in with it. Every
    // text is read as PHP, whatever its folder.
    const auto add = [&](const QString &folder, const QString &text) {
        const TPageReading reading = ReadPage(text, PageKind::Php);
        evidence.Add(PageEvidence(reading, OwnLinkedHosts(text, reading), folder));
    };
    for (const auto &[folder, text] : c.ownPages)
        add(folder, text);
    // The page under test is surveyed like the others, as it would be on a real site, so its own
    // block is part of the evidence it is judged by.
    add(c.folder, c.infected);
    evidence.EndSurvey();
    // Read a second time, since the lambda keeps its reading to itself; the same text gives the
    // same candidates.
    std::vector<TCandidate> candidates = ReadPage(c.infected, PageKind::Php).candidates;
    // The folder has to be the one the page was surveyed under, or the closing tag would be judged
    // by the habit of other pages.
    const std::vector<TVerdict> verdicts = evidence.JudgePage(c.infected, candidates, c.folder);
    std::vector<TCandidate> planted;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (verdicts[i].planted)
            planted.push_back(candidates[i]);
    // One comparison covers both questions: a block left in shows as extra text, and a wrong
    // choice about the closing tag as one line too many or too few.
    EXPECT_EQ(CutCandidates(c.infected, planted), c.afterCut) << c.name;
}

INSTANTIATE_TEST_SUITE_P(PhpPages, KitClose, ::testing::ValuesIn(kKitCloses));

} // namespace
