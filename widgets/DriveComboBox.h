#pragma once

#include "fs/Files.h"

#include <QComboBox>
#include <QStringList>

// The roots the drive selector offers: each of `mountedRoots` that is a folder,
// `shownRoot` (the root of the file system holding the folder shown, "" when
// unknown) and always the root folder (`/`; on Windows the system's drive),
// sorted, each once. The mount table may be silent about `/` and the folder
// shown (a fresh chroot lists only what was mounted inside it), yet the user
// can always go there.
QStringList OfferedRoots(const QStringList &mountedRoots, const QString &shownRoot);

// What the drive selector asks of the system, one half per system
// (DriveComboBox_linux.cpp, DriveComboBox_windows.cpp). Roots are in Qt's
// form ("/media/usb/", "D:/").

// The roots there are now: the mounted file systems on Linux, the drives
// that hold a medium on Windows.
QStringList MountedRoots();

// The root of the file system holding `folder`; "" when the system does not
// say.
QString RootOfFileSystemHolding(const TPath &folder);

// How the list shows `root`: its path on Linux, the drive letter and the
// volume's label on Windows.
QString DriveCaption(const QString &root);

// True when `root` is `folder` or one of the folders above it, as the system
// compares names.
bool RootHolds(const TPath &root, const TPath &folder);

// The mounted file systems, each by the folder it is mounted on (its root),
// and the root folder whatever the mount table says.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    // Lists the file systems mounted now and shows the one holding the
    // process's working folder.
    explicit TDriveComboBox(QWidget *parent = nullptr);

    // The root of the file system shown.
    TPath Drive() const;

    // Shows the file system that holds `folder`; one the list lacks is added.
    void ShowDriveOf(const TPath &folder);

    // The list is read anew each time it opens, so that a file system mounted
    // while the program runs (a USB stick, a network share) can be chosen.
    void showPopup() override;

signals:
    // The user chose a file system from the list.
    void DriveChosen();

private:
    void ListDrives();
    TPath shownFolder_;
};
