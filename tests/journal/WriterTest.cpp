// The journal as a run writes it (journal/Writer.h): every job's files kept
// and given back byte for byte, big files kept without being held, batches
// flushed once, and a journal that cannot be written or made stopping the run.
#include "journal/Writer.h"
#include "settings/Wording.h"

#include "fs/Errors.h"
#include "hash/ContentHash.h"
#include "jobs/Conversion.h"
#include "jobs/LinkCut.h"
#include "jobs/PlantedCut.h"
#include "jobs/Walk.h"
#include "journal/JournalSupport.h"
#include "journal/Listing.h"
#include "journal/Records.h"
#include "journal/Undo.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"
#include "textfiles/StreamedConversion.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The way asked for is a wish, not a promise: the journal may fall back to a copy, and each record
// names the way really used. So the test fixes the way only where it is certain, and asks for the
// same bytes back in every case.
TEST(Journal, KeepAndUndoGiveEveryFileBackByteForByteWhateverTheWayOfKeeping) {
    for (const TKeepWay way : {TKeepWay::Clone, TKeepWay::Link, TKeepWay::Copy}) {
        SCOPED_TRACE(int(way));
        Site site;
        const TPath plain = site.Page("a.htm", 1);
        const TPath privatePage = site.Page("deep/er/b.htm", 2, 5000);
        // A mode unlike the usual one shows whether undo gives back the permissions along with the
        // bytes.
        ASSERT_EQ(::chmod(privatePage.c_str(), 0640), 0);
        // The byte E9 followed by a plain letter is not valid UTF-8. The name has to pass through
        // the journal's records as bytes, or undo would look for another file.
        const TPath strangeName = site.Page("na\xE9me.htm", 3);
        const TPath twoNames = site.Page("c.htm", 4);
        // The page now has two names for one file, both inside the tree.
        fs::create_hard_link(twoNames, site.folder / "c-too.htm");
        const TPath target = site.Page("real/d.htm", 5);
        const TPath link = site.folder / "d-link.htm";
        // The target is relative to the link's own folder. The run is given the link, not the page
        // behind it.
        fs::create_symlink("real/d.htm", link);
        const std::vector<TPath> files{plain, privatePage, strangeName, twoNames, link};
        std::map<TPath, QByteArray> before;
        for (const TPath &file : files)
            before[file] = Bytes(file);

        const QString run = CutRun(site, files, way);

        const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
        ASSERT_EQ(kept.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            // Records come back in the order in which the files were kept.
            EXPECT_EQ(kept[i].path, files[i]);
            EXPECT_EQ(kept[i].removedText, QString::fromLatin1(kLink));
            EXPECT_EQ(kept[i].oldSize, before[files[i]].size());
            EXPECT_EQ(Bytes(kept[i].kept), before[files[i]]);
            // A file with another name in the tree is never kept by a link to it.
            if (way == TKeepWay::Copy || files[i] == twoNames) {
                EXPECT_EQ(kept[i].way, TKeepWay::Copy);
            }
            // A hard link is the old file itself and carries that file's mode, so owner-only
            // access can be asked only of files the journal made.
            if (kept[i].way != TKeepWay::Link) {
                EXPECT_EQ(ModeOf(kept[i].kept), 0600u);
            }
        }
        // On one file system a page of one name costs no copy.
        if (way != TKeepWay::Copy) {
            // The first file is the plain page with one name, the case in which a clone or a link
            // can stand for a copy.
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
        // The page made with a size of 5000 alone accounts for about that much; the others take
        // the sum past it.
        EXPECT_GT(runs[0].bytesKept, 5000);
        EXPECT_TRUE(runs[0].ended.has_value());
        EXPECT_FALSE(runs[0].undone.has_value());

        std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
        EXPECT_EQ(outcomes.size(), files.size());
        for (const TPath &file : files) {
            EXPECT_EQ(outcomes[file], TUndoOutcome::Restored) << file;
            EXPECT_EQ(Bytes(file), before[file]) << file;
        }
        EXPECT_EQ(ModeOf(privatePage), 0640u);
        // The second name was not handed to the run, yet it too must read as it did before.
        EXPECT_EQ(Bytes(site.folder / "c-too.htm"), before[twoNames]);
        // Undo must write to the page behind the link. Putting a plain file in the link's place
        // would give the same bytes when read through the path, so the kind of the entry is
        // checked as well.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(Bytes(target), before[link]);
        EXPECT_TRUE(ListRuns(site.Journal())[0].undone.has_value());
    }
}

// The cut itself, handed the journal as its keeper, with pages put in place
// by the workers ahead of the walk.
TEST(Journal, ACutRunKeepsEveryPageItCutsAndIsUndoneWhole) {
    // Forty pages are spread over three folders by their number: page 4 becomes d1/p4.htm. As the
    // order of keeping is not fixed here, the checks look pages up by path.
    Site site;
    std::map<TPath, QByteArray> before;
    for (int i = 0; i < 40; ++i) {
        const TPath page =
            site.Page("d" + std::to_string(i % 3) + "/p" + std::to_string(i) + ".htm", i);
        before[page] = Bytes(page);
    }
    // The script holds link text too but has another extension, so it must be neither kept nor
    // cut.
    const TPath script = site.dir.Write("site/x.js", "var a;<a href=\"#\">top</a>");
    const QString run = CutTreeRun(site);
    const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
    ASSERT_EQ(kept.size(), before.size());
    for (const TRunFile &file : kept) {
        EXPECT_EQ(file.removedText, QString::fromLatin1(kLink)) << file.path;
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
    // A case pairs a job with pages that it has to change, since the test expects a record for
    // each page of a finished run.
    struct Case {
        const char *name;
        QByteArray (*page)(int number);
        std::function<void(const TPath &, TRun &)> job;
        bool stopped;
    };
    // These pages start with the UTF-8 byte order mark and end a line with CRLF, details that are
    // easily lost if undo rebuilt the text instead of putting the kept bytes back.
    const auto utf8Page = [](int n) {
        return "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 " + QByteArray::number(n) +
               "\r\n<a href=\"#\">x</a>";
    };
    // D6 followed by D0 is not valid UTF-8, so the pages cannot pass for converted ones already.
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
        if (c.stopped) {
            // One page in the middle of the twelve may not be written, so the job fails with other
            // pages around it.
            MakeReadOnly(site.folder / "p6.htm");
        }
        QString run;
        bool stopped = false;
        {
            // Locals are destroyed in reverse order, so the job goes before the sink and the
            // journal it points to. The block ends before the journal is read back.
            TJournal journal(site.settings, site.Opened(), QString::fromLatin1(c.name));
            TRunSink sink;
            TRun job(sink, {}, &journal);
            try {
                c.job(site.folder, job);
                // Finish stands inside the try, so that an error it throws counts as a stop as
                // well.
                job.Finish();
            } catch (const EPlatformError &) {
                stopped = true;
            }
            // The name is taken after the try, so it is there for a stopped run too.
            run = journal.Run();
        }
        EXPECT_EQ(stopped, c.stopped);
        const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
        // How many pages a stopped run got through is not fixed, so the count is checked only for
        // a finished one.
        if (!c.stopped) {
            EXPECT_EQ(kept.size(), before.size());
        }
        // A record must stand for a page that was really replaced. One left for a page the job
        // never changed would show here as equal bytes.
        for (const TRunFile &file : kept)
            EXPECT_NE(Bytes(file.path), before[file.path]) << file.path;
        const std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
        EXPECT_EQ(outcomes.size(), kept.size());
        for (const auto &[file, outcome] : outcomes)
            EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
        // This covers the pages without a record too: in a stopped run they must never have
        // changed.
        for (const auto &[page, bytes] : before)
            EXPECT_EQ(Bytes(page), bytes) << page;
    }
}

// A file bigger than a piece is never held whole: its old bytes are kept
// from the file the run opened, hashed while it is converted, and put back
// whole; by the window's conversion and by the site's alike.
TEST(Journal, ABigFileKeptWithoutBeingHeldIsUndoneByteForByte) {
    QByteArray legacy;
    // The content passes two pieces by more than 1000 bytes, so at least three pieces are needed.
    // Each line starts with its own offset, which makes a piece lost, repeated or out of order
    // change the bytes and the hash.
    while (legacy.size() <= 2 * kConversionChunkBytes + 1000)
        legacy += QByteArray::number(legacy.size()) + " \xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\n";
    struct Conversion {
        const char *what;
        TDecide decide;
    };
    // Both conversions decide through the same type, so one walk below can run either.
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
            // The second name lies outside the walked folder. The walk therefore meets the file
            // once, and two records are expected, not three.
            fs::create_hard_link(named, site.dir.Path() / "other-name.htm");
            const std::map<TPath, QByteArray> before{{alone, Bytes(alone)}, {named, Bytes(named)}};
            QString run;
            {
                TJournal journal(site.settings, site.Opened(), QStringLiteral("convert utf8"), way);
                TRunSink sink;
                TRun job(sink, {}, &journal);
                WalkFolder(site.folder, false, {".htm"}, job, conversion.decide);
                job.Finish();
                run = journal.Run();
            }
            const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
            ASSERT_EQ(kept.size(), 2u);
            for (const TRunFile &file : kept) {
                const QByteArray &old = before.at(file.path);
                EXPECT_EQ(file.oldSize, old.size()) << file.path;
                // The hash was built while the file was being converted and must equal that of the
                // whole content taken at once.
                EXPECT_EQ(file.oldHash, TContentHash::Of({old})) << file.path;
                // The new hash is compared with the file on disk, because undo needs it to tell an
                // untouched result from a later edit.
                EXPECT_EQ(file.newHash, TContentHash::Of({Bytes(file.path)})) << file.path;
                EXPECT_EQ(Bytes(file.kept), old) << file.path;
                if (way == TKeepWay::Copy || file.path == named) {
                    EXPECT_EQ(file.way, TKeepWay::Copy) << file.path;
                } else {
                    // Clone or link is accepted here, as the file system decides which of them it
                    // allows.
                    EXPECT_NE(file.way, TKeepWay::Copy) << file.path;
                }
            }
            for (const auto &[file, outcome] : Undo(site, run))
                EXPECT_EQ(outcome, TUndoOutcome::Restored) << file;
            for (const auto &[page, bytes] : before)
                EXPECT_EQ(Bytes(page), bytes) << page;
            // The other name must still read the old bytes, whether or not the two names are one
            // file after the run.
            EXPECT_EQ(Bytes(site.dir.Path() / "other-name.htm"), before.at(named));
        }
}

// A big page is cut at its end: its front is copied, not read into memory,
// and its old bytes are kept whole all the same.
TEST(Journal, ABigPageCutAtItsEndIsKeptAndUndoneByteForByte) {
    Site site;
    const QByteArray link = "<a href=\"http://spam.example/\">spam</a>\n";
    // Three small pages end in the same line as the big one, after the closing tag, so four pages
    // are cut in all.
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        site.dir.Write(std::string("site/") + name, "<html></html>\n" + link);
    QByteArray big = "<html>";
    // The page grows past 6 << 20 bytes, which is 6291456. The numbers in its lines make a stretch
    // copied to the wrong place visible.
    while (big.size() < (6 << 20))
        big += "<p>\xE4\xB8\xAD\xE6\x96\x87 " + QByteArray::number(big.size()) + "</p>\n";
    big += "</html>\n" + link;
    const TPath page = site.dir.Write("site/big.htm", big);
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut planted .htm"));
        TRunSink sink;
        TRun job(sink, {}, &journal);
        CutPlantedInTree(site.folder, {".htm"}, {}, job);
        job.Finish();
        run = journal.Run();
    }
    // Exactly the last line goes, its line break included; all before it must be equal byte for
    // byte.
    EXPECT_EQ(Bytes(page), big.chopped(link.size()));
    const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
    ASSERT_EQ(kept.size(), 4u);
    for (const TRunFile &file : kept)
        if (file.path == page) {
            // Both hashes cover the whole page, the copied front as well as the end, although the
            // front was not held in memory.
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
    QByteArray line = "<p>page text " + QByteArray(100, 'x') + "</p>\n";
    // A line has 118 bytes, and 70 << 20 is 73400320, so 622036 lines fit. With the six bytes of
    // the opening tag the NUL byte lands at offset 73400254, long after the copying has begun.
    QByteArray big = "<html>" + line.repeated((70 << 20) / line.size());
    // The link still ends the page, so a rule that looked only at the end would find something to
    // cut.
    big += QByteArray(1, '\0') + line.repeated(100) + "</html>\n" + link;
    struct Rule {
        const char *what;
        std::function<void(const TPath &, TRun &)> cut;
    };
    // The two rules take different paths to the cut, and both must give up the copy they have
    // begun.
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
            TRun job(sink, {}, &journal);
            rule.cut(site.folder, job);
            job.Finish();
            run = journal.Run();
        }
        // The sink's two lists run side by side: the position of the page in files is also that of
        // its outcome.
        const auto at = std::find(sink.files.begin(), sink.files.end(), page);
        ASSERT_NE(at, sink.files.end());
        EXPECT_EQ(sink.outcomes[std::size_t(at - sink.files.begin())].kind,
                  TFileOutcome::Kind::NotText);
        // The comparison is made inside EXPECT_TRUE so that a failure does not print some 70 MB of
        // page.
        EXPECT_TRUE(Bytes(page) == big) << "the page was changed";
        const std::vector<TRunFile> kept = RunFiles(site.Journal(), run);
        // Only the three small pages have records. One for the big page would claim a change that
        // was not made.
        EXPECT_EQ(kept.size(), 3u);
        for (const TRunFile &file : kept)
            EXPECT_NE(file.path, page);
        // Four entries are the four pages. The front copied before the NUL byte was found must not
        // stay behind as a fifth.
        EXPECT_EQ(std::distance(fs::directory_iterator(site.folder), fs::directory_iterator()), 4)
            << "a temporary file was left";
    }
}

// A big file's new content is produced while it is written: the journal
// records the hash of the very pieces written.
TEST(Journal, ContentProducedWhileWrittenIsRecordedBeforeTheRename) {
    // A decision made by hand stands in for a job here, so that the pieces and their order are
    // known exactly.
    Site site;
    const TPath page = site.Page("a.htm", 1);
    const QByteArray old = Bytes(page);
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("convert utf8"));
        TRunSink sink;
        TRun convert(sink, {}, &journal);
        convert.Act(page, [](TTreeFile &file, TDecision &decision) {
            // The read hands over the old bytes and fills in the stamp of the file they came from,
            // so both describe the same file.
            decision.oldBytes = file.Read(nullptr, &decision.stamp);
            decision.outcome.kind = TFileOutcome::Kind::Changed;
            // The new content is given as a function that writes it, not as bytes. The hash is
            // therefore known only after the last piece has been written.
            decision.replaceWith([](const TContentWriter &write) {
                write(QByteArrayView("new "));
                write(QByteArrayView("content"));
            });
        });
        run = journal.Run();
    }
    EXPECT_EQ(Bytes(page), "new content");
    ASSERT_EQ(RunFiles(site.Journal(), run).size(), 1u);
    // The pieces "new " and "content" must hash like the joined text: where the content was split
    // may not matter.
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
        // Asking for copies gives each page a kept file of its own, which the flush has to bring
        // to disk.
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"),
                         TKeepWay::Copy);
        run = journal.Run();
        // All 70 records are staged while the pages still hold their old bytes; nothing is
        // replaced in this loop.
        for (const TPath &file : files)
            journal.Stage({file, before[file], TContentHash::Of({Cut(before[file])}), {}});
        // The flush has to come between the two loops. If a page were replaced first, a crash
        // could leave it new on disk with its old bytes not yet there.
        journal.Flush();
        for (const TPath &file : files)
            ReplaceFileSafely(file, {Cut(before[file])});
    }
    // Parts flushed early must neither drop nor repeat a record.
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
    for (int i = 1; i <= 5; ++i)
        files.push_back(site.Page("p" + std::to_string(i) + ".htm", i, i == 3 ? 2 * limit : 200));
    std::map<TPath, QByteArray> before;
    for (const TPath &file : files)
        before[file] = Bytes(file);

    QString run, error;
    {
        // The journal is made before the limit is lowered, so its creation cannot be what fails.
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"),
                         TKeepWay::Copy);
        run = journal.Run();
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the
        // "File too large" in the message below.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        // Only the soft limit is lowered. The hard one stays, because a process without privileges
        // could not raise it again afterwards.
        full.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        try {
            for (const TPath &file : files) {
                const QByteArray old = ReadWholeFile(file);
                // Keep throws for the third page, which skips the replacement on the next line.
                // That order is what leaves a page alone when its old bytes could not be kept.
                journal.Keep({file, old, TContentHash::Of({Cut(old)}), {}});
                ReplaceFileSafely(file, {Cut(old)});
            }
        } catch (const EWriteError &e) {
            error = Sentence(e);
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The handler comes back after the limit, so no write under the low limit can meet the
        // default action.
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("Cannot keep the old content of \"%1\" in the undo "
                       "journal \"%2\". File too large")
            .arg(DisplayPath(files[2]), DisplayPath(site.Journal() / run.toStdString()))))
        << error.toStdString();
    EXPECT_EQ(Bytes(files[2]), before[files[2]]);
    // The fourth page is small enough to be kept, but the run must not go on to it after the
    // failure.
    EXPECT_EQ(Bytes(files[3]), before[files[3]]);
    // The failed page leaves no record, so the two before it are the whole run and can still be
    // undone.
    ASSERT_EQ(RunFiles(site.Journal(), run).size(), 2u);
    EXPECT_EQ(ListRuns(site.Journal())[0].files, 2);

    std::map<TPath, TUndoOutcome> outcomes = Undo(site, run);
    EXPECT_EQ(outcomes.size(), 2u);
    for (const TPath &file : files)
        EXPECT_EQ(Bytes(file), before[file]) << file;
}

// A plain file stands where the journal's path needs a folder, so the folders beneath it cannot be
// made. The constructor has to throw; a journal that came up without its folder would let a run
// start with nothing to undo it.
TEST(Journal, AJournalThatCannotBeCreatedStopsTheRunBeforeItBegins) {
    TempFolder dir;
    const TPath notAFolder = dir.Write("state", "a file");
    try {
        TJournal journal({notAFolder / "tarsk" / "runs", {}}, {dir.Path(), {}},
                         QStringLiteral("cut .htm keep"));
        FAIL() << "no error";
    } catch (const EFCreateError &e) {
        // The folder on the way that is none is named.
        EXPECT_EQ(Sentence(e), QStringLiteral("Cannot create the undo journal \"%1\". Not a "
                                              "directory")
                                   .arg(DisplayPath(notAFolder)));
    }
}

// When the path no longer leads to the file the run read (a link swapped in
// meanwhile), the journal keeps the bytes that were read, never the other
// file by a clone or a link.
TEST(Journal, KeepsTheBytesReadWhenThePathLeadsToAnotherFileNow) {
    Site site;
    const TPath page = site.Page("a.htm", 1);
    const QByteArray old = ReadWholeFile(page);
    // Bytes and stamp are both taken before the swap, as a run would have them when another
    // process changes the path.
    const std::optional<TFileStamp> read = StampOf(page);
    ASSERT_TRUE(read);
    // The other file has the same length as the page, so its size does not give it away.
    const TPath other = site.dir.Write("elsewhere.txt", QByteArray(old.size(), 'x'));
    std::filesystem::remove(page);
    std::filesystem::create_symlink(other, page);
    QString run;
    {
        TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
        // The stamp goes along as the last field. With it the journal can see that the path now
        // leads to a file other than the one read.
        journal.Keep({page, old, TContentHash::Of({Cut(old)}), {}, read});
        run = journal.Run();
    }
    const std::vector<TRunFile> files = RunFiles(site.Journal(), run);
    ASSERT_EQ(files.size(), 1u);
    // A clone or a link would take its bytes from the path and keep the row of x instead. Copy
    // shows that the bytes handed over were used.
    EXPECT_EQ(files[0].way, TKeepWay::Copy);
    EXPECT_EQ(ReadWholeFile(files[0].kept), old);
}

} // namespace
