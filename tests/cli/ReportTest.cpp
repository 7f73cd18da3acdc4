#include "cli/Report.h"
#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>

// The grouped report of a site's conversion, given outcomes as a run gives
// them: every group and its lines in their order, a folder passed over said
// at once, and where the run stopped after the groups.

namespace {

TFileOutcome Outcome(TFileOutcome::Kind kind) {
    TFileOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

// What the grouped printer prints for `feed` and then its summary.
template <class Feed> QString GroupedReport(Feed feed, const TRunEnd &end = {}) {
    // The stream writes into this string through a buffer, so it must be flushed before the string
    // is returned.
    QString printed;
    QTextStream out(&printed);
    TGroupedTextReport report(out, {false, false});
    feed(report);
    report.Summary(end);
    out.flush();
    return printed;
}

TEST(GroupedTextReport, ListsEachGroupLargestFirstThenWhereTheRunStopped) {
    const QString printed = GroupedReport(
        [](TReportPrinter &report) {
            TFileOutcome converted = Outcome(TFileOutcome::Kind::Changed);
            converted.wasReadOnly = true;
            TConversionOutcome &conversion = converted.job.emplace<TConversionOutcome>();
            conversion.from = Encoding::Legacy;
            conversion.to = Encoding::Utf8;
            conversion.phpWithoutSignature = true;
            conversion.declarationsPassedOverMiB = 8;
            conversion.declarations.push_back({1, "meta", "gb2312", "utf-8"});
            conversion.mentions.push_back({3, "$c = 'gbk';"});
            report.Done("/site/a.htm", converted);
            report.Done("/site/b.htm", Outcome(TFileOutcome::Kind::Unchanged));
            report.Done("/site/c.htm", Outcome(TFileOutcome::Kind::Unchanged));
            report.Done("/site/d.bin", Outcome(TFileOutcome::Kind::NotText));
            report.PassedOver("/site/locked", TError{.sentence = QStringLiteral("cannot list")});
            TFileOutcome refused = Outcome(TFileOutcome::Kind::Refused);
            refused.refusal.error = TError{.sentence = QStringLiteral("cannot read")};
            report.Done("/site/e.htm", refused);
        },
        {1500, TPath("/site/e.htm")});
    EXPECT_EQ(printed.toStdString(),
              "passed over /site/locked: cannot list\n"
              "unchanged: already in the target encoding, plain ASCII or empty: 2\n"
              "  /site/b.htm\n"
              "  /site/c.htm\n"
              "converted from code page 936 to UTF-8: 1\n"
              "  /site/a.htm (read-only, and stays so; written without a signature: PHP would "
              "print it before any header; charset declarations not looked at: the file is over "
              "8 MiB)\n"
              "charset declarations rewritten: 1\n"
              "  /site/a.htm:1: meta gb2312 -> utf-8\n"
              "still naming the old encoding (not changed; look at these): 1\n"
              "  /site/a.htm:3: $c = 'gbk';\n"
              "not text (a NUL byte), left as they were: 1\n"
              "  /site/d.bin\n"
              "refused, left as they were: 1\n"
              "  /site/e.htm: cannot read\n"
              "stopped at /site/e.htm: the files after it were not visited (--keep-going "
              "reports such a file and goes on)\n"
              "5 files visited: 1 changed, 2 unchanged, 1 not text, 2 refused; 1.50 s\n");
}

TEST(GroupedTextReport, ABigGroupListsItsFirstFilesAndCountsTheRest) {
    const QString printed = GroupedReport([](TReportPrinter &report) {
        for (int i = 0; i < 203; ++i)
            report.Done(TPath("/site/" + std::to_string(i)),
                        Outcome(TFileOutcome::Kind::Unchanged));
    });
    const QStringList lines = printed.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 200 + 1 + 1) << printed.toStdString();
    EXPECT_EQ(lines[0], "unchanged: already in the target encoding, plain ASCII or empty: 203");
    EXPECT_EQ(lines[200], "  /site/199");
    EXPECT_EQ(lines[201], "  … and 3 more (--json lists every file)");
}

// The progress line counts what the run does now: the pages a survey read
// before any is visited, then the visits. Drawn at the first step here, and
// written to a file that stands for the terminal: one for every case, open
// to the end of the program as the terminals' devices are (TextOutput).
TEST(ProgressLine, CountsTheSurveyThenTheVisits) {
    const struct {
        int surveyed, visited;
        const char *starts; // the line as drawn, up to the rate
        const char *ends;   // and after it: the folder in hand
    } cases[] = {
        {0, 0, "\rcutting: 0 files, ", " files/s, \x1B[K"},
        {3, 0, "\rreading the site: 3 files, ", " files/s, /site/docs\x1B[K"},
        {1, 0, "\rreading the site: 1 file, ", " files/s, /site/docs\x1B[K"},
        {3, 2, "\rcutting: 2 files, ", " files/s, /site\x1B[K"},
        {0, 1, "\rcutting: 1 file, ", " files/s, /site\x1B[K"},
    };
    static std::FILE *const terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    for (const auto &c : cases) {
        QString printed;
        QTextStream out(&printed);
        TTextReport report(out, {true, true});
        const long start = std::ftell(terminal);
        {
            TProgressLine progress(report, terminal, "cutting", 0);
            for (int i = 0; i < c.surveyed; ++i)
                progress.Surveyed("/site/docs/p" + std::to_string(i) + ".htm");
            for (int i = 0; i < c.visited; ++i)
                progress.Done("/site/p" + std::to_string(i) + ".htm",
                              Outcome(TFileOutcome::Kind::Unchanged));
            progress.Step();
        }
        std::fflush(terminal);
        const long end = std::ftell(terminal);
        std::string line(std::size_t(end - start), '\0');
        std::fseek(terminal, start, SEEK_SET);
        line.resize(std::fread(line.data(), 1, line.size(), terminal));
        std::fseek(terminal, 0, SEEK_END);
        EXPECT_EQ(line.substr(0, std::string(c.starts).size()), c.starts)
            << c.surveyed << " surveyed, " << c.visited << " visited: " << line;
        EXPECT_NE(line.find(c.ends), std::string::npos) << line;
    }
}

// A site whose five pages end in the same hidden block of eight hosts, its
// line ends CR LF, and two pages that end in a link the site makes itself on
// another page too.
void FeedACampaign(TReportPrinter &report) {
    QStringList hosts;
    QString links;
    for (int i = 1; i <= 8; ++i) {
        hosts.append(QStringLiteral("seo-farm-%1.example").arg(i));
        links += QStringLiteral("<a href=\"http://seo-farm-%1.example/\">k%1</a>\r\n").arg(i);
    }
    const QString block = "<div style=\"display:none\">\r\n" + links + "</div>";
    TFileOutcome cut = Outcome(TFileOutcome::Kind::Changed);
    TCutOutcome &removal = cut.job.emplace<TCutOutcome>();
    removal.removed = block;
    removal.candidates.push_back(
        {block,
         hosts,
         "campaign",
         true,
         {"after the page's end", "hidden",
          "links to hosts the site links nowhere else: " + hosts.join(", "),
          "the same links end 5 pages"}});
    for (int i = 1; i <= 5; ++i)
        report.Done(TPath("/site/sub/f" + std::to_string(i) + ".htm"), cut);
    TFileOutcome kept = Outcome(TFileOutcome::Kind::Unchanged);
    kept.job.emplace<TCutOutcome>().candidates.push_back(
        {"<a href=\"http://partner.example/\">Partner</a>",
         {"partner.example"},
         "partner",
         false,
         {"after the page's end", "one signal only"},
         "partner.example",
         "/site/about/index.htm"});
    report.Done("/site/p1.htm", kept);
    report.Done("/other/p2.htm", kept);
}

QString TextReport(int width) {
    QString printed;
    QTextStream out(&printed);
    TTextReport report(out, {false, false, width, {"/site"}});
    FeedACampaign(report);
    report.Summary({});
    out.flush();
    return printed;
}

// On a terminal every line keeps within its width: a host list ends between
// hosts, prose breaks at spaces, the removed text is one line cut to fit
// where a file's line shows it, and a link set's text its first lines, its
// line ends as line ends; the pages of a link set are named relative to
// their folder, one a line.
TEST(TextReport, KeepsWithinTheTerminalAndNamesPagesInTheirFolder) {
    const QString printed = TextReport(60);
    EXPECT_EQ(printed.toStdString(),
              "changed /site/sub/f1.htm: removed <div style=\"display:none…\n"
              "changed /site/sub/f2.htm: removed <div style=\"display:none…\n"
              "changed /site/sub/f3.htm: removed <div style=\"display:none…\n"
              "changed /site/sub/f4.htm: removed <div style=\"display:none…\n"
              "changed /site/sub/f5.htm: removed <div style=\"display:none…\n"
              "Cut, by link set:\n"
              "  5 pages: seo-farm-1.example, … and 7 more\n"
              "    <div style=\"display:none\">\n"
              "    <a href=\"http://seo-farm-1.example/\">k1</a>\n"
              "    <a href=\"http://seo-farm-2.example/\">k2</a>\n"
              "    … and 7 more lines\n"
              "    why: after the page's end; hidden; links to hosts the\n"
              "      site links nowhere else: seo-farm-1.example, … and 7\n"
              "      more; the same links end 5 pages\n"
              "    in: sub/f1.htm\n"
              "        sub/f2.htm\n"
              "        sub/f3.htm\n"
              "        … and 2 more\n"
              "Kept, not judged planted, by link set:\n"
              "  2 pages: partner.example\n"
              "    <a href=\"http://partner.example/\">Partner</a>\n"
              "    why: after the page's end; one signal only\n"
              "    linked elsewhere: partner.example on about/index.htm\n"
              "    in: p1.htm\n"
              "        /other/p2.htm\n"
              "7 files visited: 5 changed, 2 unchanged, 0 not text, 0\n"
              "  refused; 0.00 s\n");
    for (const QString &line : printed.split(u'\n'))
        EXPECT_LE(TextColumns(line), 60) << line.toStdString();
}

// Without a terminal nothing is cut short but the texts, and the pages are
// still named in their folder, one a line; a page outside every folder of
// the command keeps its whole path.
TEST(TextReport, WithoutATerminalKeepsLinesWhole) {
    EXPECT_EQ(TextReport(0).toStdString(),
              "changed /site/sub/f1.htm: removed <div style=\"display:none\"> <a "
              "href=\"http://seo-farm-1.exampl…\n"
              "changed /site/sub/f2.htm: removed <div style=\"display:none\"> <a "
              "href=\"http://seo-farm-1.exampl…\n"
              "changed /site/sub/f3.htm: removed <div style=\"display:none\"> <a "
              "href=\"http://seo-farm-1.exampl…\n"
              "changed /site/sub/f4.htm: removed <div style=\"display:none\"> <a "
              "href=\"http://seo-farm-1.exampl…\n"
              "changed /site/sub/f5.htm: removed <div style=\"display:none\"> <a "
              "href=\"http://seo-farm-1.exampl…\n"
              "Cut, by link set:\n"
              "  5 pages: seo-farm-1.example, seo-farm-2.example, seo-farm-3.example, "
              "seo-farm-4.example, seo-farm-5.example, seo-farm-6.example, seo-farm-7.example, "
              "seo-farm-8.example\n"
              "    <div style=\"display:none\">\n"
              "    <a href=\"http://seo-farm-1.example/\">k1</a>\n"
              "    <a href=\"http://seo-farm-2.example/\">k2</a>\n"
              "    … and 7 more lines\n"
              "    why: after the page's end; hidden; links to hosts the site links nowhere "
              "else: seo-farm-1.example, seo-farm-2.example, seo-farm-3.example, "
              "seo-farm-4.example, seo-farm-5.example, seo-farm-6.example, seo-farm-7.example, "
              "seo-farm-8.example; the same links end 5 pages\n"
              "    in: sub/f1.htm\n"
              "        sub/f2.htm\n"
              "        sub/f3.htm\n"
              "        … and 2 more\n"
              "Kept, not judged planted, by link set:\n"
              "  2 pages: partner.example\n"
              "    <a href=\"http://partner.example/\">Partner</a>\n"
              "    why: after the page's end; one signal only\n"
              "    linked elsewhere: partner.example on about/index.htm\n"
              "    in: p1.htm\n"
              "        /other/p2.htm\n"
              "7 files visited: 5 changed, 2 unchanged, 0 not text, 0 refused; 0.00 s\n");
}

// Each printer tells each job's part in its own words: a cut by the text it
// removed, a conversion by its encodings (plain ASCII by the one it is marked
// as), a refusal by its message whatever job it was; a page the clean copy
// decided is said so, but a refused one counts as refused only.
struct JobPartCase {
    const char *what;
    TFileOutcome outcome;
    const char *text;   // the text report's line
    const char *json;   // the JSON object's members, inside its braces
    qint64 byReference; // in the summary's tally
};

TFileOutcome CutPart(TFileOutcome::Kind kind, bool byReference) {
    TFileOutcome outcome = Outcome(kind);
    TCutOutcome &cut = outcome.job.emplace<TCutOutcome>();
    cut.removed = QStringLiteral("<a href=\"http://x.example/\">x</a>");
    cut.byReference = byReference;
    return outcome;
}

TFileOutcome ConversionPart(std::optional<Encoding> from) {
    TFileOutcome outcome = Outcome(TFileOutcome::Kind::Changed);
    TConversionOutcome &conversion = outcome.job.emplace<TConversionOutcome>();
    conversion.from = from;
    conversion.to = Encoding::Utf8;
    return outcome;
}

TFileOutcome Refused(TFileOutcome outcome) {
    outcome.kind = TFileOutcome::Kind::Refused;
    outcome.refusal = {TError{.path = "/site/a.htm",
                              .errorNumber = EACCES,
                              .sentence = QStringLiteral("cannot replace")},
                       QStringLiteral("cannot-replace")};
    return outcome;
}

TEST(Printers, TellEachJobsPartInTheirOwnWords) {
    const JobPartCase cases[] = {
        {.what = "a cut",
         .outcome = CutPart(TFileOutcome::Kind::Changed, false),
         .text = "changed /site/a.htm: removed <a href=\"http://x.example/\">x</a>",
         .json = "\"outcome\":\"changed\",\"path\":\"/site/a.htm\",\"removed\":\"<a "
                 "href=\\\"http://x.example/\\\">x</a>\"",
         .byReference = 0},
        {.what = "a cut the copy decided",
         .outcome = CutPart(TFileOutcome::Kind::Changed, true),
         .text = "changed /site/a.htm: removed <a href=\"http://x.example/\">x</a>",
         .json = "\"decided_by\":\"reference\",\"outcome\":\"changed\",\"path\":\"/site/"
                 "a.htm\",\"removed\":\"<a href=\\\"http://x.example/\\\">x</a>\"",
         .byReference = 1},
        {.what = "a conversion",
         .outcome = ConversionPart(Encoding::Legacy),
         .text = "changed /site/a.htm: code page 936 -> UTF-8",
         .json = "\"from\":\"gb\",\"outcome\":\"changed\",\"path\":\"/site/a.htm\",\"to\":"
                 "\"utf8\"",
         .byReference = 0},
        {.what = "plain ASCII marked",
         .outcome = ConversionPart(std::nullopt),
         .text = "changed /site/a.htm: plain ASCII, marked as UTF-8",
         .json = "\"outcome\":\"changed\",\"path\":\"/site/a.htm\",\"to\":\"utf8\"",
         .byReference = 0},
        {.what = "a refused cut the copy decided",
         .outcome = Refused(CutPart(TFileOutcome::Kind::Changed, true)),
         .text = "refused /site/a.htm: cannot replace",
         .json = "\"errno\":\"EACCES\",\"message\":\"cannot replace\",\"outcome\":"
                 "\"refused\",\"path\":\"/site/a.htm\",\"reason\":\"cannot-replace\"",
         .byReference = 0},
        {.what = "a refused conversion",
         .outcome = Refused(ConversionPart(Encoding::Legacy)),
         .text = "refused /site/a.htm: cannot replace",
         .json = "\"errno\":\"EACCES\",\"message\":\"cannot replace\",\"outcome\":"
                 "\"refused\",\"path\":\"/site/a.htm\",\"reason\":\"cannot-replace\"",
         .byReference = 0},
    };
    for (const JobPartCase &c : cases) {
        SCOPED_TRACE(c.what);
        QString text, json;
        QTextStream textOut(&text), jsonOut(&json);
        TTextReport textReport(textOut, {});
        TJsonReport jsonReport(jsonOut, {});
        textReport.Done("/site/a.htm", c.outcome);
        jsonReport.Done("/site/a.htm", c.outcome);
        textOut.flush();
        jsonOut.flush();
        EXPECT_EQ(text.toStdString(), std::string(c.text) + "\n");
        EXPECT_EQ(json.toStdString(), "{" + std::string(c.json) + "}\n");
        EXPECT_EQ(textReport.Tally().byReference, c.byReference);
        EXPECT_EQ(jsonReport.Tally().byReference, c.byReference);
    }
}

// On a terminal an excerpt is measured in columns: a wide character takes
// two, so that a line of Chinese text does not run past the edge.
TEST(TextReport, AnExcerptForATerminalCountsColumns) {
    const struct {
        QString text;
        qsizetype limit;
        QString characters, columns; // as each measure shows it
    } cases[] = {
        {"abcdef", 4, "abcd…", "abcd…"},
        {"中文网页", 5, "中文网页", "中文…"},
        {"a中文", 4, "a中文", "a中…"},
        {"ab\x01"
         "cd",
         6, "ab\\x01…", "ab\\x01…"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PrintableExcerpt(c.text, c.limit, TExcerptMeasure::Characters).toStdString(),
                  c.characters.toStdString());
        EXPECT_EQ(PrintableExcerpt(c.text, c.limit, TExcerptMeasure::Columns).toStdString(),
                  c.columns.toStdString());
    }
}

} // namespace
