#include "cli/Terminal.h"

#include <QFile>
#include <QStringDecoder>

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The console screen `stream` writes to; none when it goes to a file or a
// pipe, or when the program has no console (the window's, or a stream that
// was closed).
HANDLE ConsoleOf(std::FILE *stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return INVALID_HANDLE_VALUE;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return INVALID_HANDLE_VALUE;
    return handle;
}

// Text for a console, handed over as UTF-16 (WriteConsoleW). Bytes in the
// console's code page would need it to be UTF-8, a setting of the console
// that every program in it shares and may change, and each write to end on a
// whole character, which the C runtime does not keep to: it hands an
// unbuffered stream over byte by byte.
class TConsoleText final : public QIODevice {
public:
    explicit TConsoleText(HANDLE console) : console_(console) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override {
        // A character cut between two writes waits in the decoder for its end.
        const QString text = decoder_.decode(QByteArrayView(data, size));
        const auto *from = reinterpret_cast<const wchar_t *>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            // Old consoles take at most 64 KiB a call; a pair of surrogates
            // stays in one call.
            DWORD chunk = DWORD(std::min<qsizetype>(left, 8192));
            if (qsizetype(chunk) < left && QChar::isHighSurrogate(from[chunk - 1]))
                --chunk;
            DWORD written = 0;
            if (!WriteConsoleW(console_, from, chunk, &written, nullptr) || written == 0)
                return -1;
            from += written;
            left -= written;
        }
        return size;
    }

private:
    HANDLE console_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

// The console modes changed for the progress line, given back as they were
// found when the program ends, also when Ctrl+C, Ctrl+Break or closing the
// console ends it: the console is the shell's too.
struct TChangedMode {
    HANDLE console;
    DWORD mode;
};
std::mutex modesGuard;
std::vector<TChangedMode> changedModes;

void GiveModesBack() {
    const std::lock_guard lock(modesGuard);
    // In the reverse order: where stdout and stderr are the same screen, the
    // mode it had before either was changed comes back last.
    for (auto changed = changedModes.rbegin(); changed != changedModes.rend(); ++changed)
        SetConsoleMode(changed->console, changed->mode);
    changedModes.clear();
}

// The stop goes on to the system's handler, which ends the program. The
// hold-back of a replacement, installed after this as a run begins, is asked
// first, so the modes come back once its wait is over.
BOOL WINAPI GiveModesBackOnStop(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        GiveModesBack();
    return FALSE;
}

// Turns on the console's processing of escape sequences; false where the
// console has none.
bool ProcessesEscapes(HANDLE console) {
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    const std::lock_guard lock(modesGuard);
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    if (changedModes.empty()) {
        std::atexit(&GiveModesBack);
        SetConsoleCtrlHandler(&GiveModesBackOnStop, TRUE);
    }
    changedModes.push_back({console, mode});
    return true;
}

} // namespace

std::unique_ptr<QIODevice> OpenTextOutput(std::FILE *stream) {
    if (const HANDLE console = ConsoleOf(stream); console != INVALID_HANDLE_VALUE) {
        // What went to the stream before comes first.
        std::fflush(stream);
        return std::make_unique<TConsoleText>(console);
    }
    auto file = std::make_unique<QFile>();
    file->open(stream, QIODevice::WriteOnly);
    return file;
}

// The progress line is drawn and erased with escape sequences ("\r", ESC [K),
// which a console acts on only with its virtual terminal processing on: it is
// turned on here, for as long as the program runs. A console that would show
// them as they are gets no progress line.
bool IsTerminal(std::FILE *stream) {
    const HANDLE console = ConsoleOf(stream);
    return console != INVALID_HANDLE_VALUE && ProcessesEscapes(console);
}

// The columns of the console's window, not of its buffer: a buffer wider than
// the window would let the line run on out of sight.
std::optional<int> TerminalWidth(std::FILE *stream) {
    const HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &screen))
        return std::nullopt;
    const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    if (columns > 0)
        return columns;
    return std::nullopt;
}
