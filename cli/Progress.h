#pragma once

#include "cli/Report.h"

#include <QElapsedTimer>

#include <cstdio>

// A line on a terminal telling how far a run is: the files done, how many a
// second, and the folder in hand. It passes every file on to the report, and
// takes itself away before the report writes a line. It appears only once the
// run has lasted half a second, is drawn again at most ten times a second,
// and is erased when the run ends.
class TProgressLine : public TRunSink {
public:
    // `terminal` must be a terminal; the report may write to the same one.
    TProgressLine(TReportPrinter &report, std::FILE *terminal);
    ~TProgressLine() override;

    void Step() override;
    void Done(const TPath &file, const TFileOutcome &outcome) override;
    void PassedOver(const TPath &folder, const QString &message) override;
    void Leftover(const TPath &file, bool removed) override;

    // Takes the line away, if it is shown.
    void Erase();

private:
    void Draw();

    TReportPrinter &report_;
    std::FILE *terminal_;
    QElapsedTimer clock_;
    qint64 drawnAtMs_ = 0;
    bool shown_ = false;
    TPath folder_;
};
