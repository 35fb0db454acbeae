// Encrypt and decrypt from the main window, end to end: a real HTTP server
// serves the public-key files, the file dialogs and message boxes are scripted.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "app/PelsundDlg.h"
#include "app/SingleInstance.h"
#include "crypto/EncryptedFile.h"
#include "crypto/Fingerprint.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "services/Repository.h"
#include "tests/servers/TestServers.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/DialogSupport.h"
#include "util/FileUtil.h"

namespace {

constexpr long long kOldTime = 1172725443;  // 2007-03-01 05:04:03 UTC

enum Row { kMine, kForeign, kNotAKey, kUnreachable, kNotHttp };

class CommandsTest : public ::testing::Test, public ShellFixture {
protected:
    void SetUp() override
    {
        const std::string www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        InstallFixtureKeyPair("rsa2048-a.pem", "mine", www + "/mine.key");
        WriteForeignPublicKey("rsa2048-b.pem", www + "/foreign.key");
        // What a web server answers for a page that moved or was never there: 200 and HTML.
        WriteFileBytes(www + "/junk.html",
                       "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>\n"
                       "<body><p>This page is not a key.</p></body></html>\n");
        ASSERT_TRUE(server.Start(www));
        AddDestinations({{"me", server.Url("mine.key")},
                         {"foreign", server.Url("foreign.key")},
                         {"junk", server.Url("junk.html")},
                         {"gone", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.key"},
                         {"ftp", "ftp://127.0.0.1/x.key"}});
    }

    // A plain file with enough bytes for several chunks and an old time.
    std::string MakeSource(const std::string& name, size_t size = 20000)
    {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 131 + name.size()) & 0xff);
        WriteFileBytes(data.Path(name), bytes);
        SetMTime(data.Path(name), kOldTime);
        return data.Path(name);
    }

    void Encrypt(int row, const QString& source, const QString& target)
    {
        Window().List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        prompter.SetNextFileName(source);
        prompter.SetNextFileName(target);
        QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
    }

    // Containers for the user's own key, made through the window.
    std::vector<std::string> MakeContainers(const std::vector<std::string>& names)
    {
        std::vector<std::string> containers;
        for (const std::string& name : names) {
            const std::string source = MakeSource(name, 9000 + containers.size());
            containers.push_back(data.Path(name + ".enj"));
            Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(containers.back()));
        }
        prompter.fileDialogs.clear();
        return containers;
    }

    void DecryptFromMenu(const QString& container, const QString& output)
    {
        prompter.SetNextFileName(container);
        prompter.SetNextFileName(output);
        for (QAction* action : Window().CommandMenu()->actions())
            if (action->data().toInt() == CPelsundDlg::CmdDecrypt)
                action->trigger();
    }

    void Drop(const QList<QUrl>& urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window: the application delivers a drop only to the
        // target of a drag it is tracking.
        static_cast<QObject&>(Window()).event(&drop);
        EXPECT_TRUE(drop.isAccepted());
        QCoreApplication::processEvents();
    }

    // The messages the boxes begin with (a failure's file and cause follow).
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : prompter.messages)
            texts.push_back(FirstLine(m.text));
        return texts;
    }

    std::vector<bool> SaveDialogs() const
    {
        std::vector<bool> saves;
        for (const FileDialogSpec& spec : prompter.fileDialogs)
            saves.push_back(spec.save);
        return saves;
    }

    CHttpTestServer server;
};

TEST_F(CommandsTest, EncryptsForTheDestinationAndDecryptsFromTheMenu)
{
    const std::string source = MakeSource("report.docx");
    const std::string container = data.Path("report.enj");
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(container));

    EXPECT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    const FileDialogSpec& open = prompter.fileDialogs[0];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.filter, "");
    EXPECT_TRUE(open.defaultSuffix.isEmpty());
    EXPECT_TRUE(open.proposedName.isEmpty());
    const FileDialogSpec& save = prompter.fileDialogs[1];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.filter, LoadString(Str::EncryptedFilter));
    EXPECT_EQ(save.defaultSuffix, "enj");
    // The proposed name, in the folder of the source.
    EXPECT_EQ(save.proposedName.toStdString(), data.Path("report.enj"));
    EXPECT_TRUE(save.confirmOverwrite);
    EXPECT_TRUE(IsRegularFile(container));
    EXPECT_EQ(MTime(source), kOldTime);  // the source is left as it was
    EXPECT_EQ(data.TempFileCount(), 0);
    EXPECT_EQ(Window().SelectedRow(), kMine);

    const std::string restored = data.Path("restored.docx");
    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(restored));
    EXPECT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    ASSERT_EQ(prompter.fileDialogs.size(), 4u);
    const FileDialogSpec& pick = prompter.fileDialogs[2];
    EXPECT_FALSE(pick.save);
    EXPECT_EQ(pick.filter, LoadString(Str::EncryptedFilter));
    EXPECT_EQ(pick.defaultSuffix, "enj");
    const FileDialogSpec& output = prompter.fileDialogs[3];
    EXPECT_TRUE(output.save);
    EXPECT_EQ(output.filter, LoadString(Str::AllFilesFilter));
    EXPECT_TRUE(output.defaultSuffix.isEmpty());
    EXPECT_EQ(output.proposedName.toStdString(), data.Path("report.docx"));
    EXPECT_TRUE(output.confirmOverwrite);
    EXPECT_EQ(ReadFileBytes(restored), ReadFileBytes(source));
    EXPECT_EQ(MTime(restored), kOldTime);
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgOk);
    EXPECT_EQ(data.TempFileCount(), 0);
}

struct NameCase {
    const char* source;
    const char* proposed;
};

class ProposedNameTest : public CommandsTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProposedNameTest, CancellingTheSaveDialogWritesNothing)
{
    const std::string source = MakeSource(GetParam().source, 100);
    Encrypt(kMine, QString::fromStdString(source), QString());

    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_EQ(prompter.fileDialogs[1].proposedName.toStdString(), data.Path(GetParam().proposed));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_FALSE(PathExists(data.Path(GetParam().proposed)));
    EXPECT_EQ(data.TempFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ProposedNameTest,
                         ::testing::Values(NameCase{"report.docx", "report.enj"},
                                           NameCase{"archive.tar.gz", "archive.tar.enj"},
                                           NameCase{"README", "README.enj"}, NameCase{".profile", ".enj"},
                                           NameCase{"報告書.txt", "報告書.enj"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(CommandsTest, CancellingTheOpenDialogEndsQuietly)
{
    Encrypt(kMine, QString(), QString());
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(data.TempFileCount(), 0);
}

struct FetchCase {
    int row;
    int message;
    const char* name;
};

class FetchFailureTest : public CommandsTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchFailureTest, ShowsItsMessageAndOpensNoDialog)
{
    Window().List()->setCurrentRow(GetParam().row, QItemSelectionModel::ClearAndSelect);
    QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);

    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), LoadString(GetParam().message));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(prompter.messages[0].owner, &Window());
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(data.TempFileCount(), 0);
    EXPECT_EQ(Window().SelectedRow(), GetParam().row);
    EXPECT_EQ(Window().List()->count(), 5);
}

INSTANTIATE_TEST_SUITE_P(Urls, FetchFailureTest,
                         ::testing::Values(FetchCase{kUnreachable, Str::UrlUnreadable, "Unreachable"},
                                           FetchCase{kNotHttp, Str::UrlUnreadable, "NotHttp"},
                                           FetchCase{kNotAKey, Str::NotPublicKey, "HtmlPage"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, EncryptWithoutSelectionAsksTheServerNothing)
{
    server.ClearLog();
    Window().List()->clearSelection();
    QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
    EXPECT_TRUE(server.RequestLines().empty());
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(CommandsTest, FailedEncryptionShowsMessage144AndLeavesNoFile)
{
    const std::string source = MakeSource("data.bin");
    prompter.SetNextAnswer(MsgResult::No);
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(data.Path("missing/data.enj")));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::EncryptFailed)});
    EXPECT_FALSE(PathExists(data.Path("missing")));
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(CommandsTest, TheSourceIsNeverOverwrittenByItsContainer)
{
    const std::string source = MakeSource("data.enj");
    const std::string before = ReadFileBytes(source);
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(source));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::EncryptFailed)});
    EXPECT_EQ(ReadFileBytes(source), before);
    EXPECT_EQ(MTime(source), kOldTime);
}

// The save dialogs let the user pick any path; the program's own files are
// refused all the same, and stay as they were.
TEST_F(CommandsTest, NeitherAContainerNorAPlainFileGoesOverAFileOfOurs)
{
    const std::string source = MakeSource("memo.txt");
    const std::string container = data.Path("memo.enj");
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(container));
    ASSERT_TRUE(prompter.messages.empty());
    std::vector<std::string> targets;
    for (const std::string& name : StoreFileNames())
        targets.push_back(data.Folders().data + name);
    targets.push_back(data.Folders().keys + "new.key");
    targets.push_back(data.Folders().temp + "new.tmp");
    for (const std::string& target : targets) {
        const bool existed = PathExists(target);
        const std::string before = ReadFileBytes(target);
        for (bool encrypting : {true, false}) {
            prompter.messages.clear();
            if (encrypting)
                Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(target));
            else
                DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(target));
            ASSERT_EQ(prompter.messages.size(), 1u) << target;
            EXPECT_EQ(prompter.messages[0].text.toStdString(),
                      LoadString(encrypting ? Str::EncryptFailed : Str::DecryptFailed));
            EXPECT_EQ(prompter.messages[0].detail.toStdString(), LoadString(Str::CliOutputInDataFolder));
            EXPECT_EQ(PathExists(target), existed) << target;
            EXPECT_EQ(ReadFileBytes(target), before) << target;
        }
    }
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(CommandsTest, ContainerForSomeoneElseFailsWithoutSaveDialog)
{
    const std::string source = MakeSource("letter.txt");
    const std::string container = data.Path("letter.enj");
    Encrypt(kForeign, QString::fromStdString(source), QString::fromStdString(container));
    ASSERT_TRUE(prompter.messages.empty());
    prompter.fileDialogs.clear();

    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(data.Path("out.txt")));
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);  // only the open dialog
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
    EXPECT_FALSE(PathExists(data.Path("out.txt")));
}

TEST_F(CommandsTest, FileThatIsNoContainerFailsWith146)
{
    WriteFileBytes(data.Path("plain.enj"), "just text\n");
    DecryptFromMenu(QString::fromStdString(data.Path("plain.enj")), QString::fromStdString(data.Path("out")));
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
}

TEST_F(CommandsTest, CancellingTheOutputDialogShowsNothing)
{
    const std::string source = MakeSource("memo.txt");
    const std::string container = data.Path("memo.enj");
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(container));
    prompter.fileDialogs.clear();

    DecryptFromMenu(QString::fromStdString(container), QString());
    EXPECT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgCancel);
    EXPECT_EQ(data.TempFileCount(), 0);

    // The next decryption starts afresh: an unwritable output is reported.
    prompter.SetNextAnswer(MsgResult::No);
    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(data.Path("missing/memo.txt")));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgOk);
    EXPECT_EQ(data.TempFileCount(), 0);
}

struct DecryptFailureCase {
    const char* what;
    std::function<std::string(const std::string& ours, const std::string& theirs)> bytes;
    std::function<std::string()> cause;
};

// Every decryption that fails for its container names the file and the cause
// in the box's own text, and never asks where to save.
TEST_F(CommandsTest, DecryptionFailuresNameTheFileAndTheCauseWithoutASaveDialog)
{
    const std::string ours = ReadFileBytes(MakeContainers({"ours.txt"})[0]);
    const std::string source = MakeSource("theirs.txt");
    Encrypt(kForeign, QString::fromStdString(source), QString::fromStdString(data.Path("theirs.enj")));
    const std::string theirs = ReadFileBytes(data.Path("theirs.enj"));
    ASSERT_TRUE(prompter.messages.empty());
    std::string foreignId;
    {
        CEncryptedFile file;
        CTimeRecord time;
        ASSERT_TRUE(file.OpenForReading(data.Path("theirs.enj")) && file.ReadHeader(time));
        foreignId = file.GetIdentifier();
    }
    std::string random;
    for (int i = 0; i < 4096; ++i)
        random += static_cast<char>((i * 7919 + 13) % 251);
    const DecryptFailureCase cases[] = {
        {"for a pair the user does not have", [](auto&, auto& t) { return t; },
         [&] { return FormatString(Str::DecryptCauseNoKeyPair, foreignId); }},
        {"cut short", [](auto& o, auto&) { return o.substr(0, o.size() - 100); },
         [] { return LoadString(Str::DecryptCauseDamaged); }},
        {"cut in its header", [](auto& o, auto&) { return o.substr(0, 40); },
         [] { return LoadString(Str::DecryptCauseDamaged); }},
        {"random bytes", [&](auto&, auto&) { return random; }, [] { return LoadString(Str::DecryptCauseNotContainer); }},
        {"a plain text file", [](auto&, auto&) { return std::string("これはただのテキストです\n"); },
         [] { return LoadString(Str::DecryptCauseNotContainer); }},
    };
    for (const DecryptFailureCase& c : cases) {
        prompter.messages.clear();
        prompter.fileDialogs.clear();
        const std::string path = data.Path("bad.enj");
        WriteFileBytes(path, c.bytes(ours, theirs));
        DecryptFromMenu(QString::fromStdString(path), QString::fromStdString(data.Path("out.txt")));
        prompter.fileNames.clear();
        ASSERT_EQ(prompter.messages.size(), 1u) << c.what;
        EXPECT_EQ(prompter.messages[0].text.toStdString(),
                  LoadString(Str::DecryptFailed) + "\n\n" + FormatString(Str::FailureFile, path) + "\n" +
                      FormatString(Str::FailureCause, c.cause()))
            << c.what;
        EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error) << c.what;
        EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::Ok) << c.what;
        EXPECT_EQ(SaveDialogs(), std::vector<bool>{false}) << c.what << ": only the open dialog";
        EXPECT_FALSE(PathExists(data.Path("out.txt"))) << c.what;
        EXPECT_EQ(data.TempFileCount(), 0) << c.what;
    }
}

// An output that could not be written: the same container and key, another place.
TEST_F(CommandsTest, AFailedSaveOffersAnotherPlaceAndThenWrites)
{
    const std::string container = MakeContainers({"memo.txt"})[0];
    prompter.SetNextFileName(QString::fromStdString(container));
    prompter.SetNextFileName(QString::fromStdString(data.Path("missing/memo.txt")));
    prompter.SetNextAnswer(MsgResult::Yes);
    prompter.SetNextFileName(QString::fromStdString(data.Path("memo.out")));
    for (QAction* action : Window().CommandMenu()->actions())
        if (action->data().toInt() == CPelsundDlg::CmdDecrypt)
            action->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(FirstLine(prompter.messages[0].text), LoadString(Str::DecryptFailed));
    EXPECT_TRUE(prompter.messages[0].text.endsWith(Text(Str::SaveElsewhereQuestion)));
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(SaveDialogs(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(prompter.fileDialogs[2].proposedName.toStdString(), data.Path("memo.txt"));
    EXPECT_EQ(ReadFileBytes(data.Path("memo.out")), ReadFileBytes(data.Path("memo.txt")));
    EXPECT_EQ(MTime(data.Path("memo.out")), kOldTime);
    EXPECT_FALSE(PathExists(data.Path("missing")));
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgOk);

    // Encrypting: the key downloaded once serves the second place too.
    prompter.messages.clear();
    prompter.fileDialogs.clear();
    server.ClearLog();
    const std::string source = MakeSource("report.docx");
    Window().List()->setCurrentRow(kMine, QItemSelectionModel::ClearAndSelect);
    prompter.SetNextFileName(QString::fromStdString(source));
    prompter.SetNextFileName(QString::fromStdString(data.Path("missing/report.enj")));
    prompter.SetNextAnswer(MsgResult::Yes);
    prompter.SetNextFileName(QString::fromStdString(data.Path("report.enj")));
    QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(FirstLine(prompter.messages[0].text), LoadString(Str::EncryptFailed));
    EXPECT_TRUE(prompter.messages[0].text.contains(QString::fromStdString(FormatString(Str::FailureFile, source))));
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(SaveDialogs(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(server.RequestLines().size(), 1u);
    EXPECT_FALSE(PathExists(data.Path("missing")));
    prompter.messages.clear();
    DecryptFromMenu(QString::fromStdString(data.Path("report.enj")), QString::fromStdString(data.Path("report.out")));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(data.Path("report.out")), ReadFileBytes(source));
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(CommandsTest, CancellingTheDecryptOpenDialogDoesNothing)
{
    DecryptFromMenu(QString(), QString());
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(CommandsTest, DroppingThreeFilesDecryptsOnlyTheFirst)
{
    std::vector<std::string> sources;
    QList<QUrl> urls;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        sources.push_back(MakeSource(name, 500 + sources.size()));
        const std::string container = data.Path(std::string(name) + ".enj");
        Encrypt(kMine, QString::fromStdString(sources.back()), QString::fromStdString(container));
        urls << QUrl::fromLocalFile(QString::fromStdString(container));
    }
    ASSERT_TRUE(prompter.messages.empty());
    prompter.fileDialogs.clear();

    const std::string output = data.Path("dropped.txt");
    prompter.SetNextFileName(QString::fromStdString(output));
    prompter.SetNextFileName(QString::fromStdString(data.Path("second.txt")));
    Drop(urls);

    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_TRUE(prompter.fileDialogs[0].save);
    EXPECT_EQ(prompter.fileDialogs[0].proposedName.toStdString(), data.Path("a.txt"));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(sources[0]));
    EXPECT_EQ(MTime(output), kOldTime);
    EXPECT_FALSE(PathExists(data.Path("second.txt")));
}

TEST_F(CommandsTest, DropTakesTheFirstLocalFileAndAnyFileFailsAs146)
{
    WriteFileBytes(data.Path("notes.txt"), "not a container");
    Drop({QUrl("https://example.com/x.enj"), QUrl::fromLocalFile(QString::fromStdString(data.Path("notes.txt")))});
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
}

TEST_F(CommandsTest, OnlyLocalFilesAreAcceptedForDropping)
{
    for (bool local : {true, false}) {
        QMimeData mime;
        mime.setUrls({local ? QUrl::fromLocalFile("/tmp/x.enj") : QUrl("https://example.com/x.enj")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(&Window(), &enter);
        EXPECT_EQ(enter.isAccepted(), local);
    }
    EXPECT_TRUE(Window().acceptDrops());
}

TEST_F(CommandsTest, FilesGivenToTheProgramAreDecryptedInTurnAsDropsAre)
{
    const std::vector<std::string> containers = MakeContainers({"a.txt", "b.txt"});
    ASSERT_TRUE(prompter.messages.empty());
    WriteFileBytes(data.Path("notes.txt"), "not a container");

    prompter.SetNextFileName(QString::fromStdString(data.Path("out-a.txt")));
    prompter.SetNextFileName(QString::fromStdString(data.Path("out-b.txt")));
    Window().OpenFiles({containers[0], data.Path("notes.txt"), containers[1]});

    // One save dialog each, beside its container; the bad file in the middle
    // shows 146 and the next one is still decrypted.
    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_EQ(prompter.fileDialogs[0].proposedName.toStdString(), data.Path("a.txt"));
    EXPECT_EQ(prompter.fileDialogs[1].proposedName.toStdString(), data.Path("b.txt"));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
    EXPECT_EQ(ReadFileBytes(data.Path("out-a.txt")), ReadFileBytes(data.Path("a.txt")));
    EXPECT_EQ(ReadFileBytes(data.Path("out-b.txt")), ReadFileBytes(data.Path("b.txt")));
    EXPECT_EQ(MTime(data.Path("out-b.txt")), kOldTime);
}

TEST_F(CommandsTest, ACancelledSaveDialogMovesOnToTheNextFile)
{
    const std::vector<std::string> containers = MakeContainers({"a.txt", "b.txt"});
    prompter.SetNextFileName(QString());
    prompter.SetNextFileName(QString::fromStdString(data.Path("out-b.txt")));
    Window().OpenFiles(containers);
    EXPECT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(data.Path("out-b.txt")), ReadFileBytes(data.Path("b.txt")));
}

TEST_F(CommandsTest, FilesFromASecondStartAreDecryptedByTheRunningWindow)
{
    const std::vector<std::string> containers = MakeContainers({"a.txt"});
    prompter.SetNextFileName(QString::fromStdString(data.Path("out-a.txt")));
    QCoreApplication::postEvent(&Window(), new CBringForwardEvent({containers[0]}));
    ASSERT_TRUE(WaitFor([&] { return PathExists(data.Path("out-a.txt")); }));
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_EQ(ReadFileBytes(data.Path("out-a.txt")), ReadFileBytes(data.Path("a.txt")));
}

TEST_F(CommandsTest, FilesWaitWhileAnotherModalWindowIsOpen)
{
    const std::vector<std::string> containers = MakeContainers({"a.txt"});
    QDialog other(&Window());
    other.setModal(true);
    other.show();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == &other; }));

    prompter.SetNextFileName(QString::fromStdString(data.Path("out-a.txt")));
    Window().OpenFiles(containers);
    EXPECT_TRUE(prompter.fileDialogs.empty());

    other.close();
    ASSERT_TRUE(WaitFor([&] { return prompter.fileDialogs.size() == 1; }));
    EXPECT_EQ(ReadFileBytes(data.Path("out-a.txt")), ReadFileBytes(data.Path("a.txt")));
}

}  // namespace

// The server's key file is swapped between two encryptions: the window asks
// with both fingerprints, Cancel being the default; only Yes encrypts, for
// the new key, which is then pinned.
TEST_F(CommandsTest, ASwappedKeyIsUsedOnlyAfterAnExplicitYes)
{
    const std::string www = data.Path("www");
    const std::string url = server.Url("mine.key");
    auto fingerprintOf = [](const std::string& file) {
        auto key = CPublicKey::ReadFromFile(file);
        return key ? KeyFingerprint(key->GetKey()) : std::string();
    };
    auto pins = [&] { return ReadFileBytes(data.Folders().data + "pins.conf"); };
    const std::string mine = fingerprintOf(www + "/mine.key");
    const QString source = QString::fromStdString(MakeSource("letter.txt"));
    const QString second = QString::fromStdString(data.Path("second.enj"));

    // The first encryption pins the key it used, without a word.
    EXPECT_EQ(pins().find(url), std::string::npos);
    Encrypt(kMine, source, QString::fromStdString(data.Path("first.enj")));
    ASSERT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    EXPECT_NE(pins().find("URL=" + url + "\r\nKEY="), std::string::npos);
    EXPECT_NE(pins().find(CompactFingerprint(mine)), std::string::npos);
    const std::string pinned = pins();

    const std::string newIdentifier = WriteForeignPublicKey("rsa2048-b.pem", www + "/mine.key");
    const std::string theirs = fingerprintOf(www + "/mine.key");
    for (MsgResult answer : {MsgResult::No, MsgResult::Cancel}) {
        prompter.messages.clear();
        prompter.fileDialogs.clear();
        prompter.fileNames.clear();
        prompter.SetNextAnswer(answer);
        Encrypt(kMine, source, second);
        ASSERT_EQ(prompter.messages.size(), 1u);
        const auto& question = prompter.messages[0];
        EXPECT_EQ(question.buttons, MsgButtons::YesCancel);
        EXPECT_EQ(question.icon, MsgIcon::Exclamation);
        EXPECT_EQ(question.owner, &Window());
        const std::string text = question.text.toStdString();
        EXPECT_NE(text.find("「me」"), std::string::npos) << text;
        EXPECT_NE(text.find(GroupFingerprint(CompactFingerprint(mine), 8)), std::string::npos) << text;
        EXPECT_NE(text.find(GroupFingerprint(CompactFingerprint(theirs), 8)), std::string::npos) << text;
        EXPECT_NE(question.detail.toStdString().find(newIdentifier), std::string::npos);
        EXPECT_TRUE(prompter.fileDialogs.empty());
        EXPECT_FALSE(PathExists(second.toStdString()));
        EXPECT_EQ(pins(), pinned);
        EXPECT_EQ(data.TempFileCount(), 0);
    }

    prompter.messages.clear();
    prompter.fileNames.clear();
    prompter.SetNextAnswer(MsgResult::Yes);
    Encrypt(kMine, source, second);
    EXPECT_EQ(prompter.messages.size(), 1u);
    CEncryptedFile container;
    CTimeRecord time;
    ASSERT_TRUE(container.OpenForReading(second.toStdString()));
    ASSERT_TRUE(container.ReadHeader(time));
    EXPECT_EQ(container.GetIdentifier(), newIdentifier);
    EXPECT_NE(pins().find(CompactFingerprint(theirs)), std::string::npos);
    EXPECT_EQ(pins().find(CompactFingerprint(mine)), std::string::npos);

    // From now on the new key is the expected one.
    prompter.messages.clear();
    Encrypt(kMine, source, QString::fromStdString(data.Path("third.enj")));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(IsRegularFile(data.Path("third.enj")));

    // Deleting the destination takes its pin along; the others stay pinned.
    Encrypt(kForeign, source, QString::fromStdString(data.Path("fourth.enj")));
    prompter.messages.clear();
    Window().List()->setCurrentRow(kMine, QItemSelectionModel::ClearAndSelect);
    QTest::mouseClick(Window().Button(CPelsundDlg::IdDelete), Qt::LeftButton);
    EXPECT_EQ(prompter.messages.size(), 1u);  // the delete question
    EXPECT_EQ(pins().find("URL=" + url + "\r\n"), std::string::npos);
    EXPECT_NE(pins().find("URL=" + server.Url("foreign.key") + "\r\n"), std::string::npos);
}

TEST_F(CommandsTest, ALostPinAsksWithTheDownloadedFingerprint)
{
    const std::string url = server.Url("mine.key");
    const QString source = QString::fromStdString(MakeSource("letter.txt"));
    Encrypt(kMine, source, QString::fromStdString(data.Path("first.enj")));
    ASSERT_TRUE(prompter.messages.empty());
    const std::string fingerprint = [&] {
        auto key = CPublicKey::ReadFromFile(data.Path("www") + "/mine.key");
        return key ? KeyFingerprint(key->GetKey()) : std::string();
    }();

    // pins.conf gone: the URL had a pin, so the same question stops the encryption.
    ASSERT_TRUE(DeleteFileForce(data.Folders().data + "pins.conf"));
    prompter.SetNextAnswer(MsgResult::Cancel);
    const QString second = QString::fromStdString(data.Path("second.enj"));
    Encrypt(kMine, source, second);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesCancel);
    const std::string text = prompter.messages[0].text.toStdString();
    EXPECT_NE(text.find(GroupFingerprint(CompactFingerprint(fingerprint), 8)), std::string::npos) << text;
    EXPECT_NE(text.find("pins.conf"), std::string::npos) << text;
    EXPECT_FALSE(PathExists(second.toStdString()));
    EXPECT_EQ(ReadFileBytes(data.Folders().data + "pins.conf").find(url), std::string::npos);

    // Yes pins it again and encrypts.
    prompter.messages.clear();
    prompter.SetNextAnswer(MsgResult::Yes);
    Encrypt(kMine, source, second);
    EXPECT_TRUE(IsRegularFile(second.toStdString()));
    EXPECT_NE(ReadFileBytes(data.Folders().data + "pins.conf").find("URL=" + url), std::string::npos);
}

// Add and Modify pin the key the destination dialog read, once the
// destination is stored; a URL that no destination has any more loses its pin.
TEST_F(CommandsTest, AddAndModifyPinTheKeyTheDialogRead)
{
    const std::string www = data.Path("www");
    WriteForeignPublicKey("rsa2048-b.pem", www + "/carol.key");
    WriteFileBytes(www + "/carol2.key", ReadFileBytes(www + "/carol.key"));
    const std::string digits = CompactFingerprint(KeyFingerprint(CPublicKey::ReadFromFile(www + "/carol.key")->GetKey()));
    auto pins = [&] { return ReadFileBytes(data.Folders().data + "pins.conf"); };
    auto fill = [](const std::string& name, const std::string& url) {
        return [name, url](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("1022"))->setText(QString::fromStdString(name));
            dialog.findChild<QLineEdit*>(QStringLiteral("1019"))->setText(QString::fromStdString(url));
            dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
            return dialog.result();
        };
    };
    {
        CScopedModalDriver driver(fill("carol", server.Url("carol.key")));
        QTest::mouseClick(Window().Button(CPelsundDlg::IdAdd), Qt::LeftButton);
    }
    ASSERT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    EXPECT_NE(pins().find("URL=" + server.Url("carol.key") + "\r\nKEY="), std::string::npos);
    EXPECT_NE(pins().find(digits), std::string::npos);

    const std::vector<std::string> rows = RowTexts();
    const int carol = static_cast<int>(std::find(rows.begin(), rows.end(), "carol") - rows.begin());
    Window().List()->setCurrentRow(carol, QItemSelectionModel::ClearAndSelect);
    {
        CScopedModalDriver driver(fill("carol", server.Url("carol2.key")));
        QTest::mouseClick(Window().Button(CPelsundDlg::IdModify), Qt::LeftButton);
    }
    ASSERT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    EXPECT_EQ(pins().find(server.Url("carol.key")), std::string::npos);
    EXPECT_NE(pins().find("URL=" + server.Url("carol2.key") + "\r\nKEY="), std::string::npos);
}
