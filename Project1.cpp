#include "Application.h"
#include "Unit1.h"

int main(int argc, char **argv) {
    TApplication Application(argc, argv);
    // Lets the desktop match the window with the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarsk"));
    TForm1 Form1;
    Form1.show();
    return Application.exec();
}
