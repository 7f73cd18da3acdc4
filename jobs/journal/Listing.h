#pragma once

#include "jobs/journal/Records.h"

// The runs kept in the journal's folder `journal`, newest first. Folders that
// are not runs are passed over.
std::vector<TRunSummary> ListRuns(const TPath &journal);

// The files `run` changed, in the order it changed them; a record torn by a
// kill is left out. Raises EFOpenError when there is no such run.
std::vector<TRunFile> RunFiles(const TPath &journal, const QString &run);
