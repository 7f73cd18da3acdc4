#include "widgets/Display.h"

#include <QtGlobal>

bool DisplayAvailable() {
    // A platform named outright (offscreen, vnc, ...) needs no display server.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}
