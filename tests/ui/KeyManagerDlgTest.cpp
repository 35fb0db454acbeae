/*
 * Tests the key-pair manager dialog: listing, which buttons are enabled for a given selection,
 * adding, deleting with its confirmation and export offer, moving, renaming through the property
 * dialog, importing, and the entry point that runs the dialog. Each test installs pairs into the
 * repository's list and then compares three views of the same state: the dialog's list widget, the
 * in-memory list shared with the dialog, and keys.conf reloaded from disk. Nested modal dialogs
 * are answered by CScopedModalDriver callbacks and message boxes by answers queued on the
 * prompter. Failures are forced by putting a folder where a file is expected.
 */
#include <QDialog>
#include <QListWidget>
#include <QTest>

#include "tests/crypto/TestKeys.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/Dialogs.h"
#include "ui/ImportDialog.h"
#include "ui/KeyManagerDlg.h"
#include "ui/KeyPropertyDialog.h"
#include "util/FileUtil.h"

namespace {

// Fixture shared by every test below; derived fixtures reuse its helpers and add a parameter.
class KeyManagerDlgTest : public DialogTest {
protected:
    // Every installed pair is built from this one key, so only names and identifiers tell the
    // entries apart.
    void SetUp() override { key = LoadFixtureKey("rsa2048-a.pem"); }

    CKeyPairList& List() { return Repo().GetKeyPairList(); }
    // Lists n pairs named k0, k1, ...; returns their identifiers.
    std::vector<std::string> Install(int n)
    {
        // Names follow the loop index, so Install(3) lists k0, k1, k2 in that order; the returned
        // identifiers give each key file as Keys() + id + ".key".
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(InstallKeyPair(List(), key.get(), "k" + std::to_string(i)));
        return ids;
    }
    static std::vector<std::string> Lines(CKeyManagerDlg& dialog)
    {
        std::vector<std::string> lines;
        // When control 1009 is not found the loop does not run, so the result is empty instead of
        // a crash.
        auto* box = Control<QListWidget>(dialog, 1009);
        for (int i = 0; box && i < box->count(); ++i)
            lines.push_back(box->item(i)->text().toStdString());
        return lines;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        // Reads the same list the dialog edits through Repo(), so comparing it with Lines shows
        // whether the widget and the model stay in step.
        for (int i = 0; i < List().GetCount(); ++i)
            names.push_back(List().GetAt(i)->name);
        return names;
    }
    // keys.conf as the next start of the program reads it.
    std::vector<std::string> SavedNames() const
    {
        // A separate list loaded from the data folder sees only what was written to disk. EXPECT
        // is used because gtest's ASSERT cannot appear in a function that returns a value.
        CKeyPairList reloaded;
        EXPECT_TRUE(reloaded.Load(data.Folders().data));
        std::vector<std::string> names;
        for (int i = 0; i < reloaded.GetCount(); ++i)
            names.push_back(reloaded.GetAt(i)->name);
        return names;
    }
    std::string ConfPath() const { return data.Folders().data + "keys.conf"; }
    // A folder in place of keys.conf: every save fails until it goes.
    void BreakSaving()
    {
        // The file has to go first so that EnsureFolder can create a folder at the same path; the
        // "keep" file leaves that folder non-empty.
        ASSERT_TRUE(DeleteFileForce(ConfPath()));
        ASSERT_TRUE(EnsureFolder(ConfPath()));
        WriteFileBytes(ConfPath() + "/keep", "x");
    }
    // Removes the folder tree so that later saves to keys.conf can succeed again.
    void RepairSaving() { ASSERT_TRUE(DeleteFolderTree(ConfPath())); }
    void Select(CKeyManagerDlg& dialog, int line)
    {
        // ClearAndSelect leaves exactly one row selected, which is what a single click on a line
        // gives.
        Control<QListWidget>(dialog, 1009)->setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
    }

    EvpPkeyPtr key;
};

using Strings = std::vector<std::string>;

TEST_F(KeyManagerDlgTest, ListsTheNamesInOrderAndSelectsTheFirst)
{
    Install(3);
    CKeyManagerDlg dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("鍵ペア管理"));
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1", "k2"}));
    EXPECT_EQ(dialog.SelectedLine(), 0);
}

TEST_F(KeyManagerDlgTest, WithAnEmptyListTheButtonsThatNeedALineDoNothing)
{
    CKeyManagerDlg dialog(nullptr);
    // -1 means no line is selected, which is the only possible state when the list is empty.
    EXPECT_EQ(dialog.SelectedLine(), -1);
    int nested = 0;
    // Counts every nested modal dialog; a button that opened one despite having no line would make
    // the count non-zero.
    CScopedModalDriver driver([&](QDialog&) {
        ++nested;
        return int(QDialog::Rejected);
    });
    // Delete, properties, up and down, in that order; each must do nothing when no line is
    // selected.
    for (int id : {1005, 1014, 1007, 1008})
        Click(dialog, id);
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(Lines(dialog).empty());
}

// One row of the button table: how many lines to install, which line to select (or none), and the
// expected enabled state of delete/properties, up and down.
struct ManagerSelectionCase {
    int lines;
    int selected;  // -1: none
    bool needsLine;  // delete, properties
    bool up;
    bool down;
};

class KeyManagerButtonsTest : public KeyManagerDlgTest,
                              public ::testing::WithParamInterface<ManagerSelectionCase> {};

TEST_P(KeyManagerButtonsTest, FollowTheSelection)
{
    const ManagerSelectionCase& c = GetParam();
    Install(c.lines);
    CKeyManagerDlg dialog(nullptr);
    if (c.selected < 0)
        Control<QListWidget>(dialog, 1009)->clearSelection();
    else
        Select(dialog, c.selected);
    const auto enabled = [&](int id) { return Control<QWidget>(dialog, id)->isEnabled(); };
    EXPECT_EQ(enabled(1005), c.needsLine);
    EXPECT_EQ(enabled(1014), c.needsLine);
    EXPECT_EQ(enabled(1007), c.up);
    EXPECT_EQ(enabled(1008), c.down);
    // Creating and importing need no line.
    EXPECT_TRUE(enabled(1011));
    EXPECT_TRUE(enabled(1035));
}

// Worked rows: {3, 1} is the middle of three lines and can move both ways; {3, 2} is the last
// line, so down is off; {1, 0} enables delete and properties but neither move.
INSTANTIATE_TEST_SUITE_P(Selections, KeyManagerButtonsTest,
                         ::testing::Values(ManagerSelectionCase{0, -1, false, false, false},
                                           ManagerSelectionCase{3, -1, false, false, false},
                                           ManagerSelectionCase{3, 0, true, false, true},
                                           ManagerSelectionCase{3, 1, true, true, true},
                                           ManagerSelectionCase{3, 2, true, true, false},
                                           ManagerSelectionCase{1, 0, true, false, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(KeyManagerDlgTest, DeleteKeyAsksAndDoubleClickOpensTheProperties)
{
    Install(3);
    CKeyManagerDlg dialog(nullptr);
    dialog.show();
    auto* list = Control<QListWidget>(dialog, 1009);
    Select(dialog, 2);
    // Queues Yes so the delete question returns at once with that answer.
    prompter.SetNextAnswer(MsgResult::Yes);
    // The Delete key on the list asks the same question as the delete button.
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              FormatString(Str::KeyDeleteQuestion, "k2") + "\n\n" + LoadString(Str::KeyDeleteWarning));
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1"}));
    EXPECT_EQ(SavedNames(), (Strings{"k0", "k1"}));

    std::string shown;
    // Records the name field of the property dialog that the double click opens, then closes it
    // with reject.
    CScopedModalDriver driver([&](QDialog& property) {
        shown = GetText(property, 1022);
        property.reject();
        return property.result();
    });
    // The single click selects row 0 first, so the double click opens the properties of k0.
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(shown, "k0");
}

TEST_F(KeyManagerDlgTest, NewEntryGoesAboveTheSelectedLineOrToTheTop)
{
    Install(3);
    {
        CKeyManagerDlg dialog(nullptr);
        // With k2 selected at index 2, the new entry takes index 2 and pushes k2 down; the
        // selection moves to the new entry at the same index.
        Select(dialog, 2);
        EXPECT_TRUE(dialog.AddKeyPairEntry("new", "ABC.key"));
        EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1", "new", "k2"}));
        EXPECT_EQ(dialog.SelectedLine(), 2);
        EXPECT_EQ(SavedNames(), (Strings{"k0", "k1", "new", "k2"}));
        // With no line selected, the next entry goes to index 0.
        Control<QListWidget>(dialog, 1009)->clearSelection();
        EXPECT_TRUE(dialog.AddKeyPairEntry("top", "DEF.key"));
        EXPECT_EQ(Lines(dialog), (Strings{"top", "k0", "k1", "new", "k2"}));
        EXPECT_EQ(dialog.SelectedLine(), 0);
    }
}

TEST_F(KeyManagerDlgTest, AnEntryWhoseSaveFailedIsNotListedAndItsKeyFileGoes)
{
    Install(1);
    CKeyManagerDlg dialog(nullptr);
    // The key file exists before the call, as if this run had just created it.
    WriteFileBytes(Keys() + "ABC.key", "written by this run");
    BreakSaving();
    // The save of keys.conf fails, so the call returns false, leaves the list unchanged, deletes
    // the key file and reports the failure once.
    EXPECT_FALSE(dialog.AddKeyPairEntry("unsaved", "ABC.key"));
    EXPECT_EQ(Lines(dialog), (Strings{"k0"}));
    EXPECT_FALSE(PathExists(Keys() + "ABC.key"));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), LoadString(Str::StoreWriteFailed));
    RepairSaving();
}

struct DeleteCase {
    int lines;
    int selected;
    int expectedSelection;
};

// Names each parameter in gtest output, e.g. "line3of5".
void PrintTo(const DeleteCase& c, std::ostream* out)
{
    std::ostream& os = *out;
    os << "line" << c.selected << "of" << c.lines;
}

class KeyDeleteTest : public KeyManagerDlgTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(KeyDeleteTest, AsksThenRemovesEntryFileAndLine)
{
    const DeleteCase& c = GetParam();
    std::vector<std::string> ids = Install(c.lines);
    CKeyManagerDlg dialog(nullptr);
    Select(dialog, c.selected);
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1005);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              FormatString(Str::KeyDeleteQuestion, "k" + std::to_string(c.selected)) + "\n\n" +
                  LoadString(Str::KeyDeleteWarning));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Question);
    // The question offers Yes, No and Export, which the last test in this file drives.
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNoExport);
    // The deleted pair's key file is gone from the keys folder.
    EXPECT_FALSE(PathExists(Keys() + ids[c.selected] + ".key"));
    // The widget, the in-memory list and the reloaded keys.conf must all agree once the line is
    // gone.
    EXPECT_EQ(Lines(dialog), Names());
    EXPECT_EQ(SavedNames(), Names());
    EXPECT_EQ(List().GetCount(), c.lines - 1);
    EXPECT_EQ(dialog.SelectedLine(), c.expectedSelection);
}

INSTANTIATE_TEST_SUITE_P(Selection, KeyDeleteTest,
                         ::testing::Values(DeleteCase{1, 0, -1}, DeleteCase{3, 0, 0}, DeleteCase{5, 3, 2},
                                           DeleteCase{3, 2, 1}));

TEST_F(KeyManagerDlgTest, AnsweringNoDeletesNothing)
{
    // No line is selected by the test, so the question concerns k0, the line selected when the
    // dialog opens; that is why ids[0] is checked.
    std::vector<std::string> ids = Install(2);
    CKeyManagerDlg dialog(nullptr);
    prompter.SetNextAnswer(MsgResult::No);
    Click(dialog, 1005);
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1"}));
    EXPECT_EQ(List().GetCount(), 2);
    EXPECT_TRUE(PathExists(Keys() + ids[0] + ".key"));
}

TEST_F(KeyManagerDlgTest, AKeyFileThatCannotBeRemovedKeepsItsEntryAndLine)
{
    std::vector<std::string> ids = Install(2);
    // A folder in place of the key file cannot be deleted as a file.
    const std::string keyFile = Keys() + ids[1] + ".key";
    ASSERT_TRUE(DeleteFileForce(keyFile));
    ASSERT_TRUE(EnsureFolder(keyFile));
    // The dialog is built after the folder is in place, so it lists both pairs.
    CKeyManagerDlg dialog(nullptr);
    Select(dialog, 1);
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1005);
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1"}));
    EXPECT_EQ(Lines(dialog), Names());
    EXPECT_EQ(dialog.SelectedLine(), 1);
}

TEST_F(KeyManagerDlgTest, AnEntryRemovedWhileKeysConfCannotBeWrittenStaysWithItsFile)
{
    std::vector<std::string> ids = Install(2);
    CKeyManagerDlg dialog(nullptr);
    // Saving breaks after the dialog has loaded, so only the delete's own write fails.
    BreakSaving();
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1005);
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1"}));
    EXPECT_EQ(Lines(dialog), Names());
    // When keys.conf cannot be written, the default-selected k0 keeps both its line and its key
    // file.
    EXPECT_TRUE(PathExists(Keys() + ids[0] + ".key"));
    RepairSaving();
}

// One move: the button (1007 up, 1008 down), the line selected before it, the expected order
// afterwards and the expected selection.
struct MoveCase {
    int button;
    int selected;
    Strings lines;
    int expectedSelection;
};

void PrintTo(const MoveCase& c, std::ostream* out)
{
    std::ostream& os = *out;
    // Names each parameter in gtest output, e.g. "up2" or "down0".
    os << (c.button == 1007 ? "up" : "down") << c.selected;
}

class KeyMoveTest : public KeyManagerDlgTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(KeyMoveTest, MovesEntryAndLineTogether)
{
    const MoveCase& c = GetParam();
    Install(3);
    CKeyManagerDlg dialog(nullptr);
    Select(dialog, c.selected);
    Click(dialog, c.button);
    EXPECT_EQ(Lines(dialog), c.lines);
    EXPECT_EQ(Names(), c.lines);
    EXPECT_EQ(SavedNames(), c.lines);
    EXPECT_EQ(dialog.SelectedLine(), c.expectedSelection);
    // The button stays on while the line can move further that way.
    const bool further = c.button == 1007 ? c.expectedSelection > 0 : c.expectedSelection < 2;
    EXPECT_EQ(Control<QWidget>(dialog, c.button)->isEnabled(), further);
}

INSTANTIATE_TEST_SUITE_P(UpDown, KeyMoveTest,
                         ::testing::Values(MoveCase{1007, 1, {"k1", "k0", "k2"}, 0},
                                           MoveCase{1007, 2, {"k0", "k2", "k1"}, 1},
                                           MoveCase{1007, 0, {"k0", "k1", "k2"}, 0},
                                           MoveCase{1008, 0, {"k1", "k0", "k2"}, 1},
                                           MoveCase{1008, 1, {"k0", "k2", "k1"}, 2},
                                           MoveCase{1008, 2, {"k0", "k1", "k2"}, 2}));

// Answers the property dialog with a new name, or cancels it.
ModalDriver RenameTo(std::string name, bool ok = true)
{
    // The callback captures copies of name and ok, so it stays valid after RenameTo returns.
    // Button 1 or 2 closes the dialog, and its result is returned as the modal run's result.
    return [name, ok](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<CKeyPropertyDialog*>(&dialog), nullptr);
        SetText(dialog, 1022, name);
        Click(dialog, ok ? 1 : 2);
        return dialog.result();
    };
}

TEST_F(KeyManagerDlgTest, PropertiesRenameTheSelectedEntry)
{
    Install(3);
    CKeyManagerDlg dialog(nullptr);
    Select(dialog, 1);
    QWidget* frontDuringRun = nullptr;
    {
        CScopedModalDriver driver([&](QDialog& property) {
            // Records which window is in front while the property dialog runs; it must not be the
            // manager.
            frontDuringRun = front.current;
            return RenameTo("renamed")(property);
        });
        Click(dialog, 1014);
    }
    // During the nested run something other than the manager is in front; once it closes the
    // manager is in front again.
    EXPECT_NE(frontDuringRun, &dialog);
    EXPECT_EQ(front.current, &dialog);
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "renamed", "k2"}));
    EXPECT_EQ(SavedNames(), (Strings{"k0", "renamed", "k2"}));
    EXPECT_EQ(dialog.SelectedLine(), 1);
}

TEST_F(KeyManagerDlgTest, RenamingToTheSameNameWritesNothingAndAnEmptyNameIsStored)
{
    Install(2);
    CKeyManagerDlg dialog(nullptr);
    {
        // The original bytes are kept so that keys.conf can be put back after the check. Deleting
        // the file makes any write detectable because the file would reappear.
        const std::string before = ReadFileBytes(ConfPath());
        ASSERT_TRUE(DeleteFileForce(ConfPath()));
        CScopedModalDriver driver(RenameTo("k0"));
        Click(dialog, 1014);
        EXPECT_FALSE(PathExists(ConfPath())) << "nothing written";
        // Restores keys.conf so the empty-name rename below starts from the installed state.
        WriteFileBytes(ConfPath(), before);
    }
    CScopedModalDriver driver(RenameTo(""));
    Click(dialog, 1014);
    EXPECT_EQ(Lines(dialog), (Strings{"", "k1"}));
    EXPECT_EQ(SavedNames(), (Strings{"", "k1"}));
    // An empty name is written as a key with no value followed by CRLF.
    EXPECT_NE(ReadFileBytes(ConfPath()).find("NAME=\r\n"), std::string::npos);
}

TEST_F(KeyManagerDlgTest, ExportThenCancelKeepsTheExportAndTheOldName)
{
    Install(1);
    CKeyManagerDlg dialog(nullptr);
    const std::string target = data.Path("k0.exp");
    CScopedModalDriver driver([&](QDialog& property) {
        // The name is changed before Export; the Cancel afterwards has to discard this change.
        SetText(property, 1022, "changed");
        prompter.SetNextAnswer(MsgResult::Yes);  // the warning about the private key
        // Queued answers are used in order: Yes to the export warning, then this path for the
        // save-file prompt.
        prompter.SetNextFileName(QString::fromStdString(target));
        Click(property, 1032);
        Click(property, 2);
        return property.result();
    });
    Click(dialog, 1014);
    // The export is a byte copy of the pair's key file and survives the cancel.
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(List().KeyFilePathAt(0)));
    EXPECT_EQ(Lines(dialog), (Strings{"k0"}));
    EXPECT_EQ(SavedNames(), (Strings{"k0"}));
}

// Fills the import dialog and presses OK; a refused file leaves it open and
// the driver then cancels it.
ModalDriver ImportAs(std::string name, std::string file)
{
    // Captured by value so the callback can outlive the arguments. Fields 1022 and 1037 take the
    // name and the file path.
    return [name, file](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<CImportDialog*>(&dialog), nullptr);
        SetText(dialog, 1022, name);
        SetText(dialog, 1037, file);
        Click(dialog, 1);
        // When OK is refused the dialog is still open; Cancel closes it so the modal run can
        // return.
        if (dialog.result() != QDialog::Accepted)
            Click(dialog, 2);
        return dialog.result();
    };
}

TEST_F(KeyManagerDlgTest, ImportCopiesTheFileIntoTheKeysFolderAndListsItAtTheSelection)
{
    Install(2);
    // The pair file carries this identifier, and the import names the copy in the keys folder
    // after it.
    const std::string identifier = FreshIdentifier();
    const std::string exportFile = data.Path("from-elsewhere.exp");
    WriteFileBytes(exportFile, KeyPairFileBytes(key.get(), identifier));
    CKeyManagerDlg dialog(nullptr);
    Select(dialog, 1);
    CScopedModalDriver driver(ImportAs("imported", exportFile));
    Click(dialog, 1035);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "imported", "k1"}));
    EXPECT_EQ(SavedNames(), (Strings{"k0", "imported", "k1"}));
    EXPECT_EQ(List().GetAt(1)->file, identifier + ".key");
    EXPECT_EQ(ReadFileBytes(Keys() + identifier + ".key"), ReadFileBytes(exportFile));
    EXPECT_EQ(dialog.SelectedLine(), 1);
}

TEST_F(KeyManagerDlgTest, AFailedImportCopyShowsItsMessageAndAddsNothing)
{
    const std::string identifier = FreshIdentifier();
    const std::string exportFile = data.Path("pair.exp");
    WriteFileBytes(exportFile, KeyPairFileBytes(key.get(), identifier));
    // A folder in place of the target key file: the copy cannot replace it.
    ASSERT_TRUE(EnsureFolder(Keys() + identifier + ".key"));
    WriteFileBytes(Keys() + identifier + ".key/keep", "x");
    CKeyManagerDlg dialog(nullptr);
    CScopedModalDriver driver(ImportAs("imported", exportFile));
    Click(dialog, 1035);
    ASSERT_EQ(prompter.messages.size(), 1u);
    // Exactly one error message; the list, the widget and the count all stay empty.
    EXPECT_EQ(prompter.messages[0].text, Text(Str::KeyImportFailed));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(Lines(dialog).empty());
    EXPECT_EQ(List().GetCount(), 0);
}

TEST_F(KeyManagerDlgTest, ACancelledImportChangesNothing)
{
    CKeyManagerDlg dialog(nullptr);
    // With an empty name OK is refused and the NameRequired message appears; the driver then
    // cancels.
    CScopedModalDriver driver(ImportAs("", ""));
    Click(dialog, 1035);
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::NameRequired});
    EXPECT_TRUE(Lines(dialog).empty());
}

TEST_F(KeyManagerDlgTest, EntryPointMakesTheManagerTheFrontWindow)
{
    // Stands in for the window that calls the entry point.
    QWidget owner;
    int runs = 0;
    CScopedModalDriver driver([&](QDialog& dialog) {
        ++runs;
        // The manager itself is in front while it runs; button 1 closes it.
        EXPECT_EQ(front.current, &dialog);
        EXPECT_NE(dynamic_cast<CKeyManagerDlg*>(&dialog), nullptr);
        Click(dialog, 1);
        return dialog.result();
    });
    RunKeyManagerDialog(&owner);
    EXPECT_EQ(runs, 1);
    // After the run the window in front returns to the owner passed to RunKeyManagerDialog.
    EXPECT_EQ(front.current, &owner);
}

}  // namespace

// Files sent to a pair open only with it: the delete question says so,
// defaults to No, and its Export button saves the pair (after the export's
// own warning) and asks again.
TEST_F(KeyManagerDlgTest, DeletingAPairOffersToExportItFirstAndAsksAgain)
{
    std::vector<std::string> ids = Install(2);
    const std::string keyFile = Keys() + ids[1] + ".key";
    // The pair's bytes are read before anything changes, so they can be compared with the export.
    const std::string pairBytes = ReadFileBytes(keyFile);
    const std::string target = data.Path("k1.exp");
    CKeyManagerDlg dialog(nullptr);
    Select(dialog, 1);
    // Queued in the order they are used: Export to the question, Yes to the export warning, then
    // the save path.
    prompter.SetNextAnswer(MsgResult::Export);
    prompter.SetNextAnswer(MsgResult::Yes);  // the export's warning
    prompter.SetNextFileName(QString::fromStdString(target));
    // The queue is empty for the question asked again: its default keeps the pair.
    Click(dialog, 1005);

    // Three messages: the question, the export warning, then the same question again.
    ASSERT_EQ(prompter.messages.size(), 3u);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNoExport);
    EXPECT_EQ(TextId(prompter.messages[1].text), Str::KeyPairExportWarning);
    // The repeated question has exactly the same text as the first.
    EXPECT_EQ(prompter.messages[2].text, prompter.messages[0].text);
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_EQ(prompter.fileDialogs[0].title, Text(Str::KeyPairExportTitle));
    // The export holds the same bytes as the pair's key file, and the pair itself stays listed
    // with its file in place.
    EXPECT_EQ(ReadFileBytes(target), pairBytes);
    EXPECT_EQ(Lines(dialog), (Strings{"k0", "k1"}));
    EXPECT_TRUE(PathExists(keyFile));

    // With the copy made, Yes deletes.
    prompter.messages.clear();
    // A fresh Yes, with the message log cleared, shows that the second delete asks only once and
    // then removes both the line and the key file.
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1005);
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(Lines(dialog), (Strings{"k0"}));
    EXPECT_FALSE(PathExists(keyFile));
}
