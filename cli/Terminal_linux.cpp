#include "cli/Terminal.h"

#include <QFile>

#include <map>
#include <memory>
#include <mutex>

#include <sys/ioctl.h>
#include <unistd.h>

// The stream itself, opened as QTextStream(FILE *) would open it.
QIODevice &TextOutput(std::FILE *stream) {
    static std::mutex guard;
    static std::map<std::FILE *, std::unique_ptr<QFile>> devices;
    const std::lock_guard lock(guard);
    std::unique_ptr<QFile> &device = devices[stream];
    if (!device) {
        device = std::make_unique<QFile>();
        device->open(stream, QIODevice::WriteOnly);
    }
    return *device;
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
