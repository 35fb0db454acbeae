// The main window on the offscreen platform: its template, its list and
// buttons, its menu and the bring-forward.
#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "app/AboutDlg.h"
#include "app/HelpWindow.h"
#include "app/PelsundDlg.h"
#include "config/DestinationList.h"
#include "app/SingleInstance.h"
#include "res/StringTable.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogSupport.h"
#include "ui/FrontWindow.h"
#include "util/FileUtil.h"

namespace {

using Names = std::vector<std::string>;

// Click presses the button with the given id by a real mouse click; Select makes one row current
// and the only one selected.
class MainWindowTest : public ::testing::Test, public ShellFixture {
protected:
    void Click(int id) { QTest::mouseClick(Window().Button(id), Qt::LeftButton); }
    void Select(int row) { Window().List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }
};

TEST_F(MainWindowTest, IsBuiltFromItsTemplate)
{
    CPelsundDlg& w = Window();
    // Sizes are compared in dialog units of the dialog font. The template's 319 by 162 units do
    // not include the menu bar, so its real height is added.
    const CDialogUnits du(DialogFont());
    const int bar = w.MenuBar()->height();
    EXPECT_EQ(w.windowTitle(), "Varnholt");
    EXPECT_EQ(w.size(), QSize(du.X(319), du.Y(162) + bar));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());  // not resizable
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w.List()->geometry(), du.Rect(7, 19, 248, 136));
    // Several destinations may be chosen for one encryption.
    EXPECT_EQ(w.List()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Each button's id, label and top in dialog units. All the buttons share x 262, width 50 and
    // height 16, and each top is 18 units below the one before, starting at 7.
    struct Expected {
        int id;
        const char* text;
        int y;
    };
    const Expected buttons[] = {
        {CPelsundDlg::IdEncrypt, "暗号化(&E)...", 7}, {CPelsundDlg::IdAdd, "追加(&A)...", 25},
        {CPelsundDlg::IdModify, "更新(&M)...", 43},   {CPelsundDlg::IdDelete, "削除(&D)", 61},
        {CPelsundDlg::IdUp, "上に(&U)", 79},          {CPelsundDlg::IdDown, "下に(&L)", 97},
        {CPelsundDlg::IdExit, "終了(&X)", 115},       {CPelsundDlg::IdHelp, "ヘルプ(&H)", 133},
    };
    for (const Expected& e : buttons) {
        QPushButton* button = w.Button(e.id);
        ASSERT_NE(button, nullptr) << e.id;
        EXPECT_EQ(button->text().toStdString(), e.text);
        EXPECT_EQ(button->geometry(), du.Rect(262, e.y, 50, 16)) << e.text;
    }
    QLabel* label = w.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "送信先一覧(&T)");
    EXPECT_EQ(label->geometry(), du.Rect(7, 7, 56, 8));
    // The buddy makes the label's mnemonic move the focus to the list.
    EXPECT_EQ(label->buddy(), w.List());
}

TEST_F(MainWindowTest, MenuHoldsTheCommandsInOrder)
{
    // Six entries: four commands, a separator, then the About entry. Each action carries its
    // command number in data().
    const QList<QAction*> actions = Window().CommandMenu()->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text().toStdString(), "フォルダを暗号化(&F)...");
    EXPECT_EQ(actions[0]->data().toInt(), CPelsundDlg::CmdEncryptFolder);
    EXPECT_EQ(actions[1]->text().toStdString(), "復号化(&D)...");
    EXPECT_EQ(actions[1]->data().toInt(), 19);
    EXPECT_EQ(actions[2]->text().toStdString(), "鍵管理(&K)...");
    EXPECT_EQ(actions[2]->data().toInt(), 17);
    EXPECT_EQ(actions[3]->text().toStdString(), "インターネット設定(&I)...");
    EXPECT_EQ(actions[3]->data().toInt(), 18);
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text().toStdString(), "バージョン情報 Varnholt(&A)...");
    EXPECT_EQ(actions[5]->data().toInt(), 16);
}

TEST_F(MainWindowTest, AboutEntryAndItsSeparatorNeedAnAboutText)
{
    QMenu menu;
    // With an empty about text, both the About entry and the separator before it are left out.
    // That leaves four commands, and the last is the same data 18 entry that is fourth in the full
    // menu.
    FillCommandMenu(menu, "");
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    for (QAction* action : actions)
        EXPECT_FALSE(action->isSeparator());
    EXPECT_EQ(actions[3]->data().toInt(), 18);
}

TEST_F(MainWindowTest, OpensWithFirstRowSelectedInListOrder)
{
    // Rows keep the stored order: a code-point sort would put Bob first. The first row is selected
    // when the window opens.
    AddDestinations({{"東京支店", "http://127.0.0.1/a.key"}, {"Bob", "http://127.0.0.1/b.key"}});
    EXPECT_EQ(RowTexts(), (Names{"東京支店", "Bob"}));
    EXPECT_EQ(Window().SelectedRow(), 0);
}

TEST_F(MainWindowTest, EmptyListHasNoSelectionAndTheButtonsDoNothing)
{
    CPelsundDlg& w = Window();
    EXPECT_EQ(w.List()->count(), 0);
    EXPECT_EQ(w.SelectedRow(), -1);
    // With no rows, each button that acts on a selection must show no message, open no file dialog
    // and leave no temporary file.
    for (int id : {CPelsundDlg::IdModify, CPelsundDlg::IdDelete, CPelsundDlg::IdUp, CPelsundDlg::IdDown,
                   CPelsundDlg::IdEncrypt})
        Click(id);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(w.List()->count(), 0);
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(MainWindowTest, RowsWithoutSelectionIgnoreModifyDeleteAndMoves)
{
    AddNumbered(3);
    // Rows exist but none is selected, and the same buttons still do nothing.
    Window().List()->clearSelection();
    for (int id : {CPelsundDlg::IdModify, CPelsundDlg::IdDelete, CPelsundDlg::IdUp, CPelsundDlg::IdDown,
                   CPelsundDlg::IdEncrypt})
        Click(id);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d2"}));
}

TEST_F(MainWindowTest, UpOnFirstAndDownOnLastDoNothing)
{
    AddNumbered(3);
    Select(0);
    // Up on the first row and Down on the last change neither the selection nor the rows nor the
    // stored list.
    Click(CPelsundDlg::IdUp);
    EXPECT_EQ(Window().SelectedRow(), 0);
    Select(2);
    Click(CPelsundDlg::IdDown);
    EXPECT_EQ(Window().SelectedRow(), 2);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d2"}));
    EXPECT_EQ(StoredNames(), (Names{"d0", "d1", "d2"}));
}

TEST_F(MainWindowTest, UpAndDownMoveRowAndDestinationTogether)
{
    AddNumbered(4);
    Select(2);
    // Starting from d0 d1 d2 d3 with row 2 selected, Up gives d0 d2 d1 d3 with row 1 selected; the
    // stored list moves with the rows.
    Click(CPelsundDlg::IdUp);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d2", "d1", "d3"}));
    EXPECT_EQ(Window().SelectedRow(), 1);
    EXPECT_EQ(StoredNames(), RowTexts());

    // Two Downs move d2 to row 2 and then to row 3, giving d0 d1 d3 d2.
    Click(CPelsundDlg::IdDown);
    Click(CPelsundDlg::IdDown);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d3", "d2"}));
    EXPECT_EQ(Window().SelectedRow(), 3);
    EXPECT_EQ(StoredNames(), RowTexts());
    // At the bottom now: Down has nowhere to go.
    EXPECT_FALSE(Window().Button(CPelsundDlg::IdDown)->isEnabled());
    EXPECT_TRUE(Window().Button(CPelsundDlg::IdUp)->isEnabled());
}

// Holds the number of rows, the row to delete, and the rows and selected index expected afterwards
// (-1 for none).
struct DeleteCase {
    int count;
    int row;
    Names rowsAfter;
    int selectedAfter;
};

class DeleteTest : public MainWindowTest, public ::testing::WithParamInterface<DeleteCase> {};

// After a delete the selection moves to the row above. Deleting row 0 selects the new first row,
// and emptying the list leaves nothing selected.
TEST_P(DeleteTest, AsksThenDeletesAndSelectsTheRowAbove)
{
    const DeleteCase& c = GetParam();
    AddNumbered(c.count);
    Select(c.row);
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(CPelsundDlg::IdDelete);

    ASSERT_EQ(prompter.messages.size(), 1u);
    const auto& asked = prompter.messages[0];
    // The question quotes the deleted row's name and is a Yes/No question owned by the main
    // window.
    EXPECT_EQ(asked.text.toStdString(), "送信先「d" + std::to_string(c.row) + "」を削除してよろしいですか");
    EXPECT_EQ(asked.icon, MsgIcon::Question);
    EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
    EXPECT_EQ(asked.owner, &Window());
    EXPECT_EQ(RowTexts(), c.rowsAfter);
    EXPECT_EQ(StoredNames(), c.rowsAfter);
    EXPECT_EQ(Window().SelectedRow(), c.selectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeleteTest,
                         ::testing::Values(DeleteCase{1, 0, {}, -1},
                                           DeleteCase{3, 0, {"d1", "d2"}, 0},
                                           DeleteCase{5, 3, {"d0", "d1", "d2", "d4"}, 2},
                                           DeleteCase{3, 2, {"d0", "d1"}, 1}),
                         [](const auto& info) {
                             // Case names are built from count and row, such as Of5Row3, so each
                             // case says what it deletes.
                             return "Of" + std::to_string(info.param.count) + "Row" + std::to_string(info.param.row);
                         });

TEST_F(MainWindowTest, AnsweringNoDeletesNothing)
{
    AddNumbered(2);
    Select(1);
    // No keeps the rows, the stored list, and the selection on row 1.
    prompter.SetNextAnswer(MsgResult::No);
    Click(CPelsundDlg::IdDelete);
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1"}));
    EXPECT_EQ(StoredNames(), (Names{"d0", "d1"}));
    EXPECT_EQ(Window().SelectedRow(), 1);
}

TEST_F(MainWindowTest, NewDestinationGoesAboveTheSelectedRow)
{
    AddNumbered(4);
    Select(2);
    // The new destination takes the selected row's index and pushes that row and the ones below it
    // down. With row 2 of d0 to d3 selected, it lands at index 2 and stays selected.
    Window().AddDestinationAtSelection(CDestination("new", "http://127.0.0.1/n.key"), {});
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "new", "d2", "d3"}));
    EXPECT_EQ(Window().SelectedRow(), 2);
    EXPECT_EQ(StoredNames(), RowTexts());
}

TEST_F(MainWindowTest, NewDestinationGoesToTheTopWithoutSelection)
{
    AddNumbered(2);
    Window().List()->clearSelection();
    // With nothing selected, the new destination goes to index 0 and is selected.
    Window().AddDestinationAtSelection(CDestination("new", "http://127.0.0.1/n.key"), {});
    EXPECT_EQ(RowTexts(), (Names{"new", "d0", "d1"}));
    EXPECT_EQ(Window().SelectedRow(), 0);

    // The same again: refused under the lock, as the dialog would have, and said.
    prompter.messages.clear();
    Window().AddDestinationAtSelection(CDestination("new", "http://127.0.0.1/n.key"), {});
    // The row count stays at 3, and exactly one message appears, the NameExists text.
    EXPECT_EQ(RowTexts().size(), 3u);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), LoadString(Str::NameExists));
}

TEST_F(MainWindowTest, NewDestinationIntoAnEmptyList)
{
    ASSERT_EQ(Window().List()->count(), 0);
    ASSERT_EQ(Window().SelectedRow(), -1);
    // An empty list takes the first destination at row 0, selects it and stores it.
    Window().AddDestinationAtSelection(CDestination("first", "http://127.0.0.1/f.key"), {});
    EXPECT_EQ(RowTexts(), (Names{"first"}));
    EXPECT_EQ(Window().SelectedRow(), 0);
    EXPECT_EQ(StoredNames(), (Names{"first"}));
}

// The destination dialog of Modify, worked by a driver: it sees what the
// dialog shows, may type a new name and presses OK.
struct ModifyDriver {
    std::string newName;  // empty: leave the fields as they are
    QString caption;
    QString nameShown;
    // Counts the calls, so the test can check that the dialog was shown exactly once.
    int runs = 0;

    // Runs in place of the dialog's own loop. It records the caption and the field with object
    // name 1022, types newName if one is given, clicks the button with object name 1, and returns
    // whatever result that click left.
    int operator()(QDialog& dialog)
    {
        ++runs;
        caption = dialog.windowTitle();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("1022"));
        nameShown = name->text();
        if (!newName.empty())
            name->setText(QString::fromStdString(newName));
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        return dialog.result();
    }
};

TEST_F(MainWindowTest, ModifyReplacesTheRowAndTheDestinationAtItsIndex)
{
    AddNumbered(3);
    Select(1);
    ModifyDriver modify;
    modify.newName = "renamed";
    {
        // std::ref keeps the recorded fields in modify itself rather than in a copy inside the
        // driver, so they can be read after the scope ends.
        CScopedModalDriver driver(std::ref(modify));
        prompter.SetNextAnswer(MsgResult::Yes);  // saved without a key, as it was
        Click(CPelsundDlg::IdModify);
    }
    ASSERT_EQ(modify.runs, 1);
    EXPECT_EQ(modify.caption, Text(Str::DestModifyCaption));
    EXPECT_EQ(modify.nameShown, "d1");
    EXPECT_EQ(RowTexts(), (Names{"d0", "renamed", "d2"}));
    EXPECT_EQ(Window().SelectedRow(), 1);
    EXPECT_EQ(StoredNames(), RowTexts());
    // Reloading from disk shows the change was written: the URL at index 1 is still d1's, so only
    // the name changed.
    CDestinationList reloaded;
    ASSERT_TRUE(reloaded.Load(data.Folders().data));
    EXPECT_EQ(reloaded.GetAt(1)->url, "http://127.0.0.1/d1.key");

    // Cancelled: nothing changes.
    CScopedModalDriver cancel([](QDialog& dialog) {
        // The cancel driver types a different name and then clicks the button with object name 2;
        // the rows and the stored list stay as they were.
        dialog.findChild<QLineEdit*>(QStringLiteral("1022"))->setText(QStringLiteral("other"));
        dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
        return dialog.result();
    });
    Click(CPelsundDlg::IdModify);
    EXPECT_EQ(RowTexts(), (Names{"d0", "renamed", "d2"}));
    EXPECT_EQ(StoredNames(), RowTexts());
}

TEST_F(MainWindowTest, ModifyWithoutChangesPassesItsOwnIndexAndWritesNothing)
{
    AddNumbered(3);
    Select(2);
    struct stat before {};
    // The inode and the modification nanoseconds of dest.conf are compared before and after. An
    // unchanged inode means the file was not replaced, and equal nanoseconds mean it was not
    // rewritten in place.
    ASSERT_EQ(::stat((data.Folders().data + "dest.conf").c_str(), &before), 0);
    ModifyDriver modify;
    {
        CScopedModalDriver driver(std::ref(modify));
        prompter.SetNextAnswer(MsgResult::Yes);
        Click(CPelsundDlg::IdModify);
    }
    // Its own name and URL are no duplicates: only the unreadable URL is asked about (and accepted).
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.startsWith(Text(Str::UrlUnreadable)));
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d2"}));
    EXPECT_EQ(Window().SelectedRow(), 2);
    struct stat after {};
    ASSERT_EQ(::stat((data.Folders().data + "dest.conf").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // never rewritten
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(MainWindowTest, EnterPressesTheFocusedButtonOnly)
{
    AddNumbered(3);
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Select(2);
    w.Button(CPelsundDlg::IdUp)->setFocus();
    // Enter on a focused button presses it: Return on Up moves d2 from row 2 to row 1, and
    // Key_Enter on Down moves it back.
    QTest::keyClick(w.Button(CPelsundDlg::IdUp), Qt::Key_Return);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d2", "d1"}));
    w.Button(CPelsundDlg::IdDown)->setFocus();
    QTest::keyClick(w.Button(CPelsundDlg::IdDown), Qt::Key_Enter);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d2"}));

    // Enter in the list presses no button (the first would be Encrypt).
    w.List()->setFocus();
    QTest::keyClick(w.List(), Qt::Key_Return);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(prompter.fileDialogs.empty());
    // The window is still open, so Enter did not reach the Exit button either.
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, HelpOpensInAWindowOfItsOwnAtItsTop)
{
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Click(CPelsundDlg::IdHelp);
    EXPECT_TRUE(prompter.messages.empty());
    CHelpWindow* help = w.HelpWindow();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QTextBrowser* browser = help->Browser();
    // Help opens its page at the top, with no fragment, and the page holds the expected heading.
    EXPECT_EQ(browser->source().fileName(), "varnholt.html");
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("送信先を登録する")));
    // At the top: title and contents in sight.
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    // Nothing has been visited yet, so Back and Forward are both off.
    EXPECT_FALSE(help->BackButton()->isEnabled());
    EXPECT_FALSE(help->ForwardButton()->isEnabled());

    // A link to a topic of the pages is followed inside the window; back and
    // forward go between the places seen.
    const QString link = QStringLiteral("#messages");
    ASSERT_TRUE(browser->document()->toHtml().contains(QStringLiteral("href=\"") + link));
    // resolved() keeps the page and changes only the fragment, so the browser scrolls within the
    // same document and records one history step.
    browser->setSource(browser->source().resolved(QUrl(link)));
    const int atMessages = browser->verticalScrollBar()->value();
    EXPECT_GT(atMessages, 0);
    ASSERT_TRUE(help->BackButton()->isEnabled());
    QTest::mouseClick(help->BackButton(), Qt::LeftButton);
    // Back returns to the top and turns itself off; Forward returns to the same scroll position as
    // before.
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(help->BackButton()->isEnabled());
    ASSERT_TRUE(help->ForwardButton()->isEnabled());
    QTest::mouseClick(help->ForwardButton(), Qt::LeftButton);
    EXPECT_EQ(browser->verticalScrollBar()->value(), atMessages);

    // Help again reuses the window, back at the top.
    Click(CPelsundDlg::IdHelp);
    // The same pointer shows the window was reused, and its scroll is reset to 0.
    EXPECT_EQ(w.HelpWindow(), help);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);

    // Its frame stays on the screen, the Close button with it.
    const QRect screen = help->screen()->availableGeometry();
    // The whole frame rectangle must fit in the available area; on failure the message gives the
    // size.
    EXPECT_TRUE(screen.contains(help->geometry())) << help->geometry().width() << "x" << help->geometry().height();
    auto* close = help->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    // The Close button's rectangle is mapped to global coordinates first, because its geometry is
    // relative to its parent.
    EXPECT_TRUE(screen.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())));
}

// Holds the available screen area and the window size that HelpGeometry is expected to choose for
// it.
struct HelpPlaceCase {
    QRect available;
    QSize size;
};

class HelpPlaceTest : public ::testing::TestWithParam<HelpPlaceCase> {};

// A scaled or small screen gets a smaller window, whole on the screen with
// room for the frame; a large one the usual size. Centred in either case.
TEST_P(HelpPlaceTest, FitsTheScreenWithRoomForItsFrame)
{
    const HelpPlaceCase& c = GetParam();
    const QRect place = HelpGeometry(c.available);
    EXPECT_EQ(place.size(), c.size);
    EXPECT_TRUE(c.available.contains(place));
    EXPECT_EQ(place.center(), c.available.center());
    // For the scaled case, an area 385 high starting at y 15 around a 320-high window centred on
    // it leaves about 32 px above the window, just over the 30 the check needs.
    EXPECT_GE(place.top() - c.available.top(), 30) << "no room for a title bar";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, HelpPlaceTest,
    ::testing::Values(HelpPlaceCase{QRect(0, 0, 1920, 1080), QSize(640, 560)},
                      HelpPlaceCase{QRect(0, 0, 1280, 800), QSize(640, 560)},
                      // 1280x800 at QT_SCALE_FACTOR=2, a panel at the top.
                      HelpPlaceCase{QRect(0, 15, 640, 385), QSize(533, 320)},
                      HelpPlaceCase{QRect(1280, 0, 800, 600), QSize(640, 500)}),
    [](const auto& info) { return "Screen" + std::to_string(info.index); });

TEST_F(MainWindowTest, MessageBoxesShowNamesAsTyped)
{
    // The name holds markup and a comment opener, which must show literally in the message box.
    AddDestinations({{"<b>太字</b><br>改行<!--", "http://127.0.0.1/b.key"}});
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QString shown;
    Qt::TextFormat format = Qt::RichText;
    QString detail;
    SetPrompter(nullptr);  // the real message box
    // A zero-delay timer fires once the message box's own loop is running; it reads the box and
    // rejects it. If the active modal widget is not a message box, the RichText default is left
    // and the format check fails.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        format = box->textFormat();
        box->reject();
    });
    Click(CPelsundDlg::IdDelete);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(shown.contains(QStringLiteral("「<b>太字</b><br>改行<!--」を削除"))) << shown.toStdString();

    // A detail text goes under the message, as plain text too.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        detail = box->detailedText();
        box->accept();
    });
    // The real prompter is called with a detail text as its fifth argument, which must come back
    // unchanged from detailedText.
    Prompter().ShowMessage(&w, QStringLiteral("m"), MsgIcon::Error, MsgButtons::Ok, QStringLiteral("<i>why</i>"));
    // The recording prompter is put back right after the two real boxes, so the rest of the
    // fixture records again.
    SetPrompter(&prompter);
    EXPECT_EQ(detail, "<i>why</i>");
    EXPECT_EQ(RowTexts(), (Names{"<b>太字</b><br>改行<!--"}));
}

TEST_F(MainWindowTest, TheOpenerIsActiveAgainWhenANestedWindowCloses)
{
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
    QDialog nested(&w);
    {
        // CFrontWindowScope makes the nested dialog the front window with w as its opener. After
        // it is hidden and the scope ends, activation must return to w.
        CFrontWindowScope front(&nested, &w);
        nested.show();
        nested.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &nested; }));
        nested.hide();
    }
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
}

TEST_F(MainWindowTest, RegistersItselfWhileItLives)
{
    {
        // Constructing the window registers it in both global links and as its own front window;
        // destroying it clears both links.
        CPelsundDlg w;
        EXPECT_EQ(FrontWindowHolder(), &w);
        EXPECT_EQ(MainWindowLink(), &w);
        EXPECT_EQ(w.FrontWindow(), &w);
    }
    EXPECT_EQ(FrontWindowHolder(), nullptr);
    EXPECT_EQ(MainWindowLink(), nullptr);
}

TEST_F(MainWindowTest, ExitEscapeAndCloseBoxAllEndTheWindow)
{
    // Each way of ending uses a fresh window: 0 is the Exit button, 1 the Escape key, and 2
    // close(), as the title-bar close box would do.
    for (int way = 0; way < 3; ++way) {
        CPelsundDlg w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        if (way == 0)
            QTest::mouseClick(w.Button(CPelsundDlg::IdExit), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.close();
        EXPECT_FALSE(w.isVisible()) << way;
    }
}

TEST_F(MainWindowTest, HelpIsOurJapanesePageAtTheMainWindowTopic)
{
    const QUrl url = HelpUrl();
    ASSERT_FALSE(url.isEmpty()) << "help not installed beside the program";
    EXPECT_TRUE(url.fragment().isEmpty());  // its top: title and contents
    QFile page(url.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The page must be the Japanese one and hold the main-window anchor and each topic anchor
    // listed below.
    EXPECT_TRUE(html.contains("id=\"main-window\""));
    EXPECT_TRUE(html.contains("lang=\"ja\""));
    for (const char* topic : {"id=\"create-key\"", "id=\"add-destination\"", "id=\"encrypt\"", "id=\"decrypt\"",
                              "id=\"export-import\"", "id=\"internet\""})
        EXPECT_TRUE(html.contains(QString::fromUtf8(topic))) << topic;
}

TEST_F(MainWindowTest, AboutBoxShowsItsLinesWithOneAmpersand)
{
    CAboutDlg about;
    const CDialogUnits du(DialogFont());
    EXPECT_EQ(about.windowTitle().toStdString(), "Varnholtのバージョン情報");
    EXPECT_EQ(about.size(), QSize(du.X(235), du.Y(100)));
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>())
        texts << label->text();
    // Labels are matched whole, so the line with an ampersand must show exactly one.
    EXPECT_TRUE(texts.contains("Varnholt Version 1.0.0.2"));
    EXPECT_TRUE(texts.contains("RSA & AES key generator powered by OpenSSL"));
    // What the program is, in Japanese, and its licence.
    EXPECT_TRUE(texts.contains(QStringLiteral("相手の公開鍵でファイルを暗号化し、自分の鍵ペアで復号化するプログラムです。")));
    // The licence name must appear in exactly one label.
    EXPECT_TRUE(texts.filter(QStringLiteral("GPL-3.0-or-later")).size() == 1);
    // Wrapped lines still fit their place.
    for (QLabel* label : about.findChildren<QLabel*>())
        if (label->wordWrap())
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
    // The icon label is found by its object name, and it must hold a pixmap.
    QLabel* icon = about.findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_NE(about.findChild<QPushButton*>(), nullptr);
}

TEST_F(MainWindowTest, WindowIconsAreOurs)
{
    const QIcon icon = AppIcon();
    EXPECT_FALSE(icon.isNull());
    // The application icon must offer both 16 and 32 pixel sizes, and the main window must carry
    // an icon.
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_FALSE(Window().windowIcon().isNull());
}

void PostBringForwardTo(QWidget* window)
{
    // The event is posted, not sent, so it is handled only once events are processed; that is why
    // the checks after it wait.
    QCoreApplication::postEvent(window, new QEvent(static_cast<QEvent::Type>(kBringForwardEvent)));
}

TEST_F(MainWindowTest, BringForwardRestoresAMinimisedWindowAndActivatesIt)
{
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }));
    // Another window is active and the main window is minimised, so the bring-forward has both to
    // undo.
    w.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return w.isMinimized(); }));

    PostBringForwardTo(&w);
    EXPECT_TRUE(WaitFor([&] { return !w.isMinimized() && QApplication::activeWindow() == &w; }));
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, BringForwardPutsTheOpenModalDialogInFront)
{
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget other;
    other.show();

    // A modal dialog as the dialogs show theirs, without entering its loop.
    QDialog dialog(&w);
    // show() with application modality gives a modal dialog without exec(), so the test keeps
    // control.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    {
        CFrontWindowScope front(&dialog, &w);
        EXPECT_EQ(w.FrontWindow(), &dialog);
        other.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }));
        w.showMinimized();

        PostBringForwardTo(&w);
        // While the dialog is the front window, bring-forward activates the dialog instead of the
        // main window and still restores w from minimised.
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &dialog; }));
        EXPECT_FALSE(w.isMinimized());
    }
    // Leaving the scope hands the front-window role back to the main window.
    EXPECT_EQ(w.FrontWindow(), &w);
}

}  // namespace

namespace {

// Opens Qt's own file dialog under a large font and checks that no visible detail column of the
// first file's row is narrower than its text.
TEST(QtFileDialog, DetailColumnsShowTheirWholeText)
{
    EnsureQtApplication();
    TestDataDir dir;
    const std::string folder = dir.Path("files");
    ASSERT_TRUE(EnsureFolder(folder));
    // A file of 123456 bytes makes the size column show a long value to measure.
    WriteFileBytes(folder + "/大きな暗号化ファイル.enj", std::string(123456, 'x'));

    // A large font stands in for the wide Japanese fonts of a real desktop.
    const QFont oldFont = QApplication::font();
    QFont large = oldFont;
    large.setPointSize(20);
    QApplication::setFont(large);

    // No desktop dialog on this platform: Qt's own is shown and inspected.
    std::vector<std::string> cut;
    bool inspected = false;
    QTimer poll;
    const auto started = std::chrono::steady_clock::now();
    // The check runs on a 50 ms timer because RunFileDialog blocks in the dialog's loop. Each tick
    // looks for the file dialog and its tree view.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* tree = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        // After 10 s the poll stops waiting: it rejects the dialog even if the tree or its rows
        // never appeared, which leaves inspected false.
        const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(10);
        if (!tree) {
            if (late && dialog)
                dialog->reject();
            return;
        }
        const QModelIndex root = tree->rootIndex();
        if (tree->model()->rowCount(root) == 0 && !late)
            return;  // the folder is read in the background
        // Column 0 and hidden columns are skipped. A column counts as cut when its width is less
        // than its text's advance in the tree's font.
        for (int column = 1; column < tree->header()->count(); ++column) {
            if (tree->isColumnHidden(column))
                continue;
            const QString text = tree->model()->index(0, column, root).data().toString();
            if (tree->columnWidth(column) < tree->fontMetrics().horizontalAdvance(text))
                cut.push_back(text.toStdString());
        }
        // inspected is true only when a row was actually measured; a late tick with no rows leaves
        // it false.
        inspected = tree->model()->rowCount(root) > 0;
        dialog->reject();
    });
    poll.start(50);
    FileDialogSpec spec;
    spec.proposedName = QString::fromStdString(folder + "/大きな暗号化ファイル.enj");
    QString path;
    CQtPrompter prompter;
    // The poll always ends by rejecting the dialog, so RunFileDialog is expected to return false.
    EXPECT_FALSE(prompter.RunFileDialog(nullptr, spec, path));
    // The original font is put back as soon as the dialog closes, so later tests in the same
    // process get the usual font.
    QApplication::setFont(oldFont);
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(cut.empty()) << cut.front();
}

}  // namespace
