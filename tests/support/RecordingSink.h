#pragma once

#include "jobs/Run.h"

#include <stdexcept>
#include <vector>

// The cut's own part of an outcome; an empty one where no job said anything
// (a file refused before it was decided). Another job's part is a mistake.
inline const TCutOutcome &CutOf(const TFileOutcome &outcome) {
    static const TCutOutcome nothingSaid;
    if (std::holds_alternative<std::monostate>(outcome.job))
        return nothingSaid;
    return std::get<TCutOutcome>(outcome.job);
}

// Keeps every outcome a run reports, in the order it reports them, and the
// folders it passed over.
class RecordingSink : public TRunSink {
public:
    void Done(const TPath &file, const TFileOutcome &outcome) override {
        files.push_back(file);
        outcomes.push_back(outcome);
    }
    void PassedOver(const TPath &folder, const TError &) override { passedOver.push_back(folder); }
    std::vector<TFileOutcome::Kind> Kinds() const {
        std::vector<TFileOutcome::Kind> kinds;
        for (const TFileOutcome &outcome : outcomes)
            kinds.push_back(outcome.kind);
        return kinds;
    }

    TFileList files;
    std::vector<TFileOutcome> outcomes;
    TFileList passedOver;
};
