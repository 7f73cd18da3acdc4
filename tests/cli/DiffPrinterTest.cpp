/*
 * Checks that a printed diff can be undone by the external patch program. The first tests call
 * UnifiedDiff directly: a case's text after the change is written to a temporary folder, patched
 * in reverse and compared with the text before it. The later ones run the built program on a
 * temporary site through RunTo, which sends its standard output to a file, and hand that file to
 * PatchBack. The order is fixed: the pages must hold the changed text when patch runs, and they
 * are compared after it. Diffs are written to a folder apart from the site, so that a run never
 * meets its own output among the pages.
 */
#include "cli/DiffPrinter.h"
#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "support/TestSupport.h"
#include "text/CodePage.h"

#include <QProcess>
#include <QRegularExpression>

// The diff a run prints is one GNU patch takes back: applied in reverse to
// what the run left, it gives every page's text as it was.

namespace {

// Ends without a line end, so that a case can add LF, CR LF or nothing. It is 117 bytes long, and
// kCuts computes its offsets from that size while the program starts, so this definition must stay
// above the table: objects in one file are initialized from top to bottom.
const QByteArray kHidden = "<div style=\"display:none\"><a href=\"http://casino.example/\">casino"
                           "</a> <a href=\"http://pills.example/\">pills</a></div>";

// Runs a program in `folder` with its standard output to `out`; its exit status.
int RunTo(const QString &program, const QStringList &arguments, const TPath &folder,
          const TPath &out, QByteArray *err = nullptr,
          const QProcessEnvironment &environment = TarskEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Text(folder));
    // With its output in a file the child has no terminal there, which is what --color=auto has to
    // notice. Standard error stays a pipe and can be read once the process has ended.
    process.setStandardOutputFile(Text(out));
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    if (err)
        *err = process.readAllStandardError();
    // A program that a signal ended gives -1, which no caller expecting 0 can take for success.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// `patch -R` of `diff` in `folder`, which must apply exactly where the hunks
// say: with no fuzz and at no offset.
void PatchBack(const TPath &folder, const TPath &diff) {
    // What patch says goes to a folder of its own, so that the folder being patched gains no file
    // from it.
    TempFolder said;
    const TPath out = said.Path() / "patch.out";
    // -p1 strips the a/ and b/ that the diff puts before names. Without --no-backup-if-mismatch,
    // patch would leave .orig copies beside pages whose hunks do not match exactly.
    const int status =
        RunTo(QStringLiteral("patch"),
              {"-R", "-p1", "--fuzz=0", "--no-backup-if-mismatch", "-i", Text(diff)}, folder, out);
    // An exit status of 0 is not enough: patch also succeeds when it finds a hunk some lines away,
    // and then merely reports the offset. A wrong line number in a header shows up in this text
    // alone.
    const QByteArray told = Bytes(out);
    EXPECT_EQ(status, 0) << told.toStdString() << Bytes(diff).toStdString();
    EXPECT_FALSE(told.contains("offset") || told.contains("fuzz")) << told.toStdString();
}

QByteArray Gbk(const QString &text) {
    return Encode(text, Encoding::Legacy).bytes;
}

// The text a page in the legacy encoding has once a UTF-8 diff is to be applied to it or has been.
QByteArray Utf8OfGbk(const QByteArray &bytes) {
    return Decode(bytes, Encoding::Legacy).text.toUtf8();
}

struct CutCase {
    const char *what;
    QByteArray before;
    QByteArray after; // what the change leaves
    // Start and end offsets into `before`, the end not included. In "a\nb\nc\n" the cut {3, 4}
    // takes the line end after b and leaves "a\nbc\n". UnifiedDiff gets a QString, so offsets
    // count its UTF-16 units; the byte sizes used in the table fit because its texts are ASCII.
    std::vector<std::pair<qsizetype, qsizetype>> cuts;
    int hunks = 1;
};

// Both ends are included. Lines(1, 3) is 21 bytes and Lines(4, 20) is 130, so the case with two
// hunks cuts 21 to 139 and 269 to 387, each cut being kHidden and its line end, 118 bytes.
QByteArray Lines(int from, int to, const char *end = "\n") {
    QByteArray lines;
    for (int i = from; i <= to; ++i)
        lines += "line " + QByteArray::number(i) + end;
    return lines;
}

// Changes as a cut gives them, each applied to `after` in reverse.
const CutCase kCuts[] = {
    {"a whole last line",
     "<p>1</p>\n" + kHidden + "\n",
     "<p>1</p>\n",
     {{9, 9 + kHidden.size() + 1}}},
    {"the middle of a line",
     "<p>1</p>" + kHidden + "<p>2</p>\n",
     "<p>1</p><p>2</p>\n",
     {{8, 8 + kHidden.size()}}},
    {"no line end at the end, kept", "<p>1</p>" + kHidden, "<p>1</p>", {{8, 8 + kHidden.size()}}},
    {"the last line end goes", "<p>1</p>\n" + kHidden, "<p>1</p>", {{8, 9 + kHidden.size()}}},
    {"a line end that joins two lines", "a\nb\nc\n", "a\nbc\n", {{3, 4}}},
    {"CR LF lines",
     Lines(1, 9, "\r\n") + kHidden + "\r\n",
     Lines(1, 9, "\r\n"),
     {{Lines(1, 9, "\r\n").size(), Lines(1, 9, "\r\n").size() + kHidden.size() + 2}}},
    {"two stretches far apart, two hunks",
     Lines(1, 3) + kHidden + "\n" + Lines(4, 20) + kHidden + "\n",
     Lines(1, 3) + Lines(4, 20),
     {{Lines(1, 3).size(), Lines(1, 3).size() + kHidden.size() + 1},
      {Lines(1, 3).size() + kHidden.size() + 1 + Lines(4, 20).size(),
       Lines(1, 3).size() + 2 * (kHidden.size() + 1) + Lines(4, 20).size()}},
     2},
    {"two stretches close, one hunk",
     Lines(1, 3) + kHidden + "\n" + Lines(4, 8) + kHidden,
     Lines(1, 3) + Lines(4, 8),
     {{Lines(1, 3).size(), Lines(1, 3).size() + kHidden.size() + 1},
      {Lines(1, 8).size() + kHidden.size() + 1, Lines(1, 8).size() + 2 * kHidden.size() + 1}}},
    {"the first line", kHidden + "\n" + Lines(1, 5), Lines(1, 5), {{0, kHidden.size() + 1}}},
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of CutCase;
// without it a failing case would be shown as raw bytes.
void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.what;
}

class CutDiff : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutDiff, PatchTakesItBack) {
    const CutCase &c = GetParam();
    TShownChange change;
    change.before = QString::fromUtf8(c.before);
    change.after = QString::fromUtf8(c.after);
    change.cuts = c.cuts;
    TempFolder dir;
    dir.Write("page.htm", c.after);
    const QString printed = UnifiedDiff("page.htm", change, false);
    // The line end in the pattern ties the match to the start of a line. The first hunk is counted
    // too, since the two file name lines come before it.
    EXPECT_EQ(printed.count(QStringLiteral("\n@@ -")), c.hunks) << printed.toStdString();
    const TPath diff = dir.Write("change.diff", printed.toUtf8());
    PatchBack(dir.Path(), diff);
    EXPECT_EQ(Bytes(dir.Path() / "page.htm"), c.before);
    // The same lines come out of the texts alone, as for a conversion.
    change.cuts.clear();
    // The first patch has turned the page back into `before`, so it must be changed again. The new
    // diff overwrites the old one under the same name, which is why `diff` still points to the
    // right file.
    dir.Write("page.htm", c.after);
    dir.Write("change.diff", UnifiedDiff("page.htm", change, false).toUtf8());
    PatchBack(dir.Path(), diff);
    EXPECT_EQ(Bytes(dir.Path() / "page.htm"), c.before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutDiff, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<CutCase> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must differ from one another. "CR LF lines" becomes
                             // CRLFlines, so two descriptions that differ in spaces or punctuation
                             // alone would clash.
                             std::string name;
                             for (const char c : std::string(info.param.what))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

TEST(CutDiffHunks, CountContextAsDiffDoes) {
    TShownChange change;
    change.before = QString::fromUtf8(Lines(1, 20) + kHidden + "\n");
    change.after = QString::fromUtf8(Lines(1, 20));
    change.cuts = {{Lines(1, 20).size(), Lines(1, 20).size() + kHidden.size() + 1}};
    const QString diff = UnifiedDiff("a b/page.htm", change, false);
    EXPECT_TRUE(
        diff.startsWith("--- \"a/a b/page.htm\"\n+++ \"b/a b/page.htm\"\n@@ -18,4 +18,3 @@\n"
                        " line 18\n line 19\n line 20\n-<div"))
        << diff.toStdString();
    // Lines that stand before the given text move both starts and leave the counts alone: 18 +
    // 1000 = 1018.
    change.linesBefore = 1000; // a big page read from its end
    EXPECT_TRUE(UnifiedDiff("p", change, false).contains("@@ -1018,4 +1018,3 @@\n"));
}

struct ColourCase {
    const char *value;
    bool terminal, noColour, coloured;
};

// The cases also fix that "always" wins over a set noColour, that the value may be in capitals,
// and that an unknown word is a usage error and not a silent default.
TEST(DiffColour, AutoColoursATerminalUnlessNoColourIsSet) {
    const ColourCase cases[] = {{"auto", true, false, true},   {"auto", false, false, false},
                                {"auto", true, true, false},   {"AUTO", true, false, true},
                                {"always", false, true, true}, {"never", true, false, false}};
    for (const ColourCase &c : cases)
        EXPECT_EQ(DiffColour(c.value, c.terminal, c.noColour), c.coloured)
            << c.value << c.terminal << c.noColour;
    EXPECT_THROW(DiffColour("sometimes", true, false), TUsageError);
}

TEST(DiffColour, AColouredDiffShowsWhatATerminalWouldActOnInsteadOfSendingIt) {
    TShownChange change;
    // ESC ]0; up to BEL is the sequence by which a terminal sets its window title. The tab after
    // it must come through unchanged, as it is ordinary page text.
    change.before =
        QStringLiteral("<p>1</p>\n<a href=\"http://x.example/\">\x1b]0;owned\x07\tx</a>\n");
    change.after = QStringLiteral("<p>1</p>\n");
    change.cuts = {{9, change.before.size()}};
    const QString coloured = UnifiedDiff("p.htm", change, true);
    EXPECT_FALSE(coloured.contains(QChar(0x07))) << coloured.toStdString();
    EXPECT_TRUE(coloured.contains(
        "\x1b[31m-<a href=\"http://x.example/\">\\x1B]0;owned\\x07\tx</a>\x1b[m\n"))
        << coloured.toStdString();
    const QString plain = UnifiedDiff("p.htm", change, false);
    EXPECT_FALSE(plain.contains("\x1b[")) << "no colour asked, the bytes as they are";
    EXPECT_TRUE(plain.contains(QChar(0x07)));
}

// A site's pages in UTF-8, code page 936, CR LF, without a last line end,
// cut in the middle of a line and of whole last lines.
struct SitePage {
    const char *name;
    QByteArray bytes;
};

TEST(CutDiffOfASite, PatchGivesEveryPageBack) {
    const QString chinese = QStringLiteral("<html><body>\u4e2d\u6587\u9875\u9762</body></html>\n");
    const SitePage pages[] = {
        {"utf8.htm", chinese.toUtf8() + kHidden + "\n"},
        {"gbk.htm", Gbk(chinese) + kHidden + "\n"},
        {"a/crlf.htm", BOM "<html>\r\n<body>4</body>\r\n</html>\r\n" + kHidden + "\r\n"},
        {"a/no-end.htm", "<html><body>5</body></html>\n" + kHidden},
        {"a/b/mid-line.html", "<html><body>6</body></html>" + kHidden + "\n"},
        {"a/b/last-lines.htm", Lines(1, 12) + "</html>\n" + kHidden +
                                   "\n<a href=\"http://casino.example/\">casino</a>\n"},
        {"with space.htm", "<html></html>\n" + kHidden + "\n"},
    };
    TempFolder site, out;
    for (const SitePage &page : pages)
        site.Write(page.name, page.bytes);
    const TPath diff = out.Path() / "cut.diff";
    QByteArray err;
    // Asked for colour but going to a file: --color=auto gives none.
    ASSERT_EQ(RunTo(QStringLiteral(TARSK_PROGRAM), {"cut", "--diff", Text(site.Path())}, out.Path(),
                    diff, &err),
              0)
        << err.toStdString();
    EXPECT_TRUE(err.contains("7 files visited: 7 changed")) << err.toStdString();
    const QByteArray printed = Bytes(diff);
    EXPECT_FALSE(printed.contains("\x1b[")) << printed.toStdString();
    // A context line starts with a space and a removed one with a minus, so the pattern is the
    // Chinese line followed directly by the cut one. It occurs twice if the page in code page 936
    // was decoded for the diff, and once if its bytes were printed raw.
    EXPECT_EQ(printed.count(" " + chinese.toUtf8() + "-" + kHidden), 2)
        << "the page in code page 936 reads as text, as the one in UTF-8 does";
    // Without this, a run that changed nothing could pass for one whose changes were all taken
    // back.
    for (const SitePage &page : pages)
        EXPECT_NE(Bytes(site.Path() / page.name), page.bytes) << page.name;
    // The diff is in UTF-8: it goes back onto the text of the page in 936.
    const TPath gbk = site.Path() / "gbk.htm";
    // patch compares bytes, so the context lines in UTF-8 would not match the page as the run left
    // it. The page is therefore expected back in UTF-8 as well.
    site.Write("gbk.htm", Utf8OfGbk(Bytes(gbk)));
    PatchBack(site.Path(), diff);
    for (const SitePage &page : pages)
        EXPECT_EQ(Bytes(site.Path() / page.name),
                  std::string(page.name) == "gbk.htm" ? Utf8OfGbk(page.bytes) : page.bytes)
            << page.name;
}

// The window's rule says nothing of what it cut as text: the run shows it
// from the page's old and new bytes.
TEST(CutDiffOfASite, TheLastLineRuleShowsItsChangeFromTheBytes) {
    const QByteArray page = Lines(1, 6) + "</html><a href=\"http://casino.example/\">casino</a>\n";
    TempFolder site, out;
    site.Write("page.htm", page);
    const TPath diff = out.Path() / "cut.diff";
    ASSERT_EQ(RunTo(QStringLiteral(TARSK_PROGRAM),
                    {"cut", "--rule", "last-line", "--diff", Text(site.Path())}, out.Path(), diff),
              0);
    EXPECT_NE(Bytes(site.Path() / "page.htm"), page);
    EXPECT_TRUE(Bytes(diff).contains("@@ -4,4 +4,4 @@\n")) << Bytes(diff).toStdString();
    PatchBack(site.Path(), diff);
    EXPECT_EQ(Bytes(site.Path() / "page.htm"), page);
}

// Of a page over 4 MiB only the end is read; its lines are counted from the
// start all the same, or patch would find the hunk elsewhere or nowhere.
TEST(CutDiffOfASite, ABigPageIsNumberedFromItsStart) {
    QByteArray big = "<html><body>\n";
    // Grows the page to at least 5 MiB, well past the size from which the end alone is read.
    for (int line = 0; big.size() < (qsizetype(5) << 20); ++line)
        big += "<p>paragraph " + QByteArray::number(line) + " of a long page</p>\n";
    big += "</body></html>\n" + kHidden + "\n";
    TempFolder site, out;
    site.Write("big.htm", big);
    const TPath diff = out.Path() / "cut.diff";
    ASSERT_EQ(RunTo(QStringLiteral(TARSK_PROGRAM), {"cut", "--diff", Text(site.Path())}, out.Path(),
                    diff),
              0);
    // Counted before the cut, so the planted line has this very number. With three lines of
    // context the hunk starts at lines - 3, four old lines against three new.
    const qsizetype lines = big.count('\n');
    EXPECT_TRUE(Bytes(diff).contains(QStringLiteral("@@ -%1,4 +%1,3 @@").arg(lines - 3).toUtf8()))
        << Bytes(diff).left(300).toStdString();
    PatchBack(site.Path(), diff);
    EXPECT_EQ(Bytes(site.Path() / "big.htm"), big);
}

TEST(ConvertDiff, AConversionShowsOnlyTheDeclarationsItRewrites) {
    const QByteArray page = Gbk(QStringLiteral(
        "<html>\n<head>\n<meta charset=\"gbk\">\n<title>\u4e2d\u6587</title>\n</head>\n"
        "<body>\u4e2d\u6587\u9875\u9762</body>\n</html>\n"));
    TempFolder site, out;
    site.Write("index.htm", page);
    const TPath diff = out.Path() / "convert.diff";
    ASSERT_EQ(RunTo(QStringLiteral(TARSK_PROGRAM),
                    {"convert", "--to", "utf8", "--signature", "never", "--diff", "--color=never",
                     Text(site.Path())},
                    out.Path(), diff),
              0);
    // Keeps the removed and added lines without the two file name lines. The title and body change
    // their bytes in the conversion, yet must not appear here, because their text is the same.
    const QList<QByteArray> lines = Bytes(diff).split('\n');
    QList<QByteArray> changed;
    for (const QByteArray &line : lines)
        if ((line.startsWith('-') || line.startsWith('+')) && !line.startsWith("---") &&
            !line.startsWith("+++"))
            changed.append(line);
    EXPECT_EQ(changed, (QList<QByteArray>{"-<meta charset=\"gbk\">", "+<meta charset=\"utf-8\">"}))
        << Bytes(diff).toStdString();
    PatchBack(site.Path(), diff);
    // Going back restores the declaration "gbk" but not the encoding: the page keeps its UTF-8
    // bytes, as the diff carries text.
    EXPECT_EQ(Bytes(site.Path() / "index.htm"), Utf8OfGbk(page));
}

// A pager quit early (here `head`) stops the cut as Ctrl+C does: no signal
// ends it, it says what it did, and undo takes back what it did.
TEST(DiffOption, AReaderThatGoesAwayStopsTheRunAsCtrlCDoes) {
    TempFolder site, state;
    QByteArray page = "<html><body>page</body></html>\n" + kHidden + "\n";
    // The removed line alone takes 119 bytes of diff for a page, so 2000 pages give more than
    // 238,000 bytes. That is beyond the 64 KiB a Linux pipe holds by default, so the run cannot
    // finish writing before it meets the closed pipe.
    for (int i = 0; i < 2000; ++i)
        site.Write("p" + std::to_string(i) + ".htm", page);
    QProcessEnvironment environment = TarskEnvironment();
    // The cut and the undo get the same fresh state folder: the undo names no run and has to find
    // the one the cut recorded there.
    environment.insert("XDG_STATE_HOME", Text(state.Path()));
    // bash puts the words after the script into $0 and $1, which spares quoting the paths.
    // PIPESTATUS, which plain sh lacks, gives the status of the cut; the pipeline's own would be
    // that of head.
    const Ran ran =
        RunProgram("bash",
                   {"-c", "\"$0\" cut --diff \"$1\" | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
                    TARSK_PROGRAM, Text(site.Path())},
                   environment);
    // 130 is 128 + 2, the status by which shells report SIGINT. A run killed by the closed pipe
    // would give 141, for SIGPIPE.
    EXPECT_EQ(ran.status, 130) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains(QRegularExpression(
        "\ninterrupted: \\d+ files? changed, \\d+ files? left as they were; `tarsk undo "
        "\\d{8}-\\d{6}-\\d{4}` puts them back\n")))
        << ran.err.toStdString();
    const Ran undone = Tarsk({"undo", "--quiet"}, environment);
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString() << undone.out.toStdString();
    // Compares the pages the run never reached as well as those it changed, and stops at the first
    // difference so as not to print up to 2000 failures.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(Bytes(site.Path() / ("p" + std::to_string(i) + ".htm")), page) << i;
}

TEST(DiffOption, GoesWithoutJson) {
    TempFolder site;
    const Ran ran = Tarsk({"cut", "--diff", "--json", Text(site.Path())});
    // Both options claim standard output, and asking for both is expected to end with the status
    // of a usage error.
    EXPECT_EQ(ran.status, 2);
    EXPECT_TRUE(ran.err.contains("--diff and --json")) << ran.err.toStdString();
}

} // namespace
