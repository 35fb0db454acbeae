// Several files, folders and destinations at once from the main window, end
// to end: a real HTTP server serves the public keys, a real chooser asks for
// destinations, the file dialogs and message boxes are scripted.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>

#include "app/PelsundDlg.h"
#include "app/SingleInstance.h"
#include "res/StringTable.h"
#include "services/Repository.h"
#include "tests/servers/TestServers.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/DestinationChooser.h"
#include "ui/DialogSupport.h"
#include "util/FileUtil.h"

namespace {

enum Row { kMine, kForeign, kGone };

class BatchTest : public ::testing::Test, public ShellFixture {
protected:
    void SetUp() override
    {
        const std::string www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        InstallFixtureKeyPair("rsa2048-a.pem", "mine", www + "/mine.key");
        WriteForeignPublicKey("rsa2048-b.pem", www + "/foreign.key");
        ASSERT_TRUE(server.Start(www));
        AddDestinations({{"me", server.Url("mine.key")},
                         {"foreign/office", server.Url("foreign.key")},
                         {"gone", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.key"}});
        PinPublicKeyFile(server.Url("mine.key"), www + "/mine.key");
        PinPublicKeyFile(server.Url("foreign.key"), www + "/foreign.key");
        work = data.Path("work/");
        out = data.Path("out/");
        ASSERT_TRUE(EnsureFolder(work) && EnsureFolder(out));
    }

    std::string Source(const std::string& name, size_t size = 20000)
    {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 131 + name.size()) & 0xff);
        WriteFileBytes(work + name, bytes);
        return work + name;
    }

    void SelectRows(const std::vector<int>& rows)
    {
        Window().List()->clearSelection();
        for (int row : rows)
            Window().List()->item(row)->setSelected(true);
    }

    // The open dialog gets these files, the folder dialog the output folder.
    void EncryptFiles(const std::vector<std::string>& files, const std::string& folder)
    {
        QString lines;
        for (const std::string& file : files)
            lines += QString::fromStdString(file) + "\n";
        prompter.SetNextFileName(lines);
        prompter.SetNextFileName(QString::fromStdString(folder));
        QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
    }

    const CScriptedPrompter::Message& LastMessage() const { return prompter.messages.back(); }

    CHttpTestServer server;
    std::string work;
    std::string out;
    ChooserSeen chooser;
};

// Four files for two destinations in one go: each destination's containers in
// a subfolder of its name, clashing names told apart, one summary.
TEST_F(BatchTest, FourFilesForTwoDestinationsGoIntoOneSubfolderEach)
{
    const std::vector<std::string> files = {Source("report.docx"), Source("report.pdf"), Source("photo.jpg", 100000),
                                            Source("notes")};
    SelectRows({kMine, kForeign});
    EXPECT_TRUE(Window().Button(CPelsundDlg::IdEncrypt)->isEnabled());
    EXPECT_FALSE(Window().Button(CPelsundDlg::IdModify)->isEnabled());
    EncryptFiles(files, out);

    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_TRUE(prompter.fileDialogs[0].several);
    EXPECT_TRUE(prompter.fileDialogs[1].folders);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(LastMessage().text.toStdString(), "8 件のファイルを暗号化しました。");
    EXPECT_EQ(TreeListing(out), (std::set<std::string>{"me/", "me/report.enj", "me/report (pdf).enj", "me/photo.enj",
                                                  "me/notes.enj", "foreign_office/", "foreign_office/report.enj",
                                                  "foreign_office/report (pdf).enj", "foreign_office/photo.enj",
                                                  "foreign_office/notes.enj"}));
    // The summary names each written file and says which one was renamed.
    const std::string detail = LastMessage().detail.toStdString();
    EXPECT_NE(detail.find(out + "me/report (pdf).enj"), std::string::npos) << detail;
    EXPECT_NE(detail.find(FormatString(Str::SummaryRenamed, "report.pdf")), std::string::npos) << detail;
    EXPECT_EQ(data.TempFileCount(), 0);

    // The user's own containers open again, byte for byte.
    const std::string restored = data.Path("restored.pdf");
    prompter.SetNextFileName(QString::fromStdString(restored));
    Window().DecryptOne(QString::fromStdString(out + "me/report (pdf).enj"));
    EXPECT_EQ(ReadFileBytes(restored), ReadFileBytes(files[1]));
}

// A source that cannot be read, an unreachable destination and an existing
// output kept: the others are written, and the summary says what was not.
TEST_F(BatchTest, WhatFailsStopsOnlyWhatItConcerns)
{
    const std::string good = Source("good.txt");
    const std::string other = Source("other.txt");
    WriteFileBytes(out + "other.enj", "kept");
    SelectRows({kMine, kGone});
    prompter.SetNextAnswer(MsgResult::Ok);  // the unreachable key's message
    prompter.SetNextAnswer(MsgResult::No);  // keep the existing output
    EncryptFiles({good, work + "missing.txt", other}, out);

    ASSERT_GE(prompter.messages.size(), 3u);
    EXPECT_EQ(prompter.messages[1].text.toStdString(), FormatString(Str::ReplaceExistingQuestion, "1"));
    EXPECT_EQ(prompter.messages[1].buttons, MsgButtons::YesNoDefaultNo);
    EXPECT_EQ(LastMessage().text.toStdString(),
              "3 件中 1 件のファイルを暗号化しました。書けなかったものは詳細をご覧ください。");
    const std::string detail = LastMessage().detail.toStdString();
    EXPECT_NE(detail.find(out + "missing.enj"), std::string::npos) << detail;
    EXPECT_NE(detail.find(LoadString(Str::SummarySkippedExisting)), std::string::npos) << detail;
    EXPECT_EQ(ReadFileBytes(out + "other.enj"), "kept");
    // One destination: no subfolder.
    EXPECT_EQ(TreeListing(out), (std::set<std::string>{"good.enj", "other.enj"}));
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(BatchTest, SeveralSelectedDestinationsLeaveOnlyEncryptAndDeleteNot)
{
    SelectRows({kMine, kGone});
    EXPECT_EQ(Window().SelectedRow(), -1);
    EXPECT_TRUE(Window().Button(CPelsundDlg::IdEncrypt)->isEnabled());
    for (int id : {CPelsundDlg::IdModify, CPelsundDlg::IdDelete, CPelsundDlg::IdUp, CPelsundDlg::IdDown})
        EXPECT_FALSE(Window().Button(id)->isEnabled()) << id;
    // Shown again after a change elsewhere, the list keeps both.
    Window().FollowFiles();
    EXPECT_EQ(Window().List()->SelectedLines(), (std::vector<int>{kMine, kGone}));
}

// A plain file given to the program opens the chooser; its answer decides.
TEST_F(BatchTest, AFileThatIsNoContainerAsksForItsDestinations)
{
    const std::string source = Source("plan.txt");
    AnswerChooserWhenShown({}, &chooser);
    Window().OpenFiles({source});
    EXPECT_EQ(chooser.title, "送信先の選択");
    EXPECT_EQ(chooser.rows, 3);
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(TreeListing(work), (std::set<std::string>{"plan.txt"}));

    AnswerChooserWhenShown({kMine}, &chooser);
    prompter.SetNextFileName(QString::fromStdString(work + "plan.enj"));
    Window().OpenFiles({source});
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_TRUE(prompter.fileDialogs[0].save);
    EXPECT_TRUE(IsRegularFile(work + "plan.enj"));

    // A container is decrypted, whatever its name; --encrypt encrypts it too.
    ASSERT_EQ(::rename((work + "plan.enj").c_str(), (work + "plan.bin").c_str()), 0);
    prompter.SetNextFileName(QString::fromStdString(work + "plan-back.txt"));
    Window().OpenFiles({work + "plan.bin"});
    EXPECT_EQ(ReadFileBytes(work + "plan-back.txt"), ReadFileBytes(source));
    chooser = {};
    AnswerChooserWhenShown({}, &chooser);
    Window().OpenFiles({kEncryptRequest, work + "plan.bin"});
    EXPECT_EQ(chooser.title, "送信先の選択");
}

// A folder dropped on the window travels as one container and comes back,
// after the question, as a folder beside the decrypted archive.
TEST_F(BatchTest, ADroppedFolderIsEncryptedAndExtractedAgain)
{
    const std::string folder = work + "Fotos/";
    ASSERT_TRUE(EnsureFolder(folder) && EnsureFolder(folder + "sub"));
    WriteFileBytes(folder + "a.txt", "a");
    WriteFileBytes(folder + "sub/写真.txt", "写真");
    ASSERT_EQ(::symlink("/etc/passwd", (folder + "outside").c_str()), 0);

    AnswerChooserWhenShown({kMine}, &chooser);
    prompter.SetNextFileName(QString::fromStdString(out + "Fotos.enj"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(work + "Fotos"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(Window()).event(&drop);
    ASSERT_TRUE(WaitFor([&] { return IsRegularFile(out + "Fotos.enj"); }));
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_EQ(prompter.fileDialogs[0].proposedName.toStdString(), work + "Fotos.enj");
    // The link out of the folder stayed home, and the user is told.
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_EQ(LastMessage().text.toStdString(), FormatString(Str::SkippedLinks, "Fotos"));
    EXPECT_EQ(LastMessage().detail.toStdString(), "outside\n");

    const std::string received = data.Path("received/");
    ASSERT_TRUE(EnsureFolder(received));
    prompter.SetNextFileName(QString::fromStdString(received + "Fotos.zip"));
    prompter.SetNextAnswer(MsgResult::Yes);
    Window().DecryptOne(QString::fromStdString(out + "Fotos.enj"));
    EXPECT_EQ(TreeListing(received), (std::set<std::string>{"Fotos.zip", "Fotos/", "Fotos/a.txt", "Fotos/sub/",
                                                       "Fotos/sub/写真.txt"}));
    EXPECT_EQ(ReadFileBytes(received + "Fotos/sub/写真.txt"), "写真");
    EXPECT_EQ(LastMessage().text.toStdString(), FormatString(Str::ExtractDone, received + "Fotos"));
}

}  // namespace

namespace {

// The folder command with nothing selected asks for destinations first, so
// the folder dialog can name them.
TEST_F(BatchTest, TheFolderCommandWithoutASelectionAsksForDestinationsFirst)
{
    const std::string folder = work + "Docs/";
    ASSERT_TRUE(EnsureFolder(folder));
    WriteFileBytes(folder + "a.txt", "a");
    Window().List()->clearSelection();
    AnswerChooserWhenShown({kMine}, &chooser);
    prompter.SetNextFileName(QString::fromStdString(work + "Docs"));
    prompter.SetNextFileName(QString::fromStdString(out + "Docs.enj"));
    for (QAction* action : Window().CommandMenu()->actions())
        if (action->data().toInt() == CPelsundDlg::CmdEncryptFolder)
            action->trigger();

    EXPECT_EQ(chooser.title, "送信先の選択");
    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_TRUE(prompter.fileDialogs[0].folders);
    EXPECT_EQ(prompter.fileDialogs[0].title.toStdString(), "暗号化するフォルダ (送信先: me)");
    EXPECT_TRUE(IsRegularFile(out + "Docs.enj"));
}

}  // namespace
