// The start-up sequence in this process: folders, stores, guard, main window.
#include <QCoreApplication>
#include <QListWidget>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/PelsundApp.h"
#include "app/PelsundDlg.h"
#include "app/SingleInstance.h"
#include "res/StringTable.h"
#include "tests/ui/ShellEnvironment.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/FrontWindow.h"
#include "util/FileUtil.h"

namespace {

// Looks at the main window instead of running it.
class ObservedApp : public CPelsundApp {
public:
    int runs = 0;
    int rows = -1;
    int selected = -2;
    bool registered = false;
    QString lookIn;  // a text of Qt's own file dialog

protected:
    void RunMainWindow(CPelsundDlg& window) override
    {
        ++runs;
        rows = window.List()->count();
        selected = window.SelectedRow();
        registered = FrontWindowHolder() == &window && PostBringForward();
        lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    }
};

// Lets the main window run its first events, then closes it.
class BrieflyRunApp : public CPelsundApp {
protected:
    void RunMainWindow(CPelsundDlg&) override
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApplication(); }

    ScratchEnvironment env;
    CScriptedPrompter prompter;
    CScopedPrompter scope{&prompter};
};

TEST_F(StartupTest, FirstStartMakesTheFoldersAndEmptyStores)
{
    ObservedApp app;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.runs, 1);
    EXPECT_EQ(app.rows, 0);
    EXPECT_EQ(app.selected, -1);
    EXPECT_TRUE(app.registered);
    EXPECT_TRUE(prompter.messages.empty());
    // Qt's own dialogs speak Japanese too (qt6-translations-l10n).
    EXPECT_EQ(app.lookIn.toStdString(), "アドレス:");

    const std::string data = env.DataFolder();
    EXPECT_EQ(app.Folders().data, data);
    EXPECT_TRUE(IsDirectory(data + "keys"));
    EXPECT_TRUE(IsDirectory(data + "temp"));
    for (const char* file : {"keys.conf", "dest.conf", "inet.conf"})
        EXPECT_TRUE(IsRegularFile(data + file)) << file;

    // Everything is released at the end: no window to post to, the address free.
    EXPECT_FALSE(PostBringForward());
    EXPECT_EQ(FrontWindowHolder(), nullptr);
    CSingleInstance next;
    EXPECT_TRUE(next.SetUp());
}

TEST_F(StartupTest, SavedDestinationsAreListedWithTheFirstSelected)
{
    ASSERT_TRUE(EnsureFolder(env.dataHome + "/Travik") && EnsureFolder(env.DataFolder()));
    WriteFileBytes(env.DataFolder() + "dest.conf",
                   "TOTAL=2\n[0]\nNAME=Alice\nURL=http://a/k\n[1]\nNAME=Bob\nURL=http://b/k\n");
    ObservedApp app;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.rows, 2);
    EXPECT_EQ(app.selected, 0);
}

TEST_F(StartupTest, AStoreThatCannotBeLoadedShowsMessage105)
{
    ASSERT_TRUE(EnsureFolder(env.dataHome + "/Travik") && EnsureFolder(env.DataFolder()));
    // The key pair list cannot be opened: its name points nowhere.
    ASSERT_EQ(::symlink("/nonexistent/keys.conf", (env.DataFolder() + "keys.conf").c_str()), 0);
    ObservedApp app;
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(app.runs, 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), LoadString(Str::ConfigProblem));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(prompter.messages[0].owner, nullptr);
    // The other two stores were still loaded (and so created).
    EXPECT_TRUE(IsRegularFile(env.DataFolder() + "dest.conf"));
    EXPECT_TRUE(IsRegularFile(env.DataFolder() + "inet.conf"));
    CSingleInstance next;
    EXPECT_TRUE(next.SetUp());
}

TEST_F(StartupTest, AFolderWhereAStoreBelongsIsNamedAndKept)
{
    ASSERT_TRUE(EnsureFolder(env.dataHome + "/Travik") && EnsureFolder(env.DataFolder()));
    const std::string folder = env.DataFolder() + "inet.conf";
    ASSERT_TRUE(EnsureFolder(folder));
    WriteFileBytes(folder + "/mine.txt", "kept");
    ObservedApp app;
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(app.runs, 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), LoadString(Str::ConfigProblem));
    EXPECT_EQ(prompter.messages[0].detail.toStdString(), folder + ": Is a directory");
    EXPECT_EQ(ReadFileBytes(folder + "/mine.txt"), "kept");
}

TEST_F(StartupTest, SecondStartEndsSilentlyBeforeTouchingAnyFolder)
{
    CSingleInstance first;
    ASSERT_TRUE(first.SetUp());
    ObservedApp app;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.runs, 0);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_FALSE(PathExists(env.dataHome + "/Travik"));
}

TEST_F(StartupTest, FilesGivenAtAFirstStartAreHandledOnceTheWindowRuns)
{
    const std::string notes = env.dataHome + "/notes.txt";
    WriteFileBytes(notes, "not a container");
    const std::string cut = env.dataHome + "/cut.enj";
    WriteFileBytes(cut, "WQKE");
    BrieflyRunApp app;
    EXPECT_EQ(app.Run({cut, notes}), 0);
    // As a drop: the damaged container fails as 146; the plain file would be
    // encrypted, but there is no destination to choose yet.
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(FirstLine(prompter.messages[0].text), LoadString(Str::DecryptFailed));
    EXPECT_EQ(prompter.messages[1].text.toStdString(), LoadString(Str::NoDestinationToChoose));
}

}  // namespace
