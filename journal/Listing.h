#pragma once

#include "journal/Records.h"

// The runs kept in the journal's folder `journal`, newest first. Folders that
// are not runs are passed over.
std::vector<TRunSummary> ListRuns(const TPath &journal);

// The newest run kept in `journal` that is not undone whole yet (one partly
// undone still has files to put back); none when every run is. Raises
// EPlatformError with the reason when the record of a newer run cannot be
// read: such a run is not passed over for an older one.
std::optional<TRunSummary> NewestRunNotUndone(const TPath &journal);

// The files `run` changed, in the order it changed them; a record torn by a
// kill is left out. Raises EFOpenError when there is no such run.
std::vector<TRunFile> RunFiles(const TPath &journal, const QString &run);
