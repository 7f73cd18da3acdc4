#pragma once

#include "fs/Files.h"

#include <QComboBox>
#include <QStringList>

// The roots the drive selector offers: each of `mountedRoots` that is a folder,
// `shownRoot` (the root of the file system holding the folder shown, "" when
// unknown) and always the root folder `/`, sorted, each once. The mount table
// may be silent about `/` and the folder shown (a fresh chroot lists only what
// was mounted inside it), yet the user can always go there.
QStringList OfferedRoots(const QStringList &mountedRoots, const QString &shownRoot);

// The mounted file systems, each by the folder it is mounted on (its root),
// and the root folder `/` whatever the mount table says.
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
