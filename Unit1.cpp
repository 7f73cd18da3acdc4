#include "Unit1.h"

#include "Application.h"
#include "Browser.h"
#include "DirectoryListBox.h"
#include "DriveComboBox.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>

namespace {

// The hidden link planted on the last line of a page starts with this.
constexpr QStringView blacklink = u"<a";

const QByteArrayView kUtf8Signature("\xEF\xBB\xBF", 3);

bool MatchesExtension(const TPath &file, const TPath::string_type &FileExt) {
    static const TPath::string_type anyFile = TPath(".*").native();
    return FileExt == anyFile || SameExtension(ExtractFileExt(file), FileExt);
}

// Tahoma where it is installed; otherwise the first sans-serif face that also
// carries the Chinese captions, so that none of them is cut off.
QFont WindowFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

// What LoadUTFFile decodes: the body behind the UTF-8 signature (the whole
// file without ReadHeader), or nothing when the file is missing or unsigned.
FileBytes LoadUTFBytes(const TPath &FileName, bool ReadHeader) {
    bool noFile = false;
    QByteArray MemStream = ReadWholeFile(FileName, &noFile);
    if (noFile)
        return {{}, Encoding::Utf8};
    if (!ReadHeader)
        return {std::move(MemStream), Encoding::Utf8};
    if (!MemStream.startsWith(kUtf8Signature))
        return {{}, Encoding::Utf8};
    return {std::move(MemStream), Encoding::Utf8, kUtf8Signature.size()};
}

} // namespace

// The folders a walk is inside, innermost first, so that a link leading back
// to one of them is not entered again.
struct TForm1::FolderChain {
    FolderId id;
    const FolderChain *outer;
};

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    setFont(WindowFont(11));
    DirectoryListBox1 = ui_->DirectoryListBox1;
    Memo1 = ui_->Memo1;
    RadioButton1 = ui_->RadioButton1;
    RadioButton2 = ui_->RadioButton2;
    ListBox1 = ui_->ListBox1;
    Label1 = ui_->Label1;
    memo1Lines_ = new TMemoLines(Memo1);

    // The link label: red, one blank wide and one line high while its
    // caption is empty.
    Label1->setFont(WindowFont(12));
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
    const QFontMetrics label1Metrics(Label1->font());
    Label1->resize(label1Metrics.horizontalAdvance(u' '), label1Metrics.height());

    // Moves without a button pressed reach a widget only when it asks for them.
    setMouseTracking(true);
    Label1->setMouseTracking(true);
    Label1->installEventFilter(this);

    ConnectClick(ui_->Button1, &TForm1::Button1Click);
    ConnectClick(ui_->Button2, &TForm1::Button2Click);
    ConnectClick(ui_->Button3, &TForm1::Button3Click);
    ConnectClick(ui_->Button4, &TForm1::Button4Click);
    ConnectClick(ui_->Button5, &TForm1::Button5Click);
    ConnectClick(ui_->Button6, &TForm1::Button6Click);
    connect(ui_->DriveComboBox1, &TDriveComboBox::DriveChosen, this,
            [this] { Handle(&TForm1::DriveComboBox1Change); });
    connect(DirectoryListBox1, &TDirectoryListBox::DirectoryChanged, this,
            [this] { ui_->DriveComboBox1->ShowDriveOf(DirectoryListBox1->Directory()); });
    DirectoryListBox1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::ConnectClick(QPushButton *button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { Handle(handler); });
}

void TForm1::Handle(void (TForm1::*handler)()) {
    ++handlersRunning_;
    TApplication::Guarded([&] { (this->*handler)(); })();
    --handlersRunning_;
    if (handlersRunning_ == 0 && closeAsked_) {
        closeAsked_ = false;
        close();
    }
}

void TForm1::closeEvent(QCloseEvent *event) {
    if (handlersRunning_ > 0) {
        closeAsked_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::mouseMoveEvent(QMouseEvent *event) {
    Handle(&TForm1::FormMouseMove);
    QWidget::mouseMoveEvent(event);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    // A move over the label ends there: passed on, it would reach the window
    // and set the cursor back at once.
    if (watched == Label1 && event->type() == QEvent::MouseMove) {
        Handle(&TForm1::label1MouseMove);
        return true;
    }
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton &&
            Label1->rect().contains(release->position().toPoint()))
            Handle(&TForm1::Label1Click);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Button1Click() {
    ShowFileList(MakeFileList(DirectoryListBox1->Directory(), QStringLiteral(".htm")));
}

void TForm1::Button2Click() {
    ShowFileList(MakeFileList(DirectoryListBox1->Directory(), QStringLiteral(".php")));
}

void TForm1::Button3Click() {
    ShowFileList(MakeFileList(DirectoryListBox1->Directory(), QStringLiteral(".js")));
}

void TForm1::Button5Click() {
    ShowFileList(ConvertFileList(DirectoryListBox1->Directory(), QStringLiteral(".*"),
                                 QStringLiteral("utf8")));
}

void TForm1::Button6Click() {
    ShowFileList(ConvertFileList(DirectoryListBox1->Directory(), QStringLiteral(".*"),
                                 QStringLiteral("ansi")));
}

// Closing waits for the runs in progress; see Handle().
void TForm1::Button4Click() {
    close();
}

void TForm1::label1MouseMove() {
    Label1->setCursor(Qt::PointingHandCursor);
}

void TForm1::FormMouseMove() {
    Label1->unsetCursor();
}

void TForm1::Label1Click() {
    OpenInBrowser(QStringLiteral(TARSK_HOME_PAGE));
}

void TForm1::DriveComboBox1Change() {
    DirectoryListBox1->SetDirectory(ui_->DriveComboBox1->Drive());
}

// The list box gets the run's paths. The box of the work buffer is brought up
// to date at once, so that it shows the content built for the last file
// visited; after a run that visited no file it stays as it was, along with
// anything the user typed into it.
void TForm1::ShowFileList(const TFileList &files) {
    QStringList paths;
    paths.reserve(qsizetype(files.size()));
    for (const TPath &file : files)
        paths.append(DisplayPath(file));
    ListBox1->clear();
    ListBox1->addItems(paths);
    if (!files.empty())
        Memo1Lines().ShowNow();
}

FileText LoadUTFFile(const TPath &FileName, bool ReadHeader) {
    return DecodeFileBytes(LoadUTFBytes(FileName, ReadHeader));
}

void SaveUTFFile(const TPath &FileName, const QString &S, bool WriteHeader) {
    if (S.isEmpty())
        return;
    WriteTextFile(FileName, S, Encoding::Utf8, WriteHeader);
}

QStringView Before(QStringView Src, QStringView S) {
    const qsizetype at = S.indexOf(Src);
    return at < 0 ? QStringView() : S.first(at);
}

void TForm1::FindBlackLink(const TPath &FilePath) {
    Memo1Lines().Clear();
    const bool utf8Mode = RadioButton1->isChecked();
    const FileBytes file = utf8Mode ? LoadUTFBytes(FilePath, true) : ReadBytesBySignature(FilePath);
    // Most pages carry no link: their last line is looked at in its bytes, and
    // only a page whose last line may hold one is decoded whole.
    if (!LastLineMayContain(file, blacklink))
        return;
    const TLineList tmplist(DecodeFileBytes(file));
    if (tmplist.Count() == 0 || !tmplist.Last().contains(blacklink) || !tmplist.IsText())
        return;
    tmplist.RequireExact(FilePath);
    for (qsizetype i = 0; i + 1 < tmplist.Count(); ++i)
        Memo1Lines().Add(tmplist[i]);
    Memo1Lines().Add(Before(blacklink, tmplist.Last()));
    if (utf8Mode)
        SaveUTFFile(FilePath, Memo1Lines().Text(), true);
    else
        WriteTextFile(FilePath, Memo1Lines().Text(), Encoding::Legacy, false);
}

void TForm1::convertcode(const TPath &FilePath, const QString &cvcode) {
    Memo1Lines().Clear();
    const TLineList tmplist = LoadLinesBySignature(FilePath);
    if (tmplist.Count() == 0 || !tmplist.IsText())
        return;
    tmplist.RequireExact(FilePath);
    Memo1Lines().AddAll(tmplist);
    if (cvcode == u"utf8")
        SaveUTFFile(FilePath, Memo1Lines().Text(), true);
    else
        WriteTextFile(FilePath, Memo1Lines().Text(), Encoding::Legacy, false);
}

// Both walks visit a folder alike: the window handles its pending events
// before every entry, and whether an entry is a folder is asked afresh of the
// path, following links.
template <class OnFolder, class OnFile>
void TForm1::VisitFolder(const TPath &folder, OnFolder onFolder, OnFile onFile) {
    FolderSearch sch;
    if (!sch.FindFirst(folder))
        return;
    static const TPath::string_type self = TPath(".").native(), parent = TPath("..").native();
    do {
        TApplication::ProcessMessages();
        const TPath::string_type &name = sch.Name();
        if (name == self || name == parent)
            continue;
        TPath entry(folder.native() + name);
        if (DirectoryExists(entry))
            onFolder(entry);
        else
            onFile(std::move(entry));
    } while (sch.FindNext());
}

TFileList TForm1::MakeFileList(const TPath &Path, const QString &FileExt) {
    return WalkForLinks(Path, PathFromText(FileExt).native(), nullptr);
}

TFileList TForm1::WalkForLinks(const TPath &Path, const TPath::string_type &FileExt,
                               const FolderChain *inside) {
    TFileList result;
    const TPath folder = NormaliseFolderPath(Path);
    const std::optional<FolderId> id = IdentifyFolder(folder);
    if (!id || !DirectoryExists(folder))
        return result;
    for (const FolderChain *outer = inside; outer; outer = outer->outer)
        if (outer->id == *id)
            return result;
    const FolderChain here{*id, inside};
    VisitFolder(
        folder,
        [&](const TPath &subfolder) {
            TFileList found = WalkForLinks(subfolder, FileExt, &here);
            result.insert(result.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
        },
        [&](TPath file) {
            if (!MatchesExtension(file, FileExt))
                return;
            result.push_back(std::move(file));
            FindBlackLink(result.back());
        });
    return result;
}

TFileList TForm1::ConvertFileList(const TPath &Path, const QString &FileExt,
                                  const QString &cvcode) {
    TFileList result;
    const TPath folder = NormaliseFolderPath(Path);
    if (!DirectoryExists(folder))
        return result;
    const TPath::string_type ext = PathFromText(FileExt).native();
    VisitFolder(
        folder, [](const TPath &) {},
        [&](TPath file) {
            if (!MatchesExtension(file, ext))
                return;
            result.push_back(std::move(file));
            convertcode(result.back(), cvcode);
        });
    return result;
}
