#pragma once

#include "jobs/Run.h"

#include <vector>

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
