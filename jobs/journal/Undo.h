#pragma once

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

struct TUndoStep {
    TPath path;
    TUndoOutcome outcome;
    QString message; // a sentence for the user naming the file
};
using TUndoSink = std::function<void(const TUndoStep &)>;

struct TUndoTotals {
    int restored = 0, alreadyAsBefore = 0, leftAlone = 0;
};

// Puts back the old bytes of every file of `run`, kept in the journal's
// folder `journal`, last changed first, whose content is still what the run
// wrote, through ReplaceFileSafely; every other file is left alone. Every
// file is told to `sink`. A dry run writes nothing. Undoing writes no journal
// of its own: undoing again finds every file as before and does nothing.
// Raises EFOpenError when there is no such run, and EPlatformError when the
// run is still going on.
TUndoTotals UndoRun(const TPath &journal, const QString &run, bool dryRun, const TUndoSink &sink);
