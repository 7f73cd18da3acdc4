// Runs one of the window's jobs over a folder as its button would, in a
// process of its own, so that the fault tests can limit its resources, kill it
// or fail its system calls from outside.
//
//   tarsk_fault_job links|unicode-links|to-utf8|to-legacy FOLDER [EXTENSION]
//
// Prints every visited path on its own line and exits 0, or prints the
// message of the error that stopped the run on stderr and exits 1 (the
// window's box shows that message, closed with a full stop).

#include "ButtonJobs.h"
#include "settings/Wording.h"
#include "fs/Errors.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Only the message the user reads goes to stderr, not Qt's own notes.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s links|unicode-links|to-utf8|to-legacy FOLDER [EXT]\n",
                     argv[0]);
        return 2;
    }
    const std::string job = argv[1];
    const TPath folder(argv[2]);
    const bool cut = job == "links" || job == "unicode-links";
    const std::string extension = argc > 3 ? argv[3] : cut ? ".htm" : ".*";

    TRunSink sink;
    TButtonJobs jobs(sink);
    try {
        const TFileList visited =
            cut ? jobs.Cut(folder, extension, job == "links" ? CutMode::Utf8 : CutMode::Unicode)
                : jobs.Convert(folder, extension,
                               job == "to-utf8" ? Encoding::Utf8 : Encoding::Legacy);
        for (const TPath &file : visited)
            std::printf("%s\n", file.c_str());
    } catch (const EPlatformError &error) {
        std::fprintf(stderr, "%s\n", Sentence(error).toLocal8Bit().constData());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
