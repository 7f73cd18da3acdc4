#include "cli/CliSupport.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The command line's default cut on a small site: what the preview shows,
// what the cut takes, and what the user may say over the evidence.

namespace {

namespace fs = std::filesystem;

const QByteArray kHidden = "<div style=\"display:none\"><a href=\"http://casino.example/\">casino"
                           "</a> <a href=\"http://pills.example/\">pills</a></div>";

struct Page {
    const char *name;
    QByteArray before;
    QByteArray after; // what the cut leaves; the same as before: untouched
};

// Four pages end in the same hidden block, one with a signature and CR LF; a
// PHP page got a link after its end; the rest is the site's own and stays.
const Page kSite[] = {
    {"p1.htm", "<html><body>1</body></html>\n" + kHidden + "\n", "<html><body>1</body></html>\n"},
    {"a/p2.html", "<html><body>2</body></html>\n" + kHidden + "\n\n",
     "<html><body>2</body></html>\n\n"},
    {"a/p3.shtml", "<html><body>3</body></html>" + kHidden, "<html><body>3</body></html>"},
    {"a/b/p4.htm", BOM "<html>\r\n<body>4</body>\r\n</html>\r\n" + kHidden + "\r\n",
     BOM "<html>\r\n<body>4</body>\r\n</html>\r\n"},
    {"one.php", "<?php echo 1; ?>\n<html></html>\n<A HREF=\"http://solo.example/\">x</A>\n",
     "<?php echo 1; ?>\n<html></html>\n"},
    {"list.tpl", "<a href=\"[field:arcurl/]\">[field:title/]</a><br />\n", {}},
    {"footer.htm",
     "<p><a href=\"http://www.maker.example/\">Powered</a> &copy; 2024</p></body></html>\n",
     {}},
    {"lib.min.js",
     "!function(){for(;u<a;u++);var s='<a href=\"javascript:void(0)\">Editor</a>'}();\n",
     {}},
};

class CutCommand : public ::testing::Test {
protected:
    CutCommand() {
        for (const Page &page : kSite)
            dir.Write(page.name, page.before);
    }
    QByteArray After(const Page &page) const {
        return page.after.isNull() ? page.before : page.after;
    }
    TempFolder dir;
};

TEST_F(CutCommand, PreviewGroupsTheLinkSetsAndTheCutTakesExactlyThePlanted) {
    const Ran preview = Tarsk({"cut", "--dry-run", Text(dir.Path())});
    EXPECT_EQ(preview.status, 0) << preview.err.toStdString();
    for (const Page &page : kSite)
        EXPECT_EQ(Bytes(dir.Path() / page.name), page.before) << page.name;
    const QString &out = preview.out;
    const qsizetype cut = out.indexOf("Would cut, by link set:");
    const qsizetype kept = out.indexOf("Kept, not judged planted, by link set:");
    ASSERT_GE(cut, 0) << out.toStdString();
    ASSERT_GT(kept, cut) << out.toStdString();
    // The set on the most pages first, with its hosts, text, reasons and pages.
    const QString cutPart = out.sliced(cut, kept - cut);
    const qsizetype hidden = cutPart.indexOf("4 pages: casino.example, pills.example");
    const qsizetype solo = cutPart.indexOf("1 page: solo.example");
    EXPECT_GE(hidden, 0) << out.toStdString();
    EXPECT_GT(solo, hidden) << out.toStdString();
    EXPECT_TRUE(cutPart.contains("why: after the page's end; hidden")) << out.toStdString();
    EXPECT_TRUE(cutPart.contains("the same links end 4 pages")) << out.toStdString();
    EXPECT_TRUE(out.sliced(kept).contains("[field:arcurl/]")) << out.toStdString();
    EXPECT_FALSE(out.contains("maker.example")) << "a footer before the end is no candidate";

    const Ran ran = Tarsk({"cut", "--json", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    for (const Page &page : kSite)
        EXPECT_EQ(Bytes(dir.Path() / page.name), After(page)) << page.name;
    const JsonReport report = ParseReport(ran.out);
    EXPECT_EQ(report.summary["changed"].toInt(), 5);
    for (const QJsonObject &file : report.files) {
        if (!file["path"].toString().endsWith("list.tpl"))
            continue;
        const QJsonArray keptHere = file["kept"].toArray();
        ASSERT_EQ(keptHere.size(), 1);
        EXPECT_TRUE(
            keptHere[0].toObject()["reasons"].toArray()[0].toString().contains("the site's own"));
    }
    int linkSets = 0;
    for (const QJsonObject &object : report.linkSets)
        if (object["link_set"].toObject()["pages"].toInt() == 4) {
            ++linkSets;
            const QJsonObject set = object["link_set"].toObject();
            EXPECT_TRUE(set["planted"].toBool());
            EXPECT_EQ(set["text"].toString().toUtf8(), kHidden);
            EXPECT_EQ(set["examples"].toArray().size(), 3);
        }
    EXPECT_EQ(linkSets, 1) << ran.out.toStdString();
    // Cut once, nothing planted is left.
    const Ran again = Tarsk({"cut", "--json", Text(dir.Path())});
    EXPECT_EQ(ParseReport(again.out).summary["changed"].toInt(), 0) << again.out.toStdString();
}

struct OverrideCase {
    const char *what;
    QStringList options;
    bool hiddenCut; // the hidden block of p1.htm
    bool fragmentCut;
};

// A link ending one fragment has but one signal and stays; the user may name
// its host. Naming a host to keep wins over the evidence.
TEST_F(CutCommand, TheUserMaySayWhatTheEvidenceCannot) {
    const QByteArray fragment = "<p>news</p>\n<a href=\"http://one.example/\">one</a>\n";
    const OverrideCase cases[] = {
        {"the evidence alone", {}, true, false},
        {"--cut-host", {"--cut-host", "one.example"}, true, true},
        {"--cut-host of a parent domain, any case", {"--cut-host", "EXAMPLE"}, true, true},
        {"--keep-host", {"--keep-host", "pills.example"}, false, false},
    };
    for (const OverrideCase &c : cases) {
        const TPath page = dir.Write("news.htm", fragment);
        const TPath hidden = dir.Write("p1.htm", kSite[0].before);
        const Ran ran = Tarsk(QStringList{"cut"} + c.options + QStringList{Text(dir.Path())});
        EXPECT_EQ(ran.status, 0) << c.what << ran.err.toStdString();
        EXPECT_EQ(Bytes(page), c.fragmentCut ? "<p>news</p>\n" : fragment) << c.what;
        EXPECT_EQ(Bytes(hidden), c.hiddenCut ? kSite[0].after : kSite[0].before) << c.what;
    }
}

// Intruders leave the pages they infect read-only: the cut replaces such a
// page when its folder lets it, keeps its mode and says so.
TEST_F(CutCommand, AReadOnlyPageIsCleanedAndStaysReadOnly) {
    const TPath page = dir.Path() / kSite[0].name;
    MakeReadOnly(page);
    const Ran preview = Tarsk({"cut", "--dry-run", Text(dir.Path())});
    EXPECT_TRUE(preview.out.contains("would change " + DisplayPath(page) + ": removed"));
    EXPECT_TRUE(preview.out.contains("(read-only, and stays so)")) << preview.out.toStdString();
    const Ran ran = Tarsk({"cut", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0) << ran.out.toStdString();
    EXPECT_EQ(Bytes(page), kSite[0].after);
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A folder that cannot be listed is reported, counts as refused and gives
// status 1; the rest of the site is still cleaned. Run as nobody when the
// tests run as root, whom no folder refuses.
TEST_F(CutCommand, AFolderThatCannotBeListedIsReportedAndGivesStatusOne) {
    const bool root = ::geteuid() == 0;
    TempFolder bin;
    TPath program = TARSK_PROGRAM;
    QStringList launcher;
    if (root) {
        program = bin.Path() / "tarsk";
        fs::copy_file(TARSK_PROGRAM, program);
        for (const TPath &open : {bin.Path(), dir.Path()})
            ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir.Path()))
            ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666), 0);
        launcher = {"--reuid=65534", "--regid=65534", "--clear-groups", "env",
                    "XDG_STATE_HOME=" + Text(bin.Path() / "state")};
    }
    const TPath closed = dir.MakeFolder("closed");
    dir.Write("closed/hidden.htm", kSite[0].before);
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    QStringList arguments = launcher;
    arguments << Text(program) << "cut"
              << "--json" << Text(dir.Path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    const Ran ran = root ? RunProgram("setpriv", arguments, environment)
                         : RunProgram(arguments.takeFirst(), arguments, environment);
    ::chmod(closed.c_str(), 0755);
    EXPECT_EQ(ran.status, 1) << ran.err.toStdString();
    const JsonReport report = ParseReport(ran.out);
    EXPECT_EQ(PathsWith(report, "passed-over"), std::set<QString>{DisplayPath(closed)});
    for (const QJsonObject &file : report.files) {
        if (file["outcome"].toString() == "passed-over") {
            EXPECT_EQ(file["reason"].toString(), "cannot-list");
        }
    }
    EXPECT_EQ(report.summary["refused"].toInt(), 1);
    EXPECT_EQ(report.summary["changed"].toInt(), 5) << "the rest of the site is cleaned";
    EXPECT_EQ(Bytes(dir.Path() / "closed/hidden.htm"), kSite[0].before);
}

// A refusal carries, beside the sentence the user reads, a word a script can
// test; so does a folder passed over (see above).
TEST_F(CutCommand, ARefusalCarriesAReasonAScriptCanTest) {
    const QByteArray broken = "<html>\xD6\xD0</html>\xD6\n" + kHidden + "\n";
    const TPath page = dir.Write("broken.htm", broken);
    const Ran ran = Tarsk({"cut", "--json", "--keep-going", Text(dir.Path())});
    EXPECT_EQ(ran.status, 1);
    const JsonReport report = ParseReport(ran.out);
    EXPECT_EQ(PathsWith(report, "refused"), std::set<QString>{DisplayPath(page)});
    for (const QJsonObject &file : report.files)
        if (file["outcome"].toString() == "refused") {
            EXPECT_EQ(file["reason"].toString(), "not-exact");
            EXPECT_TRUE(file["message"].toString().contains("D6 0A at byte offset 15"))
                << file["message"].toString().toStdString();
        }
    EXPECT_EQ(Bytes(page), broken);
    EXPECT_EQ(report.summary["changed"].toInt(), 5);
}

// A repeated --ext adds to the list; the pages of other kinds stay.
TEST_F(CutCommand, ARepeatedExtAddsToTheList) {
    const Ran ran = Tarsk({"cut", "--ext", ".htm", "--ext", "shtml,.HTM", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0);
    for (const Page &page : kSite) {
        const QString name = QString::fromLatin1(page.name);
        const bool chosen = name.endsWith(".htm") || name.endsWith(".shtml");
        EXPECT_EQ(Bytes(dir.Path() / page.name), chosen ? After(page) : page.before) << page.name;
    }
}

// The summary's counts, without the time the run took.
QString Counts(const QString &out) {
    const QString summary = out.trimmed().section(u'\n', -1);
    return summary.left(summary.indexOf(u';'));
}

// A link inside the site to a folder of the same site, as packaged sites
// link their documentation, and one that leads nowhere: the preview counts
// what the cut then changes, each page once whichever way the walk met it.
TEST(CutCommandLinks, ThePreviewCountsWhatTheCutChangesThroughALinkedFolder) {
    TempFolder dir;
    const QByteArray spam = "<a href=\"http://spam.example/\">x</a>\n";
    for (const char *name : {"doc/html/a.html", "doc/html/b.html", "doc/html/c.html"})
        dir.Write(name, "<html><body>manual</body></html>\n" + spam);
    dir.Write("site/index.php", "<?php echo 1; ?>\n");
    dir.MakeFolder("site/docs");
    fs::create_directory_symlink("../../doc/html", dir.Path() / "site/docs/html");
    fs::create_directory_symlink("../nowhere", dir.Path() / "site/gone");

    const Ran preview = Tarsk({"cut", "--dry-run", Text(dir.Path())});
    EXPECT_EQ(preview.status, 0) << preview.err.toStdString();
    const Ran ran = Tarsk({"cut", Text(dir.Path())});
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    const struct {
        const Ran &run;
        QString counts;
    } runs[] = {
        {preview, "4 files visited: 3 would change, 1 unchanged, 0 not text, 0 refused"},
        {ran, "4 files visited: 3 changed, 1 unchanged, 0 not text, 0 refused"},
    };
    for (const auto &[run, counts] : runs) {
        const QStringList lines = run.out.split(u'\n');
        EXPECT_EQ(Counts(run.out).toStdString(), counts.toStdString());
        EXPECT_TRUE(lines.contains("  3 pages: spam.example")) << run.out.toStdString();
        EXPECT_TRUE(lines.contains("    why: after the page's end; links to hosts the site links "
                                   "nowhere else: spam.example; the same links end 3 pages"))
            << run.out.toStdString();
    }
    for (const char *name : {"doc/html/a.html", "doc/html/b.html", "doc/html/c.html"})
        EXPECT_EQ(Bytes(dir.Path() / name), "<html><body>manual</body></html>\n") << name;
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "site/docs/html"));
}

// A link that leads nowhere is told as a link, with where it leads, in the
// cut and the conversion alike, whether its file or its folder is missing.
TEST(CutCommandLinks, ALinkLeadingNowhereIsToldAsOne) {
    TempFolder dir;
    fs::create_symlink("gone.js", dir.Path() / "a.js");
    fs::create_symlink("nowhere/less.min.js", dir.Path() / "b.js");
    for (const QStringList &job : {QStringList{"cut"}, QStringList{"convert", "--to", "utf8"}}) {
        const Ran ran = Tarsk(job + QStringList{"--keep-going", "--json", Text(dir.Path())});
        EXPECT_EQ(ran.status, 1) << ran.out.toStdString();
        std::map<QString, QString> messages;
        for (const QJsonObject &file : ParseReport(ran.out).files)
            messages[file["path"].toString()] = file["message"].toString();
        for (const auto &[name, target] :
             {std::pair{"a.js", "gone.js"}, std::pair{"b.js", "nowhere/less.min.js"}}) {
            const QString path = Text(dir.Path() / name);
            EXPECT_EQ(messages[path],
                      "\"" + path + "\" is a link to " + target + ", which does not exist")
                << ran.out.toStdString();
        }
    }
}

// Every visited file and what became of it, by its path below `root`, and
// the pages of each link set.
std::map<QString, QString> OutcomesByFile(const JsonReport &report, const TPath &root) {
    std::map<QString, QString> outcomes;
    for (const QJsonObject &file : report.files) {
        const QString path = file["path"].toString().mid(Text(root).size());
        EXPECT_TRUE(outcomes.emplace(path, file["outcome"].toString()).second)
            << "visited twice: " << path.toStdString();
    }
    for (const QJsonObject &object : report.linkSets)
        outcomes["link set " + object["link_set"].toObject()["hosts"].toArray()[0].toString()] =
            QString::number(object["link_set"].toObject()["pages"].toInt());
    return outcomes;
}

// Links to files inside the site, beside links to folders: each page is
// visited once, by its own name where the walk meets it, through a link only
// where it does not (a name of a kind the cut takes for a file of a kind it
// does not), so that the preview and the cut list the same files with the
// same outcomes, and the link set counts the pages it lists.
TEST(CutCommandLinks, ThePreviewEqualsTheCutFileByFileThroughLinksToFiles) {
    TempFolder dir;
    const QByteArray spam = "<a href=\"http://spam.example/\">x</a>\n";
    for (const char *name : {"site/a.html", "site/b.html", "site/doc/c.html", "site/doc/d.txt"})
        dir.Write(name, "<html><body>own</body></html>\n" + spam);
    fs::create_symlink("a.html", dir.Path() / "site/index.html");
    fs::create_symlink("doc/c.html", dir.Path() / "site/manual.htm");
    fs::create_symlink("doc/d.txt", dir.Path() / "site/notes.html");
    fs::create_directory_symlink("doc", dir.Path() / "site/docs");
    const TPath site = dir.Path() / "site";

    const Ran preview = Tarsk({"cut", "--dry-run", "--json", Text(site)});
    ASSERT_EQ(preview.status, 0) << preview.err.toStdString();
    const Ran ran = Tarsk({"cut", "--json", Text(site)});
    ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
    const std::map<QString, QString> previewed = OutcomesByFile(ParseReport(preview.out), site);
    EXPECT_EQ(previewed, OutcomesByFile(ParseReport(ran.out), site))
        << preview.out.toStdString() << ran.out.toStdString();
    // d.txt is no page the cut takes; notes.html leads to it.
    const std::map<QString, QString> expected{{"/a.html", "changed"},
                                              {"/b.html", "changed"},
                                              {"/doc/c.html", "changed"},
                                              {"/notes.html", "changed"},
                                              {"link set spam.example", "4"}};
    EXPECT_EQ(previewed, expected) << preview.out.toStdString();
    for (const char *name : {"site/a.html", "site/b.html", "site/doc/c.html", "site/doc/d.txt"})
        EXPECT_EQ(Bytes(dir.Path() / name), "<html><body>own</body></html>\n") << name;
    for (const char *name : {"site/index.html", "site/manual.htm", "site/notes.html"})
        EXPECT_TRUE(fs::is_symlink(dir.Path() / name)) << name;
}

// One campaign is one link set however its pages spell the links' case;
// a set kept because the site links its host itself says on which pages,
// the first two by path.
TEST(CutCommandLinkSets, OneCampaignInAnyCaseIsOneSetAndAKeptOneSaysWhereItsHostIsLinked) {
    TempFolder dir;
    const QByteArray end = "<html><body>page</body></html>\n";
    dir.Write("a.htm", end + "<a href=\"http://seo.example/buy\">Buy now</a>\n");
    dir.Write("b.htm", end + "<A HREF=\"HTTP://SEO.EXAMPLE/BUY\">BUY NOW</A>\n");
    dir.Write("c/d.htm", end + "<a href=\"http://Seo.Example/Buy\">buy now</a>\n");
    for (const char *name : {"partner/contact.htm", "partner/about.htm", "partner/team.htm"})
        dir.Write(name, "<html><body><a href=\"http://partner.example/\">Partner</a>"
                        "</body></html>\n");
    dir.Write("p.htm", end + "<a href=\"http://partner.example/\">Partner</a>\n");
    const Ran preview = Tarsk({"cut", "--dry-run", Text(dir.Path())});
    EXPECT_EQ(preview.status, 0) << preview.err.toStdString();
    const QStringList lines = preview.out.split(u'\n');
    for (const char *line :
         {"  3 pages: seo.example",
          "    why: after the page's end; links to hosts the site links "
          "nowhere else: seo.example; the same links end 3 pages",
          "  1 page: partner.example",
          "    linked elsewhere: partner.example on partner/about.htm and partner/contact.htm",
          "    in: p.htm"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n"
                                                             << preview.out.toStdString();

    const JsonReport report =
        ParseReport(Tarsk({"cut", "--dry-run", "--json", Text(dir.Path())}).out);
    ASSERT_EQ(report.linkSets.size(), 2u);
    for (const QJsonObject &object : report.linkSets) {
        const QJsonObject set = object["link_set"].toObject();
        if (set["planted"].toBool()) {
            EXPECT_EQ(set["pages"].toInt(), 3);
            EXPECT_FALSE(set.contains("linked_elsewhere"));
            continue;
        }
        const QJsonObject linked = set["linked_elsewhere"].toObject();
        EXPECT_EQ(linked["host"].toString(), "partner.example");
        EXPECT_EQ(linked["page"].toString(), DisplayPath(dir.Path() / "partner/about.htm"));
    }
}

// `tarsk` with `arguments` in `environment`, its standard output a pipe the
// test reads, its standard error dropped; its process id and the pipe's end.
std::pair<pid_t, int> SpawnTarsk(const QStringList &arguments,
                                 const QProcessEnvironment &environment) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> strings{TARSK_PROGRAM};
    for (const QString &argument : arguments)
        strings.push_back(argument.toStdString());
    const size_t argumentCount = strings.size();
    for (const QString &variable : environment.toStringList())
        strings.push_back(variable.toStdString());
    std::vector<char *> argv, envp;
    for (size_t i = 0; i < strings.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, TARSK_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    return {pid, out[0]};
}

struct StopCase {
    const char *what;
    int signal;
    bool dryRun;
    int status; // as a shell tells the signal
};

// Stopped part-way, a cut puts the pages in hand in place, reports what it
// did and how to undo it, records its end as stopped and says so by its
// status. The report is a pipe the test leaves unread until the stop is
// asked for: the cut cannot reach its end before.
TEST(CutCommandStop, AStopFinishesThePagesInHandAndSaysHowToUndoThem) {
    const StopCase cases[] = {
        {"Ctrl+C", SIGINT, false, 130},
        {"SIGTERM", SIGTERM, false, 143},
        {"SIGHUP", SIGHUP, false, 129},
        {"Ctrl+C in a preview", SIGINT, true, 130},
    };
    const QByteArray page = "<html><body>page</body></html>\n";
    const QByteArray planted = page + "<a href=\"http://spam.example/\">x</a>\n";
    constexpr int kPages = 4000;
    for (const StopCase &c : cases) {
        TempFolder dir, state;
        for (int i = 0; i < kPages; ++i)
            dir.Write("p" + std::to_string(i) + ".htm", planted);
        QProcessEnvironment environment = TarskEnvironment();
        environment.insert("XDG_STATE_HOME", Text(state.Path()));
        QStringList arguments{"cut"};
        if (c.dryRun)
            arguments << "--dry-run";
        arguments << Text(dir.Path());
        const auto [pid, out] = SpawnTarsk(arguments, environment);
        // The first of the report is there once the cut changes pages.
        QByteArray report(4096, '\0');
        const ssize_t first = ::read(out, report.data(), report.size());
        ASSERT_GT(first, 0) << c.what;
        report.truncate(first);
        ASSERT_EQ(::kill(pid, c.signal), 0);
        for (char chunk[65536]; const ssize_t got = ::read(out, chunk, sizeof chunk);) {
            ASSERT_GT(got, 0) << c.what;
            report.append(chunk, got);
        }
        ::close(out);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;

        const QStringList lines = QString::fromUtf8(report).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << c.what;
        const qsizetype reported = lines.filter(c.dryRun ? "would change " : "changed ").size();
        qsizetype cut = 0;
        for (int i = 0; i < kPages; ++i)
            cut += Bytes(dir.Path() / ("p" + std::to_string(i) + ".htm")) == page;
        EXPECT_GT(reported, 0) << c.what;
        EXPECT_LT(reported, kPages) << c.what << ": stopped before the end";
        EXPECT_EQ(cut, c.dryRun ? 0 : reported) << c.what;
        EXPECT_TRUE(
            lines[lines.size() - 2].startsWith(QString("%1 files visited: %2 %3")
                                                   .arg(reported)
                                                   .arg(reported)
                                                   .arg(c.dryRun ? "would change" : "changed")))
            << c.what << ": " << lines[lines.size() - 2].toStdString();
        if (c.dryRun) {
            EXPECT_EQ(lines.last().toStdString(), "interrupted: nothing was written (dry run)");
            continue;
        }
        const std::vector<QJsonObject> runs = JsonLines(Tarsk({"runs", "--json"}, environment).out);
        ASSERT_EQ(runs.size(), 1u) << c.what;
        EXPECT_EQ(lines.last().toStdString(),
                  QString("interrupted: %1 files changed, 0 files left as they were; `tarsk undo "
                          "%2` puts them back")
                      .arg(reported)
                      .arg(runs[0]["run"].toString())
                      .toStdString());
        EXPECT_TRUE(runs[0]["stopped"].toBool()) << c.what;
        EXPECT_EQ(runs[0]["files"].toInteger(), reported) << c.what;
        EXPECT_TRUE(Tarsk({"runs"}, environment).out.contains("(stopped before its end)"));
        EXPECT_EQ(Tarsk({"undo"}, environment).status, 0) << c.what;
        for (int i = 0; i < kPages; ++i)
            ASSERT_EQ(Bytes(dir.Path() / ("p" + std::to_string(i) + ".htm")), planted) << i;
    }
}

// "runs RUN" lists the files that run changed, with what it removed.
TEST_F(CutCommand, RunsOfOneRunListsItsFiles) {
    ASSERT_EQ(Tarsk({"cut", Text(dir.Path())}).status, 0);
    const std::vector<QJsonObject> runs = JsonLines(Tarsk({"runs", "--json"}).out);
    ASSERT_FALSE(runs.empty());
    const Ran listed = Tarsk({"runs", runs.front()["run"].toString()});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(DisplayPath(dir.Path() / "one.php") + "  removed: <A HREF"))
        << listed.out.toStdString();
    EXPECT_EQ(listed.out.count(u'\n'), 5) << listed.out.toStdString();
}

} // namespace

// A clean copy of the site (--reference) decides the pages it holds as they
// are, or with additions at their start, end or before </body>; the rest is
// the evidence's, and a copy that cannot be one is refused before anything
// runs.
class CutCommandReference : public CutCommand {
protected:
    CutCommandReference() {
        for (const Page &page : kSite)
            copy.Write(page.name, After(page));
    }
    Ran Cut(const QStringList &options) const {
        return Tarsk(QStringList{"cut", "--json"} + options +
                     QStringList{"--reference", Text(copy.Path()), Text(dir.Path())});
    }
    TempFolder copy;
};

TEST_F(CutCommandReference, ACopyThatCannotBeOneIsAUsageError) {
    const TPath inside = dir.MakeFolder("backup");
    const TPath aFile = copy.Write("a-file.txt", "text");
    TempFolder other;
    struct Case {
        const char *what;
        QStringList arguments;
        const char *said;
    };
    const Case cases[] = {
        {"the site itself", {"--reference", Text(dir.Path()), Text(dir.Path())}, "inside it"},
        {"inside the site", {"--reference", Text(inside), Text(dir.Path())}, "inside it"},
        {"holding the site",
         {"--reference", Text(dir.Path().parent_path()), Text(dir.Path())},
         "lies inside the clean copy"},
        {"no folder",
         {"--reference", Text(copy.Path() / "none"), Text(dir.Path())},
         "is not a folder"},
        {"a file", {"--reference", Text(aFile), Text(dir.Path())}, "is not a folder"},
        {"with two sites",
         {"--reference", Text(copy.Path()), Text(dir.Path()), Text(other.Path())},
         "one FOLDER"},
        {"with the last line's rule",
         {"--rule", "last-line", "--reference", Text(copy.Path()), Text(dir.Path())},
         "--rule evidence"},
    };
    for (const Case &c : cases) {
        const Ran ran = Tarsk(QStringList{"cut"} + c.arguments);
        EXPECT_EQ(ran.status, 2) << c.what;
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(c.said))) << c.what << ran.err.toStdString();
        for (const Page &page : kSite)
            EXPECT_EQ(Bytes(dir.Path() / page.name), page.before) << c.what << page.name;
    }
}

// The copy holds the site's pages as they should be: each planted page is
// decided by it. A page the copy holds as it is stays, whatever the evidence
// would say; a page the copy lacks, or holds as a folder, is the evidence's.
TEST_F(CutCommandReference, TheCopyDecidesWhatItHoldsAndTheEvidenceTheRest) {
    const QByteArray own = "<html><body>own</body></html>\n";
    dir.Write("kept.htm", own + kHidden + "\n");
    copy.Write("kept.htm", own + kHidden + "\n");
    fs::remove(copy.Path() / "a/p2.html");
    fs::remove(copy.Path() / "a/p3.shtml");
    copy.MakeFolder("a/p3.shtml");
    const Ran ran = Cut({});
    ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
    for (const Page &page : kSite)
        EXPECT_EQ(Bytes(dir.Path() / page.name), After(page)) << page.name;
    EXPECT_EQ(Bytes(dir.Path() / "kept.htm"), own + kHidden + "\n");
    const JsonReport report = ParseReport(ran.out);
    std::set<QString> byCopy;
    for (const QJsonObject &file : report.files)
        if (file.value("decided_by").toString() == "reference")
            byCopy.insert(fs::relative(PathFromText(file.value("path").toString()), dir.Path())
                              .generic_string()
                              .c_str());
    const std::set<QString> expected{"p1.htm",     "a/b/p4.htm", "one.php", "list.tpl",
                                     "footer.htm", "lib.min.js", "kept.htm"};
    EXPECT_EQ(byCopy, expected);
    EXPECT_EQ(report.summary.value("by_reference").toInt(), int(expected.size()));
    for (const Page &page : kSite)
        if (fs::is_regular_file(copy.Path() / page.name))
            EXPECT_EQ(Bytes(copy.Path() / page.name), After(page)) << "the copy: " << page.name;
    EXPECT_TRUE(fs::is_directory(copy.Path() / "a/p3.shtml"));
}

// What a page adds to its copy without a link is the owner's: kept, and
// said so in the text report; a link added at the page's top is cut.
TEST_F(CutCommandReference, TheOwnersAdditionIsKeptAndTheTopOfAPageCut) {
    const QByteArray own = "<html>\n<body>\n<p>own</p>\n</body>\n</html>\n";
    const QByteArray note = "<p>Edited by the owner</p>\n";
    const QByteArray top = "<a href=\"http://top.example/\">top</a>\n";
    copy.Write("note.htm", own);
    copy.Write("top.htm", own);
    dir.Write("note.htm", own + note);
    dir.Write("top.htm", top + own);
    const Ran ran = Tarsk({"cut", "--reference", Text(copy.Path()), Text(dir.Path())});
    ASSERT_EQ(ran.status, 0) << ran.err.toStdString();
    EXPECT_EQ(Bytes(dir.Path() / "note.htm"), own + note);
    EXPECT_EQ(Bytes(dir.Path() / "top.htm"), own);
    EXPECT_TRUE(ran.out.contains("kept the owner's edit: note.htm: <p>Edited by the owner</p>"))
        << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains("cut what it adds: top.htm")) << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains("Decided by the clean copy: 10 pages, 7 of them adding to it"))
        << ran.out.toStdString();
}
