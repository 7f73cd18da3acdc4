#pragma once

#include "jobs/journal/Settings.h"

// Removes whole runs from the journal, oldest first, until the newest are
// within `settings.keep`. The newest run is always kept, and no run that is
// going on or being undone is removed. A run calls it when it begins and ends.
void Prune(const TJournalSettings &settings);
