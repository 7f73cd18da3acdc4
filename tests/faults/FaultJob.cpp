// Runs one of the window's jobs over a folder as its button would, in a
// process of its own, so that the fault tests can limit its resources, kill it
// or fail its system calls from outside.
//
//   tarsk_fault_job links|unicode-links|to-utf8|to-legacy FOLDER [EXTENSION]
//
// Prints every visited path on its own line and exits 0, or prints the error
// message the user would read on stderr and exits 1.

#include "Unit1.h"
#include "widgets/Application.h"

#include <QRadioButton>

#include <cstdio>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the message the user reads goes to stderr, not Qt's own notes.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    TApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s links|unicode-links|to-utf8|to-legacy FOLDER [EXT]\n",
                     argv[0]);
        return 2;
    }
    const QString job = QString::fromLocal8Bit(argv[1]);
    const TPath folder(argv[2]);
    const QString ext = argc > 3                 ? QString::fromLocal8Bit(argv[3])
                        : job.endsWith(u"links") ? QStringLiteral(".htm")
                                                 : QStringLiteral(".*");
    TForm1 form;
    (job == u"unicode-links" ? form.RadioButton2 : form.RadioButton1)->setChecked(true);

    int status = 0;
    TApplication::SetErrorPresenter([&status](const QString &, const QString &message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        status = 1;
    });
    TApplication::Guarded([&] {
        const TFileList visited =
            job.endsWith(u"links")
                ? form.MakeFileList(folder, ext)
                : form.ConvertFileList(folder, ext, job == u"to-utf8" ? "utf8" : "ansi");
        for (const TPath &file : visited)
            std::printf("%s\n", file.c_str());
    })();
    return status;
}
