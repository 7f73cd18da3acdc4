// The runs of a journal as undo and `tarsk runs` find them
// (journal/Listing.h): newest first, what is no run passed over, and the
// files of a run in the order it changed them.
#include "journal/Listing.h"

#include "fs/Errors.h"
#include "journal/JournalSupport.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

class Listing : public ::testing::Test {
protected:
    // A run that began at `began` and changed `files`, in that order; its
    // folder is let go, as a run's is when it ends.
    QString Run(const QDateTime &began, const std::vector<TPath> &files = {}) {
        const std::unique_ptr<TRunFolder> folder = journal.Begin(began, JobAt(began));
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(folder->AppendRecord(RecordLine(Changed(files[i], i))), 0);
        return folder->Run();
    }
    static QString JobAt(const QDateTime &began) { return "cut at " + began.toString(Qt::ISODate); }
    // The `number`th file a run changed, its old bytes kept in the run's folder.
    static TRunFile Changed(const TPath &file, size_t number) {
        return {.path = file,
                .oldSize = 3,
                .oldHash = TContentHash::Of({"old"}),
                .newHash = TContentHash::Of({"new"}),
                .removedText = {},
                .way = TKeepWay::Copy,
                .kept = KeptName(number)};
    }
    static TPath KeptName(size_t number) {
        return QStringLiteral("%1.old").arg(number, 6, 10, QChar(u'0')).toStdString();
    }
    TPath FolderOf(const QString &run) const { return journal.site.Journal() / run.toStdString(); }
    std::vector<QString> Listed() const {
        std::vector<QString> names;
        for (const TRunSummary &summary : ListRuns(journal.site.Journal()))
            names.push_back(summary.run);
        return names;
    }

    OpenJournal journal;
};

TEST_F(Listing, ListsTheRunsNewestFirstAndPassesOverWhatIsNoRun) {
    const QString lastYear = Run(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC));
    const QString first = Run(At(5));
    const QString second = Run(At(5));
    const QString earlier = Run(At(59, 59, 11));
    const QString unreadable = Run(At(0, 0, 14));
    journal.site.dir.Write("state/tarsk/runs/" + unreadable.toStdString() + "/" + kRunInfo,
                           "{ torn");
    fs::create_directory(journal.site.Journal() / "notes");
    fs::create_directory(journal.site.Journal() / "20270104-130000");
    journal.site.dir.Write("state/tarsk/runs/20270104-130000-0000", "a file named as a run");

    EXPECT_EQ(Listed(), (std::vector<QString>{second, first, earlier, lastYear}));
    for (const TRunSummary &summary : ListRuns(journal.site.Journal())) {
        EXPECT_EQ(summary.job, JobAt(summary.began)) << summary.run.toStdString();
        EXPECT_EQ(summary.folder, journal.site.folder);
    }
    EXPECT_EQ(ListRuns(journal.site.Journal())[3].began,
              QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC));
}

TEST_F(Listing, AJournalNotMadeYetHoldsNoRun) {
    EXPECT_TRUE(ListRuns(journal.site.dir.Path() / "nowhere").empty());
    EXPECT_FALSE(NewestRunNotUndone(journal.site.dir.Path() / "nowhere").has_value());
}

// Undo takes the newest run with something left to put back: a run partly
// undone still has.
TEST_F(Listing, TheNewestRunNotUndoneIsTakenAndAPartlyUndoneOneStillCounts) {
    const QString oldest = Run(At(1));
    const QString middle = Run(At(2));
    const QString newest = Run(At(3));
    const auto taken = [&] {
        const std::optional<TRunSummary> run = NewestRunNotUndone(journal.site.Journal());
        return run ? run->run : QString();
    };
    EXPECT_EQ(taken(), newest);
    RecordUndone(FolderOf(newest), 0);
    EXPECT_EQ(taken(), middle);
    RecordUndone(FolderOf(middle), 2);
    EXPECT_EQ(taken(), middle);
    RecordUndone(FolderOf(middle), 0);
    EXPECT_EQ(taken(), oldest);
    RecordUndone(FolderOf(oldest), 0);
    EXPECT_EQ(taken(), QString());
    EXPECT_EQ(Listed(), (std::vector<QString>{newest, middle, oldest}));
}

// Undo must not put back an older run while a newer one, which may have
// changed the same files since, cannot be read.
TEST_F(Listing, ANewerRunThatCannotBeReadIsNotPassedOverForAnOlderOne) {
    const QString older = Run(At(1));
    const QString newer = Run(At(2));
    journal.site.dir.Write("state/tarsk/runs/" + newer.toStdString() + "/" + kRunInfo, "");
    EXPECT_THROW(NewestRunNotUndone(journal.site.Journal()), EPlatformError);
    EXPECT_EQ(Listed(), std::vector<QString>{older});
}

// A kill while a record was written leaves its line torn: the files before
// it are the run's, in the order it changed them.
TEST_F(Listing, TheFilesOfARunComeInTheOrderChangedWithoutATornLastRecord) {
    const std::vector<TPath> changed = {journal.site.folder / "z.htm",
                                        journal.site.folder / "a.htm",
                                        journal.site.folder / "sub/m.htm"};
    const QString run = Run(At(5), changed);
    {
        std::ofstream records(FolderOf(run) / kRecords, std::ios::app | std::ios::binary);
        const QByteArray torn = RecordLine(Changed(journal.site.folder / "torn.htm", 3)).chopped(9);
        records.write(torn.constData(), torn.size());
    }
    std::vector<TPath> paths;
    for (const TRunFile &file : RunFiles(journal.site.Journal(), run)) {
        EXPECT_EQ(file.kept, FolderOf(run) / KeptName(paths.size()));
        paths.push_back(file.path);
        EXPECT_EQ(file.oldSize, 3);
        EXPECT_EQ(file.oldHash, TContentHash::Of({"old"}));
        EXPECT_EQ(file.newHash, TContentHash::Of({"new"}));
    }
    EXPECT_EQ(paths, changed);
}

TEST_F(Listing, TheFilesOfARunThatIsNotThereAreRefused) {
    Run(At(5));
    EXPECT_THROW(RunFiles(journal.site.Journal(), "20270104-120006-0000"), EFOpenError);
    EXPECT_THROW(RunFiles(journal.site.Journal(), "../20270104-120005-0000"), EFOpenError);
    EXPECT_THROW(RunFiles(journal.site.Journal(), "notes"), EFOpenError);
}

} // namespace
