#pragma once

#include "journal/Settings.h"

// Removes whole runs from the journal, oldest first, until the newest are
// within `settings.keep`. The newest run is always kept, and no run that is
// going on or being undone is removed.
void Prune(const TJournalSettings &settings);

// Prune, on a thread of its own: a run that ends does not wait for old runs
// to be removed (thousands of files each), nor does the window. Asked again
// for a journal before it got to it, it prunes that journal once. Called
// from one thread at a time. The process waits for it before it leaves.
void PruneSoon(const TJournalSettings &settings);
// Waits until every journal PruneSoon was asked for is pruned.
void WaitForPruning();
