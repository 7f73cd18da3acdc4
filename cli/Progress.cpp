#include "cli/Progress.h"

#include "cli/Terminal.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kRedrawMs = 100;

// At once: the line is what the terminal shows now.
void Print(std::FILE *terminal, const QString &text) {
    QTextStream out(&TextOutput(terminal));
    out << text;
    out.flush();
}

} // namespace

TProgressLine::TProgressLine(TReportPrinter &report, std::FILE *terminal, qint64 firstDrawMs)
    : TForwardingSink(report), report_(report), terminal_(terminal), firstDrawMs_(firstDrawMs) {
    clock_.start();
    report_.SetBeforeLine([this] { Erase(); });
}

TProgressLine::~TProgressLine() {
    report_.SetBeforeLine({});
    Erase();
}

void TProgressLine::Step() {
    TForwardingSink::Step();
    const qint64 now = clock_.elapsed();
    if (now >= firstDrawMs_ && (!drawnAtMs_ || now - *drawnAtMs_ >= kRedrawMs))
        Draw();
}

void TProgressLine::Done(const TPath &file, const TFileOutcome &outcome) {
    folder_ = file.parent_path();
    if (surveyed_ > 0 && visitsFromMs_ < 0)
        visitsFromMs_ = clock_.elapsed();
    TForwardingSink::Done(file, outcome);
}

void TProgressLine::Surveyed(const TPath &file) {
    folder_ = file.parent_path();
    ++surveyed_;
}

void TProgressLine::Draw() {
    const qint64 now = clock_.elapsed();
    drawnAtMs_ = now;
    // Each count goes at its own pace: a survey's from the start, the visits
    // after it from the first of them.
    const qint64 done = report_.Tally().visited;
    const bool surveying = done == 0 && surveyed_ > 0;
    const qint64 count = surveying ? surveyed_ : done;
    const qint64 sinceMs = now - (surveying ? 0 : std::max<qint64>(visitsFromMs_, 0));
    const QString counts =
        (surveying ? QCoreApplication::translate("Progress", "%1 files surveyed, %2 files/s, ")
                   : QCoreApplication::translate("Progress", "%1 files, %2 files/s, "))
            .arg(count)
            .arg(count * 1000 / std::max<qint64>(sinceMs, 1));
    // The line must never wrap, or erasing it would leave its first part: the
    // folder keeps its end, the part that changes as the run goes on.
    const QString folder = Printable(DisplayPath(folder_));
    // A terminal that does not say is taken for the narrowest in use.
    int room = TerminalWidth(terminal_).value_or(80) - 1 - int(counts.size());
    qsizetype from = folder.size();
    while (from > 0 && room - CharacterColumns(folder[from - 1]) >= 1) {
        room -= CharacterColumns(folder[from - 1]);
        --from;
    }
    if (from > 0 && from < folder.size() && folder[from].isLowSurrogate())
        ++from;
    const QString line =
        counts + (from > 0 ? QStringLiteral("\u2026") : QString()) + folder.sliced(from);
    Print(terminal_, u'\r' + line + QStringLiteral("\x1B[K"));
    shown_ = true;
}

void TProgressLine::Erase() {
    if (!shown_)
        return;
    Print(terminal_, QStringLiteral("\r\x1B[K"));
    shown_ = false;
}
