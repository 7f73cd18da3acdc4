#include "Unit1.h"

#include "settings/JournalEnvironment.h"
#include "jobs/WorkBufferSink.h"
#include "journal/Writer.h"
#include "ui_Unit1.h"
#include "widgets/Application.h"
#include "widgets/Browser.h"
#include "widgets/DirectoryListBox.h"
#include "widgets/DriveComboBox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>

namespace {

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

// The window turns its event loop before every entry a run visits, so that it
// stays live, and shows the new lines of each file in its work buffer; the
// list of visited files is the run's result.
class TWindowSink final : public TWorkBufferSink {
public:
    explicit TWindowSink(TWorkBuffer &lines) : TWorkBufferSink(lines, rest_) {}
    void Step() override { TApplication::ProcessMessages(); }

private:
    TRunSink rest_; // nothing else of a run is told
};

} // namespace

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
    runSink_ = std::make_unique<TWindowSink>(*memo1Lines_);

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

TRun TForm1::WindowRun(TUndoKeeper &journal) {
    return TRun(*runSink_, {}, &journal);
}

CutMode TForm1::ChosenCutMode() const {
    return RadioButton1->isChecked() ? CutMode::Utf8 : CutMode::Unicode;
}

// Every run the window starts keeps the old bytes of what it replaces in the
// undo journal; the command line's "tarsk undo" puts them back.
void TForm1::FindBlackLink(const TPath &FilePath) {
    const TExtensions extension{ExtractFileExt(FilePath)};
    TRunJournal journal(JournalSettingsFromEnvironment, CutJobName(extension, ChosenCutMode()));
    TRun run = WindowRun(journal);
    CutLink(FilePath, ChosenCutMode(), run);
    journal.End();
}

void TForm1::convertcode(const TPath &FilePath, const QString &cvcode) {
    const Encoding target = cvcode == u"utf8" ? Encoding::Utf8 : Encoding::Legacy;
    TRunJournal journal(JournalSettingsFromEnvironment, ConversionJobName(target));
    TRun run = WindowRun(journal);
    ConvertFile(FilePath, target, run);
    journal.End();
}

TFileList TForm1::MakeFileList(const TPath &Path, const QString &FileExt) {
    const TExtensions extension{PathFromText(FileExt).native()};
    TRunJournal journal(JournalSettingsFromEnvironment, CutJobName(extension, ChosenCutMode()));
    TRun run = WindowRun(journal);
    TFileList visited = CutLinksInTree(Path, extension, ChosenCutMode(), run);
    journal.End();
    return visited;
}

TFileList TForm1::ConvertFileList(const TPath &Path, const QString &FileExt,
                                  const QString &cvcode) {
    const Encoding target = cvcode == u"utf8" ? Encoding::Utf8 : Encoding::Legacy;
    TRunJournal journal(JournalSettingsFromEnvironment, ConversionJobName(target));
    TRun run = WindowRun(journal);
    TFileList visited = ConvertFolder(Path, {PathFromText(FileExt).native()}, target, run);
    journal.End();
    return visited;
}
