#include "cli/Terminal.h"

#include <QFile>

#include <sys/ioctl.h>
#include <unistd.h>

// The stream itself, opened as QTextStream(FILE *) would open it.
std::unique_ptr<QIODevice> OpenTextOutput(std::FILE *stream) {
    auto file = std::make_unique<QFile>();
    file->open(stream, QIODevice::WriteOnly);
    return file;
}

bool IsTerminal(std::FILE *stream) {
    return ::isatty(fileno(stream)) == 1;
}

std::optional<int> TerminalWidth(std::FILE *stream) {
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return std::nullopt;
}
