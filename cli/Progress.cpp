#include "cli/Progress.h"

#include "cli/Terminal.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kFirstDrawMs = 500;
constexpr qint64 kRedrawMs = 100;

// Columns a character may take: two from the first wide (East Asian) block
// up, which at worst makes the line shorter than it could be, never wrap.
int Columns(QChar c) {
    return c.unicode() < 0x1100 ? 1 : 2;
}

// At once: the line is what the terminal shows now.
void Print(std::FILE *terminal, const QString &text) {
    QTextStream out(&TextOutput(terminal));
    out << text;
    out.flush();
}

} // namespace

TProgressLine::TProgressLine(TReportPrinter &report, std::FILE *terminal)
    : report_(report), terminal_(terminal) {
    clock_.start();
    report_.SetBeforeLine([this] { Erase(); });
}

TProgressLine::~TProgressLine() {
    report_.SetBeforeLine({});
    Erase();
}

void TProgressLine::Step() {
    report_.Step();
    const qint64 now = clock_.elapsed();
    if (now >= kFirstDrawMs && now - drawnAtMs_ >= kRedrawMs)
        Draw();
}

void TProgressLine::Done(const TPath &file, const TFileOutcome &outcome) {
    folder_ = file.parent_path();
    report_.Done(file, outcome);
}

void TProgressLine::PassedOver(const TPath &folder, const QString &message) {
    report_.PassedOver(folder, message);
}

void TProgressLine::Leftover(const TPath &file, bool removed) {
    report_.Leftover(file, removed);
}

void TProgressLine::Draw() {
    drawnAtMs_ = clock_.elapsed();
    const qint64 done = report_.Tally().visited;
    const QString counts = QCoreApplication::translate("Progress", "%1 files, %2 files/s, ")
                               .arg(done)
                               .arg(done * 1000 / std::max<qint64>(drawnAtMs_, 1));
    // The line must never wrap, or erasing it would leave its first part: the
    // folder keeps its end, the part that changes as the run goes on.
    const QString folder = Printable(DisplayPath(folder_));
    int room = TerminalWidth(terminal_) - 1 - int(counts.size());
    qsizetype from = folder.size();
    while (from > 0 && room - Columns(folder[from - 1]) >= 1) {
        room -= Columns(folder[from - 1]);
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
