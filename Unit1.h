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
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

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

    QPlainTextEdit *Memo1;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QListWidget *ListBox1;

private:
    struct FolderChain;
    TFileList WalkForLinks(const TPath &Path, const TPath::string_type &FileExt,
                           const FolderChain *inside);
    template <class OnFolder, class OnFile>
    void VisitFolder(const TPath &folder, OnFolder onFolder, OnFile onFile);

    std::unique_ptr<Ui::TForm1> ui_;
    TMemoLines *memo1Lines_;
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
