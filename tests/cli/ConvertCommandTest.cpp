/*
 * Writes small sites into temporary folders, runs the convert command on them through Tarsk, and
 * compares the bytes left on disk, the exit status and the report with what is expected. One table
 * of single files drives a parameterized test. The tests after it take whole trees there and back,
 * undo the runs, and check refusals, the report for people, big files and the spellings of
 * encoding names. Gb makes most of the legacy bytes with the program's own Encode, while some rows
 * spell them out in hex and so check that table independently.
 */
#include "cli/CliSupport.h"
#include "support/TestSupport.h"
#include "text/CodePage.h"

#include <QDirIterator>
#include <QJsonArray>

namespace {

// `text` in code page 936.
QByteArray Gb(const char *utf8) {
    // Takes only the bytes of the result, so a character without a code would go unnoticed here;
    // give it only text that the code page holds. "中" becomes D6 D0.
    return Encode(QString::fromUtf8(utf8), Encoding::Legacy).bytes;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. The extension of the file matters too: with the same
// options an .htm page gets a signature where a .json file gets none.
struct FileCase {
    const char *name;
    const char *file;
    QByteArray before;
    QStringList options; // after convert
    QByteArray after;
    const char *outcome;
    // Left out by rows that end unchanged, refused or not-text, and by plain ASCII files that
    // change only a declaration or gain a signature, since ASCII bytes do not tell one encoding
    // from the other.
    const char *from = ""; // of a changed file
};

class ConvertOneFile : public ::testing::TestWithParam<FileCase> {};

// Each row gets a folder of its own holding just the one file. The command is given the folder,
// not the file, so finding the file there is part of what is tested.
TEST_P(ConvertOneFile, BecomesWhatTheSiteNeeds) {
    const FileCase &c = GetParam();
    TempFolder dir;
    const TPath file = dir.Write(c.file, c.before);
    const Ran ran =
        Tarsk(QStringList{"convert", "--json"} + c.options + QStringList{Text(dir.Path())});
    const JsonReport report = ParseReport(ran.out);
    // Stops the test here, because the next line takes the first entry and there would be none if
    // the run had failed early. The error output is printed as well, for that is where such a
    // failure would show.
    ASSERT_EQ(report.files.size(), 1u) << ran.out.toStdString() << ran.err.toStdString();
    const QJsonObject &reported = report.files[0];
    EXPECT_EQ(reported["outcome"].toString(), c.outcome) << ran.out.toStdString();
    EXPECT_EQ(reported["from"].toString(), c.from);
    // Checked whatever the outcome: refused and not-text rows expect the bytes they started with,
    // which shows that a failed conversion leaves the file as it was.
    EXPECT_EQ(Bytes(file), c.after);
    // Only a refusal makes the run fail; a file that is not text is passed over with status 0. The
    // QString is needed because comparing two plain C strings would compare their addresses.
    EXPECT_EQ(ran.status, QString(c.outcome) == "refused" ? 1 : 0);
}

const QStringList ToUtf8{"--to", "utf8"}, ToGb{"--to", "gb"};

// Well-formed UTF-8 that is text of code page 936 as well.
const QByteArray kBothReadings("\xE6\xB6\x93\xE6\x9E\x83");
// Those bytes read as code page 936, in UTF-8 behind its signature.
const QByteArray kReadAsGb = BOM + Decode(kBothReadings, Encoding::Legacy).text.toUtf8();

// A file over a piece of the streamed conversion: `front`, then `line` many
// times, then `end`.
QByteArray Big(const QByteArray &front, const QByteArray &line, const QByteArray &end = {}) {
    // The shortest line used is "中\n" in code page 936, 3 bytes, which makes 1,500,000 bytes and
    // so stays above 1 << 20 (1,048,576). A shorter line or a lower count could drop a row back to
    // the path for small files.
    return front + line.repeated(500000) + end;
}
// A signature is stronger than --from: the last row of the table gives these options to a file
// behind the UTF-8 signature and expects it unchanged.
const QStringList FromGbToUtf8{"--to", "utf8", "--from", "gb"};
// The front of a big file alone is plain ASCII.
const QByteArray kAsciiFront = QByteArray("<p>x</p>\n").repeated(8000);

// Rows are name, file, before, options, after, outcome, from. Line ends change only when asked
// for; then a last line without one gets one ("中\nb" with crlf ends in "b\r\n") and a lone CR
// counts as a line end ("b\r" with lf becomes "b\n"). kBothReadings is two characters as UTF-8 but
// three pairs, E6B6 93E6 9E83, in code page 936, so only --from decides. Two big rows go wrong at
// their very last byte, after all the rest could already have been converted, and must still leave
// the file whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertOneFile,
    ::testing::Values(
        FileCase{"utf8_without_signature_is_already_there", "a.php", "$lang = \"\xE4\xB8\xAD\";\n",
                 ToUtf8, "$lang = \"\xE4\xB8\xAD\";\n", "unchanged"},
        FileCase{"utf8_with_signature_is_already_there", "a.htm", BOM "\xE4\xB8\xAD\n", ToUtf8,
                 BOM "\xE4\xB8\xAD\n", "unchanged"},
        FileCase{"plain_ascii_is_both", "a.htm", "<p>x</p>\n", ToGb, "<p>x</p>\n", "unchanged"},
        // Plain ASCII is in both encodings: only what tells which changes.
        FileCase{"plain_ascii_declaring_gb_is_declared_utf8", "a.htm",
                 "<meta charset=\"gb2312\">\r\n<p>x</p>\n", ToUtf8,
                 "<meta charset=\"utf-8\">\r\n<p>x</p>\n", "changed"},
        FileCase{"plain_ascii_declaring_utf8_is_declared_gbk", "a.php",
                 "<?php header('Content-Type: text/html; charset=UTF-8'); ?>x\n", ToGb,
                 "<?php header('Content-Type: text/html; charset=GBK'); ?>x\n", "changed"},
        FileCase{"plain_ascii_keeps_its_declarations_when_told", "a.htm",
                 "<meta charset=\"gbk\">x\n", QStringList{"--to", "utf8", "--keep-declarations"},
                 "<meta charset=\"gbk\">x\n", "unchanged"},
        FileCase{"signature_always_on_plain_ascii", "a.js", "var a = 1;\n",
                 QStringList{"--to", "utf8", "--signature", "always"}, BOM "var a = 1;\n",
                 "changed"},
        FileCase{"plain_ascii_gets_no_signature", "a.htm", "<p>x</p>\n", ToUtf8, "<p>x</p>\n",
                 "unchanged"},
        FileCase{"gb_page_keeps_lf_and_gets_a_signature", "a.html", Gb("<p>中文</p>\nx"), ToUtf8,
                 BOM "<p>\xE4\xB8\xAD\xE6\x96\x87</p>\nx", "changed", "gb"},
        FileCase{"gb_keeps_crlf_and_lone_cr", "a.js", Gb("a='中';\r\nb=1;\rc=2;\n"), ToUtf8,
                 BOM "a='\xE4\xB8\xAD';\r\nb=1;\rc=2;\n", "changed", "gb"},
        FileCase{"valid_utf8_is_read_as_utf8", "a.htm", kBothReadings, ToUtf8, kBothReadings,
                 "unchanged"},
        FileCase{"from_gb_forces_the_legacy_reading", "a.htm", kBothReadings,
                 QStringList{"--to", "utf8", "--from", "gb"}, kReadAsGb, "changed", "gb"},
        FileCase{"php_with_closing_tag_gets_no_signature", "a.php",
                 Gb("<?php echo '中'; ?>\n<b>文</b>\n"), ToUtf8,
                 "<?php echo '\xE4\xB8\xAD'; ?>\n<b>\xE6\x96\x87</b>\n", "changed", "gb"},
        FileCase{"php_without_closing_tag_gets_no_signature", "lib.inc", Gb("<?php\n$a = '中';\n"),
                 ToUtf8, "<?php\n$a = '\xE4\xB8\xAD';\n", "changed", "gb"},
        FileCase{"template_holding_php_gets_no_signature", "t.tpl", Gb("<?= $t ?>中"), ToUtf8,
                 "<?= $t ?>\xE4\xB8\xAD", "changed", "gb"},
        FileCase{"template_without_php_gets_one", "t.tpl", Gb("{$t}中"), ToUtf8,
                 BOM "{$t}\xE4\xB8\xAD", "changed", "gb"},
        FileCase{"other_files_get_none", "a.json", Gb("{\"a\":\"中\"}"), ToUtf8,
                 "{\"a\":\"\xE4\xB8\xAD\"}", "changed", "gb"},
        FileCase{"signature_always_as_the_window", "a.php", Gb("<?php echo '中';"),
                 QStringList{"--to", "utf8", "--signature", "always"},
                 BOM "<?php echo '\xE4\xB8\xAD';", "changed", "gb"},
        FileCase{"signature_never", "a.htm", Gb("中"),
                 QStringList{"--to", "utf8", "--signature", "never"}, "\xE4\xB8\xAD", "changed",
                 "gb"},
        FileCase{"crlf_ends_every_line", "a.htm", Gb("中\nb"),
                 QStringList{"--to", "utf8", "--line-ends", "crlf"}, BOM "\xE4\xB8\xAD\r\nb\r\n",
                 "changed", "gb"},
        FileCase{"lf_ends_every_line", "a.htm", BOM "\xE4\xB8\xAD\r\nb\r",
                 QStringList{"--to", "gb", "--line-ends", "lf"}, "\xD6\xD0\nb\n", "changed",
                 "utf8"},
        FileCase{"utf8_to_gb_drops_the_signature", "a.htm",
                 BOM "<meta charset=\"utf-8\">\xE4\xB8\xAD", ToGb, "<meta charset=\"gbk\">\xD6\xD0",
                 "changed", "utf8"},
        FileCase{"a_character_without_a_code_is_refused", "a.htm", "a\n\xF0\x9F\x98\x80\n", ToGb,
                 "a\n\xF0\x9F\x98\x80\n", "refused"},
        FileCase{"forced_utf8_reading_of_gb_bytes_is_refused", "a.htm", Gb("中文"),
                 QStringList{"--to", "gb", "--from", "utf8"}, Gb("中文"), "refused"},
        FileCase{"a_nul_byte_is_not_text", "a.htm", Raw("\xD6\xD0\0x"), ToUtf8, Raw("\xD6\xD0\0x"),
                 "not-text"},
        FileCase{"utf16_is_read_by_its_signature", "a.htm", Utf16(u"中\n", false), ToUtf8,
                 BOM "\xE4\xB8\xAD\n", "changed", "utf16le"},
        // Big files, converted as they are read where nothing but a NUL byte
        // further on could change what they become.
        FileCase{"big_gb_from_gb", "a.htm", Big({}, Gb("中文\n")), FromGbToUtf8,
                 BOM + Big({}, "\xE4\xB8\xAD\xE6\x96\x87\n"), "changed", "gb"},
        FileCase{"big_plain_ascii_from_gb_is_both", "a.htm", Big({}, "<p>x</p>\n"), FromGbToUtf8,
                 Big({}, "<p>x</p>\n"), "unchanged"},
        FileCase{"big_gb_behind_an_ascii_front", "a.htm", Big(kAsciiFront, Gb("中\n")),
                 FromGbToUtf8, BOM + Big(kAsciiFront, "\xE4\xB8\xAD\n"), "changed", "gb"},
        FileCase{"big_gb_with_a_nul_byte_at_its_end_is_not_text", "a.htm",
                 Big({}, Gb("中文\n"), Raw("\0")), FromGbToUtf8, Big({}, Gb("中文\n"), Raw("\0")),
                 "not-text"},
        FileCase{"big_gb_with_a_lone_lead_byte_at_its_end_is_refused", "a.htm",
                 Big({}, Gb("中文\n"), "\x81"), FromGbToUtf8, Big({}, Gb("中文\n"), "\x81"),
                 "refused"},
        FileCase{"big_utf8_behind_its_signature_is_already_there", "a.htm",
                 BOM + Big({}, "\xE4\xB8\xAD\n"), FromGbToUtf8, BOM + Big({}, "\xE4\xB8\xAD\n"),
                 "unchanged"}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// The refusal says where: line and column of the character, or the offset of
// the bad bytes.
TEST(ConvertCommand, ARefusalNamesThePlace) {
    TempFolder dir;
    dir.Write("a.htm", "a\nb\xF0\x9F\x98\x80\n");
    dir.Write("b.htm", Gb("中文"));
    // Both runs go over both files. The emoji has no code in the target, so a.htm is refused with
    // or without --from; b.htm depends on the second run, which forces the wrong reading on it.
    const Ran toGb = Tarsk({"convert", "--to", "gb", "--json", "--keep-going", Text(dir.Path())});
    const Ran fromUtf8 = Tarsk(
        {"convert", "--to", "gb", "--from", "utf8", "--json", "--keep-going", Text(dir.Path())});
    std::map<QString, QString> messages;
    // Messages are gathered by file name over both runs and appended, so a file refused twice has
    // both texts in one string. That is why the checks below look for a part of it and not for
    // equality.
    for (const Ran &ran : {toGb, fromUtf8})
        for (const QJsonObject &file : ParseReport(ran.out).files)
            if (file["outcome"] == "refused")
                messages[DisplayPath(PathFromText(file["path"].toString()).filename())] +=
                    file["message"].toString();
    // A file that was not refused has no entry; the lookup then makes an empty one and the check
    // fails with an empty message instead of crashing.
    EXPECT_TRUE(messages["a.htm"].contains("U+1F600 at line 2, column 2"))
        << messages["a.htm"].toStdString();
    EXPECT_TRUE(messages["b.htm"].contains("at byte offset 0")) << messages["b.htm"].toStdString();
}

// Every file of a tree, by its path below the root.
std::map<QString, QByteArray> TreeBytes(const TPath &root) {
    // Hidden files are listed too, so anything a run left behind in the tree would be an extra
    // entry and break the comparison of two maps.
    std::map<QString, QByteArray> tree;
    QDirIterator it(Text(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The key is what follows the root's text in the path. A test that makes keys itself must
        // cut them the same way, as the one on undo does.
        tree[path.mid(Text(root).size())] = Bytes(PathFromText(path));
    }
    return tree;
}

// A site as real ones are: pages, templates, scripts, style sheets and PHP in
// code page 936, LF and CR LF, declarations of every kind, a setting naming
// the encoding and an image.
void WriteGbSite(const TempFolder &dir) {
    // Declarations here name gbk and not gb2312, because gbk is what a conversion to gb writes;
    // with gb2312 the way back could not give the same bytes.
    dir.Write("index.php", Gb("<?php\nheader('Content-Type: text/html; charset=gbk');\n"
                              "$title = '首页';\n?>\n<html><head><meta charset=\"gbk\">\n"
                              "<title><?= $title ?></title></head><body>欢迎</body></html>\n"));
    dir.Write("config.inc", Gb("<?php\n$db_charset = 'gbk';\n$site = '网站';\n"));
    // The upper case is deliberate input for the round trip: GBK must become UTF-8 and then GBK
    // again, while lower case gbk goes through utf-8.
    dir.Write("news/a.html",
              Gb("<html>\r\n<head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                 "charset=GBK\"></head>\r\n<body>新闻</body>\r\n</html>\r\n"));
    dir.Write("news/feed.xml", Gb("<?xml version=\"1.0\" encoding=\"gbk\"?>\n<rss>新闻</rss>\n"));
    dir.Write("css/site.css", Gb("@charset \"gbk\";\nbody{font-family:\"宋体\"}\n"));
    // No line end at the end of the file, so a conversion that added one would show up in the
    // round trip.
    dir.Write("js/site.js", Gb("var s = '搜索';"));
    // Holds NUL bytes, which make it not text; it must come through both runs untouched.
    dir.Write("images/logo.gif", Raw("GIF89a\x01\0\x01\0\0\0"));
    dir.Write("robots.txt", "User-agent: *\n");
}

// Takes a snapshot, converts to UTF-8, looks at samples of the result, converts back and compares
// the whole tree with the snapshot.
TEST(ConvertCommand, ASiteGoesToUtf8AndBackByteForByte) {
    TempFolder dir;
    WriteGbSite(dir);
    const std::map<QString, QByteArray> original = TreeBytes(dir.Path());

    const Ran there = Tarsk({"convert", "--to", "utf8", "-r", "--json", Text(dir.Path())});
    ASSERT_EQ(there.status, 0) << there.out.toStdString();
    const JsonReport report = ParseReport(there.out);
    // The eight files of the site are all accounted for: six in code page 936, the image, and
    // robots.txt, which is plain ASCII and declares nothing.
    EXPECT_EQ(report.summary["changed"].toInt(), 6);
    EXPECT_EQ(report.summary["not_text"].toInt(), 1);
    EXPECT_EQ(report.summary["unchanged"].toInt(), 1);
    // PHP sends whatever stands before its opening tag as output, and a signature there would come
    // ahead of the header() call in this page.
    EXPECT_EQ(Bytes(dir.Path() / "index.php").left(5), "<?php");
    EXPECT_TRUE(Bytes(dir.Path() / "index.php").contains("charset=utf-8');"));
    EXPECT_TRUE(Bytes(dir.Path() / "news/a.html").startsWith(BOM "<html>\r\n"));
    EXPECT_TRUE(Bytes(dir.Path() / "news/a.html").contains("charset=UTF-8\""));
    EXPECT_TRUE(Bytes(dir.Path() / "news/feed.xml").contains("encoding=\"utf-8\""));
    EXPECT_TRUE(Bytes(dir.Path() / "css/site.css").startsWith(BOM "@charset \"utf-8\";"));
    // The setting is the user's to look at.
    QStringList mentioned;
    // Gathers every mention in the report as name and line. Comparing the whole list also shows
    // that declarations which were rewritten are not mentioned as well.
    for (const QJsonObject &file : report.files)
        for (const QJsonValue &mention : file["mentions"].toArray())
            mentioned << DisplayPath(PathFromText(file["path"].toString()).filename()) + u':' +
                             QString::number(mention["line"].toInt());
    EXPECT_EQ(mentioned, QStringList{"config.inc:2"});

    // No --from is given: the files must be recognised as UTF-8 by themselves, those behind a
    // signature and the PHP ones without it alike, and the signatures must go again.
    const Ran back = Tarsk({"convert", "--to", "gb", "-r", Text(dir.Path())});
    ASSERT_EQ(back.status, 0) << back.out.toStdString();
    EXPECT_EQ(TreeBytes(dir.Path()), original);
}

// Converting back gives a file that was in code page 936 its bytes again,
// plain ASCII ones too, where their declarations named gbk; what was UTF-8
// before, and a gb2312 declaration, no conversion can tell. Undo, newest run
// first, gives every file back.
TEST(ConvertCommand, ConvertingBackGivesBackWhatItCanAndUndoTheRest) {
    // The state folder is kept apart from the site, so whatever the runs store there does not
    // appear in the snapshots of the tree.
    TempFolder dir, state;
    const TPath site = dir.Path();
    WriteGbSite(dir);
    const TPath ascii = dir.Write("about.html", "<meta charset=\"gbk\">\n<p>About</p>\n");
    // Already UTF-8, so the first run has nothing to do on it, but the second turns it into code
    // page 936 with the rest.
    const TPath utf8 = dir.Write("news/b.html", "<meta charset=\"utf-8\">\n\xE6\x96\xB0\n");
    const TPath gb2312 = dir.Write("news/c.html", Gb("<meta charset=\"gb2312\">\n新闻\n"));
    const std::map<QString, QByteArray> original = TreeBytes(site);
    QProcessEnvironment environment = TarskEnvironment();
    // The conversions and the undos must share this environment; that way undo meets the two runs
    // of this test and no others.
    environment.insert("XDG_STATE_HOME", Text(state.Path()));

    for (const char *to : {"utf8", "gb"}) {
        const Ran ran = Tarsk({"convert", "--to", to, "-r", Text(site)}, environment);
        ASSERT_EQ(ran.status, 0) << ran.out.toStdString() << ran.err.toStdString();
    }
    // Starts from the original and replaces only the two files that cannot come back, so every
    // other file, about.html included, is required to have its first bytes again.
    std::map<QString, QByteArray> expected = original;
    expected[Text(utf8).mid(Text(site).size())] = Gb("<meta charset=\"gbk\">\n新\n");
    // The declaration goes from gb2312 to utf-8 and then to gbk, as nothing in the UTF-8 page
    // tells which of the two names it had.
    expected[Text(gb2312).mid(Text(site).size())] = Gb("<meta charset=\"gbk\">\n新闻\n");
    EXPECT_EQ(TreeBytes(site), expected);
    EXPECT_EQ(Bytes(ascii), "<meta charset=\"gbk\">\n<p>About</p>\n");

    // Each call takes back one run: the first the conversion to gb, the second the one to UTF-8.
    // One call alone would leave the site in UTF-8.
    for (int run = 0; run < 2; ++run) {
        const Ran undo = Tarsk({"undo"}, environment);
        EXPECT_EQ(undo.status, 0) << undo.out.toStdString() << undo.err.toStdString();
    }
    EXPECT_EQ(TreeBytes(site), original);
}

// Each file left alone has a single reason: a.js lies in the folder itself but has another
// extension, and sub/b.htm has the right extension but lies a level down.
TEST(ConvertCommand, WithoutRecursiveOnlyTheFolderAndExtLimitsTheKinds) {
    TempFolder dir;
    const TPath top = dir.Write("a.htm", Gb("中"));
    const TPath script = dir.Write("a.js", Gb("中"));
    const TPath below = dir.Write("sub/b.htm", Gb("中"));
    EXPECT_EQ(Tarsk({"convert", "--to", "utf8", "--ext", "htm", Text(dir.Path())}).status, 0);
    EXPECT_EQ(Bytes(top), BOM "\xE4\xB8\xAD");
    EXPECT_EQ(Bytes(script), Gb("中"));
    EXPECT_EQ(Bytes(below), Gb("中"));
}

// The report for people lists the files by what became of them, the largest
// group first, and shows each rewritten declaration.
TEST(ConvertCommand, TheReportGroupsTheFiles) {
    TempFolder dir;
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        dir.Write(name, "plain\n");
    dir.Write("gb.htm", Gb("<meta charset=\"gb2312\">\n中"));
    dir.Write("x.php", Gb("<?php echo '中';"));
    const Ran ran = Tarsk({"convert", "--to", "utf8", "--dry-run", Text(dir.Path())});
    // Blank lines are dropped, so the positions used below count only lines with text.
    const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 9) << ran.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("unchanged: already in the target encoding"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(": 3"));
    EXPECT_EQ(lines[4], "would convert from code page 936 to UTF-8: 2");
    EXPECT_TRUE(lines.contains("  " + DisplayPath(dir.Path() / "x.php") +
                               " (written without a signature: PHP would print it "
                               "before any header)"))
        << ran.out.toStdString();
    EXPECT_TRUE(
        lines.contains("  " + DisplayPath(dir.Path() / "gb.htm") + ":1: meta gb2312 -> utf-8"))
        << ran.out.toStdString();
    EXPECT_TRUE(lines.last().startsWith("5 files visited: 2 would change, 3 unchanged"));
}

// A plain ASCII page that declares the old encoding is listed with its
// declaration, rewritten or, kept, as a place to look at.
TEST(ConvertCommand, APlainAsciiPageIsListedWithItsDeclaration) {
    // One page serves both cases below, which works because --dry-run leaves it as it is.
    TempFolder dir;
    const TPath page = dir.Write("a.htm", "<meta charset=\"gbk\">x\n");
    const struct {
        QStringList options;
        QStringList lines;
    } cases[] = {
        {{},
         {"plain ASCII, would be marked as UTF-8: 1", "  " + Text(page),
          "charset declarations to rewrite: 1", "  " + Text(page) + ":1: meta gbk -> utf-8"}},
        {{"--keep-declarations"},
         {"unchanged: already in the target encoding, plain ASCII or empty: 1", "  " + Text(page),
          "still naming the old encoding (not changed; look at these): 1",
          "  " + Text(page) + ":1: <meta charset=\"gbk\">x"}},
    };
    for (const auto &c : cases) {
        const Ran ran = Tarsk(QStringList{"convert", "--to", "utf8", "--dry-run"} + c.options +
                              QStringList{Text(dir.Path())});
        QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
        // Must come before the sort, which would move the summary away from the end.
        lines.removeLast(); // the summary
        // Both lists are sorted, so this test fixes which lines are printed and how often, but not
        // their order.
        lines.sort();
        QStringList expected = c.lines;
        expected.sort();
        EXPECT_EQ(lines, expected) << ran.out.toStdString();
    }
}

} // namespace

namespace {

// A file bigger than a piece goes through the streamed conversion, with the
// same line ends and signature rules.
TEST(ConvertCommand, ABigFileKeepsItsLineEndsAndPhpGetsNoSignature) {
    TempFolder dir;
    QByteArray gb, utf8;
    // Builds the input and the expected output side by side until the input passes 1 << 20 bytes.
    // Every third line, from the first on, ends in CR LF and the others in LF, as in
    // "第0\r\n第1\n第2\n", so a conversion that evened out the line ends would be caught.
    for (int i = 0; gb.size() <= (1 << 20); ++i) {
        const QByteArray end = i % 3 == 0 ? "\r\n" : "\n";
        gb += Gb("第") + QByteArray::number(i) + end;
        utf8 += "\xE7\xAC\xAC" + QByteArray::number(i) + end;
    }
    // The same bytes under two names. The text holds no PHP tag, so the missing signature of
    // big.php can come only from its extension.
    const TPath page = dir.Write("big.htm", gb);
    const TPath php = dir.Write("big.php", gb);
    const Ran ran = Tarsk({"convert", "--to", "utf8", "--json", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0) << ran.out.toStdString();
    EXPECT_EQ(Bytes(page), BOM + utf8);
    EXPECT_EQ(Bytes(php), utf8);
    // Both files must carry the note, the PHP one too: on this path declarations are not
    // rewritten, and the report has to say so.
    for (const QJsonObject &file : ParseReport(ran.out).files)
        EXPECT_TRUE(file["note"].toString().contains("charset declarations not looked at"))
            << file["path"].toString().toStdString();
}

// The names the encodings go by on pages and in other tools are the same
// choices; a name of another encoding is still refused.
TEST(ConvertCommand, TheEncodingsMayBeSpeltAsPagesNameThem) {
    const struct {
        const char *to;
        QByteArray after; // of a page holding 中
    } cases[] = {
        {"utf-8", BOM "\xE4\xB8\xAD\n"}, {"UTF8", BOM "\xE4\xB8\xAD\n"},
        {"Utf_8", BOM "\xE4\xB8\xAD\n"}, {"gbk", "\xD6\xD0\n"},
        {"GB2312", "\xD6\xD0\n"},        {"cp936", "\xD6\xD0\n"},
    };
    for (const auto &c : cases) {
        TempFolder dir;
        // The direction is read from the expected bytes: a signature in front means the target is
        // UTF-8. The page is then written in the other encoding, so that there is something to
        // convert in each case.
        const bool toUtf8 = c.after.startsWith(BOM);
        const TPath page =
            dir.Write("a.htm", toUtf8 ? QByteArray("\xD6\xD0\n") : BOM "\xE4\xB8\xAD\n");
        // The source encoding is given by such a name as well, so --from is tested along with
        // --to.
        const Ran ran =
            Tarsk({"convert", "--to", c.to, "--from", toUtf8 ? "GBK" : "utf-8", Text(dir.Path())});
        EXPECT_EQ(ran.status, 0) << c.to << ": " << ran.err.toStdString();
        EXPECT_EQ(Bytes(page), c.after) << c.to;
    }
    TempFolder dir;
    // A bad value ends with status 2, apart from the 1 of a refused file. The newline in the
    // expected text makes the whole first line count, with the value repeated as it was typed.
    const Ran big5 = Tarsk({"convert", "--to", "big-5", Text(dir.Path())});
    EXPECT_EQ(big5.status, 2);
    EXPECT_TRUE(big5.err.startsWith("tarsk: bad --to value \"big-5\": give utf8 or gb\n"))
        << big5.err.toStdString();
}

} // namespace
