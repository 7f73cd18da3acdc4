#include "cli/CliSupport.h"
#include "cli/Report.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

// The command line as its users meet it: the built program run as a process.
// Its exit status, standard output and standard error are what scripts rely
// on. It runs with no display: DISPLAY and QT_QPA_PLATFORM are taken away.

namespace {

namespace fs = std::filesystem;

// Every file of a tree with its bytes and modification time, by the path the
// report shows.
struct FileState {
    TPath path;
    QByteArray bytes;
    long long modifiedNs;
    bool operator==(const FileState &) const = default;
};
using Tree = std::map<QString, FileState>;
Tree Snapshot(const TPath &root) {
    Tree tree;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            tree[DisplayPath(entry.path())] = {entry.path(), Bytes(entry.path()),
                                               ModifiedNs(entry.path())};
    return tree;
}

// The modification time of every folder of a tree, the tree's own included:
// a temporary file made and removed in a folder changes it.
std::map<QString, long long> FolderTimes(const TPath &root) {
    std::map<QString, long long> times{{DisplayPath(root), ModifiedNs(root)}};
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory())
            times[DisplayPath(entry.path())] = ModifiedNs(entry.path());
    return times;
}

// A small site of every kind of page: with and without a link, signed and
// unsigned UTF-8, code page 936, UTF-16, not text, pages the extensions leave
// out, and a name that is no UTF-8.
void WriteSite(const TempFolder &dir) {
    dir.Write("index.htm", "<html>\n</html><a href=\"http://spam.example/\">cheap</a>\n");
    dir.Write("clean.htm", "<html>\n</html>\n");
    dir.Write("signed.php", BOM "<?php echo 1; ?>\r\n<a href=x>y</a>\r\n");
    dir.Write("gb.js", "\xD6\xD0\x81\x61\r\nvar a;<a>\xD6\xD0</a>");
    dir.Write("wide.htm", QByteArray("\xFF\xFEx\0\n\0<\0a\0>\0", 12));
    dir.Write("nul.htm", Raw("x\0y\n<a>\n"));
    dir.Write("notes.txt", "text<a>\n");
    dir.Write("sub/deeper/page.HTM", "a\rb<a>c\r");
    dir.Write("sub/clean.php", "<?php ?>\n");
    dir.Write("sub/bad\xFF.htm", "x\n<a>bad name</a>\n");
}

TEST(CommandLine, RunsWithNoDisplayAndAnEmptyEnvironment) {
    TempFolder dir;
    const TPath page = dir.Write("page.htm", "a\n<a>b</a>\n");
    const Ran ran = RunProgram(
        QStringLiteral("env"),
        {"-i", TARSK_PROGRAM, "cut", "--rule", "last-line", "--json", Text(dir.Path())}, {});
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.err, QString());
    const JsonReport report = ParseReport(ran.out);
    EXPECT_EQ(report.summary["changed"].toInt(), 1);
    EXPECT_EQ(Bytes(page), "a\n\n");

    const Ran version = RunProgram(QStringLiteral("env"), {"-i", TARSK_PROGRAM, "--version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("tarsk ")) << version.out.toStdString();
}

// Each job, previewed and then run, over the same site.
struct JobCase {
    const char *what;
    QStringList arguments; // the folder follows them
};
void PrintTo(const JobCase &c, std::ostream *os) {
    *os << c.what;
}

class EveryJob : public ::testing::TestWithParam<JobCase> {
protected:
    EveryJob() { WriteSite(dir); }
    Ran Job(const QStringList &options) {
        return Tarsk(GetParam().arguments + options + QStringList{Text(dir.Path())});
    }
    TempFolder dir;
};

TEST_P(EveryJob, DryRunTouchesNothingAndReportsWhatTheRunThenDoes) {
    const Tree before = Snapshot(dir.Path());
    const std::map<QString, long long> folderTimes = FolderTimes(dir.Path());
    const Ran preview = Job({"--dry-run", "--json", "--keep-going"});
    EXPECT_EQ(Snapshot(dir.Path()), before) << "the dry run touched the tree";
    EXPECT_EQ(FolderTimes(dir.Path()), folderTimes) << "the dry run wrote in a folder";
    const JsonReport previewed = ParseReport(preview.out);
    EXPECT_TRUE(previewed.summary["dry_run"].toBool());
    EXPECT_FALSE(PathsWith(previewed, "changed").empty()) << preview.out.toStdString();

    const Ran real = Job({"--json", "--keep-going"});
    EXPECT_EQ(real.status, preview.status);
    const JsonReport done = ParseReport(real.out);
    EXPECT_FALSE(done.summary["dry_run"].toBool());
    // File by file, in the same order, the same outcome, text removed,
    // encodings and message.
    ASSERT_EQ(done.files.size(), previewed.files.size());
    for (std::size_t i = 0; i < done.files.size(); ++i)
        EXPECT_EQ(done.files[i], previewed.files[i]);
    for (const char *count : {"visited", "changed", "unchanged", "not_text", "refused"})
        EXPECT_EQ(done.summary[count], previewed.summary[count]) << count;

    // Exactly the files reported changed are changed.
    const Tree after = Snapshot(dir.Path());
    const std::set<QString> changed = PathsWith(done, "changed");
    for (const auto &[path, state] : before) {
        ASSERT_TRUE(after.count(path)) << path.toStdString();
        if (changed.count(path))
            EXPECT_NE(after.at(path).bytes, state.bytes) << path.toStdString();
        else
            EXPECT_EQ(after.at(path), state) << path.toStdString();
    }
    EXPECT_EQ(after.size(), before.size()) << "a file was left behind or lost";
}

TEST_P(EveryJob, JsonReportAgreesWithTheTree) {
    const Tree before = Snapshot(dir.Path());
    const Ran ran = Job({"--json", "--keep-going"});
    EXPECT_EQ(ran.err, QString());
    const JsonReport report = ParseReport(ran.out);
    std::map<QString, qint64> counted;
    std::set<QString> visited;
    for (const QJsonObject &file : report.files) {
        const QString path = file["path"].toString();
        const QString outcome = file["outcome"].toString();
        ++counted[outcome];
        EXPECT_TRUE(visited.insert(path).second) << "visited twice: " << path.toStdString();
        ASSERT_TRUE(before.count(path)) << "no such file: " << path.toStdString();
        const QByteArray now = Bytes(before.at(path).path);
        if (outcome == "changed" && file.contains("removed")) {
            // A cut takes the removed text, and nothing else, off the page.
            const QByteArray removed = file["removed"].toString().toUtf8();
            if (GetParam().arguments.contains("keep") && before.at(path).bytes.contains(removed)) {
                EXPECT_EQ(now, QByteArray(before.at(path).bytes).replace(removed, ""))
                    << path.toStdString();
            }
            EXPECT_NE(now, before.at(path).bytes);
        } else if (outcome == "changed") {
            EXPECT_TRUE(file.contains("from") && file.contains("to")) << path.toStdString();
            const QString to = file["to"].toString();
            EXPECT_EQ(now.startsWith(BOM), to == "utf8") << path.toStdString();
        } else {
            EXPECT_EQ(now, before.at(path).bytes) << path.toStdString();
            EXPECT_EQ(outcome == "refused", file.contains("message")) << path.toStdString();
        }
    }
    EXPECT_EQ(report.summary["visited"].toInteger(), qint64(report.files.size()));
    EXPECT_EQ(report.summary["changed"].toInteger(), counted["changed"]);
    EXPECT_EQ(report.summary["unchanged"].toInteger(), counted["unchanged"]);
    EXPECT_EQ(report.summary["not_text"].toInteger(), counted["not-text"]);
    EXPECT_EQ(report.summary["refused"].toInteger(), counted["refused"]);
    EXPECT_EQ(ran.status, counted["refused"] > 0 ? 1 : 0);
    EXPECT_EQ(counted.size(), std::size_t(counted.count("changed") + counted.count("unchanged") +
                                          counted.count("not-text") + counted.count("refused")))
        << "an outcome of another name";
}

// Every run keeps the old bytes of what it changes, outside the tree; undo
// puts back every file that still holds what the run wrote, and names and
// leaves alone one edited since. A second undo changes nothing.
TEST_P(EveryJob, UndoGivesEveryFileBackButOneEditedSince) {
    const Tree before = Snapshot(dir.Path());
    const JsonReport done = ParseReport(Job({"--json", "--keep-going"}).out);
    const std::set<QString> changed = PathsWith(done, "changed");
    ASSERT_FALSE(changed.empty());
    const QString edited = *changed.begin();
    const TPath editedPath = before.at(edited).path;
    dir.Write(fs::relative(editedPath, dir.Path()).string(), "edited by hand\n");

    const Ran undo = Tarsk({"undo", "--json"});
    EXPECT_EQ(undo.status, 1) << undo.out.toStdString() << undo.err.toStdString();
    const std::vector<QJsonObject> steps = JsonLines(undo.out);
    ASSERT_FALSE(steps.empty());
    const QJsonObject totals = steps.back()["summary"].toObject();
    EXPECT_EQ(totals["restored"].toInt(), int(changed.size()) - 1);
    EXPECT_EQ(totals["left_alone"].toInt(), 1);
    bool named = false;
    for (const QJsonObject &step : steps)
        named |= step["path"].toString() == edited && step["outcome"] == "changed-since";
    EXPECT_TRUE(named) << undo.out.toStdString();
    const Tree after = Snapshot(dir.Path());
    for (const auto &[path, state] : before) {
        if (path != edited) {
            EXPECT_EQ(after.at(path).bytes, state.bytes) << path.toStdString();
        }
    }
    EXPECT_EQ(Bytes(editedPath), "edited by hand\n");

    const Ran again = Tarsk({"undo", "--json"});
    EXPECT_EQ(JsonLines(again.out).back()["summary"].toObject()["restored"].toInt(), 0);
    EXPECT_EQ(Snapshot(dir.Path()), after) << "a second undo wrote";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, EveryJob,
    ::testing::Values(JobCase{"cut by the evidence", {"cut"}},
                      JobCase{"cut keeping the encoding",
                              {"cut", "--rule", "last-line", "--encoding", "keep"}},
                      JobCase{"cut as utf8", {"cut", "--encoding", "utf8"}},
                      JobCase{"cut as unicode", {"cut", "--encoding", "unicode"}},
                      JobCase{"convert to utf8", {"convert", "--to", "utf8"}},
                      JobCase{"convert to gb", {"convert", "--to", "gb"}}));

TEST(CommandLine, KeepCutVisitsEveryPageOfTheTreeAndShowsNamesAsTheWindowDoes) {
    TempFolder dir;
    WriteSite(dir);
    const Ran ran = Tarsk({"cut", "--rule", "last-line", "--json", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0) << ran.out.toStdString();
    const JsonReport report = ParseReport(ran.out);
    const QString root = DisplayPath(dir.Path());
    const std::set<QString> changed{
        root + "/index.htm", root + "/signed.php",          root + "/gb.js",
        root + "/wide.htm",  root + "/sub/deeper/page.HTM", root + "/sub/bad\\xFF.htm"};
    EXPECT_EQ(PathsWith(report, "changed"), changed);
    EXPECT_EQ(PathsWith(report, "not-text"), std::set<QString>{root + "/nul.htm"});
    EXPECT_EQ(PathsWith(report, "unchanged"),
              (std::set<QString>{root + "/clean.htm", root + "/sub/clean.php"}));
    EXPECT_EQ(Bytes(dir.Path() / "gb.js"), "\xD6\xD0\x81\x61\r\nvar a;");
    EXPECT_EQ(Bytes(dir.Path() / "notes.txt"), "text<a>\n");
}

// In unicode mode a page of UTF-8 without signature whose bytes are no text of
// code page 936 is refused. The folders run in turn, so the page stands before
// the second folder's.
class RefusedPage : public ::testing::Test {
protected:
    RefusedPage() {
        dir.Write("first/bad.htm", "\xE4\xB8\xAD\n<a>x</a>\n");
        dir.Write("second/a.htm", "a\n<a>1</a>\n");
        dir.Write("second/b.htm", "b\n<a>2</a>\n");
    }
    Ran Cut(const QStringList &options) {
        return Tarsk(QStringList{"cut", "--encoding", "unicode"} + options +
                     QStringList{Text(dir.Path() / "first"), Text(dir.Path() / "second")});
    }
    TempFolder dir;
};

TEST_F(RefusedPage, StopsTheRunThereWithStatusOne) {
    const Tree before = Snapshot(dir.Path());
    const Ran ran = Cut({});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Snapshot(dir.Path()), before);
    const QString bad = DisplayPath(dir.Path() / "first/bad.htm");
    EXPECT_TRUE(ran.out.contains("refused " + bad + ": Cannot convert file"))
        << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains("stopped at " + bad)) << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains("1 file visited: 0 changed")) << ran.out.toStdString();

    const JsonReport report = ParseReport(Cut({"--json"}).out);
    EXPECT_EQ(report.summary["stopped_at"].toString(), bad);
    EXPECT_EQ(report.summary["visited"].toInt(), 1);
}

TEST_F(RefusedPage, KeepGoingReportsItAndGoesOnWithStatusOne) {
    const Ran ran = Cut({"--keep-going", "--json"});
    EXPECT_EQ(ran.status, 1);
    const JsonReport report = ParseReport(ran.out);
    EXPECT_EQ(PathsWith(report, "refused"),
              std::set<QString>{DisplayPath(dir.Path() / "first/bad.htm")});
    EXPECT_EQ(report.summary["changed"].toInt(), 2);
    EXPECT_FALSE(report.summary.contains("stopped_at"));
    EXPECT_EQ(Bytes(dir.Path() / "first/bad.htm"), "\xE4\xB8\xAD\n<a>x</a>\n");
    EXPECT_EQ(Bytes(dir.Path() / "second/a.htm"), "a\r\n\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "second/b.htm"), "b\r\n\r\n");
}

TEST_F(RefusedPage, QuietPrintsOnlyTheRefusalAndTheSummary) {
    const Ran ran = Cut({"--keep-going", "--quiet"});
    const QStringList lines = ran.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << ran.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("refused ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("3 files visited: 2 changed")) << lines[1].toStdString();
}

// The report for people: a line per changed file, with the text removed made
// short and harmless to a terminal, or the encodings; none for the others.
TEST(CommandLine, ReportForPeopleNamesEachChangeAndPreviewsSay) {
    TempFolder dir;
    const QByteArray link =
        "<a href=\"http://spam.example/\">\x1B[2J" + QByteArray(80, 'x') + "</a>";
    const TPath page = dir.Write("page.htm", "a\n" + link + "\n");
    dir.Write("clean.htm", "a\n");
    const Ran preview = Tarsk({"cut", "--rule", "last-line", "--dry-run", Text(dir.Path())});
    EXPECT_EQ(preview.status, 0);
    const QStringList lines = preview.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << preview.out.toStdString();
    EXPECT_EQ(lines[0], "would change " + DisplayPath(page) + ": removed " +
                            PrintableExcerpt(QString::fromUtf8(link)));
    EXPECT_FALSE(lines[0].contains(QChar(0x1B)));
    EXPECT_TRUE(lines[1].startsWith("2 files visited: 1 would change, 1 unchanged, 0 not text, "
                                    "0 refused; "))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("(dry run: nothing was written)"));

    dir.Write("gb.txt", "\xD6\xD0\r\n");
    const Ran converted = Tarsk({"convert", "--to", "utf8", Text(dir.Path())});
    EXPECT_TRUE(converted.out.contains("converted from code page 936 to UTF-8: 1\n  " +
                                       DisplayPath(dir.Path() / "gb.txt") + "\n"))
        << converted.out.toStdString();
}

struct ExcerptCase {
    QString text;
    QString shown;
};

TEST(CommandLine, ExcerptsAreShortAndPrintable) {
    const ExcerptCase cases[] = {
        {"<a>x</a>", "<a>x</a>"},
        {"<a>\x1B[31m\t\x7F</a>", "<a>\\x1B[31m\\x09\\x7F</a>"},
        {QString("<a>") + QChar(0x202E) + QChar(0x85) + "</a>", "<a>\\u202E\\x85</a>"},
        {QString(70, u'x'), QString(60, u'x') + QChar(0x2026)},
        {QString(59, u'x') + "\x01", QString(59, u'x') + QChar(0x2026)},
        {QString(59, u'x') + QString::fromUcs4(U"\U0001F600"),
         QString(59, u'x') + QString::fromUcs4(U"\U0001F600")},
        {QString::fromUtf8("\xE4\xB8\xAD"), QString::fromUtf8("\xE4\xB8\xAD")},
    };
    for (const ExcerptCase &c : cases)
        EXPECT_EQ(PrintableExcerpt(c.text), c.shown) << c.text.toStdString();
}

// Extensions with or without their dot, in any case.
TEST(CommandLine, ExtensionsMayBeGivenWithoutTheirDot) {
    TempFolder dir;
    const TPath page = dir.Write("a.HTM", "x<a>");
    const TPath script = dir.Write("b.js", "y<a>");
    const TPath php = dir.Write("c.php", "z<a>");
    const Ran ran = Tarsk({"cut", "--rule", "last-line", "--ext", "htm, .JS", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Bytes(page), "x");
    EXPECT_EQ(Bytes(script), "y");
    EXPECT_EQ(Bytes(php), "z<a>");
}

// The window's rules, asked for by options.
TEST(CommandLine, ConvertAsTheWindowRewritesTheFilesOfTheFolderOnly) {
    struct Case {
        const char *to;
        QByteArray before, after;
        const char *from;
    };
    const Case cases[] = {
        {"utf8", "\xD6\xD0\nx", BOM "\xE4\xB8\xAD\r\nx\r\n", "gb"},
        {"gb", BOM "\xE4\xB8\xAD\r\n", "\xD6\xD0\r\n", "utf8"},
        {"gb", QByteArray("\xFE\xFF\x4E\x2D", 4), "\xD6\xD0\r\n", "utf16be"},
    };
    for (const Case &c : cases) {
        TempFolder dir;
        const TPath file = dir.Write("page.txt", c.before);
        const TPath below = dir.Write("sub/page.txt", c.before);
        const QStringList asTheWindow{"convert",     "--json",      "--from",
                                      "gb",          "--line-ends", "crlf",
                                      "--signature", "always",      "--keep-declarations",
                                      "--to",        c.to,          Text(dir.Path())};
        const Ran ran = Tarsk(asTheWindow);
        EXPECT_EQ(ran.status, 0) << c.to;
        const JsonReport report = ParseReport(ran.out);
        ASSERT_EQ(report.files.size(), 1u) << ran.out.toStdString();
        EXPECT_EQ(report.files[0]["from"].toString(), c.from);
        EXPECT_EQ(report.files[0]["to"].toString(), c.to);
        EXPECT_EQ(Bytes(file), c.after) << c.to;
        EXPECT_EQ(Bytes(below), c.before) << c.to;
        // Once converted, a file is what it would become and stays as it is.
        const long long stamp = ModifiedNs(file);
        const JsonReport again = ParseReport(Tarsk(asTheWindow).out);
        EXPECT_EQ(again.summary["unchanged"].toInt(), 1) << c.to;
        EXPECT_EQ(ModifiedNs(file), stamp) << c.to;
    }
}

TEST(CommandLine, SeveralFoldersRunInTurnWithOneSummary) {
    TempFolder dir;
    dir.Write("one/a.htm", "a<a>");
    dir.Write("two/b.htm", "b<a>");
    const Ran ran = Tarsk({"cut", "--rule", "last-line", "--json", Text(dir.Path() / "one"),
                           Text(dir.Path() / "two")});
    const JsonReport report = ParseReport(ran.out);
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_TRUE(report.files[0]["path"].toString().endsWith("/one/a.htm"));
    EXPECT_TRUE(report.files[1]["path"].toString().endsWith("/two/b.htm"));
    EXPECT_EQ(report.summary["changed"].toInt(), 2);
}

// Folder names that are no UTF-8 are given by the shell as bytes; printf
// makes them, since a QProcess argument is text.
TEST(CommandLine, FolderNamesThatAreNoUtf8AreFoundByTheirBytes) {
    TempFolder dir;
    const TPath page = dir.Write("bad\xFF/page.htm", "a<a>");
    const TPath other = dir.Write("bad\xFE/page.htm", "b<a>");
    // Cuts in the folders printf makes of `formats`, from the test's folder.
    const auto cut = [&](const QStringList &formats) {
        QString script = QStringLiteral("cd \"$1\" && exec \"$0\" cut --rule last-line --json");
        for (const QString &format : formats)
            script += QStringLiteral(" \"$(printf '%1')\"").arg(format);
        return RunProgram(QStringLiteral("sh"), {"-c", script, TARSK_PROGRAM, Text(dir.Path())},
                          QProcessEnvironment::systemEnvironment());
    };
    const Ran ran = cut({"bad\\377"});
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    const JsonReport report = ParseReport(ran.out);
    EXPECT_EQ(PathsWith(report, "changed"), std::set<QString>{DisplayPath(page)});
    EXPECT_EQ(Bytes(page), "a");
    EXPECT_EQ(Bytes(other), "b<a>");

    // Two names that read as the same text cannot be told apart: neither is
    // taken for the other.
    dir.Write("bad\xFF/page.htm", "a<a>");
    const Ran both = cut({"bad\\377", "bad\\376"});
    EXPECT_EQ(both.status, 2) << both.out.toStdString();
    EXPECT_TRUE(both.err.contains("several arguments read as")) << both.err.toStdString();
    EXPECT_EQ(Bytes(page), "a<a>");
    EXPECT_EQ(Bytes(other), "b<a>");
}

TEST(CommandLine, HelpListsTheCommandsAndTheExitStatuses) {
    const Ran help = Tarsk({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"cut", "convert", "Exit status", "--version"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    EXPECT_EQ(Tarsk({"help"}).out, help.out);
    // The window's rule is no command's default.
    EXPECT_FALSE(help.out.contains("last line")) << help.out.toStdString();

    const Ran cut = Tarsk({"cut", "--help"});
    EXPECT_EQ(cut.status, 0);
    for (const char *word :
         {"--ext", "--encoding", "--dry-run", "--keep-going", "--json", "--quiet", "Exit status"})
        EXPECT_TRUE(cut.out.contains(word)) << word;
    EXPECT_EQ(Tarsk({"help", "cut"}).out, cut.out);
    const Ran convert = Tarsk({"convert", "--help"});
    EXPECT_TRUE(convert.out.contains("--to"));
    // Started by its path, the program is named as the user types it.
    const Ran undo = Tarsk({"undo", "--help"});
    for (const auto &[ran, usage] :
         {std::pair{&help, "Usage: tarsk [options] COMMAND [options]"},
          std::pair{&cut, "Usage: tarsk [options] cut FOLDER..."},
          std::pair{&convert, "Usage: tarsk [options] convert FOLDER..."},
          std::pair{&undo, "Usage: tarsk [options] undo [RUN]"}})
        EXPECT_EQ(ran->out.section(u'\n', 0, 0).toStdString(), usage);
}

struct UsageCase {
    QStringList arguments; // "DIR" stands for a folder holding a page with a link
    const char *says;
};

TEST(CommandLine, UsageErrorsGiveStatusTwoAMessageAndWhereTheHelpIs) {
    TempFolder dir;
    const QByteArray bytes = "a\n<a>b</a>\n";
    const TPath page = dir.Write("page.htm", bytes);
    const UsageCase cases[] = {
        {{"frobnicate", "DIR"}, "unknown command \"frobnicate\""},
        {{"--json", "cut", "DIR"}, "Unknown option 'json'"},
        {{"cut", "--bogus", "DIR"}, "Unknown option 'bogus'"},
        {{"cut"}, "no FOLDER given"},
        {{"cut", "--ext"}, "Missing value after '--ext'"},
        {{"cut", "--ext", "", "DIR"}, "bad --ext value"},
        {{"cut", "--ext", ".htm,sub/x", "DIR"}, "bad --ext value"},
        {{"cut", "--ext", ".*", "DIR"}, "bad --ext value"},
        {{"cut", "--encoding", "latin1", "DIR"}, "bad --encoding value \"latin1\""},
        {{"convert", "DIR"}, "--to is needed"},
        {{"convert", "--to", "big5", "DIR"}, "bad --to value \"big5\""},
        {{"cut", "--rule", "newest", "DIR"}, "bad --rule value \"newest\""},
        {{"cut", "--rule", "evidence", "--encoding", "utf8", "DIR"}, "go with --rule last-line"},
        {{"cut", "--rule", "last-line", "--cut-host", "x.example", "DIR"},
         "go with --rule evidence"},
        {{"cut", "--keep-host", "a/b", "DIR"}, "bad host \"a/b\""},
    };
    for (const UsageCase &c : cases) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings("DIR", Text(dir.Path()));
        const Ran ran = Tarsk(arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(ran.status, 2) << what;
        EXPECT_TRUE(ran.err.contains(c.says)) << what << ": " << ran.err.toStdString();
        // The message is not buried under the help; the last line says where it is.
        const QString help =
            c.arguments.first().startsWith(u'-') || c.arguments.first() == u"frobnicate"
                ? QStringLiteral("Try 'tarsk --help' for more information.")
                : "Try 'tarsk " + c.arguments.first() + " --help' for more information.";
        EXPECT_EQ(ran.err.split(u'\n', Qt::SkipEmptyParts).last().toStdString(), help.toStdString())
            << what;
        EXPECT_FALSE(ran.err.contains("Usage:")) << what;
        EXPECT_EQ(ran.out, QString()) << what;
    }
    EXPECT_EQ(Bytes(page), bytes);
}

struct SlipCase {
    QStringList arguments;
    const char *err; // the whole of standard error
};

// A slip in a name gets its one line, the name likely meant when one is
// close, and where the help is; nothing runs.
TEST(CommandLine, ASlipInANameSaysWhatWasLikelyMeant) {
    TempFolder dir;
    const QByteArray bytes = "<html></html>\n<a href=\"http://spam.example/\">x</a>\n";
    const TPath page = dir.Write("page.htm", bytes);
    const SlipCase cases[] = {
        {{"cut", "--dryrun", "DIR"},
         "tarsk: Unknown option 'dryrun'.\ndid you mean --dry-run?\nTry 'tarsk cut --help' for "
         "more information.\n"},
        {{"cut", "--DRY-RUN", "DIR"},
         "tarsk: Unknown option 'DRY-RUN'.\ndid you mean --dry-run?\nTry 'tarsk cut --help' for "
         "more information.\n"},
        {{"cut", "--kep-host", "x.example", "DIR"},
         "tarsk: Unknown option 'kep-host'.\ndid you mean --keep-host?\nTry 'tarsk cut --help' for "
         "more information.\n"},
        {{"convert", "--recusrive", "--to", "gb", "DIR"},
         "tarsk: Unknown option 'recusrive'.\ndid you mean --recursive?\n"
         "Try 'tarsk convert --help' for more information.\n"},
        {{"undo", "--dryrun"},
         "tarsk: Unknown option 'dryrun'.\ndid you mean --dry-run?\nTry 'tarsk undo --help' for "
         "more information.\n"},
        {{"cutt", "DIR"},
         "tarsk: unknown command \"cutt\"\ndid you mean cut?\nTry 'tarsk --help' for more "
         "information.\n"},
        // Too far from any, or as near to two: no guess.
        {{"cut", "--bogus", "DIR"},
         "tarsk: Unknown option 'bogus'.\nTry 'tarsk cut --help' for more information.\n"},
        {{"cut", "--jsom-quiet", "DIR"},
         "tarsk: Unknown option 'jsom-quiet'.\nTry 'tarsk cut --help' for more information.\n"},
        {{"rus"},
         "tarsk: unknown command \"rus\"\ndid you mean runs?\nTry 'tarsk --help' for more "
         "information.\n"},
        {{"do"}, "tarsk: unknown command \"do\"\nTry 'tarsk --help' for more information.\n"},
        // A value one or two edits from a choice.
        {{"convert", "--to", "utf8", "--signature", "alwys", "DIR"},
         "tarsk: bad --signature value \"alwys\": give auto, always or never\n"
         "did you mean always?\nTry 'tarsk convert --help' for more information.\n"},
        {{"convert", "--to", "utf9", "DIR"},
         "tarsk: bad --to value \"utf9\": give utf8 or gb\ndid you mean utf8?\n"
         "Try 'tarsk convert --help' for more information.\n"},
    };
    for (const SlipCase &c : cases) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings("DIR", Text(dir.Path()));
        const Ran ran = Tarsk(arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(ran.status, 2) << what;
        EXPECT_EQ(ran.err.toStdString(), c.err) << what;
        EXPECT_EQ(ran.out, QString()) << what;
    }
    EXPECT_EQ(Bytes(page), bytes);
}

// A folder that is not there is said in one line: the usage would only hide it.
TEST(CommandLine, AFolderThatIsNotThereIsOneLine) {
    TempFolder dir;
    const TPath page = dir.Write("page.htm", "a\n<a>b</a>\n");
    const QStringList cases[] = {
        {"cut", "DIR/page.htm"},
        {"cut", "DIR/missing"},
        {"cut", ""},
        {"cut", "DIR", "DIR/missing"},
        {"convert", "--to", "utf8", "DIR/missing"},
    };
    for (QStringList arguments : cases) {
        const std::string what = arguments.join(' ').toStdString();
        arguments.replaceInStrings("DIR", Text(dir.Path()));
        const Ran ran = Tarsk(arguments);
        EXPECT_EQ(ran.status, 2) << what;
        EXPECT_TRUE(ran.err.contains("is not a folder")) << what;
        EXPECT_EQ(ran.err.count(u'\n'), 1) << what << ": " << ran.err.toStdString();
        EXPECT_EQ(ran.out, QString()) << what;
    }
    EXPECT_EQ(Bytes(page), "a\n<a>b</a>\n");
}

// A name holding the byte FF and one holding the four characters \xFF read
// apart in the text report, and the JSON report carries each exactly.
TEST(CommandLine, NamesThatLookAlikeAreToldApartInEveryReport) {
    TempFolder dir;
    const TPath byte = dir.Write("a\xFF.htm", "x<a>");
    const TPath characters = dir.Write("a\\xFF.htm", "y<a>");
    const Ran json = Tarsk({"cut", "--dry-run", "--rule", "last-line", "--json", Text(dir.Path())});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    // The path a script takes: the bytes when given, the text otherwise.
    std::set<std::string> names;
    for (const QJsonObject &file : ParseReport(json.out).files)
        names.insert(
            file.contains("path_bytes")
                ? QByteArray::fromBase64(file["path_bytes"].toString().toLatin1()).toStdString()
                : file["path"].toString().toStdString());
    EXPECT_EQ(names, (std::set<std::string>{byte.native(), characters.native()}))
        << json.out.toStdString();

    const Ran text = Tarsk({"cut", "--dry-run", "--rule", "last-line", Text(dir.Path())});
    EXPECT_TRUE(text.out.contains(QStringLiteral("a\\xFF.htm:"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("a\\\\xFF.htm:"))) << text.out.toStdString();
}

// A setting of the journal that is no number is a usage error, before any
// file is read; a dry run keeps nothing and needs none.
TEST(CommandLine, ABadSettingIsAUsageError) {
    TempFolder dir;
    const TPath page = dir.Write("site/a.htm", "x<a>");
    for (const auto &[name, value] :
         {std::pair{"TARSK_KEEP_RUNS", "many"}, std::pair{"TARSK_KEEP_BYTES", "12X"}}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(name, value);
        environment.insert("XDG_STATE_HOME", Text(dir.Path() / "state"));
        const Ran ran =
            RunProgram(QStringLiteral(TARSK_PROGRAM),
                       {"cut", "--rule", "last-line", Text(dir.Path() / "site")}, environment);
        EXPECT_EQ(ran.status, 2) << name;
        EXPECT_TRUE(ran.err.contains(QStringLiteral("bad setting: %1").arg(name)))
            << ran.err.toStdString();
        EXPECT_EQ(ran.out, QString()) << name;
        EXPECT_EQ(Bytes(page), "x<a>") << name;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "state")) << name;
        const Ran dry = RunProgram(
            QStringLiteral(TARSK_PROGRAM),
            {"cut", "--dry-run", "--rule", "last-line", Text(dir.Path() / "site")}, environment);
        EXPECT_EQ(dry.status, 0) << name << dry.err.toStdString();
    }
}

// What reaches a terminal is escaped the same way wherever it comes from:
// here a journal that cannot be made, named on standard error with
// --keep-going, whose name holds an escape sequence.
TEST(CommandLine, MessagesOnStandardErrorAreEscapedAsTheReport) {
    TempFolder dir;
    dir.Write("site/a.htm", "x<a>");
    const TPath state = dir.Write("state\x1B[2J", "a file");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", QString::fromUtf8(state.native().c_str()));
    const Ran ran = RunProgram(
        QStringLiteral(TARSK_PROGRAM),
        {"cut", "--keep-going", "--rule", "last-line", Text(dir.Path() / "site")}, environment);
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.err.contains(QStringLiteral("undo journal"))) << ran.err.toStdString();
    EXPECT_FALSE(ran.err.contains(QChar(0x1B))) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains(QStringLiteral("state\\x1B[2J"))) << ran.err.toStdString();
}

// A user of the site plants a link to a folder of root's where root will name
// a folder, and root runs the README's own example: the link is not followed,
// and root is told to name the real folder.
TEST(CommandLine, APlantedLinkNamedAsTheFolderIsNotFollowedAsRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other owners need root to make";
    TempFolder dir;
    const QByteArray passwd = "root:x:0:0:root:/root:/bin/bash\n";
    const TPath standIn = dir.Write("outside/passwd", passwd);
    const TPath site = dir.MakeFolder("site");
    std::filesystem::create_directory_symlink(dir.Path() / "outside", site / "inc");
    ASSERT_EQ(::lchown((site / "inc").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(site.c_str(), 65534, 65534), 0);
    const long long stamp = ModifiedNs(standIn);
    for (const char *options : {"", "--json"}) {
        QStringList arguments{"convert", "--to", "utf8", Text(site / "inc")};
        if (*options)
            arguments.insert(1, options);
        const Ran ran = Tarsk(arguments);
        EXPECT_NE(ran.status, 0) << options;
        EXPECT_TRUE(ran.err.contains(QStringLiteral("The link \"%1\"").arg(Text(site / "inc"))))
            << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains("belongs to nobody")) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.contains("name the real folder")) << ran.err.toStdString();
        EXPECT_FALSE(ran.out.contains("passwd")) << ran.out.toStdString();
        EXPECT_EQ(Bytes(standIn), passwd);
        EXPECT_EQ(ModifiedNs(standIn), stamp);
    }
}

// Over SSH without a display, the program with no command says what to do in
// one line instead of aborting in the window's platform.
TEST(CommandLine, NoCommandAndNoDisplayIsOneLine) {
    const Ran ran = RunProgram(QStringLiteral("env"), {"-i", TARSK_PROGRAM}, {});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err.count(u'\n'), 1) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("tarsk cut --dry-run FOLDER")) << ran.err.toStdString();
}

} // namespace

namespace {

// A run's memory is bounded whatever the size of the files: under an address
// space smaller than them a conversion, a cut and their undo go through. The
// limit also stands for the bytes the run may hold in flight.
TEST(CommandLine, FilesBiggerThanTheMemoryAllowedAreConvertedCutAndPutBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    constexpr qint64 kLimit = qint64(256) << 20;
    TempFolder dir;
    QProcessEnvironment environment = TarskEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), Text(dir.Path() / "state"));
    const auto limited = [&](QStringList arguments) {
        arguments.prepend(QStringLiteral(TARSK_PROGRAM));
        arguments.prepend(QStringLiteral("--as=%1").arg(kLimit));
        return RunProgram(QStringLiteral("prlimit"), arguments, environment);
    };

    // Text in code page 936 beyond the limit, and what it becomes in UTF-8.
    QByteArray gbBlock, utf8Block;
    for (int line = 0; gbBlock.size() < (1 << 20); ++line) {
        gbBlock += QByteArray::number(line) + " \xD6\xD0\xCE\xC4 text\n";
        utf8Block += QByteArray::number(line) + " \xE4\xB8\xAD\xE6\x96\x87 text\n";
    }
    const qint64 blocks = kLimit / gbBlock.size() + 64;
    const TPath text = dir.Path() / "site" / "big.txt";
    fs::create_directories(text.parent_path());
    {
        std::ofstream out(text, std::ios::binary);
        for (qint64 i = 0; i < blocks; ++i)
            out.write(gbBlock.constData(), gbBlock.size());
    }
    const Ran converted = limited({"convert", "--to", "utf8", Text(dir.Path() / "site")});
    ASSERT_EQ(converted.status, 0) << converted.out.toStdString() << converted.err.toStdString();
    EXPECT_EQ(fs::file_size(text), 3 + blocks * utf8Block.size());
    {
        std::ifstream in(text, std::ios::binary);
        QByteArray piece(3 + utf8Block.size(), Qt::Uninitialized);
        in.read(piece.data(), piece.size());
        EXPECT_TRUE(piece == BOM + utf8Block) << "the first block is not the converted one";
        in.seekg(-utf8Block.size(), std::ios::end);
        piece.resize(utf8Block.size());
        in.read(piece.data(), piece.size());
        EXPECT_TRUE(piece == utf8Block) << "the last block is not the converted one";
    }
    const Ran undone = limited({"undo"});
    ASSERT_EQ(undone.status, 0) << undone.out.toStdString() << undone.err.toStdString();
    EXPECT_EQ(qint64(fs::file_size(text)), blocks * gbBlock.size());
    fs::remove(text);

    // A page beyond the limit with a link planted at its end as on the
    // other pages; and one whose front is a hole, NUL bytes: no text.
    const QByteArray link = "<a href=\"http://spam.example/\">spam</a>\n";
    const QByteArray end = "<html></html>\n" + link;
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        dir.Write(std::string("site/") + name, end);
    const TPath page = dir.Path() / "site" / "big.htm", hole = dir.Path() / "site" / "hole.htm";
    {
        std::ofstream out(page, std::ios::binary);
        out.write("<html>", 6);
        for (qint64 i = 0; i < blocks; ++i)
            out.write(utf8Block.constData(), utf8Block.size());
        out.write(end.constData() + 6, end.size() - 6);
        std::ofstream holed(hole, std::ios::binary);
        holed.seekp(kLimit + (64 << 20));
        holed.write(end.constData(), end.size());
    }
    const qint64 size = qint64(fs::file_size(page)), holeSize = qint64(fs::file_size(hole));
    const Ran cut = limited({"cut", "--json", Text(dir.Path() / "site")});
    ASSERT_EQ(cut.status, 0) << cut.out.toStdString() << cut.err.toStdString();
    const JsonReport report = ParseReport(cut.out);
    EXPECT_EQ(PathsWith(report, "changed").count(Text(page)), 1u) << cut.out.toStdString();
    EXPECT_EQ(PathsWith(report, "not-text"), std::set<QString>{Text(hole)})
        << cut.out.toStdString();
    EXPECT_EQ(qint64(fs::file_size(page)), size - link.size());
    EXPECT_EQ(qint64(fs::file_size(hole)), holeSize);
    const Ran putBack = limited({"undo"});
    ASSERT_EQ(putBack.status, 0) << putBack.out.toStdString() << putBack.err.toStdString();
    EXPECT_EQ(qint64(fs::file_size(page)), size);
    const QByteArray pageEnd = end.sliced(6); // behind its "<html>"
    const auto pageTail = [&] {
        std::ifstream in(page, std::ios::binary);
        in.seekg(-pageEnd.size(), std::ios::end);
        QByteArray tail(pageEnd.size(), Qt::Uninitialized);
        in.read(tail.data(), tail.size());
        return tail;
    };
    EXPECT_TRUE(pageTail() == pageEnd) << "the page's end was not put back";

    // The window's rule cuts the same page in pieces too, its line end kept.
    const Ran lastLine = limited({"cut", "--rule", "last-line", Text(dir.Path() / "site")});
    ASSERT_EQ(lastLine.status, 0) << lastLine.out.toStdString() << lastLine.err.toStdString();
    EXPECT_EQ(qint64(fs::file_size(page)), size - (link.size() - 1));
    EXPECT_EQ(limited({"undo"}).status, 0);
    EXPECT_EQ(qint64(fs::file_size(page)), size);

    // Its UNICODE mode rewrites the page in pieces in the legacy code page
    // (each line closed by CR LF), and undo gives it back.
    const Ran legacy =
        limited({"cut", "--rule", "last-line", "--encoding", "unicode", Text(dir.Path() / "site")});
    ASSERT_EQ(legacy.status, 0) << legacy.out.toStdString() << legacy.err.toStdString();
    EXPECT_GT(qint64(fs::file_size(page)), size);
    EXPECT_EQ(limited({"undo"}).status, 0);
    EXPECT_EQ(qint64(fs::file_size(page)), size);
    EXPECT_TRUE(pageTail() == pageEnd) << "the page's end was not put back";
}

} // namespace
