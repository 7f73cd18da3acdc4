#pragma once

#include "Files.h"

#include <QComboBox>

// The mounted file systems, each by the folder it is mounted on (its root).
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    // Lists the file systems mounted now and shows the one holding the
    // process's working folder.
    explicit TDriveComboBox(QWidget *parent = nullptr);

    // The root of the file system shown.
    TPath Drive() const;

    // Shows the file system that holds `folder`.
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
