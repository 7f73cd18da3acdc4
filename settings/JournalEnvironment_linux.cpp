// Where the journal lies on Linux: the user's state folder, as the XDG base
// directories name it.
#include "settings/JournalEnvironment.h"

#include <QDir>

TPath JournalFolderFromEnvironment() {
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.isEmpty() && state.startsWith('/'))
        return TPath(state.toStdString()) / "tarsk" / "runs";
    const QByteArray home = qgetenv("HOME");
    const TPath homeFolder =
        home.isEmpty() ? PathFromText(QDir::homePath()) : TPath(home.toStdString());
    return homeFolder / ".local" / "state" / "tarsk" / "runs";
}
