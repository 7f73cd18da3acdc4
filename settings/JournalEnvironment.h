#pragma once

// Errors in the settings: a variable whose value is no setting raises
// EPlatformError (fs/Errors.h) holding the variable and the value
// (TErrorKind::BadByteCount, BadRunCount); an unset one gives the default.

#include "journal/Settings.h"

// The undo journal's settings as the environment gives them, read by the
// faces (the command line and the window) and handed down to the journal.

// The journal's folder: $XDG_STATE_HOME/tarsk/runs, or
// ~/.local/state/tarsk/runs when that is not set (or not absolute); on
// Windows %LOCALAPPDATA%\tarsk\runs, or the system's own local application
// data folder when that is not set (or not absolute).
TPath JournalFolderFromEnvironment();

// The limits of the journal: 20 runs and 1 GiB unless TARSK_KEEP_RUNS (a
// whole number of runs, at least 1) or TARSK_KEEP_BYTES (a number of bytes,
// or of K, M, G or T bytes when followed by that letter) say otherwise. A
// value that is not such a number raises EPlatformError naming it.
TKeepLimits KeepLimitsFromEnvironment();

// Both, for a run's journal when it begins.
TJournalSettings JournalSettingsFromEnvironment();
