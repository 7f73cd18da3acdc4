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

TProgressLine::TProgressLine(TReportPrinter &report, std::FILE *terminal, QString doing,
                             qint64 firstDrawMs)
    : TForwardingSink(report), report_(report), terminal_(terminal), firstDrawMs_(firstDrawMs),
      doing_(std::move(doing)) {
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
    if (visitsFromMs_ < 0)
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
    const qint64 done = report_.Tally().visited;
    const bool surveying = done == 0 && surveyed_ > 0;
    const qint64 count = surveying ? surveyed_ : done;
    // The rate is the pass's own over about the last second: a survey's
    // files are not the visits', and a rate averaged from the start would
    // still tell a pace long gone.
    while (!samples_.empty() && (samples_.front().surveying != surveying ||
                                 (samples_.size() > 1 && now - samples_[1].atMs >= 1000)))
        samples_.pop_front();
    // Before a sample of its own, a pass counts from its start.
    const TSample since =
        samples_.empty() ? TSample{surveying, surveying ? 0 : std::max<qint64>(visitsFromMs_, 0), 0}
                         : samples_.front();
    const qint64 rate = (count - since.count) * 1000 / std::max<qint64>(now - since.atMs, 1);
    samples_.push_back({surveying, now, count});
    const QString files = count == 1
                              ? QCoreApplication::translate("Progress", "1 file")
                              : QCoreApplication::translate("Progress", "%1 files").arg(count);
    const QString pass = surveying || doing_.isEmpty()
                             ? QCoreApplication::translate("Progress", "reading the site")
                             : doing_;
    const QString counts =
        (surveying || !doing_.isEmpty()
             ? QCoreApplication::translate("Progress", "%1: %2, %3 files/s, ").arg(pass, files)
             : QCoreApplication::translate("Progress", "%1, %2 files/s, ").arg(files))
            .arg(rate);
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
