#pragma once

#include "cli/Report.h"

#include <QElapsedTimer>

#include <cstdio>
#include <optional>

// A line on a terminal telling how far a run is: the files done, how many a
// second, and the folder in hand; while a job first surveys the site, the
// files surveyed instead. It passes every call on to the report, and
// takes itself away before the report writes a line. It appears only once the
// run has lasted `firstDrawMs` (half a second: a short run shows none), at a
// step, is drawn again at most ten times a second, and is erased when the run
// ends.
class TProgressLine : public TForwardingSink {
public:
    static constexpr qint64 kFirstDrawMs = 500;
    // `terminal` must be a terminal; the report may write to the same one.
    TProgressLine(TReportPrinter &report, std::FILE *terminal, qint64 firstDrawMs = kFirstDrawMs);
    ~TProgressLine() override;

    void Step() override;
    void Done(const TPath &file, const TFileOutcome &outcome) override;
    void Surveyed(const TPath &file) override;

    // Takes the line away, if it is shown.
    void Erase();

private:
    void Draw();

    TReportPrinter &report_;
    std::FILE *terminal_;
    QElapsedTimer clock_;
    qint64 firstDrawMs_;
    std::optional<qint64> drawnAtMs_;
    bool shown_ = false;
    TPath folder_;
    qint64 surveyed_ = 0;
    qint64 visitsFromMs_ = -1; // when the first file was visited after a survey
};
