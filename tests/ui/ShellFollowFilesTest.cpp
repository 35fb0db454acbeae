// The desktop program beside varnholt-cli on one data folder: changes made by
// the CLI show in the open windows, a change in the window keeps them, and a
// change for an entry that went elsewhere says so and writes nothing.
#include <QApplication>
#include <QListWidget>

#include <gtest/gtest.h>

#include "app/PelsundDlg.h"
#include "services/Repository.h"
#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/KeyManagerDlg.h"

namespace {

using Names = std::vector<std::string>;

class FollowFilesTest : public ::testing::Test, public ShellFixture {
protected:
    void SetUp() override
    {
        AddDestinations({{"d0", "http://127.0.0.1/d0.key"}, {"d1", "http://127.0.0.1/d1.key"}});
    }
    // A real varnholt-cli process on the same data folder.
    void Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--data-dir", data.Folders().data});
        CliResult r = RunCliProcess(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string SelectedText()
    {
        QListWidgetItem* item = Window().List()->currentItem();
        return item && item->isSelected() ? item->text().toStdString() : std::string();
    }
    Names MessageTexts()
    {
        Names texts;
        for (const auto& m : prompter.messages)
            texts.push_back(m.text.toStdString());
        return texts;
    }
};

}  // namespace

TEST_F(FollowFilesTest, ChangeByTheCliShowsAndTheWindowsChangeKeepsIt)
{
    CPelsundDlg& w = Window();
    w.List()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);  // d1
    Cli({"dest", "add", "cli", "http://127.0.0.1/cli.key", "--no-check"});
    // The window's own timer picks the change up.
    ASSERT_TRUE(WaitFor([&] { return RowTexts() == Names{"cli", "d0", "d1"}; }, 5000));
    EXPECT_EQ(SelectedText(), "d1");

    // A change in the window after that: both are in the file.
    prompter.SetNextAnswer(MsgResult::Yes);
    w.OnDelete();
    EXPECT_EQ(StoredNames(), (Names{"cli", "d0"}));
    EXPECT_EQ(RowTexts(), (Names{"cli", "d0"}));
}

TEST_F(FollowFilesTest, WindowChangeBeforeItSawTheCliChangeKeepsBoth)
{
    CPelsundDlg& w = Window();
    w.List()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);  // d0
    Cli({"dest", "add", "cli", "http://127.0.0.1/cli.key", "--no-check"});
    // No event processing in between: the rows are stale when the user acts.
    w.OnMoveDown();
    EXPECT_EQ(StoredNames(), (Names{"cli", "d1", "d0"}));
    EXPECT_EQ(RowTexts(), (Names{"cli", "d1", "d0"}));
    EXPECT_EQ(SelectedText(), "d0");
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(FollowFilesTest, EntryRemovedElsewhereIsReportedAndNothingIsWritten)
{
    CPelsundDlg& w = Window();
    w.List()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);  // d1
    Cli({"dest", "remove", "1"});
    const std::string before = ReadFileBytes(data.Folders().data + "dest.conf");
    prompter.SetNextAnswer(MsgResult::Yes);
    w.OnDelete();
    EXPECT_EQ(MessageTexts(), (Names{FormatString(Str::DestDeleteQuestion, "d1"), LoadString(Str::EntryGone)}));
    EXPECT_EQ(ReadFileBytes(data.Folders().data + "dest.conf"), before);
    EXPECT_EQ(RowTexts(), (Names{"d0"}));
}

TEST_F(FollowFilesTest, OpenKeyManagerFollowsKeysConf)
{
    Window();
    InstallFixtureKeyPair("rsa2048-a.pem", "mine");
    // keys.conf changed behind the repository's back, like another process.
    CKeyManagerDlg manager(&Window());
    manager.setModal(true);
    manager.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &manager);
    auto* list = manager.findChild<QListWidget*>(QStringLiteral("1009"));
    ASSERT_NE(list, nullptr);
    const int before = list->count();
    Cli({"keys", "create", "from-cli", "--local"});
    ASSERT_TRUE(WaitFor([&] { return list->count() == before + 1; }, 5000));
    EXPECT_EQ(list->item(0)->text().toStdString(), "from-cli");
    manager.hide();
}
