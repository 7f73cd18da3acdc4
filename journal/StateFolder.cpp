#include "journal/StateFolder.h"

#include "fs/Errors.h"

#include <QCoreApplication>

void JournalCreateFailure(const TPath &what, int error) {
    throw EFCreateError(
        QCoreApplication::translate("StateFolder", "Cannot create the undo journal \"%1\". %2")
            .arg(DisplayPath(what), SystemErrorText(error)));
}
