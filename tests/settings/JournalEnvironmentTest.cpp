/*
 * Tests how the journal's folder and its limits are taken from environment variables. Each test
 * sets the variables through a scoped helper that restores them when it is destroyed, then calls
 * the functions that read them. The last test also starts a run's journal with wrong limits, to
 * show that the error reaches the caller and that no folder is left behind.
 */
#include "settings/JournalEnvironment.h"
#include "fs/ConfinedTree.h"
#include "fs/Errors.h"
#include "hash/ContentHash.h"
#include "jobs/Run.h"
#include "journal/Writer.h"
#include "support/TestSupport.h"

// The journal's settings as the faces read them from the environment.

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test, and puts back what was there.
class ScopedVariable {
public:
    // The old state is read in the initialisers, before the body overwrites it. Whether the
    // variable was set is kept apart from its value, so that one set to nothing is put back as
    // such and not removed.
    ScopedVariable(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *name_;
    bool had_;
    QByteArray old_;
};

QByteArray Native(const TPath &path) {
    return QByteArray::fromStdString(path.native());
}

TEST(JournalEnvironment, TheJournalLiesInTheStateFolderElseUnderHome) {
    TempFolder dir;
    ScopedVariable home("HOME", Native(dir.Path() / "home"));
    {
        ScopedVariable state("XDG_STATE_HOME", Native(dir.Path() / "state"));
        EXPECT_EQ(JournalFolderFromEnvironment(), dir.Path() / "state" / "tarsk" / "runs");
    }
    // An unset-looking value and a relative path are treated alike: both fall back to the folder
    // under HOME.
    for (const QByteArray &notAbsolute : {QByteArray(), QByteArray("state")}) {
        ScopedVariable state("XDG_STATE_HOME", notAbsolute);
        EXPECT_EQ(JournalFolderFromEnvironment(),
                  dir.Path() / "home" / ".local" / "state" / "tarsk" / "runs")
            << notAbsolute.toStdString();
    }
}

TEST(JournalEnvironment, LimitsAreWholeRunsAndBytesWithTheirUnit) {
    struct Case {
        const char *keepRuns, *keepBytes;
        TKeepLimits keep;
    };
    // Units are powers of 1024 in either case of letter: "25K" is 25 * 1024 = 25600 and "3m" is 3
    // << 20 = 3145728. The row with "1G" names no bytes in its expectation, so 1G has to equal the
    // default. 2 is widened before the shift by 40, which an int could not hold.
    for (const Case &c : {Case{"3", "", {.runs = 3}}, Case{"", "25K", {.bytes = 25 * 1024}},
                          Case{"", "1", {.bytes = 1}}, Case{" 2 ", "1G", {.runs = 2}},
                          Case{"", "3m", {.bytes = 3 << 20}},
                          Case{"", "2T", {.bytes = qint64(2) << 40}}, Case{"", "", {}}}) {
        SCOPED_TRACE(std::string(c.keepRuns) + " runs, " + c.keepBytes + " bytes");
        ScopedVariable runs("TARSK_KEEP_RUNS", c.keepRuns);
        ScopedVariable bytes("TARSK_KEEP_BYTES", c.keepBytes);
        const TKeepLimits keep = KeepLimitsFromEnvironment();
        EXPECT_EQ(keep.runs, c.keep.runs);
        EXPECT_EQ(keep.bytes, c.keep.bytes);
    }
}

// A run's journal asks for its settings when it begins: a wrong limit stops
// the run at its first file, and nothing of the journal is made.
TEST(JournalEnvironment, LimitsThatAreNoNumbersAreRefusedBeforeTheRunBegins) {
    for (const auto &[name, value] :
         {std::pair{"TARSK_KEEP_RUNS", "0"}, std::pair{"TARSK_KEEP_RUNS", "many"},
          std::pair{"TARSK_KEEP_BYTES", "12X"}, std::pair{"TARSK_KEEP_BYTES", "-1"}}) {
        TempFolder dir;
        ScopedVariable state("XDG_STATE_HOME", Native(dir.Path() / "state"));
        ScopedVariable limit(name, value);
        EXPECT_THROW(KeepLimitsFromEnvironment(), EPlatformError) << name << value;

        const TPath page = dir.Write("site/a.htm", "old");
        // The function itself is passed, not its result. Construction and Opened() stand outside
        // the EXPECT_THROW, so the wrong limit may show only at Stage().
        TRunJournal journal(JournalSettingsFromEnvironment, QStringLiteral("cut"));
        journal.Opened(TConfinedTree::Open(dir.Path() / "site")->Top());
        EXPECT_THROW(journal.Stage(page, {*StampOf(page), nullptr, "old", {}, {}},
                                   TContentHash::Of({"new"}), TFileOutcome{}),
                     EPlatformError)
            << name << value;
        EXPECT_FALSE(fs::exists(JournalFolderFromEnvironment())) << name << value;
    }
}

} // namespace
