// The state folder (journal/StateFolder.h): trusted only when it is the
// user's own.
#include "journal/StateFolder.h"
#include "settings/Wording.h"

#include "fs/Errors.h"
#include "journal/JournalSupport.h"
#include "journal/Listing.h"
#include "journal/Undo.h"
#include "journal/Writer.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A journal someone else owns or may write is not used: neither to keep a
// run's old bytes (the run stops before any file is replaced) nor to undo a
// run found there, which anyone who may write it could have forged.
TEST(Journal, AJournalSomeoneElseMayWriteIsNotUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders of other owners need root to make";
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
        const QString run = CutRun(site, {page});
        const TPath unsafe = site.dir.Path() / "state" / c.folder;
        ASSERT_EQ(::chown(unsafe.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(unsafe.c_str(), c.mode), 0);
        const auto refused = [&](const EPlatformError &e) {
            EXPECT_TRUE(Sentence(e).contains(DisplayPath(unsafe))) << Sentence(e).toStdString();
            EXPECT_TRUE(Sentence(e).contains(QString::fromLatin1(c.why)))
                << Sentence(e).toStdString();
        };
        try {
            UndoRun(site.Journal(), run, false, {});
            ADD_FAILURE() << "undone";
        } catch (const EPlatformError &e) {
            refused(e);
        }
        EXPECT_EQ(Bytes(page), Cut(before));
        try {
            TJournal journal(site.settings, site.Opened(), QStringLiteral("cut .htm keep"));
            ADD_FAILURE() << "kept";
        } catch (const EPlatformError &e) {
            refused(e);
        }
        EXPECT_EQ(ListRuns(site.Journal()).size(), 1u);
    }
}

} // namespace
