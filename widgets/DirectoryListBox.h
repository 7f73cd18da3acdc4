#pragma once

#include "fs/Files.h"

#include <QListWidget>

#include <vector>

// A folder tree shown as a list: the root, each folder on the way down to the
// current folder, the current folder itself, then its subfolders sorted as the
// user's language sorts names, case aside. Hidden folders are not listed among
// the subfolders. A double click or Enter on an entry opens it; an entry that
// is merely highlighted changes nothing.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    // Starts at the process's working folder.
    explicit TDirectoryListBox(QWidget *parent = nullptr);

    // The current folder: absolute, with no separator at its end unless it
    // is a root.
    const TPath &Directory() const { return directory_; }

    // Makes `folder` the current folder and the process's working folder.
    // Raises EInOutError when the folder cannot be entered; then nothing
    // changes.
    void SetDirectory(const TPath &folder);

    // The folder the entry in `row` stands for.
    const TPath &FolderAt(int row) const { return folders_.at(std::size_t(row)); }

signals:
    // The current folder changed.
    void DirectoryChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Opens the entry in `row`; an error goes to the error box.
    void Open(int row);
    void List();

    TPath directory_;
    std::vector<TPath> folders_; // one per row
};
