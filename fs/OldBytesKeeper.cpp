#include "fs/OldBytesKeeper.h"

#include "fs/Errors.h"

#include <QCoreApplication>

QString KeepFailure(const TPath &file, const TPath &runFolder, const QString &reason) {
    return QCoreApplication::translate("Keeping",
                                       "Cannot keep the old content of \"%1\" in the undo journal "
                                       "\"%2\". %3; the run stopped before changing the file")
        .arg(DisplayPath(file), DisplayPath(runFolder), reason);
}

TOldBytesKeeper::TOldBytesKeeper(TPath runFolder, int runFolderFd, TKeepWay firstTried)
    : runFolder_(std::move(runFolder)), at_(runFolderFd), firstTried_(firstTried) {}

void TOldBytesKeeper::Fail(const TPath &file, const QString &reason) const {
    throw EWriteError(KeepFailure(file, runFolder_, reason));
}
