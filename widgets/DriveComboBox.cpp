#include "widgets/DriveComboBox.h"

#include <QDir>

QStringList OfferedRoots(const QStringList &mountedRoots, const QString &shownRoot) {
    QStringList roots{QDir::rootPath()};
    for (const QString &root : mountedRoots + QStringList{shownRoot})
        if (!root.isEmpty() && DirectoryExists(PathFromText(root)))
            roots.append(root);
    roots.sort();
    roots.removeDuplicates();
    return roots;
}

TDriveComboBox::TDriveComboBox(QWidget *parent) : QComboBox(parent) {
    connect(this, &QComboBox::activated, this, &TDriveComboBox::DriveChosen);
    std::error_code ec;
    shownFolder_ = std::filesystem::current_path(ec);
    ListDrives();
    ShowDriveOf(shownFolder_);
}

void TDriveComboBox::showPopup() {
    ListDrives();
    ShowDriveOf(shownFolder_);
    QComboBox::showPopup();
}

void TDriveComboBox::ListDrives() {
    clear();
    for (const QString &root : OfferedRoots(MountedRoots(), RootOfFileSystemHolding(shownFolder_)))
        addItem(DriveCaption(root), root);
}

TPath TDriveComboBox::Drive() const {
    return PathFromText(currentData().toString());
}

void TDriveComboBox::ShowDriveOf(const TPath &folder) {
    shownFolder_ = folder;
    // A file system the list leaves out (one under /dev, or mounted since)
    // joins it once a folder of it is shown.
    const QString root = RootOfFileSystemHolding(folder);
    if (!root.isEmpty() && findData(root) < 0)
        ListDrives();
    std::error_code ec;
    TPath real = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        real = folder;
    int holding = -1;
    std::size_t deepest = 0;
    for (int i = 0; i < count(); ++i) {
        const TPath root = PathFromText(itemData(i).toString());
        const auto depth = std::size_t(std::distance(root.begin(), root.end()));
        if (RootHolds(root, real) && depth > deepest) {
            holding = i;
            deepest = depth;
        }
    }
    setCurrentIndex(holding);
}
