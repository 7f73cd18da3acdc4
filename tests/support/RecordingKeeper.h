#pragma once

#include "jobs/UndoKeeper.h"

#include <vector>

// A keeper that keeps nothing but is asked what the journal is asked: a run
// given it reads and hashes what it replaces as it does for the journal. It
// records the files staged, in the order they were.
class RecordingKeeper : public TUndoKeeper {
public:
    void Stage(const TPath &file, const TOldContent &, const QByteArray &,
               const TFileOutcome &) override {
        staged.push_back(file);
    }
    void Flush() override {}

    std::vector<TPath> staged;
};
