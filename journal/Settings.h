#pragma once

#include "fs/Files.h"

#include <QtGlobal>

// How much the journal keeps: whole runs are removed, oldest first, until the
// newest `runs` are left and they take at most `bytes` together. The newest
// run is always kept.
struct TKeepLimits {
    qint64 runs = 20;
    qint64 bytes = qint64(1) << 30;
};

// Where the journal lies and how much of it is kept. The faces build them
// (from the environment); nothing in the jobs reads the environment.
struct TJournalSettings {
    TPath folder; // the journal's folder: a folder in it for each run
    TKeepLimits keep;
};
