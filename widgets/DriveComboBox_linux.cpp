/*
 * Answers the drive selector from Qt's storage queries and compares paths name by name.
 */
#include "widgets/DriveComboBox.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>

QStringList MountedRoots() {
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid())
            roots.append(volume.rootPath());
    return roots;
}

// By the mount table.
QString RootOfFileSystemHolding(const TPath &folder) {
    const QStorageInfo volume(QtPath(folder));
    return volume.isValid() ? volume.rootPath() : QString();
}

QString DriveCaption(const QString &root) {
    return QDir::toNativeSeparators(root);
}

// Names are bytes, compared as they are.
bool RootHolds(const TPath &root, const TPath &folder) {
    // Whole names are matched, so "/media/usb" holds "/media/usb/x" but not "/media/usb2"; a root
    // longer than the folder fails.
    return std::mismatch(root.begin(), root.end(), folder.begin(), folder.end()).first ==
           root.end();
}
