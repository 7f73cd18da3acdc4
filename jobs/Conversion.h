#pragma once

#include "jobs/Walk.h"
#include "text/TextFile.h"

// Rewrites one file, read by its signature, in `target`: UTF-8 with its
// signature, or the legacy code page without one. Every line ends in CR LF.
// The new lines are left in the run's work buffer.
TFileOutcome ConvertFile(const TPath &file, Encoding target, TRun &run);

// What the journal calls a conversion: "convert utf8" or "convert gb".
QString ConversionJobName(Encoding target);

// What the conversion decides about one file, for TRun.
TDecide ConversionDecision(Encoding target);

// Converts every file with one of `extensions` directly in `folder`; the list
// of the files visited.
TFileList ConvertFolder(const TPath &folder, const TExtensions &extensions, Encoding target,
                        TRun &run);
