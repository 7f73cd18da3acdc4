#include "Unit1.h"
#include "cli/CommandLine.h"
#include "settings/Language.h"
#include "text/RegularExpressions.h"
#include "widgets/Application.h"
#include "widgets/Display.h"

#include <cstdio>

int main(int argc, char **argv) {
    ChooseRegularExpressionMatcher();
    QCoreApplication::setApplicationVersion(QStringLiteral(TARSK_VERSION));
    // A command runs on the core application alone: no display, no platform
    // plugin and no widget, so that it works over SSH on a server.
    if (argc > 1) {
        QCoreApplication application(argc, argv);
        SpeakLanguage(MessageLanguagesFromEnvironment());
        return RunCommandLine(QCoreApplication::arguments(), {argv, argv + argc});
    }
    if (!DisplayAvailable()) {
        QCoreApplication application(argc, argv);
        SpeakLanguage(MessageLanguagesFromEnvironment());
        std::fputs(QCoreApplication::translate(
                       "Project1",
                       "tarsk: no display to open the window on; give a command, such "
                       "as \"tarsk cut --dry-run FOLDER\" (tarsk --help tells them all)\n")
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        return ExitUsage;
    }
    TApplication Application(argc, argv);
    // The window's captions are its own; the messages it shows from the
    // shared texts are in the user's language.
    SpeakLanguage(MessageLanguagesFromEnvironment());
    // Lets the desktop match the window with the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarsk"));
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
