#include "GuiTestSupport.h"
#include "Unit1.h"
#include "support/TestSupport.h"
#include "widgets/DirectoryListBox.h"
#include "widgets/DriveComboBox.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <map>

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, QByteArray>;

// A small template: pages of each kind, one of them a folder down, and a
// legacy text file.
const Files kTemplate = {
    {"a.htm", BOM "x<a>"},    {"sub/b.htm", BOM "y\r\nz<a href=q>"},
    {"c.php", BOM "p<a>"},    {"d.js", BOM "j<a>"},
    {"sub/E.JS", BOM "k<a>"}, {"gb.txt", "\xD6\xD0"},
};

class Window : public ::testing::Test {
protected:
    // The folder is set before the window is shown, so a job clicked by a test works on dir.
    // ASSERT macros cannot be used in a constructor: a window that is never exposed is recorded as
    // a failure and the test body still runs.
    Window() {
        form.DirectoryListBox1->SetDirectory(dir.Path());
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // The name must be the objectName of a descendant of the form that has type Widget. The
    // expectation names a control that is not found but does not stop the test.
    template <class Widget = QWidget> Widget *Find(const char *name) const {
        auto *widget = form.findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The press and release are delivered directly, so the handler, and with it a whole job, has
    // ended when this returns.
    void Click(const char *button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    // Posts a click on `button`; the next run delivers it when it hands control
    // to the event loop, so the button's handler runs inside that run.
    void ClickDuringTheNextRun(const char *button) {
        QPushButton *target = Find<QPushButton>(button);
        const QPointF at = QPointF(target->rect().center());
        // The button fires on a release that follows a press, so both are posted, and the queue
        // keeps their order. postEvent takes ownership of the events allocated here.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(target, new QMouseEvent(type, at, target->mapToGlobal(at),
                                                                Qt::LeftButton, Qt::LeftButton,
                                                                Qt::NoModifier));
    }
    void Write(const Files &files) const {
        for (const auto &[name, bytes] : files)
            dir.Write(name, bytes);
    }
    // The list box's items, sorted: the walks visit entries in the file
    // system's order.
    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < form.ListBox1->count(); ++i)
            items.append(form.ListBox1->item(i)->text());
        items.sort();
        return items;
    }
    // Builds the counterpart of Items(): relative names become full native paths in display form,
    // sorted the same way, so the two compare equal in whatever order the names are given.
    QStringList Shown(const std::vector<const char *> &names) const {
        QStringList shown;
        for (const char *name : names)
            shown.append(DisplayPath((dir.Path() / name).make_preferred()));
        shown.sort();
        return shown;
    }

    // The order of these members matters: they are destroyed in reverse, so form goes while the
    // folder object it was pointed at still exists, and keep goes last.
    KeepWorkingFolder keep;
    ErrorRecorder errors;
    TempFolder dir;
    TForm1 form;
};

// Utf8 leaves RadioButton1 checked, as it is at the start; Unicode clicks RadioButton2. For
// Button1 the choice decides whether the rewritten file starts with BOM.
enum class Mode { Utf8, Unicode };

// One button press and its expected outcome. The listed files also show how far a job reaches:
// Button1 and Button3 go down into sub, while Button5 and Button6 stay in the top folder and leave
// sub/b.htm alone.
struct JobCase {
    const char *button;
    Mode mode;
    std::vector<const char *> listed;
    Files changed; // every other file of the template keeps its bytes
};
// GoogleTest finds this by argument type and uses it to name the case in its output.
void PrintTo(const JobCase &c, std::ostream *os) {
    *os << c.button << (c.mode == Mode::Utf8 ? " UTF-8" : " UNICODE");
}

class JobButton : public Window, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobButton, RunsItsJobOverTheCurrentFolderAndListsTheFiles) {
    const JobCase &c = GetParam();
    Write(kTemplate);
    // This leftover must be gone afterwards, which shows that a run replaces the list instead of
    // adding to it.
    form.ListBox1->addItem("from an earlier run");
    if (c.mode == Mode::Unicode)
        QTest::mouseClick(form.RadioButton2, Qt::LeftButton);

    Click(c.button);

    EXPECT_TRUE(errors.shown.empty());
    EXPECT_EQ(Items(), Shown(c.listed));
    // Walks the whole template, not just the changed files, so a file rewritten by mistake fails
    // too. For Button2, c.php must hold its new bytes and the other five files their old ones.
    for (const auto &[name, before] : kTemplate) {
        const auto changed = c.changed.find(name);
        EXPECT_EQ(Bytes(dir.Path() / name), changed == c.changed.end() ? before : changed->second)
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, JobButton,
    ::testing::Values(JobCase{.button = "Button1",
                              .mode = Mode::Utf8,
                              .listed = {"a.htm", "sub/b.htm"},
                              .changed = {{"a.htm", BOM "x\r\n"}, {"sub/b.htm", BOM "y\r\nz\r\n"}}},
                      JobCase{.button = "Button1",
                              .mode = Mode::Unicode,
                              .listed = {"a.htm", "sub/b.htm"},
                              .changed = {{"a.htm", "x\r\n"}, {"sub/b.htm", "y\r\nz\r\n"}}},
                      JobCase{.button = "Button2",
                              .mode = Mode::Utf8,
                              .listed = {"c.php"},
                              .changed = {{"c.php", BOM "p\r\n"}}},
                      JobCase{.button = "Button3",
                              .mode = Mode::Utf8,
                              .listed = {"d.js", "sub/E.JS"},
                              .changed = {{"d.js", BOM "j\r\n"}, {"sub/E.JS", BOM "k\r\n"}}},
                      JobCase{.button = "Button5",
                              .mode = Mode::Utf8,
                              .listed = {"a.htm", "c.php", "d.js", "gb.txt"},
                              .changed = {{"a.htm", BOM "x<a>\r\n"},
                                          {"c.php", BOM "p<a>\r\n"},
                                          {"d.js", BOM "j<a>\r\n"},
                                          {"gb.txt", BOM "\xE4\xB8\xAD\r\n"}}},
                      // The conversions do not depend on the encoding choice.
                      JobCase{.button = "Button6",
                              .mode = Mode::Unicode,
                              .listed = {"a.htm", "c.php", "d.js", "gb.txt"},
                              .changed = {{"a.htm", "x<a>\r\n"},
                                          {"c.php", "p<a>\r\n"},
                                          {"d.js", "j<a>\r\n"},
                                          {"gb.txt", "\xD6\xD0\r\n"}}}));

TEST_F(Window, AFolderWithoutPagesEmptiesTheListBox) {
    Write(kTemplate);
    Click("Button1");
    // Without items from a first run, the empty box at the end would prove nothing.
    ASSERT_EQ(Items().size(), 2);
    form.DirectoryListBox1->SetDirectory(dir.MakeFolder("empty"));
    Click("Button1");
    // A run that finds no file still clears the list, whereas it leaves Memo1 alone.
    EXPECT_EQ(form.ListBox1->count(), 0);
}

TEST_F(Window, ARunTakesTheCurrentFolderNotTheHighlightedEntry) {
    Write(kTemplate);
    const TDirectoryListBox *tree = form.DirectoryListBox1;
    for (int row = 0; row < tree->count(); ++row)
        if (tree->FolderAt(row) == dir.Path() / "sub")
            form.DirectoryListBox1->setCurrentRow(row);
    // Had the run taken the highlighted sub folder, a.htm would be missing from the list.
    Click("Button1");
    EXPECT_EQ(Items(), Shown({"a.htm", "sub/b.htm"}));
}

TEST_F(Window, ListBox1ShowsOnePathEvery13Pixels) {
    Write(kTemplate);
    Click("Button1");
    ASSERT_EQ(form.ListBox1->count(), 2);
    EXPECT_EQ(form.ListBox1->visualItemRect(form.ListBox1->item(0)).height(), 13);
    // The rectangle is in viewport coordinates: with rows 13 high, a second row starting at 13
    // means the first starts at 0 and nothing separates them.
    EXPECT_EQ(form.ListBox1->visualItemRect(form.ListBox1->item(1)).top(), 13);
}

TEST_F(Window, ChoosingADriveMovesTheFolderTreeToItsRoot) {
    auto *drives = Find<TDriveComboBox>("DriveComboBox1");
    // Looks the drive up by its item data, not by the text shown; -1 means there is no such entry.
    const int root = drives->findData(QStringLiteral("/"));
    ASSERT_GE(root, 0);
    // Chosen from the open list: the choice counts even when it is the drive
    // already shown.
    drives->showPopup();
    QAbstractItemView *list = drives->view();
    // This just moves the highlight in the open list; the Return key below makes the choice.
    list->setCurrentIndex(list->model()->index(root, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(form.DirectoryListBox1->Directory(), TPath("/"));
    // The working folder of the whole process moves too, not just the tree's display.
    EXPECT_EQ(fs::current_path(), TPath("/"));
    EXPECT_EQ(drives->Drive(), TPath("/"));
}

TEST_F(Window, Memo1ShowsWhatWasBuiltForTheLastFile) {
    dir.Write("page.htm", BOM "one\r\ntwo<a>");
    Click("Button1");
    // The memo shows neither the BOM nor the final line break, and toPlainText() reports line ends
    // as a bare newline.
    EXPECT_EQ(form.Memo1->toPlainText(), "one\ntwo");

    // A file with nothing to write leaves the box empty.
    dir.Write("page.htm", BOM "no link");
    Click("Button1");
    EXPECT_EQ(form.Memo1->toPlainText(), "");

    // A run that visits no file leaves the box as it was, typing included.
    QTest::keyClicks(form.Memo1, "typed");
    // Button2 handles .php files, and the folder holds just page.htm.
    Click("Button2");
    EXPECT_EQ(form.Memo1->toPlainText(), "typed");
}

TEST_F(Window, AnErrorIsShownAndTheListBoxKeepsItsItems) {
    Write(kTemplate);
    Click("Button1");
    const QStringList before = Items();
    // A link that points to itself can never be resolved, and its .txt name puts it among the
    // files Button5 converts.
    const TPath loop = dir.Path() / "loop.txt";
    fs::create_symlink(loop, loop); // opening it fails

    Click("Button5");

    // Stops here if no error was recorded, because the lines below read the first entry.
    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_EQ(errors.shown[0].title, "gui_tests");
    EXPECT_TRUE(errors.shown[0].message.startsWith("Cannot open file \"" + DisplayPath(loop)))
        << errors.shown[0].message.toStdString();
    EXPECT_TRUE(errors.shown[0].message.endsWith(u'.'));
    // These are still the items of Button1's run: a failed run puts none of its own names in the
    // box, even if it converted files before the error.
    EXPECT_EQ(Items(), before);
    EXPECT_TRUE(form.isVisible());

    // The program goes on.
    fs::remove(loop);
    Click("Button2");
    EXPECT_EQ(Items(), Shown({"c.php"}));
}

// The list box's items each time a run puts its list there.
class ListBoxWrites {
public:
    // Takes one snapshot per insertion, so a run counts once if its rows arrive in a single
    // insertion, and a run with an empty list leaves no record. The connection lasts as long as
    // box and the lambda holds this, so the recorder must stay alive and in place while rows can
    // still arrive.
    explicit ListBoxWrites(QListWidget *box) {
        QObject::connect(box->model(), &QAbstractItemModel::rowsInserted, box, [this, box] {
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items.append(box->item(i)->text());
            written.append(items);
        });
    }
    QList<QStringList> written;
};

TEST_F(Window, ARunStartedDuringARunFinishesFirst) {
    // The two jobs share no file: Button5 stays in the top folder and finds gb.txt, Button1 looks
    // for pages and finds the one in sub. Each result therefore shows which run produced it.
    dir.Write("gb.txt", "\xD6\xD0");
    dir.Write("sub/page.htm", BOM "x<a>");
    ListBoxWrites writes(form.ListBox1);

    ClickDuringTheNextRun("Button5");
    Click("Button1");

    EXPECT_TRUE(errors.shown.empty());
    EXPECT_EQ(Bytes(dir.Path() / "gb.txt"), BOM "\xE4\xB8\xAD\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "sub/page.htm"), BOM "x\r\n");
    // Button5's run starts second but ends first, so its list comes first; Button1's list then
    // replaces it.
    const QList<QStringList> expected{Shown({"gb.txt"}), Shown({"sub/page.htm"})};
    EXPECT_EQ(writes.written, expected);
}

TEST_F(Window, AnErrorInANestedRunEndsOnlyThatRun) {
    const TPath loop = dir.Path() / "loop.txt";
    fs::create_symlink(loop, loop);
    dir.Write("sub/page.htm", BOM "x<a>");

    ClickDuringTheNextRun("Button5");
    Click("Button1");

    // Exactly one error: Button5's run fails on loop.txt, and the outer run, which does not touch
    // .txt files, neither reports it again nor stops.
    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_TRUE(errors.shown[0].message.startsWith("Cannot open file"));
    EXPECT_EQ(Bytes(dir.Path() / "sub/page.htm"), BOM "x\r\n");
    EXPECT_EQ(Items(), Shown({"sub/page.htm"}));
}

enum class Closer { Button4, CloseBox };
void PrintTo(Closer closer, std::ostream *os) {
    *os << (closer == Closer::Button4 ? "Button4" : "close box");
}

class ClosingDuringARun : public Window, public ::testing::WithParamInterface<Closer> {};

TEST_P(ClosingDuringARun, LetsTheRunFinishWithTheWindowLiveThenEnds) {
    dir.Write("a.htm", BOM "x<a>");
    dir.Write("sub/b.htm", BOM "y<a>");
    bool visibleAfterTheClose = false;
    // The program's own event loop, which ends when the window has closed.
    QTimer::singleShot(0, &form, [&] {
        // The order is essential. The close is queued first, the visibility check second, and the
        // run starts last, so both are waiting when the run hands control to the event loop, which
        // delivers them in that order.
        if (GetParam() == Closer::Button4)
            ClickDuringTheNextRun("Button4");
        else
            QMetaObject::invokeMethod(
                &form, [&] { form.windowHandle()->close(); }, Qt::QueuedConnection);
        // Handled after the close, still inside the run.
        QMetaObject::invokeMethod(
            &form, [&] { visibleAfterTheClose = form.isVisible(); }, Qt::QueuedConnection);
        Click("Button1");
    });
    bool timedOut = false;
    QTimer::singleShot(10000, qApp, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });

    // The normal quit after the window has closed gives 0. The timer above ends the loop with 1,
    // so a window that stays open fails the test instead of hanging it.
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(visibleAfterTheClose);
    // Both pages must be finished although the close arrived while the run was under way.
    EXPECT_EQ(Bytes(dir.Path() / "a.htm"), BOM "x\r\n");
    EXPECT_EQ(Bytes(dir.Path() / "sub/b.htm"), BOM "y\r\n");
    EXPECT_EQ(Items(), Shown({"a.htm", "sub/b.htm"}));
    EXPECT_FALSE(form.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Closers, ClosingDuringARun,
                         ::testing::Values(Closer::Button4, Closer::CloseBox));

TEST_F(Window, Button4ClosesTheWindow) {
    Click("Button4");
    // With no run under way, the window is already gone when the click returns.
    EXPECT_FALSE(form.isVisible());
}

class TabOrder : public Window, public ::testing::WithParamInterface<const char *> {};

TEST_P(TabOrder, StartsInTheFolderTreeAndVisitsTheControlsInOrder) {
    const char *checked = GetParam();
    QTest::mouseClick(Find<QRadioButton>(checked), Qt::LeftButton);
    form.activateWindow();
    // focusWidget() is null while no window of the program is active, and the lines below use its
    // result directly.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.DirectoryListBox1->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    // There are eleven stops, so the eleventh Tab must come back to the folder tree. Memo1 has to
    // pass Tab on instead of typing it, and the checked radio button is the single stop for the
    // pair.
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    const QStringList expected{
        "DirectoryListBox1", "DriveComboBox1",   "ListBox1", "Memo1",   checked,
        "Button1",           "Button2",          "Button3",  "Button4", "Button5",
        "Button6",           "DirectoryListBox1"};
    EXPECT_EQ(visited, expected);
}

INSTANTIATE_TEST_SUITE_P(CheckedButton, TabOrder,
                         ::testing::Values("RadioButton1", "RadioButton2"));

TEST_F(Window, FocusStartsInTheFolderTree) {
    // A second form, on which no folder has been set and nothing clicked, shows where focus lands
    // by itself.
    TForm1 fresh;
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
    EXPECT_EQ(QApplication::focusWidget(), fresh.DirectoryListBox1);
}

TEST_F(Window, TheHandShowsOverTheLinkAndTheDefaultCursorReturnsOverTheWindow) {
    // Moves as the window system reports them, to whichever control is under the mouse.
    QWindow *window = form.windowHandle();
    // geometry() is relative to the parent and is used here as a position in the window, so Label1
    // has to sit directly on the form.
    QTest::mouseMove(window, form.Label1->geometry().center());
    EXPECT_EQ(form.Label1->cursor().shape(), Qt::PointingHandCursor);
    // This point is left of x 48, where the leftmost controls in the ControlPlace list begin, and
    // within the window's height of 338. The cursor checked is still Label1's own.
    QTest::mouseMove(window, QPoint(20, 330));
    EXPECT_EQ(form.Label1->cursor().shape(), Qt::ArrowCursor);
}

// Stands for the user's browser.
class AddressRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler() calls this by the name given as text, so renaming it or making it a plain
    // method would break the test without a compile error. Q_OBJECT in a .cpp file is also why
    // WindowTest.moc is included at the end.
    void Open(const QUrl &address) { opened.append(address); }
};

TEST_F(Window, TheLinkOpensTheHomePage) {
    const QUrl home(QStringLiteral(TARSK_HOME_PAGE));
    AddressRecorder browser;
    QDesktopServices::setUrlHandler(home.scheme(), &browser, "Open");
    QTest::mouseClick(form.Label1, Qt::LeftButton, {}, form.Label1->rect().center());
    // The handler is registered for the whole process and points at a local object, so it must be
    // removed before browser goes out of scope.
    QDesktopServices::unsetUrlHandler(home.scheme());
    EXPECT_EQ(browser.opened, QList<QUrl>{home});
}

TEST_F(Window, StartsAsTheWindowDescriptionSays) {
    EXPECT_EQ(form.windowTitle(), "Tarsk斩黑链&转码");
    EXPECT_EQ(form.size(), QSize(566, 338));
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.RadioButton2->isChecked());
    EXPECT_EQ(form.ListBox1->count(), 0);
    // The memo starts with one space, not empty; a run that visits no file would leave it there.
    EXPECT_EQ(form.Memo1->toPlainText(), " ");
    EXPECT_EQ(form.Label1->text(), "");
    EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    // pixelSize() gives -1 for a font sized in points, so this also requires the size to be set in
    // pixels.
    EXPECT_EQ(form.Label1->font().pixelSize(), 12);
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(Find<QLabel>("Label2")->text().split(u'\n').size(), 7);
}

// The rectangle is x, y, width and height relative to the control's parent. RadioButton1 has the
// same x of 296 as RadioGroup1, which is 97 wide, so the radio buttons are not placed relative to
// the group box.
struct Place {
    const char *name;
    QRect rect;
};
void PrintTo(const Place &p, std::ostream *os) {
    *os << p.name;
}

class ControlPlace : public Window, public ::testing::WithParamInterface<Place> {};

TEST_P(ControlPlace, StaysPutWhenTheWindowIsResized) {
    const Place &p = GetParam();
    EXPECT_EQ(Find(p.name)->geometry(), p.rect);
    // Grows the window from 566 by 338; a layout or anchor that moved or stretched a control would
    // show in the second check.
    form.resize(800, 600);
    EXPECT_EQ(Find(p.name)->geometry(), p.rect);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlPlace,
    ::testing::Values(
        Place{"DriveComboBox1", {48, 16, 209, 19}}, Place{"DirectoryListBox1", {48, 41, 209, 97}},
        Place{"ListBox1", {48, 144, 209, 169}}, Place{"Memo1", {296, 41, 233, 89}},
        Place{"RadioGroup1", {296, 136, 97, 105}}, Place{"RadioButton1", {296, 176, 89, 25}},
        Place{"RadioButton2", {296, 207, 89, 17}}, Place{"Label2", {415, 144, 134, 91}},
        Place{"Button1", {296, 255, 75, 25}}, Place{"Button2", {377, 255, 75, 25}},
        Place{"Button3", {458, 255, 75, 25}}, Place{"Button5", {296, 288, 75, 25}},
        Place{"Button6", {376, 288, 75, 25}}, Place{"Button4", {458, 286, 75, 25}}));

// With the fonts installed here, no caption is cut off.
TEST_F(Window, EveryCaptionShowsInFull) {
    for (const QPushButton *button : form.findChildren<QPushButton *>()) {
        // The caption's width plus the style's margin on both sides must fit the button's fixed
        // width.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                           2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        EXPECT_LE(needed, button->width()) << button->objectName().toStdString();
    }
    // The size hint includes the round indicator and its gap as well as the text.
    for (const QRadioButton *button : form.findChildren<QRadioButton *>())
        EXPECT_LE(button->sizeHint().width(), button->width())
            << button->objectName().toStdString();
    const QLabel *label2 = Find<QLabel>("Label2");
    // Measures the text with its own line breaks and without word wrap. The result may be larger
    // than the rectangle passed in, which is how a cut-off line or too many lines are noticed.
    const QRect needed = label2->fontMetrics().boundingRect(
        label2->rect(), Qt::AlignLeft | Qt::AlignTop, label2->text());
    EXPECT_LE(needed.width(), label2->width());
    EXPECT_LE(needed.height(), label2->height());
    const QGroupBox *group = Find<QGroupBox>("RadioGroup1");
    EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()), group->width());
}

} // namespace

#include "WindowTest.moc"
