/*
 * Writes small sites into temporary folders, cuts or converts their pages while a TJournal keeps
 * the old bytes, then checks what the journal recorded and what undo puts back. Data goes from a
 * page through Keep (or Stage and Flush) into a run folder, and comes back through RunFiles,
 * ListRuns and UndoRun, which are given the journal's folder and the run's name. The old bytes
 * have to be kept before a page is replaced, and the blocks that hold a journal close before its
 * run is read back. Tests share no files: each lays out folders of its own, and the later ones
 * damage, swap or lock them first.
 */
#include "fs/Errors.h"
#include "jobs/Conversion.h"
#include "jobs/LinkCut.h"
#include "jobs/PlantedCut.h"
#include "jobs/Walk.h"
#include "hash/ContentHash.h"
#include "journal/Listing.h"
#include "journal/Records.h"
#include "journal/Retention.h"
#include "journal/Undo.h"
#include "journal/Writer.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"
#include "textfiles/StreamedConversion.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A site and a journal of its own, with the default limits.
struct Site {
    // Has to stay the first member: the two below are initialised from it in order of declaration,
    // and both lie beneath it.
    TempFolder dir;
    TPath folder = dir.MakeFolder("site");
    // The journal lies beside the site's folder, not in it, so a walk over the site does not meet
    // the kept files. The empty braces leave the limits at their defaults; the test of the bound
    // sets its own.
    TJournalSettings settings{dir.Path() / "state" / "tarsk" / "runs", {}};

    const TPath &Journal() const { return settings.folder; }

    // The site's folder as a run opens it.
    TSiteFolder Opened() const {
        // Device and inode number name the folder itself, whatever its path leads to later. They
        // go into the run's record, and a run whose folder was swapped is refused by undo.
        struct stat st {};
        EXPECT_EQ(::stat(folder.c_str(), &st), 0);
        return {folder, {std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino)}};
    }

    // `size` is a lower bound for the front of the page, not its whole length. For number 1 and
    // size 200 the front starts at 9 bytes and grows by lines of 15, so 13 lines make 204; the
    // closing tag and the link line add 45, which gives 249. The number keeps pages of one test
    // different from each other.
    TPath Page(const std::string &relative, int number, int size = 200) const {
        QByteArray page = "\xEF\xBB\xBF<html>";
        while (page.size() < size)
            page += "<p>page " + QByteArray::number(number) + "</p>\r\n";
        return dir.Write("site/" + relative,
                         page + "</html><a href=\"http://spam.example/\">x</a>\r\n");
    }
};

// A view of a string literal, so it stays valid for the whole program. It has to match the anchor
// that Page writes byte for byte: Cut searches for it, and the records' removed text is compared
// with it.
const QByteArrayView kLink("<a href=\"http://spam.example/\">x</a>");

// What the cut does to a page: its link goes.
QByteArray Cut(const QByteArray &page) {
    // The copy is needed because replace works in place. Only the anchor goes, so the line end
    // after it stays; a page without the anchor comes back as it was.
    QByteArray cut = page;
    return cut.replace(kLink.toByteArray(), QByteArray());
}

// Runs the cut over `files` the way a job does: each page's old bytes reach
// the journal before the page is replaced. Returns the run's name.
QString CutRun(const Site &site, const std::vector<TPath> &files,
               TKeepWay firstTried = TKeepWay::Clone) {
    // `firstTried` is where the journal starts, not what it must end with: a file that cannot be
    // kept that way may be kept by another, so tests read the way used from the record.
    TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"), firstTried);
    for (const TPath &file : files) {
        const QByteArray old = ReadWholeFile(file);
        const QByteArray cut = Cut(old);
        // The record takes the hash of the new content as well as the old bytes, so undo can tell
        // later whether the page still is what the run wrote. If Keep throws, the line below is
        // not reached and the page stays as it was.
        journal.Keep({file, old, TContentHash::Of({cut}), QString::fromLatin1(kLink)});
        ReplaceFileSafely(file, {cut});
    }
    // Marks the run as ended, which the listing shows as `ended`; a run without that mark is
    // treated as one that was killed.
    journal.End();
    return journal.Run();
}

// Gathers what undo said of each file by path. Reading a path that was not reported through
// operator[] gives a zero value instead of an error, so the size of the map is what shows that
// nothing was left out.
std::map<TPath, TUndoOutcome> Undo(const Site &site, const QString &run, bool dryRun = false) {
    std::map<TPath, TUndoOutcome> outcomes;
    UndoRun(site.Journal(), run, dryRun, [&](const TUndoStep &step) {
        EXPECT_TRUE(step.message.contains(DisplayPath(step.path))) << step.message.toStdString();
        outcomes[step.path] = step.outcome;
    });
    return outcomes;
}

// The mask drops the file type and leaves the permission bits with set-user, set-group and sticky.
// stat follows links, so for a link this is the mode of its target.
mode_t ModeOf(const TPath &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One run over five sorts of file: a plain page, a private one in a deep folder, a name that is
// not UTF-8, a page with two names and a page reached by a link. The whole is repeated for each
// way of keeping, since the records differ while the bytes given back must not.
TEST(Journal, KeepAndUndoGiveEveryFileBackByteForByteWhateverTheWayOfKeeping) {
    for (const TKeepWay way : {TKeepWay::Clone, TKeepWay::Link, TKeepWay::Copy}) {
        SCOPED_TRACE(int(way));
        Site site;
        const TPath plain = site.Page("a.htm", 1);
        const TPath privatePage = site.Page("deep/er/b.htm", 2, 5000);
        ASSERT_EQ(::chmod(privatePage.c_str(), 0640), 0);
        const TPath strangeName = site.Page("na\xE9me.htm", 3);
        const TPath twoNames = site.Page("c.htm", 4);
        // A second name means that a hard link in the journal would share its inode with a file
        // still in the site, and a write through that name would change the kept bytes too.
        fs::create_hard_link(twoNames, site.folder / "c-too.htm");
        const TPath target = site.Page("real/d.htm", 5);
        const TPath link = site.folder / "d-link.htm";
        fs::create_symlink("real/d.htm", link);
        // The link itself is listed, not its target: the record has to carry the path the run was
        // given, and undo has to write through the link without turning it into a plain file.
        const std::vector<TPath> files{plain, privatePage, strangeName, twoNames, link};
        std::map<TPath, QByteArray> before;
        for (const TPath &file : files)
            before[file] = Bytes(file);

        const QString run = CutRun(site, files, way);

        const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
        // Fatal, because the loop indexes both lists together. It also relies on the records
        // coming back in the order in which the files were kept.
        ASSERT_EQ(kept.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(kept[i].path, files[i]);
            EXPECT_EQ(kept[i].removedText, QString::fromLatin1(kLink));
            EXPECT_EQ(kept[i].oldSize, before[files[i]].size());
            EXPECT_EQ(Bytes(kept[i].kept), before[files[i]]);
            // A file with another name in the tree is never kept by a link to it.
            if (way == TKeepWay::Copy || files[i] == twoNames) {
                EXPECT_EQ(kept[i].way, TKeepWay::Copy);
            }
            // A kept hard link is the page's own inode and so has the page's mode, 0640 for the
            // private one. Clones and copies are files of the journal's own and can be closed to
            // others.
            if (kept[i].way != TKeepWay::Link) {
                EXPECT_EQ(ModeOf(kept[i].kept), 0600u);
            }
        }
        // On one file system a page of one name costs no copy.
        if (way != TKeepWay::Copy) {
            // Which of clone and link was used is left open, since not every file system can
            // clone.
            EXPECT_NE(kept[0].way, TKeepWay::Copy);
        }
        EXPECT_EQ(ModeOf(site.Journal() / run.toStdString()), 0700u);
        EXPECT_EQ(ModeOf(site.Journal()), 0700u);

        const std::vector<TRunSummary> runs = ListRuns(site.Journal());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].run, run);
        EXPECT_EQ(runs[0].folder, site.folder);
        EXPECT_EQ(runs[0].job, "cut .htm keep");
        EXPECT_EQ(runs[0].files, qint64(files.size()));
        // The private page alone has a front of at least 5000 bytes, so its tail and the other
        // four pages take the sum over that.
        EXPECT_GT(runs[0].bytesKept, 5000);
        EXPECT_TRUE(runs[0].ended.has_value());
        EXPECT_FALSE(runs[0].undone.has_value());

        std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
        EXPECT_EQ(outcomes.size(), files.size());
        for (const TPath &file : files) {
            EXPECT_EQ(outcomes[file], TUndoOutcome::Restored) << file;
            EXPECT_EQ(Bytes(file), before[file]) << file;
        }
        // The page was replaced twice, by the cut and by undo, and a new file could easily have
        // come back with a default mode.
        EXPECT_EQ(ModeOf(privatePage), 0640u);
        EXPECT_EQ(Bytes(site.folder / "c-too.htm"), before[twoNames]);
        EXPECT_TRUE(fs::is_symlink(link));
        // The target was not in the list, yet it has to hold the old bytes again, as undo went
        // through the link.
        EXPECT_EQ(Bytes(target), before[link]);
        EXPECT_TRUE(ListRuns(site.Journal())[0].undone.has_value());
    }
}

// The cut itself, handed the journal as its keeper, with pages put in place
// by the workers ahead of the walk.
TEST(Journal, ACutRunKeepsEveryPageItCutsAndIsUndoneWhole) {
    // Forty pages spread over d0, d1 and d2 by i % 3, so the walk has several folders and enough
    // files for work to be under way on more than one at a time.
    Site site;
    std::map<TPath, QByteArray> before;
    for (int i = 0; i < 40; ++i) {
        const TPath page =
            site.Page("d" + std::to_string(i % 3) + "/p" + std::to_string(i) + ".htm", i);
        before[page] = Bytes(page);
    }
    // Holds an anchor too, but its extension is not in the list given to the cut, so it must come
    // through both the cut and undo untouched.
    const TPath script = site.dir.Write("site/x.js", "var a;<a href=\"#\">top</a>");
    QString run;
    {
        // Declared ahead of the run that holds a pointer to it: locals go in reverse order, so the
        // journal outlives the run. The name is copied out before the block ends, because the
        // journal is gone after it.
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
        TWorkBuffer buffer;
        TRunSink sink;
        TRun cut(buffer, sink, {}, &journal);
        CutLinksInTree(site.folder, {".htm"}, CutMode::Keep, cut);
        run = journal.Run();
    }
    const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
    ASSERT_EQ(kept.size(), before.size());
    for (const TRunFile &file : kept) {
        EXPECT_EQ(file.removedText, QString::fromLatin1(kLink)) << file.path;
        // Shows that each record belongs to a page really cut, and that nothing but the anchor was
        // taken from it.
        EXPECT_EQ(Bytes(file.path), Cut(before[file.path])) << file.path;
    }
    EXPECT_EQ(Undo(site, run).size(), before.size());
    for (const auto &[page, bytes] : before)
        EXPECT_EQ(Bytes(page), bytes) << page;
    EXPECT_EQ(Bytes(script), "var a;<a href=\"#\">top</a>");
}

// Each job, run to its end or stopped by a page it may not write, is undone
// byte for byte.
TEST(Journal, EveryJobFinishedOrStoppedIsUndoneByteForByte) {
    // `page` makes the content for a number and `job` does the work on the folder. `stopped` does
    // two things: it makes one page read-only before the run, and it says that an error is
    // expected to end the job.
    struct Case {
        const char *name;
        QByteArray (*page)(int number);
        std::function<void(const TPath &, TRun &)> job;
        bool stopped;
    };
    // Both makers write the same two characters, here in UTF-8 with a signature and below in the
    // legacy encoding, so each conversion has something to change in every page.
    const auto utf8Page = [](int n) {
        return "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 " + QByteArray::number(n) +
               "\r\n<a href=\"#\">x</a>";
    };
    const auto gbPage = [](int n) { return "\xD6\xD0\xCE\xC4 " + QByteArray::number(n) + "\n"; };
    const auto cut = [](const TPath &folder, TRun &run) {
        CutLinksInTree(folder, {".htm"}, CutMode::Utf8, run);
    };
    const auto toUtf8 = [](const TPath &folder, TRun &run) {
        ConvertFolder(folder, {".htm"}, Encoding::Utf8, run);
    };
    const auto toLegacy = [](const TPath &folder, TRun &run) {
        ConvertFolder(folder, {".htm"}, Encoding::Legacy, run);
    };
    for (const Case &c :
         {Case{"cut", utf8Page, cut, false}, Case{"to utf8", gbPage, toUtf8, false},
          Case{"to gb", utf8Page, toLegacy, false}, Case{"cut stopped", utf8Page, cut, true},
          Case{"to utf8 stopped", gbPage, toUtf8, true}}) {
        SCOPED_TRACE(c.name);
        Site site;
        std::map<TPath, QByteArray> before;
        for (int i = 0; i < 12; ++i) {
            const TPath page = site.dir.Write("site/p" + std::to_string(i) + ".htm", c.page(i));
            before[page] = Bytes(page);
        }
        // One page among twelve, so that a run may have replaced some pages and left others when
        // it stops. The order of the walk is not assumed to be that of the numbers.
        if (c.stopped) {
            MakeReadOnly(site.folder / "p6.htm");
        }
        QString run;
        bool stopped = false;
        {
            TJournal journal(site.settings, site.Opened(), QString::fromLatin1(c.name));
            TWorkBuffer buffer;
            TRunSink sink;
            TRun job(buffer, sink, {}, &journal);
            // The job and Finish stand in one try, so an error from either counts as stopped. The
            // name is read after the catch, since a stopped run has to be found and undone as
            // well.
            try {
                c.job(site.folder, job);
                job.Finish();
            } catch (const EPlatformError &) {
                stopped = true;
            }
            run = journal.Run();
        }
        EXPECT_EQ(stopped, c.stopped);
        const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
        // How many pages a stopped run got through depends on the order of the walk, so the count
        // is checked for finished runs only.
        if (!c.stopped) {
            EXPECT_EQ(kept.size(), before.size());
        }
        // A record of a page that was not replaced would show here as unchanged bytes. This
        // matters most for the stopped runs, where pages may have been prepared and then dropped.
        for (const TRunFile &file : kept)
            EXPECT_NE(Bytes(file.path), before[file.path]) << file.path;
        const std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
        EXPECT_EQ(outcomes.size(), kept.size());
        for (const auto &[file, outcome] : outcomes)
            EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
        // Goes over all twelve pages, not just the recorded ones, so a page changed without a
        // record is found too.
        for (const auto &[page, bytes] : before)
            EXPECT_EQ(Bytes(page), bytes) << page;
    }
}

// A file bigger than a piece is never held whole: its old bytes are kept
// from the file the run opened, hashed while it is converted, and put back
// whole; by the window's conversion and by the site's alike.
TEST(Journal, ABigFileKeptWithoutBeingHeldIsUndoneByteForByte) {
    // More than two pieces long, so reading has to cross piece boundaries. Each line begins with
    // its own offset, so a piece lost, doubled or out of place changes both the bytes and the
    // hash.
    QByteArray legacy;
    while (legacy.size() <= 2 * kConversionChunkBytes + 1000)
        legacy += QByteArray::number(legacy.size()) + " \xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\n";
    struct Conversion {
        const char *what;
        TDecide decide;
    };
    // Both are decisions handed to the same walk below, so the journal and the checks are the same
    // for either and only the conversion differs.
    const Conversion conversions[] = {
        {"the window's", ConversionDecision(Encoding::Utf8)},
        {"the site's", SiteConversionDecision({})},
    };
    for (const Conversion &conversion : conversions)
        for (const TKeepWay way : {TKeepWay::Clone, TKeepWay::Link, TKeepWay::Copy}) {
            SCOPED_TRACE(conversion.what);
            SCOPED_TRACE(int(way));
            Site site;
            const TPath alone = site.dir.Write("site/alone.htm", legacy);
            // A file with a second name is copied whatever the way.
            const TPath named = site.dir.Write("site/named.htm", legacy + "two names\n");
            // The second name lies outside the site, so the walk meets two files and not three,
            // while the link count of the page is still two.
            fs::create_hard_link(named, site.dir.Path() / "other-name.htm");
            const std::map<TPath, QByteArray> before{{alone, Bytes(alone)}, {named, Bytes(named)}};
            QString run;
            {
                TJournal journal(site.settings, site.Opened(), QStringLiteral("convert utf8"), way);
                TWorkBuffer buffer;
                TRunSink sink;
                TRun job(buffer, sink, {}, &journal);
                WalkFolder(site.folder, false, {".htm"}, job, conversion.decide);
                job.Finish();
                run = journal.Run();
            }
            const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
            ASSERT_EQ(kept.size(), 2u);
            for (const TRunFile &file : kept) {
                const QByteArray &old = before.at(file.path);
                EXPECT_EQ(file.oldSize, old.size()) << file.path;
                // The journal hashed this content as it went by in pieces; the hash of the whole
                // taken at once has to be the same.
                EXPECT_EQ(file.oldHash, TContentHash::Of({old})) << file.path;
                EXPECT_EQ(file.newHash, TContentHash::Of({Bytes(file.path)})) << file.path;
                EXPECT_EQ(Bytes(file.kept), old) << file.path;
                if (way == TKeepWay::Copy || file.path == named) {
                    EXPECT_EQ(file.way, TKeepWay::Copy) << file.path;
                } else {
                    // Not compared with the way asked for: a clone may have become a link where
                    // the file system cannot clone.
                    EXPECT_NE(file.way, TKeepWay::Copy) << file.path;
                }
            }
            for (const auto &[file, outcome] : Undo(site, run))
                EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
            for (const auto &[page, bytes] : before)
                EXPECT_EQ(Bytes(page), bytes) << page;
            EXPECT_EQ(Bytes(site.dir.Path() / "other-name.htm"), before.at(named));
        }
}

// A big page is cut at its end: its front is copied, not read into memory,
// and its old bytes are kept whole all the same.
TEST(Journal, ABigPageCutAtItsEndIsKeptAndUndoneByteForByte) {
    // Three small pages end in the same line as the big one, so the planted line is seen across
    // the site and not in one page alone. All four are cut, hence the four records below.
    Site site;
    const QByteArray link = "<a href=\"http://spam.example/\">spam</a>\n";
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        site.dir.Write(std::string("site/") + name, "<html></html>\n" + link);
    QByteArray big = "<html>";
    // Six megabytes and a little more. Every line carries its own offset, so a front copied
    // wrongly would not compare equal.
    while (big.size() < (6 << 20))
        big += "<p>\xE4\xB8\xAD\xE6\x96\x87 " + QByteArray::number(big.size()) + "</p>\n";
    big += "</html>\n" + link;
    const TPath page = site.dir.Write("site/big.htm", big);
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut planted .htm"));
        TWorkBuffer buffer;
        TRunSink sink;
        TRun job(buffer, sink, {}, &journal);
        CutPlantedInTree(site.folder, {".htm"}, {}, job);
        job.Finish();
        run = journal.Run();
    }
    // The link line goes with its line end, 40 bytes in all, and the front before it has to be the
    // same to the byte.
    EXPECT_EQ(Bytes(page), big.chopped(link.size()));
    const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
    ASSERT_EQ(kept.size(), 4u);
    for (const TRunFile &file : kept)
        if (file.path == page) {
            EXPECT_EQ(file.oldHash, TContentHash::Of({big}));
            EXPECT_EQ(file.newHash, TContentHash::Of({big.chopped(link.size())}));
            EXPECT_EQ(Bytes(file.kept), big);
        }
    for (const auto &[file, outcome] : Undo(site, run))
        EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
    EXPECT_EQ(Bytes(page), big);
}

// A big page's front is copied while it is read: a NUL byte found far into
// it, after a first stretch was copied, still leaves the page as it was, no
// text, with nothing of it kept, whichever rule cuts it.
TEST(Journal, ABigPageWithANulByteFarIntoItsFrontIsLeftAndNotKept) {
    const QByteArray link = "<a href=\"http://spam.example/\">spam</a>\n";
    // A line is 118 bytes, so 70 MiB takes 622036 of them. With the opening tag the NUL byte comes
    // at offset 73400254, and a hundred more lines and the link follow it.
    QByteArray line = "<p>page text " + QByteArray(100, 'x') + "</p>\n";
    QByteArray big = "<html>" + line.repeated((70 << 20) / line.size());
    // Built from a count and a character, because a NUL in a plain literal would end the string
    // there and add nothing.
    big += QByteArray(1, '\0') + line.repeated(100) + "</html>\n" + link;
    struct Rule {
        const char *what;
        std::function<void(const TPath &, TRun &)> cut;
    };
    const Rule rules[] = {
        {"the evidence",
         [](const TPath &folder, TRun &run) { CutPlantedInTree(folder, {".htm"}, {}, run); }},
        {"the last line", [](const TPath &folder,
                             TRun &run) { CutLinksInTree(folder, {".htm"}, CutMode::Keep, run); }},
    };
    for (const Rule &rule : rules) {
        SCOPED_TRACE(rule.what);
        Site site;
        for (const char *name : {"a.htm", "b.htm", "c.htm"})
            site.dir.Write(std::string("site/") + name, "<html></html>\n" + link);
        const TPath page = site.dir.Write("site/big.htm", big);
        QString run;
        RecordingSink sink;
        {
            TJournal journal(site.settings, site.Opened(), QStringLiteral("cut planted .htm"));
            TWorkBuffer buffer;
            TRun job(buffer, sink, {}, &journal);
            rule.cut(site.folder, job);
            job.Finish();
            run = journal.Run();
        }
        // The sink's files and outcomes run side by side, so the position of the page in one finds
        // its outcome in the other. The page has to be told as no text, not passed over in
        // silence.
        const auto at = std::find(sink.files.begin(), sink.files.end(), page);
        ASSERT_NE(at, sink.files.end());
        EXPECT_EQ(sink.outcomes[std::size_t(at - sink.files.begin())].kind,
                  TFileOutcome::Kind::NotText);
        // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both values on failure,
        // over 70 MB each.
        EXPECT_TRUE(Bytes(page) == big) << "the page was changed";
        const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
        EXPECT_EQ(kept.size(), 3u);
        for (const TRunFile &file : kept)
            EXPECT_NE(file.path, page);
        // Three small pages and the big one. The iterator also gives names that start with a dot,
        // so a half-written temporary file would make it five.
        EXPECT_EQ(std::distance(fs::directory_iterator(site.folder), fs::directory_iterator()), 4)
            << "a temporary file was left";
    }
}

// Bytes alone cannot show that nothing was written, since a page rewritten with the same content
// looks the same. The modification times are therefore taken before each step that must not write
// and compared after it.
TEST(Journal, UndoingTwiceOrADryRunWritesNothing) {
    Site site;
    const std::vector<TPath> files{site.Page("a.htm", 1), site.Page("b.htm", 2)};
    const QString run = CutRun(site, files);
    std::map<TPath, long long> cutTimes;
    for (const TPath &file : files)
        cutTimes[file] = ModifiedNs(file);

    // A dry run reports what undo would do, so the outcome is Restored although no file was
    // touched and the run is not marked.
    for (const auto &[file, outcome] : Undo(site, run, true))
        EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
    for (const TPath &file : files)
        EXPECT_EQ(ModifiedNs(file), cutTimes[file]) << file;
    EXPECT_FALSE(ListRuns(site.Journal())[0].undone.has_value());

    Undo(site, run);
    std::map<TPath, long long> undoneTimes;
    for (const TPath &file : files)
        undoneTimes[file] = ModifiedNs(file);
    // The pages now hold the old content already. Undo has to notice that by itself and leave
    // them, instead of calling them changed since the run.
    for (const auto &[file, outcome] : Undo(site, run))
        EXPECT_EQ(outcome, TUndoOutcome::AlreadyAsBefore) << file;
    for (const TPath &file : files)
        EXPECT_EQ(ModifiedNs(file), undoneTimes[file]) << file;
}

// Five pages of one run, four of them each spoiled in another way, so that one bad file can be
// seen not to stop undo from reaching the rest.
TEST(Journal, AFileNotAsTheRunLeftItIsNamedAndLeftAlone) {
    Site site;
    const TPath edited = site.Page("edited.htm", 1);
    const TPath removed = site.Page("removed.htm", 2);
    const TPath ledOutside = site.Page("outside.htm", 3);
    const TPath damaged = site.Page("damaged.htm", 4);
    const TPath untouched = site.Page("untouched.htm", 5);
    const QByteArray untouchedBefore = Bytes(untouched);
    const QString run = CutRun(site, {edited, removed, ledOutside, damaged, untouched});
    const QByteArray ledOutsideCut = Bytes(ledOutside), damagedCut = Bytes(damaged);

    site.dir.Write("site/edited.htm", "edited by hand");
    fs::remove(removed);
    // Replaced by a link to a file outside the folder that holds what the run wrote.
    const TPath elsewhere = site.dir.Write("elsewhere.htm", ledOutsideCut);
    fs::remove(ledOutside);
    // The content behind the link is just what the run wrote, so a check of the bytes alone would
    // pass. The place it leads to is the sole reason to leave it.
    fs::create_symlink(elsewhere, ledOutside);
    for (const TRunFile &file : RunFiles(site.Journal(), run))
        if (file.path == damaged) {
            // Removed first so that the text below goes into a new file. That text has neither the
            // size nor the hash on record, so undo must not put it in the page.
            fs::remove(file.kept); // the journal's old bytes of that page are lost
            std::ofstream(file.kept) << "not the old bytes";
        }

    std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes[edited], TUndoOutcome::ChangedSince);
    EXPECT_EQ(outcomes[removed], TUndoOutcome::Missing);
    EXPECT_EQ(outcomes[ledOutside], TUndoOutcome::Outside);
    EXPECT_EQ(outcomes[damaged], TUndoOutcome::KeptDamaged);
    EXPECT_EQ(outcomes[untouched], TUndoOutcome::Restored);
    EXPECT_EQ(Bytes(edited), "edited by hand");
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(Bytes(elsewhere), ledOutsideCut);
    EXPECT_EQ(Bytes(damaged), damagedCut);
    EXPECT_EQ(Bytes(untouched), untouchedBefore);
    // Only what was put back counts: the run is not said to be undone.
    const TRunSummary listed = ListRuns(site.Journal())[0];
    EXPECT_FALSE(listed.undone.has_value());
    ASSERT_TRUE(listed.partlyUndone.has_value());
    // The edited, the removed, the outside and the damaged page; the fifth was restored, which
    // makes the run partly undone.
    EXPECT_EQ(listed.leftAlone, 4);
}

// The run's folder put aside and another put at its path, holding pages
// that hold what the run wrote: undo refuses it whole and touches neither.
TEST(Journal, ARunFolderReplacedSinceIsRefusedWhole) {
    for (const bool byLink : {true, false}) {
        SCOPED_TRACE(byLink ? "a link in its place" : "another folder in its place");
        Site site;
        const std::vector<TPath> files{site.Page("a.htm", 1), site.Page("d/b.htm", 2)};
        const QString run = CutRun(site, files);
        // Keyed by paths relative to the folder, so that the same pages compare equal whichever
        // folder they are read from.
        const auto pages = [](const TPath &folder) {
            std::map<TPath, QByteArray> bytes;
            for (const auto &entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    bytes[fs::relative(entry.path(), folder)] = Bytes(entry.path());
            return bytes;
        };
        const std::map<TPath, QByteArray> cut = pages(site.folder);
        ASSERT_EQ(cut.size(), 2u);
        fs::rename(site.folder, site.dir.Path() / "site.old");
        // The copy holds the same cut pages under the same names, so every check on a single file
        // would pass. What differs is the identity of the folder.
        fs::copy(site.dir.Path() / "site.old", site.dir.Path() / "elsewhere",
                 fs::copy_options::recursive);
        if (byLink)
            fs::create_symlink(site.dir.Path() / "elsewhere", site.folder);
        else
            fs::rename(site.dir.Path() / "elsewhere", site.folder);

        try {
            // The callback fails the test if it is called at all: the refusal has to come before
            // the first file, not after some were put back.
            UndoRun(site.Journal(), run, false,
                    [](const TUndoStep &step) { ADD_FAILURE() << "undo reached " << step.path; });
            ADD_FAILURE() << "no error";
        } catch (const EPlatformError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The folder \"%1\" is no longer the folder the "
                                                  "run %2 worked in; nothing was put back")
                                       .arg(DisplayPath(site.folder), run));
        }
        // Both the folder put aside and the one in its place still hold the cut pages, so undo
        // followed neither the old folder nor the path.
        EXPECT_EQ(pages(site.dir.Path() / "site.old"), cut);
        EXPECT_EQ(pages(site.folder), cut);
        const TRunSummary listed = ListRuns(site.Journal())[0];
        EXPECT_FALSE(listed.undone || listed.partlyUndone);
    }
}

// Folders made one name at a time, so deep that no path to the bottom fits
// the system's limit.
struct DeepFolders {
    // Sixty names of 100 bytes with a slash each make 6060 bytes, beyond the 4096 of PATH_MAX on
    // Linux, while a single name stays within the limit for names.
    static constexpr int kDepth = 60;
    const std::string name = std::string(100, 'd');

    // The bottom folder beneath `top`, opened one name at a time.
    int Bottom(const TPath &top, bool make) const {
        // Returns a descriptor that the caller has to close. With `make` each folder must be new,
        // as mkdirat is expected to succeed.
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kDepth && fd >= 0; ++level) {
            if (make) {
                EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
            }
            // Opened before its parent is closed, so just one level is held at a time. A failure
            // gives -1, which ends the loop and is reported after it.
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        EXPECT_GE(fd, 0);
        return fd;
    }
    QByteArray Read(const TPath &top, const char *page) const {
        const int bottom = Bottom(top, false);
        const int fd = ::openat(bottom, page, O_RDONLY | O_CLOEXEC);
        // One read of at most 64 KiB is enough for the small pages used here; anything longer
        // would be cut short. A failed open or read gives a word that no page equals, so the
        // comparison fails instead of the helper.
        QByteArray bytes(1 << 16, '\0');
        const ssize_t got = fd < 0 ? -1 : ::read(fd, bytes.data(), size_t(bytes.size()));
        ::close(fd);
        ::close(bottom);
        return got < 0 ? QByteArray("unreadable") : bytes.left(got);
    }
    // Removes them bottom up, where a path would be too long.
    static void Remove(int folder, const std::string &name) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Each name is first tried as a file. At the inner levels that fails for the folder, which
        // is then taken down by recursion; a name that is not there fails to open as well, and
        // that ends the recursion. A folder can be removed only once it is empty, so its own rmdir
        // comes last.
        for (const auto &entry : {name, std::string("deep.htm")})
            if (::unlinkat(fd, entry.c_str(), 0) != 0)
                Remove(fd, entry);
        ::close(fd);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
};

// A page deeper than the path limit, which the run cut, is put back, and the
// run is then undone.
TEST(Journal, APageDeeperThanThePathLimitIsPutBack) {
    Site site;
    const DeepFolders deep;
    const QByteArray page = Bytes(site.Page("top.htm", 1));
    const int bottom = deep.Bottom(site.folder, true);
    // The file is made relative to the open bottom folder, since no whole path would be accepted.
    // A failed openat shows here too, because closing -1 does not return 0.
    ASSERT_EQ(::close(::openat(bottom, "deep.htm", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
    ::close(bottom);
    {
        const int fd = deep.Bottom(site.folder, false);
        const int file = ::openat(fd, "deep.htm", O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::write(file, page.data(), size_t(page.size())), page.size());
        ::close(file);
        ::close(fd);
    }
    ASSERT_GT(DeepFolders::kDepth * (deep.name.size() + 1), size_t(PATH_MAX));
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
        TWorkBuffer buffer;
        TRunSink sink;
        TRun cut(buffer, sink, {}, &journal);
        CutLinksInTree(site.folder, {".htm"}, CutMode::Keep, cut);
        run = journal.Run();
    }
    // The page at the top and the one at the bottom. Both hold the same bytes, so one expected
    // content serves for both.
    ASSERT_EQ(RunFiles(site.Journal(), run).size(), 2u);
    EXPECT_EQ(deep.Read(site.folder, "deep.htm"), Cut(page));

    const std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes.size(), 2u);
    for (const auto &[file, outcome] : outcomes)
        EXPECT_EQ(outcome, TUndoOutcome::Restored) << file.native().size() << " bytes long";
    EXPECT_EQ(deep.Read(site.folder, "deep.htm"), page);
    EXPECT_EQ(Bytes(site.folder / "top.htm"), page);
    EXPECT_TRUE(ListRuns(site.Journal())[0].undone.has_value());

    const int folder = ::open(site.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Taken down level by level while the site still exists, because no full path reaches the
    // bottom.
    DeepFolders::Remove(folder, deep.name);
    ::close(folder);
}

// A big file's new content is produced while it is written: the journal
// records the hash of the very pieces written.
TEST(Journal, ContentProducedWhileWrittenIsRecordedBeforeTheRename) {
    Site site;
    const TPath page = site.Page("a.htm", 1);
    const QByteArray old = Bytes(page);
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("convert utf8"));
        TWorkBuffer buffer;
        TRunSink sink;
        TRun convert(buffer, sink, {}, &journal);
        // The decision hands over a producer in place of finished content. It also supplies the
        // old bytes and their stamp, which the journal needs before the page is replaced.
        convert.Act(page, [](TTreeFile &file, TDecision &decision) {
            decision.oldBytes = file.Read(nullptr, &decision.stamp);
            decision.outcome.kind = TFileOutcome::Kind::Changed;
            // Two writes for one content: the hash on record has to be that of "new content" as a
            // whole, not of either piece.
            decision.replaceWith([](const TContentWriter &write) {
                write(QByteArrayView("new "));
                write(QByteArrayView("content"));
            });
        });
        run = journal.Run();
    }
    EXPECT_EQ(Bytes(page), "new content");
    ASSERT_EQ(RunFiles(site.Journal(), run).size(), 1u);
    EXPECT_EQ(RunFiles(site.Journal(), run)[0].newHash, TContentHash::Of({"new content"}));
    // The decision named no removed text, so the record has none.
    EXPECT_TRUE(RunFiles(site.Journal(), run)[0].removedText.isEmpty());
    EXPECT_EQ(Undo(site, run)[page], TUndoOutcome::Restored);
    EXPECT_EQ(Bytes(page), old);
}

// The committer of a batch flushes the journal once before renaming its files;
// a batch longer than the copies the journal holds open is flushed in parts.
TEST(Journal, ABatchFlushedOnceBeforeItsFilesAreReplacedIsUndoneWhole) {
    Site site;
    std::vector<TPath> files;
    std::map<TPath, QByteArray> before;
    for (int i = 0; i < 70; ++i) {
        files.push_back(site.Page("p" + std::to_string(i) + ".htm", i));
        before[files.back()] = Bytes(files.back());
    }
    QString run;
    {
        // Copy is asked for outright, so that each of the 70 files has a copy of its own to be
        // flushed.
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"),
                         TKeepWay::Copy);
        run = journal.Run();
        // Staging comes first for the whole batch, then one flush, and only then the replacements.
        // Were a page replaced before the flush, a crash could leave it new with its old bytes not
        // yet on disk.
        for (const TPath &file : files)
            journal.Stage({file, before[file], TContentHash::Of({Cut(before[file])}), {}});
        journal.Flush();
        for (const TPath &file : files)
            ReplaceFileSafely(file, {Cut(before[file])});
    }
    EXPECT_EQ(RunFiles(site.Journal(), run).size(), files.size());
    const std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes.size(), files.size());
    for (const TPath &file : files)
        EXPECT_EQ(Bytes(file), before[file]) << file;
}

// The file-size limit stands for a full disk under the journal: the copy of a
// page larger than the limit cannot be written.
TEST(Journal, AJournalThatCannotBeWrittenStopsTheRunBeforeTheFile) {
    Site site;
    const int limit = 64 * 1024;
    std::vector<TPath> files;
    // Counting starts at 1, so the big page is p3 and stands at files[2]. It has at least 131072
    // bytes against a limit of 65536; the other four are small enough to pass.
    for (int i = 1; i <= 5; ++i)
        files.push_back(site.Page("p" + std::to_string(i) + ".htm", i, i == 3 ? 2 * limit : 200));
    std::map<TPath, QByteArray> before;
    for (const TPath &file : files)
        before[file] = Bytes(file);

    QString run, error;
    {
        // A link or a clone would keep the page without writing its content and so would not run
        // into the limit.
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"),
                         TKeepWay::Copy);
        run = journal.Run();
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an ordinary
        // error that the journal can report. The handler and the limit are put back afterwards, as
        // both hold for the whole test program.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        // Only the soft limit is lowered, since an ordinary process may raise that again but not a
        // lowered hard one.
        full.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        try {
            // Keep throws for p3, so its replacement is skipped and p4 and p5 are not reached.
            for (const TPath &file : files) {
                const QByteArray old = ReadWholeFile(file);
                journal.Keep({file, old, TContentHash::Of({Cut(old)}), {}});
                ReplaceFileSafely(file, {Cut(old)});
            }
        } catch (const EWriteError &e) {
            error = e.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("Cannot keep the old content of \"%1\" in the undo "
                       "journal \"%2\". File too large")
            .arg(DisplayPath(files[2]), DisplayPath(site.Journal() / run.toStdString()))))
        << error.toStdString();
    EXPECT_EQ(Bytes(files[2]), before[files[2]]);
    EXPECT_EQ(Bytes(files[3]), before[files[3]]);
    // Records of p1 and p2; the failed attempt for p3 must not leave one behind.
    ASSERT_EQ(RunFiles(site.Journal(), run).size(), 2u);
    EXPECT_EQ(ListRuns(site.Journal())[0].files, 2);

    std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes.size(), 2u);
    for (const TPath &file : files)
        EXPECT_EQ(Bytes(file), before[file]) << file;
}

TEST(Journal, AJournalThatCannotBeCreatedStopsTheRunBeforeItBegins) {
    TempFolder dir;
    // A plain file where a folder is needed, so nothing can be made beneath it.
    const TPath notAFolder = dir.Write("state", "a file");
    try {
        TJournal journal({notAFolder / "tarsk" / "runs", {}}, {dir.Path(), {}},
                         QStringLiteral("cut .htm keep"));
        FAIL() << "no error";
    } catch (const EFCreateError &e) {
        // The folder on the way that is none is named.
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot create the undo journal \"%1\". Not a "
                                              "directory")
                                   .arg(DisplayPath(notAFolder)));
    }
}

// A run killed half-way leaves its journal as it was at that moment, the last
// record possibly torn.
TEST(Journal, ARunKilledHalfWayIsUndoneAndItsTornRecordIgnored) {
    Site site;
    std::vector<TPath> files;
    for (int i = 1; i <= 4; ++i)
        files.push_back(site.Page("p" + std::to_string(i) + ".htm", i));
    std::map<TPath, QByteArray> before;
    for (const TPath &file : files)
        before[file] = Bytes(file);

    // The run happens in a child process, so that it can be killed for real while the parent goes
    // on to look at what it left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
            for (int i = 0; i < 3; ++i) {
                const QByteArray old = ReadWholeFile(files[i]);
                journal.Keep({files[i], old, TContentHash::Of({Cut(old)}), {}});
                ReplaceFileSafely(files[i], {Cut(old)});
            }
            const TPath records = site.Journal() / journal.Run().toStdString() / "files.jsonl";
            const QByteArray whole = ReadWholeFile(records);
            // Three lines of nearly equal length L make a whole of 3L, and a fifth of that is
            // about 0.6 L: the start of a record without its line end. The kill that follows
            // cannot be caught, so no destructor gets to end the run.
            std::ofstream(records, std::ios::app) << whole.left(whole.size() / 5).toStdString();
            ::raise(SIGKILL);
        } catch (...) {
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells the kill apart from an exit with code 2, which the child takes if anything threw on
    // the way.
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<TRunSummary> runs = ListRuns(site.Journal());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].ended.has_value());
    // The torn line is not counted: three whole records, for the three pages that were replaced.
    EXPECT_EQ(runs[0].files, 3);
    std::map<TPath, TUndoOutcome> outcomes = Undo(site, runs[0].run);
    EXPECT_EQ(outcomes.size(), 3u);
    // The fourth page is checked as well, though the child did not touch it.
    for (const TPath &file : files)
        EXPECT_EQ(Bytes(file), before[file]) << file;
}

// A journal someone else owns or may write is not used: neither to keep a
// run's old bytes (the run stops before any file is replaced) nor to undo a
// run found there, which anyone who may write it could have forged.
TEST(Journal, AJournalSomeoneElseMayWriteIsNotUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders of other owners need root to make";
    // `folder` is the one spoiled, either the journal's own or its parent, since whoever may write
    // the parent can put another journal in its place. `why` is the part of the message that has
    // to give the reason.
    struct Case {
        const char *what;
        const char *folder; // beneath the state folder
        uid_t owner;
        mode_t mode;
        const char *why;
    };
    const Case cases[] = {
        {"runs of another owner", "tarsk/runs", 65534, 0700, "belongs to nobody, not to root"},
        {"tarsk of another owner", "tarsk", 65534, 0700, "belongs to nobody, not to root"},
        {"runs writable by its group", "tarsk/runs", 0, 0770, "others than its owner may write"},
        {"tarsk writable by all", "tarsk", 0, 0777, "others than its owner may write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        const TPath page = site.Page("a.htm", 1);
        const QByteArray before = Bytes(page);
        // Made while the folders are still in order, so a sound run exists and the refusal can be
        // due only to the owner or mode set next.
        const QString run = CutRun(site, {page});
        const TPath unsafe = site.dir.Path() / "state" / c.folder;
        ASSERT_EQ(::chown(unsafe.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(unsafe.c_str(), c.mode), 0);
        // Undo and a new run have to refuse in the same terms, naming the very folder at fault and
        // not just the journal's path.
        const auto refused = [&](const EPlatformError &e) {
            EXPECT_TRUE(e.Message().contains(DisplayPath(unsafe))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.why)))
                << e.Message().toStdString();
        };
        try {
            UndoRun(site.Journal(), run, false, {});
            ADD_FAILURE() << "undone";
        } catch (const EPlatformError &e) {
            refused(e);
        }
        // Still the cut content: undo stopped before it wrote anything.
        EXPECT_EQ(Bytes(page), Cut(before));
        try {
            TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
            ADD_FAILURE() << "kept";
        } catch (const EPlatformError &e) {
            refused(e);
        }
        // Listing still works on such a journal, and the refused run left no folder of its own.
        EXPECT_EQ(ListRuns(site.Journal()).size(), 1u);
    }
}

TEST(Journal, TheBoundRemovesWholeOldRunsOnly) {
    // A page here comes to 10059 bytes. Under 25600 bytes two runs fit (20118) and a third does
    // not (30177), so two stay. A limit of 1 byte still leaves the newest run, with two limits the
    // tighter one decides, and the defaults leave all five.
    struct Case {
        TKeepLimits keep;
        size_t runsLeft;
    };
    // Each run keeps a page of about 10 KB.
    for (const Case &c :
         {Case{{.runs = 3}, 3}, Case{{.bytes = 25 * 1024}, 2}, Case{{.bytes = 1}, 1},
          Case{{.runs = 2, .bytes = qint64(1) << 30}, 2}, Case{{}, 5}}) {
        SCOPED_TRACE(std::to_string(c.keep.runs) + " runs, " + std::to_string(c.keep.bytes) +
                     " bytes");
        Site site;
        site.settings.keep = c.keep;
        std::vector<QString> made;
        for (int i = 0; i < 5; ++i)
            made.push_back(CutRun(site, {site.Page("p" + std::to_string(i) + ".htm", i, 10000)}));
        // The counts below hold only once the removal of old runs is over.
        WaitForPruning();

        const std::vector<TRunSummary> left = ListRuns(site.Journal());
        ASSERT_EQ(left.size(), c.runsLeft);
        for (size_t i = 0; i < left.size(); ++i) {
            // The listing is newest first: with five runs made, left[0] is made[4], left[1] is
            // made[3], so it is the oldest that went.
            EXPECT_EQ(left[i].run, made[made.size() - 1 - i]);
            const std::vector<TRunFile> files = RunFiles(site.Journal(), left[i].run);
            ASSERT_EQ(files.size(), 1u);
            // The runs that stay have to be whole, with their kept page at its full size.
            EXPECT_EQ(Bytes(files[0].kept).size(), files[0].oldSize);
        }
        // Counts what really lies in the journal's folder, so a run folder half removed or set
        // aside would be noticed even if the listing skips it.
        EXPECT_EQ(std::distance(fs::directory_iterator(site.Journal()), {}),
                  std::ptrdiff_t(c.runsLeft));
    }
}

// One name has the form of a run and leads nowhere, the other would climb out of the journal's
// folder. Both get the same answer, that there is no such run.
TEST(Journal, AnUnknownRunIsNamedInTheError) {
    Site site;
    for (const QString &run : {QStringLiteral("20260101-000000-0000"), QStringLiteral("../x")}) {
        try {
            UndoRun(site.Journal(), run, false, {});
            FAIL() << "no error";
        } catch (const EFOpenError &e) {
            EXPECT_TRUE(e.Message().startsWith("There is no run \"" + run + "\""))
                << e.Message().toStdString();
        }
    }
}

} // namespace

namespace {

// When the path no longer leads to the file the run read (a link swapped in
// meanwhile), the journal keeps the bytes that were read, never the other
// file by a clone or a link.
TEST(Journal, KeepsTheBytesReadWhenThePathLeadsToAnotherFileNow) {
    Site site;
    const TPath page = site.Page("a.htm", 1);
    const QByteArray old = ReadWholeFile(page);
    // Taken while the path still leads to the page that was read; handed to Keep below, it is what
    // lets the journal see that another file is there now.
    const std::optional<TFileStamp> read = StampOf(page);
    ASSERT_TRUE(read);
    // Made as long as the old page, so the size cannot give the swap away.
    const TPath other = site.dir.Write("elsewhere.txt", QByteArray(old.size(), 'x'));
    std::filesystem::remove(page);
    std::filesystem::create_symlink(other, page);
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
        journal.Keep({page, old, TContentHash::Of({Cut(old)}), {}, read});
        run = journal.Run();
    }
    const std::vector<TRunFile> files = RunFiles(site.Journal(), run);
    ASSERT_EQ(files.size(), 1u);
    // The journal was free to clone or link, but either would have taken the file now at the path.
    // Just the bytes in hand are the right ones, so they had to be copied.
    EXPECT_EQ(files[0].way, TKeepWay::Copy);
    EXPECT_EQ(ReadWholeFile(files[0].kept), old);
}

// A record is written in two parts, the file's facts ahead on a worker and
// where its old bytes went as they are kept: together they are byte for
// byte the one object the journal has always written, and read back whole.
TEST(Journal, ARecordMadeOfItsFactsAndItsPlaceIsTheWholeObject) {
    const QByteArray oldHash = TContentHash::Of({"old"}), newHash = TContentHash::Of({"new"});
    const std::string notUtf8 = "/site/\xB9\xFA.htm"; // a legacy name, kept by its bytes
    // Chosen for the edges of the format: no removed text, a size of zero, text with quotes, a
    // backslash, a newline and a control character, a name that is not UTF-8, a size of 5368709120
    // that needs more than 32 bits, and a kept name of seven digits.
    const std::vector<TRunFile> files{
        {"/site/a.htm", 8864, oldHash, newHash, {}, TKeepWay::Link, "/run/000001.old"},
        {"/site/\u4E2D\u6587/b.htm", 0, oldHash, newHash,
         QString::fromUtf8("<a href=\"x\">\\ \u5EA6\n\x01</a>"), TKeepWay::Clone,
         "/run/000002.old"},
        {notUtf8, qint64(5) << 30, oldHash, newHash, QStringLiteral("<a>"), TKeepWay::Copy,
         "/run/1234567.old"},
    };
    TempFolder run;
    QByteArray lines;
    for (const TRunFile &file : files) {
        // QJsonObject writes its keys in sorted order, so "kept" comes first and "way" last with
        // the file's facts between them. The line put together from two parts has to keep that
        // order to be equal to this one.
        QJsonObject whole;
        // JSON text is Unicode and cannot hold such a name as it is, so its bytes go in as base64
        // under another key.
        if (file.path.native() == notUtf8)
            whole["pathBase64"] = QString::fromLatin1(QByteArray::fromStdString(notUtf8).toBase64());
        else
            whole["path"] = QString::fromStdString(file.path.native());
        whole["oldSize"] = file.oldSize;
        whole["oldSha256"] = QString::fromLatin1(file.oldHash.toHex());
        whole["newSha256"] = QString::fromLatin1(file.newHash.toHex());
        // Left out when empty, not written as an empty string.
        if (!file.removedText.isEmpty())
            whole["removed"] = file.removedText;
        whole["way"] = file.way == TKeepWay::Link    ? "link"
                       : file.way == TKeepWay::Clone ? "clone"
                                                     : "copy";
        // The name alone, without the run's folder, so a journal can be moved and its records
        // still lead to the kept files.
        whole["kept"] = QString::fromStdString(file.kept.filename().native());
        const QByteArray line = RecordLine(RecordFacts(file), file.way,
                                           QByteArray::fromStdString(file.kept.filename()));
        EXPECT_EQ(line, QJsonDocument(whole).toJson(QJsonDocument::Compact) + '\n');
        EXPECT_EQ(line, RecordLine(file));
        lines += line;
    }
    std::ofstream(run.Path() / kRecords, std::ios::binary) << lines.toStdString();
    const std::vector<TRunFile> read = FilesOfRun(run.Path());
    ASSERT_EQ(read.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read[i].path, files[i].path);
        EXPECT_EQ(read[i].oldSize, files[i].oldSize);
        EXPECT_EQ(read[i].oldHash, files[i].oldHash);
        EXPECT_EQ(read[i].newHash, files[i].newHash);
        EXPECT_EQ(read[i].removedText, files[i].removedText);
        EXPECT_EQ(read[i].way, files[i].way);
        // The folder comes from where the run was read, not from the record: "/run/000001.old"
        // went in, and the same name beneath the temporary folder comes out.
        EXPECT_EQ(read[i].kept, run.Path() / files[i].kept.filename());
    }
}

} // namespace

namespace {

// The records read a piece at a time, first to last or last to first: the
// same records either way, lines that straddle the pieces whole, and a line
// longer than any record counted as damage without being held.
TEST(Journal, RecordsAreReadInPiecesTheSameInEitherOrder) {
    TempFolder run;
    const QByteArray oldHash = TContentHash::Of({"old"}), newHash = TContentHash::Of({"new"});
    QByteArray records;
    std::vector<TPath> written;
    // Paths of many lengths, so that lines fall across every piece boundary.
    for (int i = 0; records.size() < (qsizetype(3) << 20); ++i) {
        // The run of p's has 0 to 976 letters, and the number at the end keeps every path
        // different.
        const TPath path = "/site/" + std::string(std::size_t(i % 977), 'p') + std::to_string(i);
        written.push_back(path);
        records += RecordLine({path, i, oldHash, newHash, {}, TKeepWay::Copy, "/run/000001.old"});
        if (i == 1000)
            // No record, and too long for one.
            records += QByteArray(qsizetype(17) << 20, 'x') + '\n';
    }
    records += "{\"torn"; // a kill in the middle of the last line
    std::ofstream(run.Path() / kRecords, std::ios::binary) << records.toStdString();

    std::vector<TPath> inOrder, lastFirst;
    // The flag picks the direction: false reads from the first record on, true from the last one
    // back.
    const TRecordsRead forward = ForEachRecord(
        run.Path(), false, [&](const TRunFile &file) { inOrder.push_back(file.path); });
    const TRecordsRead backward = ForEachRecord(
        run.Path(), true, [&](const TRunFile &file) { lastFirst.push_back(file.path); });
    EXPECT_EQ(inOrder, written);
    // Turned round in place, so that equality proves the exact opposite order and not merely the
    // same set.
    std::reverse(lastFirst.begin(), lastFirst.end());
    EXPECT_EQ(lastFirst, written);
    for (const TRecordsRead &read : {forward, backward}) {
        EXPECT_EQ(read.sound, qint64(written.size()));
        // The overlong line is the one damaged record. The torn end is told apart by its own flag
        // and is not added to this count.
        EXPECT_EQ(read.damaged, 1);
        EXPECT_TRUE(read.torn);
    }
    // The hash covers every byte of the records as they lie on disk, the overlong line and the
    // torn end included.
    EXPECT_EQ(forward.hash, TContentHash::Of({records}));
}

// The run's record is written once: undoing marks the run beside it, and a
// record that cannot be read stops undo with the reason, not "no such run".
TEST(Journal, TheRunsRecordIsWrittenOnceAndAnUnreadableOneStopsUndoWithTheReason) {
    Site site;
    const TPath page = site.Page("a.htm", 1);
    const QByteArray before = Bytes(page);
    const QString run = CutRun(site, {page});
    const TPath runFolder = site.Journal() / run.toStdString();
    // Taken before undo, to be compared to the byte after it: the mark of undoing has to go
    // elsewhere in the run's folder.
    const QByteArray record = Bytes(runFolder / kRunInfo);
    Undo(site, run);
    EXPECT_EQ(Bytes(page), before);
    EXPECT_EQ(Bytes(runFolder / kRunInfo), record);
    const TRunSummary undone = ReadRunSummary(runFolder);
    EXPECT_TRUE(undone.ended.has_value());
    EXPECT_TRUE(undone.undone.has_value());
    EXPECT_EQ(undone.files, 1);

    // The first is not JSON at all; the second is sound JSON but does not say which folder the run
    // worked in. Both must give the same reason.
    const struct {
        const char *what;
        QByteArray content;
        const char *reason;
    } cases[] = {{"not JSON", "{\"run\":", "it is damaged"},
                 {"without the folder", "{\"run\":\"x\",\"began\":\"2027-01-01T00:00:00.000Z\"}",
                  "it is damaged"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Write takes a path beneath the temporary folder, so the record's full path is made
        // relative to that first.
        site.dir.Write(fs::relative(runFolder / kRunInfo, site.dir.Path()).string(), c.content);
        try {
            UndoRun(site.Journal(), run, false, {});
            ADD_FAILURE() << "no error";
        } catch (const EPlatformError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("The undo journal's record \"%1\" cannot be read: %2")
                          .arg(DisplayPath(runFolder / kRunInfo), QString::fromUtf8(c.reason)));
        }
    }
}

// A run that did not end may end in a torn line, as a kill leaves it; a line
// that is no record anywhere else is damage, told as such.
TEST(Journal, ARunThatDidNotEndIsToldDamagedOnlyForALineThatIsNoRecord) {
    // Both cases end in a torn line. Only the second also has a complete line, with its line end,
    // that does not make a record.
    const struct {
        const char *what;
        QByteArray inserted; // after the first record
        bool damaged;
    } cases[] = {{"only its last line torn", "", false},
                 {"a line that is no record", "{\"kept\":\"000009.old\"}\n", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Site site;
        const std::vector<TPath> files{site.Page("a.htm", 1), site.Page("b.htm", 2)};
        const QString run = CutRun(site, files);
        const TPath runFolder = site.Journal() / run.toStdString();
        fs::remove(runFolder / kRunEnd); // as a run killed before its end leaves it
        QByteArray records = Bytes(runFolder / kRecords);
        // The position after the first line end is the start of the second record. An empty
        // insertion leaves the records as they were.
        records.insert(records.indexOf('\n') + 1, c.inserted);
        std::ofstream(runFolder / kRecords, std::ios::binary | std::ios::trunc)
            << (records + "{\"kept\":\"0000").toStdString();

        // Undo may be called without a callback, and the totals then tell how it went.
        const TUndoTotals totals = UndoRun(site.Journal(), run, false, {});
        EXPECT_EQ(totals.restored, 2);
        // The bad line counts as one file left alone, though it names none, because a page of the
        // run may have gone with it.
        EXPECT_EQ(totals.leftAlone, c.damaged ? 1 : 0);
        EXPECT_EQ(totals.journalDamage.isEmpty(), !c.damaged) << totals.journalDamage.toStdString();
        // Both pages are back in either case, but a run with damage in its records is not said to
        // be undone, since it cannot be known that they were all.
        EXPECT_EQ(ListRuns(site.Journal())[0].undone.has_value(), !c.damaged);
    }
}

} // namespace
