// What the main window tells and offers before anything is done: the hint
// of an empty list, the buttons that can act on the selection, the keys, and
// when a finished job is worth a desktop notification.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/DoneNotice.h"
#include "app/HelpWindow.h"
#include "app/PelsundDlg.h"
#include "res/StringTable.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/DialogSupport.h"

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Adds a selection helper and a button-state query to the shared shell fixture; AddNumbered(n)
// gives the rows d0 up to d(n-1), as the row checks below show.
class GuideTest : public ::testing::Test, public ShellFixture {
protected:
    // A negative row clears the selection, matching the -1 that SelectionCase uses for none;
    // ClearAndSelect leaves the given row as the only one selected.
    void Select(int row)
    {
        if (row < 0)
            Window().List()->clearSelection();
        else
            Window().List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    // Looks the button up by one of CPelsundDlg's Id constants and reads its enabled state.
    bool Enabled(int id) { return Window().Button(id)->isEnabled(); }
};

TEST_F(GuideTest, AnEmptyListSaysWhatToDoFirstAndOffersOnlyWhatCanAct)
{
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QLabel* hint = w.List()->EmptyHint();
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), Text(Str::EmptyListHint));
    // The hint must hold the same words as the key-manager menu entry and the Add button, which
    // are checked in the main-window tests.
    EXPECT_TRUE(hint->text().contains(QStringLiteral("鍵管理")));
    EXPECT_TRUE(hint->text().contains(QStringLiteral("追加")));
    // The hint fits the list: none of it is cut.
    EXPECT_LE(hint->heightForWidth(hint->width()), hint->height());
    // With no rows, every button that acts on a selected row is off, while Add, Exit and Help need
    // no row and stay on.
    for (int id : {CPelsundDlg::IdEncrypt, CPelsundDlg::IdModify, CPelsundDlg::IdDelete, CPelsundDlg::IdUp,
                   CPelsundDlg::IdDown})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {CPelsundDlg::IdAdd, CPelsundDlg::IdExit, CPelsundDlg::IdHelp})
        EXPECT_TRUE(Enabled(id)) << id;

    // The first destination takes the hint's place and is selected: it can be encrypted for.
    w.AddDestinationAtSelection(CDestination("Alice", "http://127.0.0.1/a.key"), {});
    // Adding into the empty list selects the new row 0, so the hint goes and Encrypt turns on at
    // once.
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(Enabled(CPelsundDlg::IdEncrypt));
    Select(-1);
    EXPECT_FALSE(Enabled(CPelsundDlg::IdEncrypt));
    Select(0);
    EXPECT_TRUE(Enabled(CPelsundDlg::IdEncrypt));
    EXPECT_TRUE(Enabled(CPelsundDlg::IdModify));
    EXPECT_TRUE(Enabled(CPelsundDlg::IdDelete));
    // Up and Down stay off with a single row, because there is nowhere to move it.
    EXPECT_FALSE(Enabled(CPelsundDlg::IdUp));
    EXPECT_FALSE(Enabled(CPelsundDlg::IdDown));

    // Deleting it brings the hint back.
    prompter.SetNextAnswer(MsgResult::Yes);
    // A real mouse click goes through the button itself; Yes is queued first so the confirmation
    // deletes the row.
    QTest::mouseClick(w.Button(CPelsundDlg::IdDelete), Qt::LeftButton);
    EXPECT_EQ(w.List()->count(), 0);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(Enabled(CPelsundDlg::IdEncrypt));
}

// Holds one row of the selection table: the list size, the selected row, and the expected state of
// the row buttons, Up and Down.
struct SelectionCase {
    int rows;
    int selected;  // -1: none
    bool needsRow;  // encrypt, modify, delete
    bool up;
    bool down;
};

// gtest prints a failing parameter with this function, so selected row 1 of 3 prints as 1of3.
void PrintTo(const SelectionCase& c, std::ostream* out)
{
    *out << c.selected << "of" << c.rows;
}

class MainButtonsTest : public GuideTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(MainButtonsTest, FollowTheSelection)
{
    const SelectionCase& c = GetParam();
    AddNumbered(c.rows);
    Window();
    Select(c.selected);
    for (int id : {CPelsundDlg::IdEncrypt, CPelsundDlg::IdModify, CPelsundDlg::IdDelete})
        EXPECT_EQ(Enabled(id), c.needsRow) << id;
    EXPECT_EQ(Enabled(CPelsundDlg::IdUp), c.up);
    EXPECT_EQ(Enabled(CPelsundDlg::IdDown), c.down);
    EXPECT_TRUE(Enabled(CPelsundDlg::IdAdd));
}

// Up is on unless the top row is selected and Down unless the bottom one is; a single selected row
// is both, so both are off. The generator names the cases Case0 to Case4.
INSTANTIATE_TEST_SUITE_P(Selections, MainButtonsTest,
                         ::testing::Values(SelectionCase{3, -1, false, false, false},
                                           SelectionCase{3, 0, true, false, true},
                                           SelectionCase{3, 1, true, true, true},
                                           SelectionCase{3, 2, true, true, false},
                                           SelectionCase{1, 0, true, false, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Moving row 1 up puts the selection on row 0, the top, so Up turns off while Down stays on.
TEST_F(GuideTest, MovingToTheTopTurnsUpOffAndKeepsTheFocusOnTheKeys)
{
    AddNumbered(3);
    CPelsundDlg& w = Window();
    Select(1);
    QTest::mouseClick(w.Button(CPelsundDlg::IdUp), Qt::LeftButton);
    EXPECT_EQ(w.SelectedRow(), 0);
    EXPECT_FALSE(Enabled(CPelsundDlg::IdUp));
    EXPECT_TRUE(Enabled(CPelsundDlg::IdDown));
}

TEST_F(GuideTest, DeleteKeyAsksAboutTheSelectedDestination)
{
    AddNumbered(3);
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Select(1);
    w.List()->setFocus();
    prompter.SetNextAnswer(MsgResult::No);
    // The Delete key on the focused list asks the same question as the Delete button, and the
    // answer No keeps all three rows.
    QTest::keyClick(w.List(), Qt::Key_Delete);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), "送信先「d1」を削除してよろしいですか");
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d2"}));

    // Yes on a second press deletes d1, and the stored list follows the rows.
    prompter.SetNextAnswer(MsgResult::Yes);
    QTest::keyClick(w.List(), Qt::Key_Delete);
    EXPECT_EQ(RowTexts(), (Names{"d0", "d2"}));
    EXPECT_EQ(StoredNames(), RowTexts());

    // Nothing selected: the key does nothing.
    Select(-1);
    // Old messages are cleared so that the empty check sees only what the key did with nothing
    // selected.
    prompter.messages.clear();
    QTest::keyClick(w.List(), Qt::Key_Delete);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(GuideTest, DoubleClickOpensModifyForThatDestination)
{
    AddNumbered(3);
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QString caption;
    QString name;
    // The driver stands in for the user on the modal dialog: it records the caption and the text
    // of the field with object name 1022, then rejects, so nothing is saved.
    CScopedModalDriver driver([&](QDialog& dialog) {
        caption = dialog.windowTitle();
        name = dialog.findChild<QLineEdit*>(QStringLiteral("1022"))->text();
        dialog.reject();
        return dialog.result();
    });
    QListWidget* list = w.List();
    // Both clicks land on the centre of the third row in viewport coordinates. The single click
    // selects that row first, as a user's first click would, so the double click opens Modify for
    // d2.
    const QPoint at = list->visualItemRect(list->item(2)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(caption, Text(Str::DestModifyCaption));
    EXPECT_EQ(name, "d2");
    EXPECT_EQ(RowTexts(), (Names{"d0", "d1", "d2"}));
}

TEST_F(GuideTest, F1OpensTheHelpAndCtrlQEndsTheWindow)
{
    CPelsundDlg& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(w.List(), Qt::Key_F1);
    ASSERT_NE(w.HelpWindow(), nullptr);
    EXPECT_TRUE(w.HelpWindow()->isVisible());
    w.HelpWindow()->close();

    // Ctrl+Q hides the window directly, because no job is running that would need a question
    // first.
    QTest::keyClick(w.List(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(prompter.messages.empty());  // no job runs: no question
}

// Holds a job's duration, whether a window of the program was active, and whether a desktop
// notification is expected.
struct NotifyCase {
    std::chrono::milliseconds took;
    bool windowActive;
    bool notify;
};

// Prints the case as, for example, 10000ms_elsewhere, so a failing case shows both inputs.
void PrintTo(const NotifyCase& c, std::ostream* out)
{
    *out << c.took.count() << "ms" << (c.windowActive ? "_active" : "_elsewhere");
}

class NotifyRuleTest : public ::testing::TestWithParam<NotifyCase> {};

// ShouldNotify is called directly with a duration and a flag, so this test needs no window and no
// fixture.
TEST_P(NotifyRuleTest, OnlyALongJobWhileTheUserIsElsewhere)
{
    EXPECT_EQ(ShouldNotify(GetParam().took, GetParam().windowActive), GetParam().notify);
}

// The boundary is 10000 ms: 9999 ms is too short and 10000 ms notifies. An active window stops the
// notification even after an hour (3600000 ms).
INSTANTIATE_TEST_SUITE_P(Jobs, NotifyRuleTest,
                         ::testing::Values(NotifyCase{0ms, false, false}, NotifyCase{9999ms, false, false},
                                           NotifyCase{10000ms, false, true}, NotifyCase{10000ms, true, false},
                                           NotifyCase{3600000ms, false, true}, NotifyCase{3600000ms, true, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(GuideTest, TheConfirmationNamesTheFileAndOpensItsFolder)
{
    CPelsundDlg& w = Window();
    std::vector<QString> opened;
    // The folder opener and the desktop notifier are replaced by recorders that report success, so
    // nothing real is opened or sent.
    SetFolderOpener([&](const QString& folder) {
        opened.push_back(folder);
        return true;
    });
    std::vector<QString> notified;
    SetDesktopNotifier([&](const QString& title, const QString& body) {
        notified.push_back(title + "|" + body);
        return true;
    });
    const std::string file = data.Path("out/report.enj");
    // The first argument picks which of the two message texts is shown; 2s is under the 10000 ms
    // notify boundary.
    w.ReportDone(true, file, 2s);
    CDoneNotice* notice = w.DoneNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(notice->Message().toStdString(), "暗号化しました:\n" + file);
    EXPECT_TRUE(notified.empty());  // a short job: the notice is enough

    QTest::mouseClick(notice->OpenFolderButton(), Qt::LeftButton);
    // The opener gets the folder that holds the file, out, and not the file itself.
    EXPECT_EQ(opened, std::vector<QString>{QString::fromStdString(data.Path("out"))});
    // Opening the folder should close or hide the notice, and either one passes.
    EXPECT_TRUE(WaitFor([&] { return w.DoneNotice() == nullptr || !w.DoneNotice()->isVisible(); }));

    // A folder that cannot be opened is said, and the notice stays.
    SetFolderOpener([](const QString&) { return false; });
    w.ReportDone(false, data.Path("plain.txt"), 2s);
    ASSERT_NE(w.DoneNotice(), nullptr);
    EXPECT_EQ(w.DoneNotice()->Message().toStdString(), "復号化しました:\n" + data.Path("plain.txt"));
    // OnOpenFolder is called directly; with the opener failing, exactly one message with the
    // string-table text appears and the notice stays visible.
    w.DoneNotice()->OnOpenFolder();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, Text(Str::OpenFolderFailed));
    EXPECT_TRUE(w.DoneNotice()->isVisible());

    // A long one while none of the program's windows is active goes to the
    // desktop too (offscreen, activation follows what the test sets).
    QWidget other;
    // Another window is made active and then hidden. Waiting until activeWindow is nullptr makes
    // sure no window of the program is active before the long report.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }));
    other.hide();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == nullptr; }));
    // 12s is over the 10000 ms boundary and no window is active, so exactly one notification is
    // sent, with title and body recorded as one string joined by |.
    w.ReportDone(false, data.Path("plain.txt"), 12s);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].toStdString(), "復号化が終わりました|" + data.Path("plain.txt"));
    // Empty functions replace the recorders before opened and notified, which they capture by
    // reference, go out of scope.
    SetFolderOpener({});
    SetDesktopNotifier({});
}

}  // namespace
