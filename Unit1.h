#pragma once

// The window keeps TForm1's names and behaviour; its handlers call: Button1Click,
// Button2Click, Button3Click -> MakeFileList(".htm", ".php", ".js") -> CutLinksInTree
// (jobs/LinkCut.h); Button5Click, Button6Click -> ConvertFileList("utf8", "ansi") ->
// ConvertFolder (jobs/Conversion.h); FindBlackLink -> CutLink; convertcode -> ConvertFile;
// each run kept by a TRunJournal (journal/Writer.h); Button4Click -> close();
// Label1Click -> OpenInBrowser (widgets/Browser.h); DriveComboBox1Change ->
// TDirectoryListBox::SetDirectory; label1MouseMove, FormMouseMove -> the label's cursor.

#include "jobs/Conversion.h"
#include "jobs/LinkCut.h"
#include "jobs/Run.h"
#include "widgets/MemoLines.h"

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

    // A run of the window's: its work buffer, a sink that turns the event
    // loop at every step, and the run's journal.
    TRun WindowRun(TUndoKeeper &journal);
    // "UTF-8" or "UNICODE", as the radio buttons say.
    CutMode ChosenCutMode() const;

    std::unique_ptr<Ui::TForm1> ui_;
    TMemoLines *memo1Lines_;
    // What every run of the window reports to: it turns the event loop.
    std::unique_ptr<TRunSink> runSink_;
    int handlersRunning_ = 0;
    bool closeAsked_ = false;
};
