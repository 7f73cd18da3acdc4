// What the terminal's side of the command line does the same on every
// system: one device a stream, made by the system's half.
#include "cli/Terminal.h"

#include <QIODevice>

#include <map>
#include <mutex>

QIODevice &TextOutput(std::FILE *stream) {
    static std::mutex guard;
    static std::map<std::FILE *, std::unique_ptr<QIODevice>> devices;
    const std::lock_guard lock(guard);
    std::unique_ptr<QIODevice> &device = devices[stream];
    if (!device)
        device = OpenTextOutput(stream);
    return *device;
}
