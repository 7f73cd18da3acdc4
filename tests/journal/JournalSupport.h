#pragma once

// What the journal's tests share: a site with a journal of its own, the cut
// they run over it, and undo with what it said of each file.

#include "hash/ContentHash.h"
#include "jobs/LinkCut.h"
#include "jobs/Run.h"
#include "jobs/WorkBuffer.h"
#include "journal/Records.h"
#include "journal/RunFolder.h"
#include "journal/Undo.h"
#include "journal/Writer.h"
#include "settings/Wording.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

// A site and a journal of its own, with the default limits.
struct Site {
    TempFolder dir;
    TPath folder = dir.MakeFolder("site");
    TJournalSettings settings{dir.Path() / "state" / "tarsk" / "runs", {}};

    const TPath &Journal() const { return settings.folder; }

    // The site's folder as a run opens it.
    TSiteFolder Opened() const {
        struct stat st {};
        EXPECT_EQ(::stat(folder.c_str(), &st), 0);
        return {folder, {std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino)}};
    }

    TPath Page(const std::string &relative, int number, int size = 200) const {
        QByteArray page = "\xEF\xBB\xBF<html>";
        while (page.size() < size)
            page += "<p>page " + QByteArray::number(number) + "</p>\r\n";
        return dir.Write("site/" + relative,
                         page + "</html><a href=\"http://spam.example/\">x</a>\r\n");
    }
};

const QByteArrayView kLink("<a href=\"http://spam.example/\">x</a>");

// What the cut does to a page: its link goes.
inline QByteArray Cut(const QByteArray &page) {
    QByteArray cut = page;
    return cut.replace(kLink.toByteArray(), QByteArray());
}

// Runs the cut over `files` the way a job does: each page's old bytes reach
// the journal before the page is replaced. Returns the run's name.
inline QString CutRun(const Site &site, const std::vector<TPath> &files,
                      TKeepWay firstTried = TKeepWay::Clone) {
    TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"), firstTried);
    for (const TPath &file : files) {
        const QByteArray old = ReadWholeFile(file);
        const QByteArray cut = Cut(old);
        journal.Keep({file, old, TContentHash::Of({cut}), QString::fromLatin1(kLink)});
        ReplaceFileSafely(file, {cut});
    }
    journal.End();
    return journal.Run();
}

// The window's cut over the site's .htm pages in a run of its own, the
// journal its keeper, ended as the journal goes. Returns the run's name.
inline QString CutTreeRun(const Site &site) {
    TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
    TRunSink sink;
    TRun cut(sink, {}, &journal);
    CutLinksInTree(site.folder, {".htm"}, CutMode::Keep, cut);
    return journal.Run();
}

inline std::map<TPath, TUndoOutcome> Undo(const Site &site, const QString &run,
                                          bool dryRun = false) {
    std::map<TPath, TUndoOutcome> outcomes;
    UndoRun(site.Journal(), run, dryRun, [&](const TUndoStep &step) {
        const QString sentence = StepSentence(step, dryRun);
        EXPECT_TRUE(sentence.contains(DisplayPath(step.path))) << sentence.toStdString();
        outcomes[step.path] = step.outcome;
    });
    return outcomes;
}

inline mode_t ModeOf(const TPath &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A journal's folder held open as a run holds it, for run folders made one by
// one (TRunFolder) at times the test chooses.
struct OpenJournal {
    Site site;
    TDescriptor fd = OpenFolder(site.Journal());

    static TDescriptor OpenFolder(const TPath &folder) {
        std::filesystem::create_directories(folder);
        TDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(fd.Valid()) << folder;
        return fd;
    }
    // The folder of a run that begins at `began`, its run.json as the
    // journal writes it.
    std::unique_ptr<TRunFolder> Begin(const QDateTime &began,
                                      const QString &job = QStringLiteral("cut .htm")) const {
        return std::make_unique<TRunFolder>(
            site.Journal(), fd.Get(), began,
            [&](const QString &run) { return NewRunInfo(run, began, site.Opened(), job); });
    }
};

// A time on the day the tests' runs begin, in UTC as the journal names runs.
inline QDateTime At(int second, int minute = 0, int hour = 12) {
    return QDateTime(QDate(2027, 1, 4), QTime(hour, minute, second), Qt::UTC);
}
