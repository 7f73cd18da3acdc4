#pragma once

#include "fs/Errors.h"
#include "fs/Files.h"

#include <QString>

#include <functional>

// What undoing did with one file.
enum class TUndoOutcome {
    Restored,        // the old bytes are back (in a dry run: would be put back)
    AlreadyAsBefore, // the file holds its old bytes already: nothing to do
    ChangedSince,    // it holds neither what the run wrote nor its old bytes: left alone
    Missing,         // there is no file at the path any more: left alone
    Outside,         // once links are resolved it is not inside the run's folder: refused
    KeptDamaged,     // the journal's old bytes are missing or not what was kept: left alone
    Failed,          // reading or replacing it failed: left as it was
};

// What became of one file; the face words it (settings/Wording.h).
struct TUndoStep {
    TPath path;
    TUndoOutcome outcome;
    TError error = {}; // why it failed (TUndoOutcome::Failed)
};
using TUndoSink = std::function<void(const TUndoStep &)>;

// How a run's journal falls short of what the run recorded.
struct TJournalDamage {
    enum class Kind {
        None,           // as the run wrote it
        EndUnreadable,  // the record of its end cannot be read
        RecordsLost,    // it changed `files`, and the records of `sound` of them can be read
        LinesNoRecords, // `damaged` of its lines are no record
        Altered,        // its records are not as the run wrote them
    };
    Kind kind = Kind::None;
    QString run;
    qint64 files = 0, sound = 0, damaged = 0;
};

struct TUndoTotals {
    // Left alone counts too the files of records the journal lost.
    qint64 restored = 0, alreadyAsBefore = 0, leftAlone = 0;
    // How the journal is damaged or partial, if it is. Undoing such a run
    // puts back only the files of the records that can be read.
    TJournalDamage damage;
};

// Puts back the old bytes of every file of `run`, kept in the journal's
// folder `journal`, last changed first, whose content is still what the run
// wrote; every other file is left alone. The run's folder is opened once and
// each file reached beneath it as a run reaches it (TConfinedTree::Reach):
// nothing outside it is read or written, and a file is replaced through the
// safe replacement only while its name leads to the file that was read and
// checked, unchanged. Every file is told to `sink`. A dry run writes nothing.
// Undoing writes no journal of its own: undoing again finds every file as
// before and does nothing. The run is recorded as undone when every file is
// as before it, as partly undone when some were put back and others left
// alone. Before anything is put back the journal is checked against itself:
// an ended run's records against the number and the hash its end recorded,
// any run's lines against what a record is; a torn last line counts only for
// a run that did not end, as a kill leaves it. The records are read a piece
// at a time, last first, however many there are. A file is put back with
// the modification time it had before the run, and a read-only file stays
// read-only. Raises EFOpenError when there is no such run, and
// EPlatformError when a record of the run cannot be read, when the run is
// still going on, or when its folder is not the folder it worked in (or it
// did not record which): then nothing is written.
TUndoTotals UndoRun(const TPath &journal, const QString &run, bool dryRun, const TUndoSink &sink);
