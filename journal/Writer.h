#pragma once

// Errors in the journal: the classes of the files layer (fs/Errors.h), each
// holding as data the journal's own file or folder it could not make, write
// or read (EFCreateError, EWriteError, EFOpenError, EReadError), with the
// error number, or EPlatformError for a run that cannot be undone as a whole
// (Undo.h); a file undo cannot put back is told in its answer (TUndoStep:
// its outcome, and the error where it failed), not thrown. Nothing here
// makes a sentence: the faces word the errors, the steps and a journal's
// damage (settings/Wording.h). A misuse is a std::logic_error.

#include "fs/Files.h"
#include "fs/OldBytesKeeper.h"
#include "jobs/UndoKeeper.h"
#include "journal/Records.h"
#include "journal/Settings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The undo journal, as a run writes it. For every file a run replaces it
// keeps the file's old bytes and a hash of what the run wrote, outside the
// tree, in the journal's folder the settings name, folders 0700 and files
// 0600, so that nothing for it is ever written into the site and nobody else
// can read it. A run can then be undone file by file (UndoRun), every file
// whose content is still what the run wrote. Records.h tells what it writes.

// What a run is about to write over one file, told to the journal before the
// file is replaced.
struct TFileChange {
    TPath path;              // the file as the run reached it; for a link, its target is kept
    QByteArrayView oldBytes; // the file's whole content as the run read it
    QByteArray newHash;      // TContentHash of every byte the replacement writes
    QString removedText;     // for a cut, the text taken out of the page; empty otherwise
    // The file that was read, when known: its old bytes are kept by a clone
    // or a link only while the path still leads to that very file, so that a
    // link swapped in meanwhile cannot bring another file into the journal.
    std::optional<TFileStamp> read = std::nullopt;
    // The file read, still open: its old bytes are kept from it.
    const TOpenedFile *opened = nullptr;
    // A file not held whole: `oldBytes` is empty, and this is the
    // TContentHash of its old bytes, taken as they were read; `read` is set.
    QByteArray oldHash = {};
    // The record's facts of the change (RecordFacts), where they were worked
    // out already (TJournal::Describe); else they are worked out here.
    QByteArray facts = {};
};

// The journal of one run that is going on, and the keeper a TRun is given.
// Not for use by more than one thread.
class TJournal : public TUndoKeeper {
public:
    // Begins a run of `job` ("cut .htm utf8", "convert utf8"...) over
    // `folder` in the journal of `settings`. Old runs beyond its limits are
    // removed once it ends, on a thread of their own (PruneSoon): neither
    // the run nor the window waits for that. The files kept must lie beneath the folder's path.
    // Ways of keeping before `firstTried` are not tried (TKeepWay::Copy copies all). Raises
    // EFCreateError naming the journal when it cannot be created.
    TJournal(const TJournalSettings &settings, const TSiteFolder &folder, const QString &job,
             TKeepWay firstTried = TKeepWay::Clone);
    // Ends the run if End was not called (a run stopped by an error); errors
    // are swallowed here, and the run is then undone as one that did not end.
    ~TJournal() override;
    TJournal(const TJournal &) = delete;
    TJournal &operator=(const TJournal &) = delete;

    const QString &Run() const;

    // Keeps the old bytes of `change.path` and records the change, on disk
    // (flushed) when it returns, so the caller may replace the file then. A
    // journal that cannot be written raises EWriteError naming the file and the
    // journal, leaving the journal as it was: the run must stop before that file.
    void Keep(const TFileChange &change);

    // Keep without the flushes, for a batch: the changes staged are on disk
    // only once Flush returns, and none of their files may be replaced before.
    void Stage(const TFileChange &change);
    void Flush() override;
    // Stage for a TRun: the record holds what the job's part of `outcome`
    // says is to be kept of the change (the text a cut removed).
    void Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
               const TFileOutcome &outcome) override;
    QByteArray Describe(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                        const TFileOutcome &outcome) const override;
    // The facts a record of `change` holds (RecordFacts), on any thread.
    static QByteArray FactsOf(const TFileChange &change);

    // Flushes, records the end of the run (files changed, bytes kept, the
    // hash of its records, and whether it was stopped), lets others undo or
    // remove it, and removes old runs beyond the limits. Raises EWriteError
    // naming the journal and the reason when the end cannot be recorded; the
    // files kept stay good. Only the first call records.
    void End(TRunEnding ending = TRunEnding::Done);

private:
    struct Open;
    std::unique_ptr<Open> open_;
};

// The keeper a run is given: the journal of the run, begun when the run first
// replaces a file, so that a run that changes nothing leaves no journal. Its
// settings are asked for then too: a run that changes nothing, and a dry run,
// neither need them nor fail on them. The run's folder is the one the run
// tells it it opened.
class TRunJournal : public TUndoKeeper {
public:
    TRunJournal(std::function<TJournalSettings()> settings, QString job);
    ~TRunJournal() override;

    void Opened(const TTreeFolder &top) override;
    void Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
               const TFileOutcome &outcome) override;
    void Flush() override;
    QByteArray Describe(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                        const TFileOutcome &outcome) const override;
    // Ends the journal of a run that changed something (TJournal::End), once
    // the run is over or the user stopped it with its files in place: a face
    // calls it, so that an end that cannot be recorded fails the run with
    // its reason instead of passing unseen.
    void End(TRunEnding ending = TRunEnding::Done);
    // The run's name in the journal, once it changed a file; empty before.
    QString Run() const;

private:
    std::function<TJournalSettings()> settings_;
    std::optional<TSiteFolder> folder_;
    QString job_;
    std::unique_ptr<TJournal> journal_;
};
