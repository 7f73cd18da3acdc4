// The records (journal/Records.h): written in parts, read in pieces either
// way, a run's record once, and damage told as such.
#include "journal/Records.h"
#include "settings/Wording.h"

#include "fs/Errors.h"
#include "hash/ContentHash.h"
#include "journal/JournalSupport.h"
#include "journal/Listing.h"
#include "journal/Undo.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A record is written in two parts, the file's facts ahead on a worker and
// where its old bytes went as they are kept: together they are byte for
// byte the one object the journal has always written, and read back whole.
TEST(Journal, ARecordMadeOfItsFactsAndItsPlaceIsTheWholeObject) {
    const QByteArray oldHash = TContentHash::Of({"old"}), newHash = TContentHash::Of({"new"});
    const std::string notUtf8 = "/site/\xB9\xFA.htm"; // a legacy name, kept by its bytes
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
        QJsonObject whole;
        if (file.path.native() == notUtf8)
            whole["pathBase64"] =
                QString::fromLatin1(QByteArray::fromStdString(notUtf8).toBase64());
        else
            whole["path"] = QString::fromStdString(file.path.native());
        whole["oldSize"] = file.oldSize;
        whole["oldSha256"] = QString::fromLatin1(file.oldHash.toHex());
        whole["newSha256"] = QString::fromLatin1(file.newHash.toHex());
        if (!file.removedText.isEmpty())
            whole["removed"] = file.removedText;
        whole["way"] = file.way == TKeepWay::Link    ? "link"
                       : file.way == TKeepWay::Clone ? "clone"
                                                     : "copy";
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
        EXPECT_EQ(read[i].kept, run.Path() / files[i].kept.filename());
    }
}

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
    const TRecordsRead forward = ForEachRecord(
        run.Path(), false, [&](const TRunFile &file) { inOrder.push_back(file.path); });
    const TRecordsRead backward = ForEachRecord(
        run.Path(), true, [&](const TRunFile &file) { lastFirst.push_back(file.path); });
    EXPECT_EQ(inOrder, written);
    std::reverse(lastFirst.begin(), lastFirst.end());
    EXPECT_EQ(lastFirst, written);
    for (const TRecordsRead &read : {forward, backward}) {
        EXPECT_EQ(read.sound, qint64(written.size()));
        EXPECT_EQ(read.damaged, 1);
        EXPECT_TRUE(read.torn);
    }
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
    const QByteArray record = Bytes(runFolder / kRunInfo);
    Undo(site, run);
    EXPECT_EQ(Bytes(page), before);
    EXPECT_EQ(Bytes(runFolder / kRunInfo), record);
    const TRunSummary undone = ReadRunSummary(runFolder);
    EXPECT_TRUE(undone.ended.has_value());
    EXPECT_TRUE(undone.undone.has_value());
    EXPECT_EQ(undone.files, 1);

    const struct {
        const char *what;
        QByteArray content;
        const char *reason;
    } cases[] = {{"not JSON", "{\"run\":", "it is damaged"},
                 {"without the folder", "{\"run\":\"x\",\"began\":\"2027-01-01T00:00:00.000Z\"}",
                  "it is damaged"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        site.dir.Write(fs::relative(runFolder / kRunInfo, site.dir.Path()).string(), c.content);
        try {
            UndoRun(site.Journal(), run, false, {});
            ADD_FAILURE() << "no error";
        } catch (const EPlatformError &e) {
            EXPECT_EQ(Sentence(e),
                      QStringLiteral("The undo journal's record \"%1\" cannot be read: %2")
                          .arg(DisplayPath(runFolder / kRunInfo), QString::fromUtf8(c.reason)));
        }
    }
}

// A run that did not end may end in a torn line, as a kill leaves it; a line
// that is no record anywhere else is damage, told as such.
TEST(Journal, ARunThatDidNotEndIsToldDamagedOnlyForALineThatIsNoRecord) {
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
        records.insert(records.indexOf('\n') + 1, c.inserted);
        std::ofstream(runFolder / kRecords, std::ios::binary | std::ios::trunc)
            << (records + "{\"kept\":\"0000").toStdString();

        const TUndoTotals totals = UndoRun(site.Journal(), run, false, {});
        EXPECT_EQ(totals.restored, 2);
        EXPECT_EQ(totals.leftAlone, c.damaged ? 1 : 0);
        EXPECT_EQ(totals.damage.kind == TJournalDamage::Kind::None, !c.damaged)
            << DamageSentence(totals.damage).toStdString();
        EXPECT_EQ(ListRuns(site.Journal())[0].undone.has_value(), !c.damaged);
    }
}

} // namespace
