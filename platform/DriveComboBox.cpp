/*
 * Fills a combo box with the roots of the mounted file systems and selects the deepest one that
 * holds a given folder. That folder is remembered in shownFolder_, because opening the list
 * rebuilds it and loses the selection.
 */
#include "DriveComboBox.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>

namespace {

// True when `root` is `folder` or one of the folders above it.
bool Holds(const TPath &root, const TPath &folder) {
    // Compares whole path parts, so /mnt/a does not hold /mnt/ab.
    return std::mismatch(root.begin(), root.end(), folder.begin(), folder.end()).first ==
           root.end();
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget *parent) : QComboBox(parent) {
    ListDrives();
    // Only a choice by the user emits activated, so setting the index in code does not emit
    // DriveChosen.
    connect(this, &QComboBox::activated, this, &TDriveComboBox::DriveChosen);
    std::error_code ec;
    ShowDriveOf(std::filesystem::current_path(ec));
}

void TDriveComboBox::showPopup() {
    ListDrives();
    ShowDriveOf(shownFolder_);
    QComboBox::showPopup();
}

void TDriveComboBox::ListDrives() {
    clear();
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && DirectoryExists(PathFromText(volume.rootPath())))
            roots.append(volume.rootPath());
    roots.sort();
    roots.removeDuplicates();
    for (const QString &root : roots)
        addItem(QDir::toNativeSeparators(root), root);
}

TPath TDriveComboBox::Drive() const {
    return PathFromText(currentData().toString());
}

void TDriveComboBox::ShowDriveOf(const TPath &folder) {
    shownFolder_ = folder;
    std::error_code ec;
    TPath real = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        real = folder;
    int holding = -1;
    std::size_t deepest = 0;
    for (int i = 0; i < count(); ++i) {
        const TPath root = PathFromText(itemData(i).toString());
        // For /mnt/usb/photos both / (1 part) and /mnt/usb (3 parts) match, and the deeper one
        // wins.
        const auto depth = std::size_t(std::distance(root.begin(), root.end()));
        if (Holds(root, real) && depth > deepest) {
            holding = i;
            deepest = depth;
        }
    }
    // Still -1 when no root matches: nothing is selected and Drive gives an empty path.
    setCurrentIndex(holding);
}
