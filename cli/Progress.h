#pragma once

#include "cli/Report.h"

#include <QElapsedTimer>

#include <cstdio>
#include <deque>
#include <optional>

// A line on a terminal telling how far a run is: the pass it is in, the files
// it went through, how many a second over the last second or so, and the
// folder in hand. A job that first reads the whole site shows that pass
// ("reading the site") and its files, then the pass over the files it acts
// on (`doing`: "cutting"). It passes every call on to the report, and
// takes itself away before the report writes a line. It appears only once the
// run has lasted `firstDrawMs` (half a second: a short run shows none), at a
// step, is drawn again at most ten times a second, and is erased when the run
// ends.
class TProgressLine : public TForwardingSink {
public:
    static constexpr qint64 kFirstDrawMs = 500;
    // `terminal` must be a terminal; the report may write to the same one.
    TProgressLine(TReportPrinter &report, std::FILE *terminal, QString doing,
                  qint64 firstDrawMs = kFirstDrawMs);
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
    qint64 visitsFromMs_ = -1; // when the first file was visited
    QString doing_;
    // The counts at the last draws, for the rate of the last second: the
    // pass they were of, when, and how many.
    struct TSample {
        bool surveying;
        qint64 atMs, count;
    };
    std::deque<TSample> samples_;
};
