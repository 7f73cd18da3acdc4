#pragma once

#include "FolderSearch.h"
#include "MemoLines.h"
#include "TextFile.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class TForm1;
}
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TDirectoryListBox;

// Full paths of the files a run visited, in visiting order.
using TFileList = std::vector<TPath>;

// The one window of the program: its controls, the jobs it runs over the
// folder the user picked, and the handlers that start them.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Cuts the trailing link off every file with extension `FileExt` (".*"
    // for every file) in `Path` and all folders below it.
    TFileList MakeFileList(const TPath &Path, const QString &FileExt);
    // Converts every file with extension `FileExt` directly in `Path`.
    TFileList ConvertFileList(const TPath &Path, const QString &FileExt, const QString &cvcode);
    // Rewrites one file in UTF-8 with signature ("utf8") or the legacy code page.
    void convertcode(const TPath &FilePath, const QString &cvcode);
    // Cuts the link off the last line of one file.
    void FindBlackLink(const TPath &FilePath);

    // The work buffer: the lines of Memo1.
    TMemoLines &Memo1Lines() { return *memo1Lines_; }

    // The event handlers. Each is connected through Handle().
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void label1MouseMove();
    void FormMouseMove();
    void Label1Click();
    void DriveComboBox1Change();

    TDirectoryListBox *DirectoryListBox1;
    QPlainTextEdit *Memo1;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QListWidget *ListBox1;
    QLabel *Label1;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs an event handler. An error escaping it is shown in the error box
    // and the program goes on. A close asked for while handlers run (a run
    // yields to the event loop, so handlers nest) waits until the outermost
    // one has returned.
    void Handle(void (TForm1::*handler)());
    void ConnectClick(QPushButton *button, void (TForm1::*handler)());
    // Puts a run's file list into ListBox1 and shows the work buffer.
    void ShowFileList(const TFileList &files);

    struct FolderChain;
    TFileList WalkForLinks(const TPath &Path, const TPath::string_type &FileExt,
                           const FolderChain *inside);
    template <class OnFolder, class OnFile>
    void VisitFolder(const TPath &folder, OnFolder onFolder, OnFile onFile);

    std::unique_ptr<Ui::TForm1> ui_;
    TMemoLines *memo1Lines_;
    int handlersRunning_ = 0;
    bool closeAsked_ = false;
};

// The text of a file that starts with the UTF-8 signature (with ReadHeader;
// without, of the whole file read as UTF-8). A missing file, or one without
// the signature, gives empty text.
FileText LoadUTFFile(const TPath &FileName, bool ReadHeader);

// Writes `S` in UTF-8 over the file, after the signature when WriteHeader is
// true. Empty `S` leaves the file alone, and creates no missing one.
void SaveUTFFile(const TPath &FileName, const QString &S, bool WriteHeader);

// The characters of `S` in front of the first `Src`; empty when `Src` is
// nowhere in `S` or at its very start.
QStringView Before(QStringView Src, QStringView S);
