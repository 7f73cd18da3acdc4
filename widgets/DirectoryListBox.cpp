#include "widgets/DirectoryListBox.h"

#include "fs/Errors.h"
#include "fs/FolderSearch.h"
#include "widgets/Application.h"
#include "widgets/FolderEntry.h"

#include <QCollator>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kDepthRole = Qt::UserRole;
constexpr int kIndentPerLevel = 8;

// Shifts every entry right by its depth in the tree, so the list reads as a
// path from the root down.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem shifted(option);
        shifted.rect.adjust(Indent(index), 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(Indent(index), 0);
    }

private:
    static int Indent(const QModelIndex &index) {
        return index.data(kDepthRole).toInt() * kIndentPerLevel;
    }
};

// Absolute, without "." or "..", and without a separator at the end unless
// it is a root.
TPath CleanFolderPath(const TPath &folder) {
    TPath clean = std::filesystem::absolute(folder).lexically_normal();
    if (!clean.has_filename() && clean != clean.root_path())
        clean = clean.parent_path();
    return clean;
}

// The working folder, or the root when the process's working folder is gone.
TPath WorkingFolder() {
    std::error_code ec;
    const TPath folder = std::filesystem::current_path(ec);
    return ec ? TPath("/").root_path() : folder;
}

// The words the tree shows when a folder cannot be entered.
QString EnterErrorText(const std::error_code &ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return QStringLiteral("File access denied");
    return ErrorCodeText(ec);
}

struct Subfolder {
    QString shown;
    TPath path;
};

// The folders directly in `folder` that are not hidden, sorted by the
// user's locale without regard to case; names alike to the collation keep
// the order of their bytes.
std::vector<Subfolder> SortedSubfolders(const TPath &folder) {
    std::vector<Subfolder> found;
    FolderSearch sch;
    if (sch.FindFirst(folder)) {
        do {
            const TPath entry = folder / sch.Name();
            if (DirectoryExists(entry) && !IsHiddenFolder(entry))
                found.push_back({DisplayPath(sch.Name()), entry});
        } while (sch.FindNext());
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(found.begin(), found.end(), [&](const Subfolder &a, const Subfolder &b) {
        const int order = collator.compare(a.shown, b.shown);
        return order != 0 ? order < 0 : a.path < b.path;
    });
    return found;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget *parent) : QListWidget(parent) {
    setItemDelegate(new IndentDelegate(this));
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { Open(row(item)); });
    directory_ = CleanFolderPath(WorkingFolder());
    List();
}

void TDirectoryListBox::SetDirectory(const TPath &folder) {
    const TPath target = CleanFolderPath(folder);
    std::error_code ec;
    std::filesystem::current_path(target, ec);
    if (ec)
        throw EInOutError(EnterErrorText(ec));
    directory_ = target;
    List();
    emit DirectoryChanged();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        Open(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::Open(int row) {
    const TPath folder = FolderAt(row);
    TApplication::Guarded([&] { SetDirectory(folder); })();
}

void TDirectoryListBox::List() {
    clear();
    folders_.clear();
    const auto add = [this](const QString &shown, const TPath &folder, int depth,
                            QStyle::StandardPixmap icon) {
        auto *item = new QListWidgetItem(style()->standardIcon(icon), shown, this);
        item->setData(kDepthRole, depth);
        folders_.push_back(folder);
    };
    TPath onTheWay = directory_.root_path();
    add(DisplayPath(onTheWay), onTheWay, 0, QStyle::SP_DirOpenIcon);
    int depth = 0;
    for (const TPath &name : directory_.relative_path()) {
        onTheWay /= name;
        add(DisplayPath(name), onTheWay, ++depth, QStyle::SP_DirOpenIcon);
    }
    setCurrentRow(count() - 1);
    for (const Subfolder &sub : SortedSubfolders(directory_))
        add(sub.shown, sub.path, depth + 1, QStyle::SP_DirClosedIcon);
}
