// Encrypt and decrypt from the main window, end to end: a real HTTP server
// serves the public-key files, the file dialogs and message boxes are scripted.
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/PelsundDlg.h"
#include "app/SingleInstance.h"
#include "crypto/EncryptedFile.h"
#include "crypto/Fingerprint.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "services/Destinations.h"
#include "services/KeyPairs.h"
#include "services/LongTask.h"
#include "services/Repository.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TaskGate.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/Dialogs.h"
#include "ui/KeyPropertyDialog.h"
#include "ui/TaskProgressDlg.h"
#include "ui/FileDialogFolder.h"
#include "util/FileUtil.h"

namespace {

// Seconds since the Unix epoch. Every source gets this modification time, so an output that copies
// the source's time can be told apart from one that carries the time it was written.
constexpr long long kOldTime = 1172725443;  // 2007-03-01 05:04:03 UTC

// Row indexes of the destination list, in the order SetUp adds them: the user's own key, a foreign
// key, an HTML page, a URL that cannot be reached and a URL that is not HTTP.
enum Row { kMine, kForeign, kNotAKey, kUnreachable, kNotHttp };

// Fixture for the window tests. ShellFixture supplies data, prompter and Window(); this class adds
// a local HTTP server whose files are the destinations' keys, plus helpers that each script one
// command through the window.
class CommandsTest : public ::testing::Test, public ShellFixture {
protected:
    void SetUp() override
    {
        // The folder the test server serves. Every destination URL except the last two points into
        // it.
        const std::string www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        // Installs a pair the user owns, named mine, and publishes its public half, so containers
        // made for row kMine can be decrypted in these tests.
        InstallFixtureKeyPair("rsa2048-a.pem", "mine", www + "/mine.key");
        // Publishes only the public key of another pair, so containers made for kForeign cannot be
        // opened by this user.
        WriteForeignPublicKey("rsa2048-b.pem", www + "/foreign.key");
        // What a web server answers for a page that moved or was never there: 200 and HTML.
        WriteFileBytes(www + "/junk.html",
                       "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>\n"
                       "<body><p>This page is not a key.</p></body></html>\n");
        // The server has to be running before AddDestinations, because the URLs built by
        // server.Url carry its port.
        ASSERT_TRUE(server.Start(www));
        // The order must match the Row enum. The gone URL uses UnusedPort so that fetching it
        // fails; FetchFailureTest expects UrlUnreadable for it, and also for the ftp URL.
        AddDestinations({{"me", server.Url("mine.key")},
                         {"foreign", server.Url("foreign.key")},
                         {"junk", server.Url("junk.html")},
                         {"gone", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.key"},
                         {"ftp", "ftp://127.0.0.1/x.key"}});
        // Their keys were confirmed when they were added.
        PinPublicKeyFile(server.Url("mine.key"), www + "/mine.key");
        PinPublicKeyFile(server.Url("foreign.key"), www + "/foreign.key");
    }

    // A plain file with enough bytes for several chunks and an old time.
    std::string MakeSource(const std::string& name, size_t size = 20000)
    {
        // Byte i is (i*131 + length of name) & 0xff. For "report.docx" (11 characters) the bytes
        // start 11, 142, 17, so names of different lengths give different contents.
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 131 + name.size()) & 0xff);
        WriteFileBytes(data.Path(name), bytes);
        // The old time is set after the bytes are written; otherwise writing would overwrite it.
        SetMTime(data.Path(name), kOldTime);
        return data.Path(name);
    }

    // Runs one encryption through the Encrypt button. The row becomes the only selection, then the
    // open dialog is answered with source and the save dialog with target. An empty QString makes
    // that dialog cancel.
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
        // Sizes grow by one per file because containers.size() is read before the push: the first
        // source gets 9000 bytes, the second 9001, so restored files can be told apart.
        std::vector<std::string> containers;
        for (const std::string& name : names) {
            const std::string source = MakeSource(name, 9000 + containers.size());
            containers.push_back(data.Path(name + ".enj"));
            Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(containers.back()));
        }
        // Only the dialog log is cleared, so the caller counts just its own dialogs. Messages are
        // kept for the caller to check.
        prompter.fileDialogs.clear();
        return containers;
    }

    // Queues the container for the open dialog and output for the save dialog, then triggers each
    // menu action whose data is CmdDecrypt.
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
        // The window must accept the drop; a refused drop would leave the caller's waits with
        // nothing to wait for.
        EXPECT_TRUE(drop.isAccepted());
        // Lets queued events run, so work that the drop posts can begin before the caller checks.
        QCoreApplication::processEvents();
    }

    // The messages the boxes begin with (a failure's file and cause follow).
    std::vector<std::string> MessageTexts() const
    {
        // Only the first line is kept, because failure boxes put the file and the cause under it.
        std::vector<std::string> texts;
        for (const auto& m : prompter.messages)
            texts.push_back(FirstLine(m.text));
        return texts;
    }

    // One entry per file dialog, in order, telling whether it was a save dialog. {false} means
    // only the open dialog was shown.
    std::vector<bool> SaveDialogs() const
    {
        std::vector<bool> saves;
        for (const FileDialogSpec& spec : prompter.fileDialogs)
            saves.push_back(spec.save);
        return saves;
    }

    // Serves the www folder. Tests clear and read its request log to count key downloads.
    CHttpTestServer server;
};

TEST_F(CommandsTest, EncryptsForTheDestinationAndDecryptsFromTheMenu)
{
    const std::string source = MakeSource("report.docx");
    const std::string container = data.Path("report.enj");
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(container));

    // Any message here is a failure; the stream then shows the first line of the first message.
    EXPECT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    // File dialogs accumulate across commands: indexes 0 and 1 are this encryption's, and the
    // decryption below adds indexes 2 and 3.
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
    // The command leaves the selection on the row it encrypted for.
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
    // The save dialog proposes the source's original name, report.docx, not one made from the
    // container's name report.enj.
    EXPECT_EQ(output.proposedName.toStdString(), data.Path("report.docx"));
    EXPECT_TRUE(output.confirmOverwrite);
    EXPECT_EQ(ReadFileBytes(restored), ReadFileBytes(source));
    // The restored file carries kOldTime, the time the source had when it was encrypted.
    EXPECT_EQ(MTime(restored), kOldTime);
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgOk);
    EXPECT_EQ(data.TempFileCount(), 0);
}

// A source name, and the name the save dialog is expected to propose for its container.
struct NameCase {
    const char* source;
    const char* proposed;
};

class ProposedNameTest : public CommandsTest, public ::testing::WithParamInterface<NameCase> {};

// Only the save dialog is cancelled, so it must still have been shown, with the expected proposal.
TEST_P(ProposedNameTest, CancellingTheSaveDialogWritesNothing)
{
    const std::string source = MakeSource(GetParam().source, 100);
    Encrypt(kMine, QString::fromStdString(source), QString());

    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    // Only the last suffix is replaced: archive.tar.gz proposes archive.tar.enj, and .profile,
    // whose whole name after the leading dot is taken as the suffix, proposes .enj.
    EXPECT_EQ(prompter.fileDialogs[1].proposedName.toStdString(), data.Path(GetParam().proposed));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_FALSE(PathExists(data.Path(GetParam().proposed)));
    EXPECT_EQ(data.TempFileCount(), 0);
}

// Cases are named Case0 to Case4 by index; gtest names must be ASCII letters, digits and
// underscores, which rules out the Japanese name.
INSTANTIATE_TEST_SUITE_P(Names, ProposedNameTest,
                         ::testing::Values(NameCase{"report.docx", "report.enj"},
                                           NameCase{"archive.tar.gz", "archive.tar.enj"},
                                           NameCase{"README", "README.enj"}, NameCase{".profile", ".enj"},
                                           NameCase{"報告書.txt", "報告書.enj"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Both names are empty, but only the open dialog is shown; after it is cancelled nothing else
// follows.
TEST_F(CommandsTest, CancellingTheOpenDialogEndsQuietly)
{
    Encrypt(kMine, QString(), QString());
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(data.TempFileCount(), 0);
}

// The row to encrypt for, the string id of the box expected, and the gtest name of the case.
struct FetchCase {
    int row;
    int message;
    const char* name;
};

class FetchFailureTest : public CommandsTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchFailureTest, ShowsItsMessageAndOpensNoDialog)
{
    // No file names are queued: the failure has to come before any file dialog opens.
    Window().List()->setCurrentRow(GetParam().row, QItemSelectionModel::ClearAndSelect);
    QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);

    ASSERT_EQ(prompter.messages.size(), 1u);
    // Not a key: said without the question, as nothing follows that could go on.
    const std::string text = LoadString(GetParam().message);
    // For NotPublicKey only the text up to the first newline is expected, so a string "A\nB" shows
    // as "A"; the other messages are expected whole.
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              GetParam().message == Str::NotPublicKey ? text.substr(0, text.find('\n')) : text);
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(prompter.messages[0].owner, &Window());
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(data.TempFileCount(), 0);
    // A failure keeps the selection and removes no row; 5 is the number of rows SetUp adds.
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
    // Cleared first, so requests made during setup do not count.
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
    // No declines the offer of another place, so the failure ends the command. The test then
    // checks that no missing folder was created.
    prompter.SetNextAnswer(MsgResult::No);
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(data.Path("missing/data.enj")));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::EncryptFailed)});
    EXPECT_FALSE(PathExists(data.Path("missing")));
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(CommandsTest, TheSourceIsNeverOverwrittenByItsContainer)
{
    // The source is named data.enj, and the target is the same path, so the container would land
    // on its own source.
    const std::string source = MakeSource("data.enj");
    const std::string before = ReadFileBytes(source);
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(source));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::EncryptFailed)});
    // Both the bytes and the time of the source stay as they were.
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
    // Targets are each store file of the data folder, plus new names in the keys folder and the
    // temp folder.
    std::vector<std::string> targets;
    for (const std::string& name : StoreFileNames())
        targets.push_back(data.Folders().data + name);
    targets.push_back(data.Folders().keys + "new.key");
    targets.push_back(data.Folders().temp + "new.tmp");
    for (const std::string& target : targets) {
        // Whether the target existed and what it held are both recorded, so each refused attempt
        // can be compared against them.
        const bool existed = PathExists(target);
        const std::string before = ReadFileBytes(target);
        // Each target is tried by both commands: encrypting the source onto it, then decrypting
        // memo.enj onto it.
        for (bool encrypting : {true, false}) {
            prompter.messages.clear();
            if (encrypting)
                Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(target));
            else
                DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(target));
            ASSERT_EQ(prompter.messages.size(), 1u) << target;
            EXPECT_EQ(prompter.messages[0].text.toStdString(),
                      LoadString(encrypting ? Str::EncryptFailed : Str::DecryptFailed));
            // The box's detail carries the reason the output was refused.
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
    // Made for the foreign key, so the user holds no pair that can open it.
    Encrypt(kForeign, QString::fromStdString(source), QString::fromStdString(container));
    ASSERT_TRUE(prompter.messages.empty());
    prompter.fileDialogs.clear();

    // Decryption fails before the output dialog, because the container's pair is not one the user
    // has.
    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(data.Path("out.txt")));
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);  // only the open dialog
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
    EXPECT_FALSE(PathExists(data.Path("out.txt")));
}

TEST_F(CommandsTest, FileThatIsNoContainerFailsWith146)
{
    // Ten bytes of text under a container's suffix.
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
    // The window records how the save dialog ended; here it was cancelled.
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgCancel);
    EXPECT_EQ(data.TempFileCount(), 0);

    // The next decryption starts afresh: an unwritable output is reported.
    prompter.SetNextAnswer(MsgResult::No);
    // No declines another place. FileDlgOk shows the result of this second run, not the cancel
    // that came before it.
    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(data.Path("missing/memo.txt")));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgOk);
    EXPECT_EQ(data.TempFileCount(), 0);
}

// what labels the case in failure output, bytes builds the file from our container and theirs, and
// cause gives the expected cause text.
struct DecryptFailureCase {
    const char* what;
    std::function<std::string(const std::string& ours, const std::string& theirs)> bytes;
    std::function<std::string()> cause;
};

// Every decryption that fails for its container names the file and the cause
// in the box's own text, and never asks where to save.
TEST_F(CommandsTest, DecryptionFailuresNameTheFileAndTheCauseWithoutASaveDialog)
{
    // A container the user can open, made from a 9000-byte source.
    const std::string ours = ReadFileBytes(MakeContainers({"ours.txt"})[0]);
    const std::string source = MakeSource("theirs.txt");
    // A well-formed container, but for a pair the user lacks.
    Encrypt(kForeign, QString::fromStdString(source), QString::fromStdString(data.Path("theirs.enj")));
    const std::string theirs = ReadFileBytes(data.Path("theirs.enj"));
    ASSERT_TRUE(prompter.messages.empty());
    std::string foreignId;
    {
        // The foreign container's identifier, read from its header, is expected in the no-key-pair
        // cause.
        CEncryptedFile file;
        CTimeRecord time;
        ASSERT_TRUE(file.OpenForReading(data.Path("theirs.enj")) && file.ReadHeader(time));
        foreignId = file.GetIdentifier();
    }
    std::string random;
    // 4096 bytes, each (i*7919 + 13) % 251, giving 13, 151, and so on. No byte reaches 251, and
    // the content is the same on every run.
    for (int i = 0; i < 4096; ++i)
        random += static_cast<char>((i * 7919 + 13) % 251);
    // Cut short drops the last 100 bytes of ours; cut in its header keeps only its first 40 bytes.
    const DecryptFailureCase cases[] = {
        {"for a pair the user does not have", [](auto&, auto& t) { return t; },
         [&] { return FormatString(Str::DecryptCauseNoKeyPair, foreignId); }},
        {"cut short", [](auto& o, auto&) { return o.substr(0, o.size() - 100); },
         [] { return LoadString(Str::DecryptCauseDamaged); }},
        {"cut in its header", [](auto& o, auto&) { return o.substr(0, 40); },
         [] { return LoadString(Str::DecryptCauseDamaged); }},
        {"random bytes", [&](auto&, auto&) { return random; }, [] { return LoadString(Str::DecryptCauseNotContainer); }},
        {"a plain text file", [](auto&, auto&) { return std::string("これはただのテキストです\n"); },
         [] { return LoadString(Str::DecryptCauseTextFile); }},
    };
    for (const DecryptFailureCase& c : cases) {
        prompter.messages.clear();
        prompter.fileDialogs.clear();
        const std::string path = data.Path("bad.enj");
        WriteFileBytes(path, c.bytes(ours, theirs));
        DecryptFromMenu(QString::fromStdString(path), QString::fromStdString(data.Path("out.txt")));
        // The output name queued for the save dialog was never taken. Clearing it keeps it from
        // answering the next case's dialogs.
        prompter.fileNames.clear();
        ASSERT_EQ(prompter.messages.size(), 1u) << c.what;
        // The expected text is the failure line, a blank line, the file line and then the cause
        // line.
        EXPECT_EQ(prompter.messages[0].text.toStdString(),
                  LoadString(Str::DecryptFailed) + "\n\n" + FormatString(Str::FailureFile, path) + "\n" +
                      FormatString(Str::FailureCause, c.cause()))
            << c.what;
        EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error) << c.what;
        EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::Ok) << c.what;
        // Only the open dialog was shown; no save dialog appeared.
        EXPECT_EQ(SaveDialogs(), std::vector<bool>{false}) << c.what << ": only the open dialog";
        EXPECT_FALSE(PathExists(data.Path("out.txt"))) << c.what;
        EXPECT_EQ(data.TempFileCount(), 0) << c.what;
    }
}

// An output that could not be written: the same container and key, another place.
TEST_F(CommandsTest, AFailedSaveOffersAnotherPlaceAndThenWrites)
{
    // Queued in order: the container, an output in a folder that does not exist, Yes to the offer
    // of another place, and that other place.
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
    // The dialogs were open, the failed save, and then the second save.
    EXPECT_EQ(SaveDialogs(), (std::vector<bool>{false, true, true}));
    // The second save dialog again proposes the name recorded in the container, beside it.
    EXPECT_EQ(prompter.fileDialogs[2].proposedName.toStdString(), data.Path("memo.txt"));
    EXPECT_EQ(ReadFileBytes(data.Path("memo.out")), ReadFileBytes(data.Path("memo.txt")));
    EXPECT_EQ(MTime(data.Path("memo.out")), kOldTime);
    // The failed attempt created no folder.
    EXPECT_FALSE(PathExists(data.Path("missing")));
    EXPECT_EQ(Window().FileDlgResult(), CPelsundDlg::FileDlgOk);

    // Encrypting: the key downloaded once serves the second place too.
    prompter.messages.clear();
    prompter.fileDialogs.clear();
    // Cleared so the request count below covers only this encryption.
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
    // One request only: the key fetched for the first attempt is used again for the second place.
    EXPECT_EQ(server.RequestLines().size(), 1u);
    EXPECT_FALSE(PathExists(data.Path("missing")));
    prompter.messages.clear();
    DecryptFromMenu(QString::fromStdString(data.Path("report.enj")), QString::fromStdString(data.Path("report.out")));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(data.Path("report.out")), ReadFileBytes(source));
    EXPECT_EQ(data.TempFileCount(), 0);
}

// A pair under a passphrase: the password dialog names it, gives three tries,
// and may keep the key open for the rest of the session.
TEST_F(CommandsTest, AProtectedPairIsOpenedWithThePasswordDialog)
{
    const std::string container = MakeContainers({"memo.txt"})[0];
    CKeyPairList& list = GetRepository()->GetKeyPairList();
    // Puts the passphrase words on pair 0, the pair the dialog names mine.
    ASSERT_TRUE(ChangeKeyPassphrase(list, 0, "", "words").Ok());
    const std::string output = data.Path("memo.out");
    struct Answer {
        std::string words;  // "" cancels
        bool keep = false;
    };
    // Cases run in order and share the window's state. The fourth case ticks keep, which is why
    // the fifth is never asked.
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool written;
        std::vector<std::string> messages;  // first lines
    } cases[] = {
        {"cancelled", {{""}}, false, {}},
        {"wrong three times", {{"a"}, {"b"}, {"c"}}, false,
         {LoadString(Str::PassphraseWrong), LoadString(Str::PassphraseWrong), LoadString(Str::DecryptFailed)}},
        {"right", {{"words"}}, true, {}},
        {"asked again, kept this time", {{"x"}, {"words", true}}, true, {LoadString(Str::PassphraseWrong)}},
        {"kept: not asked", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileForce(output);
        prompter.messages.clear();
        prompter.fileDialogs.clear();
        size_t runs = 0;
        // Answers each password dialog from the case's list, and checks that the dialog names the
        // pair mine.
        CScopedModalDriver driver([&](QDialog& dialog) {
            EXPECT_LT(runs, c.answers.size());
            // A dialog beyond the list is cancelled after the EXPECT above has failed, so the test
            // cannot hang.
            const Answer answer = runs < c.answers.size() ? c.answers[runs] : Answer{};
            ++runs;
            bool named = false;
            for (QLabel* label : dialog.findChildren<QLabel*>())
                named = named || label->text().toStdString() == FormatString(Str::PassphraseForPair, "mine");
            EXPECT_TRUE(named);
            // An empty answer cancels the dialog.
            if (answer.words.empty()) {
                dialog.reject();
                return static_cast<int>(QDialog::Rejected);
            }
            // The child named 1570 takes the words and the check box 1573 takes the keep flag.
            dialog.findChild<QLineEdit*>("1570")->setText(QString::fromStdString(answer.words));
            dialog.findChild<QCheckBox*>("1573")->setChecked(answer.keep);
            dialog.accept();
            return static_cast<int>(QDialog::Accepted);
        });
        DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(output));
        // Drops the output name that was never taken while the pair stayed closed.
        prompter.fileNames.clear();
        EXPECT_EQ(runs, c.answers.size());
        EXPECT_EQ(MessageTexts(), c.messages);
        // After three wrong tries, the failure's cause is DecryptCauseLocked.
        if (!c.messages.empty() && c.messages.back() == LoadString(Str::DecryptFailed))
            EXPECT_TRUE(prompter.messages.back().text.contains(
                QString::fromStdString(FormatString(Str::FailureCause, LoadString(Str::DecryptCauseLocked)))));
        // The output is asked for only once the pair is open.
        EXPECT_EQ(SaveDialogs(), c.written ? (std::vector<bool>{false, true}) : std::vector<bool>{false});
        EXPECT_EQ(PathExists(output), c.written);
        if (c.written)
            EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(data.Path("memo.txt")));
    }
}

TEST_F(CommandsTest, CancellingTheDecryptOpenDialogDoesNothing)
{
    // With the open dialog cancelled, no output dialog and no message follow.
    DecryptFromMenu(QString(), QString());
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(CommandsTest, DroppingThreeFilesDecryptsEachInTurn)
{
    std::vector<std::string> sources;
    QList<QUrl> urls;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        // Sizes 500, 501 and 502 keep the three sources apart.
        sources.push_back(MakeSource(name, 500 + sources.size()));
        const std::string container = data.Path(std::string(name) + ".enj");
        Encrypt(kMine, QString::fromStdString(sources.back()), QString::fromStdString(container));
        urls << QUrl::fromLocalFile(QString::fromStdString(container));
    }
    ASSERT_TRUE(prompter.messages.empty());
    prompter.fileDialogs.clear();

    const std::vector<std::string> outputs = {data.Path("dropped-a.txt"), data.Path("dropped-b.txt"),
                                              data.Path("dropped-c.txt")};
    // One output name per container, taken in drop order.
    for (const std::string& output : outputs)
        prompter.SetNextFileName(QString::fromStdString(output));
    Drop(urls);

    // One save dialog each, in the order dropped, beside its container.
    ASSERT_TRUE(WaitFor([&] { return prompter.fileDialogs.size() == 3 && PathExists(outputs[2]); }));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(prompter.fileDialogs[i].save);
        // The proposed name is the source path: the original name, beside a container that sits in
        // the same folder.
        EXPECT_EQ(prompter.fileDialogs[i].proposedName.toStdString(), sources[i]);
        EXPECT_EQ(ReadFileBytes(outputs[i]), ReadFileBytes(sources[i]));
        EXPECT_EQ(MTime(outputs[i]), kOldTime);
    }
    EXPECT_TRUE(prompter.messages.empty());
    // The confirmation names the last one.
    ASSERT_NE(Window().DoneNotice(), nullptr);
    EXPECT_EQ(Window().DoneNotice()->WrittenFile().toStdString(), outputs[2]);
}

TEST_F(CommandsTest, DropTakesTheLocalFilesAndAFileThatIsNoContainerGoesToEncryption)
{
    WriteFileBytes(data.Path("notes.txt"), "not a container");
    ChooserSeen chooser;
    AnswerChooserWhenShown({}, &chooser);
    // The https URL is passed over. notes.txt is not a container, so the chooser opens for it.
    Drop({QUrl("https://example.com/x.enj"), QUrl::fromLocalFile(QString::fromStdString(data.Path("notes.txt")))});
    // The chooser opens after the drop returns, so the test polls. Answering it with no rows ends
    // the command without any dialog.
    ASSERT_TRUE(WaitFor([&] { return !chooser.title.empty(); }));
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_TRUE(prompter.messages.empty());
}

// A file that looks like a container but is cut short fails as 146.
TEST_F(CommandsTest, ADamagedContainerGivenToTheProgramFailsAs146)
{
    // Only four bytes.
    WriteFileBytes(data.Path("cut.enj"), "WQKE");
    // Given to the program, the file goes straight to decryption and fails before any dialog.
    Window().OpenFiles({data.Path("cut.enj")});
    EXPECT_TRUE(prompter.fileDialogs.empty());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadString(Str::DecryptFailed)});
}

TEST_F(CommandsTest, OnlyLocalFilesAreAcceptedForDropping)
{
    for (bool local : {true, false}) {
        QMimeData mime;
        // One pass with a local file, one with a web URL.
        mime.setUrls({local ? QUrl::fromLocalFile("/tmp/x.enj") : QUrl("https://example.com/x.enj")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Reset first, because the event starts out accepted; only the window's own handler should
        // accept it.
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
    ChooserSeen chooser;
    AnswerChooserWhenShown({}, &chooser);
    // The order is container, plain file, container.
    Window().OpenFiles({containers[0], data.Path("notes.txt"), containers[1]});

    // One save dialog each, beside its container; the plain file in the
    // middle waits for its destinations, asked after the containers.
    ASSERT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_EQ(prompter.fileDialogs[0].proposedName.toStdString(), data.Path("a.txt"));
    EXPECT_EQ(prompter.fileDialogs[1].proposedName.toStdString(), data.Path("b.txt"));
    // The chooser for notes.txt opens after both containers are done, and is answered with nothing
    // chosen.
    EXPECT_EQ(chooser.title, LoadString(Str::ChooserCaption));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(data.Path("out-a.txt")), ReadFileBytes(data.Path("a.txt")));
    EXPECT_EQ(ReadFileBytes(data.Path("out-b.txt")), ReadFileBytes(data.Path("b.txt")));
    EXPECT_EQ(MTime(data.Path("out-b.txt")), kOldTime);
}

TEST_F(CommandsTest, ACancelledSaveDialogMovesOnToTheNextFile)
{
    const std::vector<std::string> containers = MakeContainers({"a.txt", "b.txt"});
    // The first save dialog is cancelled; the second file still goes through.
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
    // The event a second start of the program posts, carrying its files. It is handled from the
    // event loop, hence the wait.
    QCoreApplication::postEvent(&Window(), new CBringForwardEvent({containers[0]}));
    ASSERT_TRUE(WaitFor([&] { return PathExists(data.Path("out-a.txt")); }));
    EXPECT_EQ(prompter.fileDialogs.size(), 1u);
    EXPECT_EQ(ReadFileBytes(data.Path("out-a.txt")), ReadFileBytes(data.Path("a.txt")));
}

TEST_F(CommandsTest, EachFinishedJobIsConfirmedWithTheFileItWrote)
{
    const std::string source = MakeSource("report.docx");
    const std::string container = data.Path("report.enj");
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(container));
    ASSERT_TRUE(IsRegularFile(container));
    // The notice is a window of its own, with nothing to answer.
    CDoneNotice* notice = Window().DoneNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->Message().toStdString(), "暗号化しました:\n" + container);
    EXPECT_TRUE(prompter.messages.empty());  // not a message box: nothing to answer
    // Closed so that the decryption's notice is checked fresh.
    notice->close();

    const std::string restored = data.Path("restored.docx");
    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(restored));
    ASSERT_TRUE(IsRegularFile(restored));
    ASSERT_NE(Window().DoneNotice(), nullptr);
    EXPECT_EQ(Window().DoneNotice()->Message().toStdString(), "復号化しました:\n" + restored);
    Window().DoneNotice()->close();

    // Cancelled or failed: no confirmation.
    DecryptFromMenu(QString::fromStdString(container), QString());
    // Three runs that write nothing: an output dialog cancelled, a plain file that fails, and an
    // encryption whose open dialog is cancelled.
    WriteFileBytes(data.Path("notes.txt"), "not a container");
    DecryptFromMenu(QString::fromStdString(data.Path("notes.txt")), QString());
    Encrypt(kForeign, QString(), QString());
    // Any notice left over must be hidden.
    EXPECT_TRUE(Window().DoneNotice() == nullptr || !Window().DoneNotice()->isVisible());
}

TEST_F(CommandsTest, FileDialogsSayWhatTheyAreForAndStartWhereTheUserWas)
{
    // Clears the remembered folder so the open dialog starts in the home folder. It is cleared
    // again at the end so that later tests start the same way.
    ForgetStartFolder();
    const std::string source = MakeSource("report.docx");
    // The container goes into the subfolder sent, so that the next open dialog's start folder can
    // be told apart from the source's folder.
    const std::string container = data.Path("sent/report.enj");
    ASSERT_TRUE(EnsureFolder(data.Path("sent")));
    Encrypt(kMine, QString::fromStdString(source), QString::fromStdString(container));
    const std::string restored = data.Path("restored.docx");
    DecryptFromMenu(QString::fromStdString(container), QString::fromStdString(restored));
    ASSERT_EQ(prompter.fileDialogs.size(), 4u);

    const FileDialogSpec& open = prompter.fileDialogs[0];
    EXPECT_EQ(open.title.toStdString(), "暗号化するファイル (送信先: me)");
    EXPECT_EQ(open.folder, QDir::homePath());  // nothing chosen yet in this run
    const FileDialogSpec& save = prompter.fileDialogs[1];
    EXPECT_EQ(save.title.toStdString(), "暗号化ファイルの保存先 (送信先: me)");
    EXPECT_EQ(save.proposedName.toStdString(), data.Path("report.enj"));  // beside the source
    const FileDialogSpec& pick = prompter.fileDialogs[2];
    EXPECT_EQ(pick.title.toStdString(), "復号化する暗号化ファイル");
    EXPECT_EQ(pick.folder.toStdString(), data.Path("sent"));  // where the last file was chosen
    const FileDialogSpec& output = prompter.fileDialogs[3];
    EXPECT_EQ(output.title.toStdString(), "復号化したファイルの保存先 (report.enj)");
    EXPECT_EQ(output.proposedName.toStdString(), data.Path("sent/report.docx"));
    ForgetStartFolder();
}

TEST_F(CommandsTest, EachRowTellsItsUrlAndWhetherItsKeyIsPinned)
{
    CPelsundDlg& w = Window();
    // A row's tooltip: the URL line, then the pin state.
    const auto tip = [&](int row) { return w.List()->item(row)->toolTip().toStdString(); };
    // Both keys were confirmed when their destinations were added.
    EXPECT_EQ(tip(kMine), "URL: " + server.Url("mine.key") + "\n" + LoadString(Str::KeyPinnedState));
    EXPECT_EQ(tip(kForeign), "URL: " + server.Url("foreign.key") + "\n" + LoadString(Str::KeyPinnedState));
    // One saved without a key has none pinned until its first encryption.
    w.List()->clearSelection();
    // With no current row and no selection, the new destination's position is not known in
    // advance, so its row is found by its text.
    w.List()->setCurrentRow(-1);
    CDestination fresh;
    fresh.name = "fresh";
    // A different URL, made so by the query, for the same file: the key is served, but no pin
    // exists for this URL.
    fresh.url = server.Url("mine.key?fresh");
    // KeySeen{} stores it with no key seen, so nothing gets pinned.
    w.AddDestinationAtSelection(fresh, KeySeen{});
    // Reloads the list from the stored destinations.
    w.FollowFiles();
    int row = -1;
    for (int i = 0; i < w.List()->count(); ++i)
        if (w.List()->item(i)->text() == QStringLiteral("fresh"))
            row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(tip(row), "URL: " + fresh.url + "\n" + LoadString(Str::KeyUnpinnedState));
}

TEST_F(CommandsTest, FilesWaitWhileAnotherModalWindowIsOpen)
{
    const std::vector<std::string> containers = MakeContainers({"a.txt"});
    // A modal dialog of the test's own, owned by the window.
    QDialog other(&Window());
    other.setModal(true);
    other.show();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == &other; }));

    prompter.SetNextFileName(QString::fromStdString(data.Path("out-a.txt")));
    // The files wait: no dialog opens while the other modal window is up.
    Window().OpenFiles(containers);
    EXPECT_TRUE(prompter.fileDialogs.empty());

    other.close();
    // Closing it lets the waiting file go on.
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
    // The fingerprint of a key file, or an empty string when the file cannot be read.
    auto fingerprintOf = [](const std::string& file) {
        auto key = CPublicKey::ReadFromFile(file);
        return key ? KeyFingerprint(key->GetKey()) : std::string();
    };
    // pins.conf in the data folder holds URL= and KEY= lines, with CRLF endings, for a pinned URL.
    auto pins = [&] { return ReadFileBytes(data.Folders().data + "pins.conf"); };
    const std::string mine = fingerprintOf(www + "/mine.key");
    const QString source = QString::fromStdString(MakeSource("letter.txt"));
    const QString second = QString::fromStdString(data.Path("second.enj"));

    // The key confirmed when the destination was added is used without a word.
    Encrypt(kMine, source, QString::fromStdString(data.Path("first.enj")));
    ASSERT_TRUE(prompter.messages.empty()) << MessageTexts().front();
    EXPECT_NE(pins().find("URL=" + url + "\r\nKEY="), std::string::npos);
    EXPECT_NE(pins().find(CompactFingerprint(mine)), std::string::npos);
    // The bytes after the first encryption. Refused answers must leave them unchanged.
    const std::string pinned = pins();

    // The server now serves the other pair's public key under the same URL. Its identifier is what
    // a container made after Yes must carry.
    const std::string newIdentifier = WriteForeignPublicKey("rsa2048-b.pem", www + "/mine.key");
    const std::string theirs = fingerprintOf(www + "/mine.key");
    // No is not a button of this box. Both No and Cancel must stop the encryption before any file
    // dialog.
    for (MsgResult answer : {MsgResult::No, MsgResult::Cancel}) {
        prompter.messages.clear();
        prompter.fileDialogs.clear();
        // Names left from the last round are dropped, so the queue holds only this round's.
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
        // The question shows both fingerprints, each grouped by 8.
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
    // Only the question: after Yes, the encryption runs without another box.
    EXPECT_EQ(prompter.messages.size(), 1u);
    CEncryptedFile container;
    CTimeRecord time;
    ASSERT_TRUE(container.OpenForReading(second.toStdString()));
    ASSERT_TRUE(container.ReadHeader(time));
    // The container is for the new key.
    EXPECT_EQ(container.GetIdentifier(), newIdentifier);
    // The pin now holds the new fingerprint and no longer the old one.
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
    // The deleted row's URL is gone from pins.conf, while foreign.key keeps its entry.
    EXPECT_EQ(pins().find("URL=" + url + "\r\n"), std::string::npos);
    EXPECT_NE(pins().find("URL=" + server.Url("foreign.key") + "\r\n"), std::string::npos);
}

TEST_F(CommandsTest, ALostPinAsksWithTheDownloadedFingerprint)
{
    const std::string url = server.Url("mine.key");
    const QString source = QString::fromStdString(MakeSource("letter.txt"));
    Encrypt(kMine, source, QString::fromStdString(data.Path("first.enj")));
    ASSERT_TRUE(prompter.messages.empty());
    // The fingerprint of the key the server serves, which the question must show.
    const std::string fingerprint = [&] {
        auto key = CPublicKey::ReadFromFile(data.Path("www") + "/mine.key");
        return key ? KeyFingerprint(key->GetKey()) : std::string();
    }();

    // pins.conf gone: the URL had a pin, so the same question stops the encryption.
    ASSERT_TRUE(DeleteFileForce(data.Folders().data + "pins.conf"));
    // Cancel answers the question about the missing pin.
    prompter.SetNextAnswer(MsgResult::Cancel);
    const QString second = QString::fromStdString(data.Path("second.enj"));
    Encrypt(kMine, source, second);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesCancel);
    const std::string text = prompter.messages[0].text.toStdString();
    EXPECT_NE(text.find(GroupFingerprint(CompactFingerprint(fingerprint), 8)), std::string::npos) << text;
    // The question names pins.conf.
    EXPECT_NE(text.find("pins.conf"), std::string::npos) << text;
    EXPECT_FALSE(PathExists(second.toStdString()));
    // Cancel writes no pin for the URL.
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
    // carol2.key has the same bytes, so the Modify step changes only the URL and not the key.
    WriteFileBytes(www + "/carol2.key", ReadFileBytes(www + "/carol.key"));
    // The compact fingerprint expected in pins.conf.
    const std::string digits = CompactFingerprint(KeyFingerprint(CPublicKey::ReadFromFile(www + "/carol.key")->GetKey()));
    auto pins = [&] { return ReadFileBytes(data.Folders().data + "pins.conf"); };
    // Returns a modal driver that types name into the child 1022 and url into 1019, then clicks
    // the button named 1.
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
        prompter.SetNextAnswer(MsgResult::Yes);  // its fingerprint confirmed
        // The Add button opens the destination dialog, which fill answers.
        QTest::mouseClick(Window().Button(CPelsundDlg::IdAdd), Qt::LeftButton);
    }
    // Exactly one question: the fingerprint confirmation.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(pins().find("URL=" + server.Url("carol.key") + "\r\nKEY="), std::string::npos);
    EXPECT_NE(pins().find(digits), std::string::npos);

    const std::vector<std::string> rows = RowTexts();
    // The row of carol, wherever Add placed it.
    const int carol = static_cast<int>(std::find(rows.begin(), rows.end(), "carol") - rows.begin());
    Window().List()->setCurrentRow(carol, QItemSelectionModel::ClearAndSelect);
    {
        CScopedModalDriver driver(fill("carol", server.Url("carol2.key")));
        prompter.messages.clear();
        prompter.SetNextAnswer(MsgResult::Yes);
        QTest::mouseClick(Window().Button(CPelsundDlg::IdModify), Qt::LeftButton);
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The old URL, no longer used by any destination, loses its pin.
    EXPECT_EQ(pins().find(server.Url("carol.key")), std::string::npos);
    EXPECT_NE(pins().find("URL=" + server.Url("carol2.key") + "\r\nKEY="), std::string::npos);
}

namespace {

// Puts another prompter in force for a scope, and the fixture's back after.
class CPrompterSwap {
public:
    // Sets instead at once. The destructor puts back m_back, also when the scope is left through
    // an early ASSERT return.
    CPrompterSwap(IPrompter* instead, IPrompter* back) : m_back(back) { SetPrompter(instead); }
    ~CPrompterSwap() { SetPrompter(m_back); }

private:
    IPrompter* m_back;
};

// Types key into the message box about to open, as a person would: to its
// focused button, the box getting what the button does not take. stillOpen
// tells whether the box was still there a while later (a pressed
// accelerator clicks after a short animation); if so Esc closes it.
void TypeIntoNextBox(int key, bool* stillOpen = nullptr)
{
    // Queued with a zero delay, so it runs once the modal box's own event loop spins. It has to be
    // called before the box is shown.
    QTimer::singleShot(0, [key, stillOpen] {
        QMessageBox* box = nullptr;
        // Polls until a QMessageBox is the active modal widget.
        ASSERT_TRUE(WaitFor([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }));
        auto type = [box](int k) {
            // Keys go to the focused button if there is one, and otherwise to the box itself.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, static_cast<Qt::Key>(k));
        };
        type(key);
        // Gives a pressed accelerator's click 300 ms to go through before checking whether the box
        // is still visible.
        QTest::qWait(300);
        const bool open = box->isVisible();
        if (stillOpen)
            *stillOpen = open;
        // Esc closes a box the key did not close, so the caller's ShowMessage can return.
        if (open)
            type(Qt::Key_Escape);
    });
}

// The answer of a real QMessageBox of that kind to one key.
MsgResult RealBoxAnswer(MsgButtons buttons, int key, bool* stillOpen = nullptr)
{
    // Scheduled before ShowMessage, whose modal loop then runs the typing.
    TypeIntoNextBox(key, stillOpen);
    return CQtPrompter().ShowMessage(nullptr, QStringLiteral("?"), MsgIcon::Question, buttons);
}

// Message boxes are real QMessageBoxes, typed into with one key each; file
// dialogs stay scripted.
class CRealBoxPrompter : public CScriptedPrompter {
public:
    // Records the call as the scripted prompter does, then shows a real box and types key into it.
    MsgResult ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                          const QString& detail = {}) override
    {
        messages.push_back({text, icon, buttons, owner, detail});
        bool open = false;
        TypeIntoNextBox(key, &open);
        const MsgResult answer = CQtPrompter().ShowMessage(owner, text, icon, buttons, detail);
        // stillOpen and results get one entry per box, in order.
        stillOpen.push_back(open);
        results.push_back(answer);
        return answer;
    }
    // Y unless set otherwise: the letter the trust tests type.
    int key = Qt::Key_Y;
    std::vector<bool> stillOpen;
    std::vector<MsgResult> results;
};

// Fills the destination dialog and presses OK; a dialog that a question
// left open is cancelled, as a user who gives up does.
ModalDriver FillDestination(const std::string& name, const std::string& url)
{
    return [name, url](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("1022"))->setText(QString::fromStdString(name));
        dialog.findChild<QLineEdit*>(QStringLiteral("1019"))->setText(QString::fromStdString(url));
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        // Not accepted means a question was declined and the dialog stayed open.
        if (dialog.result() != QDialog::Accepted)
            dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
        return dialog.result();
    };
}

}  // namespace

TEST_F(CommandsTest, ARealQuestionOfTrustIsNotAnsweredByAPlainLetter)
{
    // Typed where a file dialog was expected, a name starting with "y" once said Yes.
    bool open = false;
    // On a Yes/No box, Y presses Yes and closes the box.
    EXPECT_EQ(RealBoxAnswer(MsgButtons::YesNo, Qt::Key_Y, &open), MsgResult::Yes) << "the key reaches the box";
    EXPECT_FALSE(open);
    // On each kind of box that asks for trust or a loss, none of Y, N or E answers Yes, and the
    // box stays open until Esc.
    for (MsgButtons buttons : {MsgButtons::YesCancel, MsgButtons::YesNoDefaultNo, MsgButtons::YesNoExport}) {
        for (int key : {Qt::Key_Y, Qt::Key_N, Qt::Key_E}) {
            EXPECT_NE(RealBoxAnswer(buttons, key, &open), MsgResult::Yes);
            EXPECT_TRUE(open) << "answered by a plain " << char(key);
        }
    }

    // The changed-key question of the encryption, through the window.
    const std::string www = data.Path("www");
    // mine.key changes on the server, so encrypting for me asks the changed-key question.
    WriteForeignPublicKey("rsa2048-b.pem", www + "/mine.key");
    const std::string pins = ReadFileBytes(data.Folders().data + "pins.conf");
    const std::string source = MakeSource("yasai.txt");
    // A prompter with real boxes, typed into with Y.
    CRealBoxPrompter real;
    {
        // The swap lasts only for the command; the fixture's prompter comes back when the scope
        // ends.
        CPrompterSwap swap(&real, &prompter);
        Window().List()->setCurrentRow(kMine, QItemSelectionModel::ClearAndSelect);
        real.SetNextFileName(QString::fromStdString(source));
        real.SetNextFileName(QString::fromStdString(data.Path("yasai.enj")));
        QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
    }
    ASSERT_EQ(real.messages.size(), 1u);
    EXPECT_EQ(real.messages[0].buttons, MsgButtons::YesCancel);
    // Y left the box open and Esc then cancelled it, so nothing was written and pins.conf is
    // unchanged.
    EXPECT_EQ(real.stillOpen, std::vector<bool>{true});
    EXPECT_EQ(real.results, std::vector<MsgResult>{MsgResult::Cancel});
    EXPECT_TRUE(real.fileDialogs.empty());
    EXPECT_FALSE(PathExists(data.Path("yasai.enj")));
    EXPECT_EQ(ReadFileBytes(data.Folders().data + "pins.conf"), pins);
}

// A key said Yes to, a first one or a changed one, is pinned only when a file
// was encrypted with it: any way out before that leaves the pins as they were.
TEST_F(CommandsTest, AnAcceptedKeyIsPinnedOnlyOnceAFileWasEncryptedWithIt)
{
    using namespace std::chrono_literals;
    const std::string www = data.Path("www");
    WriteForeignPublicKey("rsa2048-b.pem", www + "/carol.key");
    AddDestinations({{"carol", server.Url("carol.key")}});
    // Carol's row, which the test takes as 5, after the five rows from SetUp.
    constexpr int kCarol = 5;
    WriteForeignPublicKey("rsa2048-b.pem", www + "/mine.key");  // mine.key changed on the server
    const std::string pinsPath = data.Folders().data + "pins.conf";
    // 4 << 20 is 4194304 bytes.
    const std::string source = MakeSource("big.bin", 4 << 20);
    const std::string target = data.Path("big.enj");

    // The ways a command can end. kDone must come last, because it pins the key and the later ways
    // would then not be asked the question.
    enum Way { kOpenCancelled, kSaveCancelled, kEncryptionFails, kEncryptionCancelled, kDone };
    // carol is a first use; mine has a changed key. Both ask a Yes/Cancel question.
    for (int row : {kCarol, static_cast<int>(kMine)}) {
        for (Way way : {kOpenCancelled, kSaveCancelled, kEncryptionFails, kEncryptionCancelled, kDone}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " way " << way);
            const std::string before = ReadFileBytes(pinsPath);
            prompter.messages.clear();
            prompter.fileNames.clear();
            // Yes to the trust question, so that only the way under test ends the command.
            prompter.SetNextAnswer(MsgResult::Yes);
            Window().List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
            prompter.SetNextFileName(way == kOpenCancelled ? QString() : QString::fromStdString(source));
            // Only kEncryptionFails writes into the missing folder.
            const std::string to = way == kEncryptionFails ? data.Path("missing/big.enj") : target;
            prompter.SetNextFileName(way == kSaveCancelled ? QString() : QString::fromStdString(to));
            if (way == kEncryptionCancelled) {
                SetProgressDelay(20ms);
                // Holds the encryption task at its start until it is released, so Cancel is
                // clicked while the task is still running.
                CTaskGate gate(TaskKind::Encrypt, TaskHookPoint::Start);
                CScopedModalDriver driver([&](QDialog& dialog) {
                    // The download's own progress dialog goes by.
                    if (dialog.windowTitle() != "暗号化中") {
                        EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, 20000));
                        return dialog.result();
                    }
                    // Waits until the task is held at the gate, clicks Cancel, and then lets the
                    // task go.
                    EXPECT_TRUE(WaitFor([&] { return gate.Reached(); }, 20000));
                    dialog.findChild<QPushButton*>(QString::number(CTaskProgressDlg::IdCancel))->click();
                    gate.Release();
                    EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, 20000));
                    return dialog.result();
                });
                QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
                SetProgressDelay(500ms);
                // Waits for the cancelled task to finish before pins.conf is read.
                EXPECT_TRUE(WaitForAbandonedTasks(30s));
            } else {
                QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
            }
            ASSERT_GE(prompter.messages.size(), 1u);
            EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesCancel);
            // Every way except kDone leaves pins.conf and the target as they were.
            if (way != kDone) {
                EXPECT_EQ(ReadFileBytes(pinsPath), before);
                EXPECT_FALSE(PathExists(target));
                continue;
            }
            EXPECT_EQ(prompter.messages.size(), 1u);
            EXPECT_TRUE(IsRegularFile(target));
            EXPECT_NE(ReadFileBytes(pinsPath), before);
            // Removed so the next step starts without a target.
            ASSERT_TRUE(DeleteFileForce(target));
            // Pinned now: the next encryption asks nothing.
            prompter.messages.clear();
            Encrypt(row, QString::fromStdString(source), QString::fromStdString(target));
            EXPECT_TRUE(prompter.messages.empty());
            ASSERT_TRUE(DeleteFileForce(target));
        }
    }
    EXPECT_EQ(data.TempFileCount(), 0);
}

// Adding a destination shows the fingerprint of the key the URL serves,
// asks, and only then stores and pins; Cancel leaves both files as they were.
TEST_F(CommandsTest, AddingADestinationPinsOnlyAfterItsFingerprintWasConfirmed)
{
    const std::string www = data.Path("www");
    WriteForeignPublicKey("rsa2048-b.pem", www + "/carol.key");
    const std::string url = server.Url("carol.key");
    const std::string digits = CompactFingerprint(KeyFingerprint(CPublicKey::ReadFromFile(www + "/carol.key")->GetKey()));
    const std::string destPath = data.Folders().data + "dest.conf";
    const std::string pinsPath = data.Folders().data + "pins.conf";
    Window();

    struct Seen {
        std::string dest, pins, line;
    };
    // What the files and the dialog held while the question was up.
    class CLooking : public CScriptedPrompter {
    public:
        MsgResult ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                              const QString& detail = {}) override
        {
            // The label named 1090 in the asking dialog; its text is expected to be the grouped
            // fingerprint.
            auto* line = owner->findChild<QLabel*>(QStringLiteral("1090"));
            // Reads both files at the moment the question is shown, before it is answered.
            seen.push_back({ReadFileBytes(destPath), ReadFileBytes(pinsPath), line ? line->text().toStdString() : ""});
            return CScriptedPrompter::ShowMessage(owner, text, icon, buttons, detail);
        }
        std::string destPath, pinsPath;
        std::vector<Seen> seen;
    } looking;
    looking.destPath = destPath;
    looking.pinsPath = pinsPath;
    // The swap and the driver last for the whole loop, so both Add runs use them.
    CPrompterSwap swap(&looking, &prompter);
    CScopedModalDriver driver(FillDestination("carol", url));

    // Cancel comes first, so the Yes run adds carol to an unchanged list.
    for (MsgResult answer : {MsgResult::Cancel, MsgResult::Yes}) {
        const std::string dest = ReadFileBytes(destPath);
        const std::string pins = ReadFileBytes(pinsPath);
        looking.messages.clear();
        looking.seen.clear();
        looking.SetNextAnswer(answer);
        QTest::mouseClick(Window().Button(CPelsundDlg::IdAdd), Qt::LeftButton);

        ASSERT_EQ(looking.messages.size(), 1u);
        const std::string question = looking.messages[0].text.toStdString();
        EXPECT_NE(question.find(GroupFingerprint(digits, 8)), std::string::npos) << question;
        EXPECT_NE(question.find("電話"), std::string::npos) << question;
        EXPECT_EQ(looking.messages[0].buttons, MsgButtons::YesCancel);
        ASSERT_EQ(looking.seen.size(), 1u);
        EXPECT_EQ(looking.seen[0].dest, dest) << "nothing stored before the answer";
        EXPECT_EQ(looking.seen[0].pins, pins) << "nothing pinned before the answer";
        EXPECT_EQ(looking.seen[0].line, GroupFingerprint(digits, 8));
        if (answer == MsgResult::Cancel) {
            EXPECT_EQ(ReadFileBytes(destPath), dest);
            EXPECT_EQ(ReadFileBytes(pinsPath), pins);
            const std::vector<std::string> rows = RowTexts();
            EXPECT_EQ(std::count(rows.begin(), rows.end(), "carol"), 0);
        }
    }
    // After Yes, carol is the first row.
    EXPECT_EQ(RowTexts().front(), "carol");
    EXPECT_NE(ReadFileBytes(pinsPath).find("URL=" + url + "\r\nKEY="), std::string::npos);
    EXPECT_NE(ReadFileBytes(pinsPath).find(digits), std::string::npos);
}

namespace {

// The questions whose Yes trusts a key, stores a destination unchecked or
// loses a key pair: asked with the safe answer as default, in the scripted
// prompter (an empty queue) and in a real box (Enter, Esc) alike.
enum class Risky { ChangedKey, MissingPin, FirstUseEncrypt, FirstUseAdd, UrlUnreadable, NotPublicKey, DeletePair, ExportPair };

// The question to raise, the buttons its box must have, the answer that keeps everything as it
// was, and the gtest name.
struct RiskyCase {
    Risky question;
    MsgButtons buttons;
    MsgResult safe;
    const char* name;
};

class RiskyQuestionTest : public CommandsTest, public ::testing::WithParamInterface<RiskyCase> {
protected:
    // Adds a destination called new, with url, through the dialog.
    void Add(const std::string& url)
    {
        CScopedModalDriver driver(FillDestination("new", url));
        QTest::mouseClick(Window().Button(CPelsundDlg::IdAdd), Qt::LeftButton);
    }
    // Presses button in the key manager; in the property dialog it opens, the pair's export.
    void InKeyManager(int button)
    {
        // The key manager's own dialog clicks the given button and then 1. A CKeyPropertyDialog it
        // opens clicks 1032 and then 2.
        CScopedModalDriver driver([button](QDialog& dialog) {
            if (qobject_cast<CKeyPropertyDialog*>(&dialog)) {
                dialog.findChild<QPushButton*>(QStringLiteral("1032"))->click();
                dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
            } else {
                dialog.findChild<QPushButton*>(QString::number(button))->click();
                dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
            }
            return dialog.result();
        });
        RunKeyManagerDialog(&Window());
    }
    // Sets up the cause of the question, takes a snapshot, then runs the command that asks. No
    // answer is queued, so the question gets the scripted default.
    void Ask(Risky question)
    {
        const std::string www = data.Path("www");
        const QString source = QString::fromStdString(MakeSource("memo.txt"));
        const QString target = QString::fromStdString(data.Path("memo.enj"));
        switch (question) {
        case Risky::ChangedKey:
            WriteForeignPublicKey("rsa2048-b.pem", www + "/mine.key");
            // Each snapshot is taken after the setup, so only the command's own effects count.
            Snapshot();
            return Encrypt(kMine, source, target);
        case Risky::MissingPin:
            ASSERT_TRUE(DeleteFileForce(data.Folders().data + "pins.conf"));
            Snapshot();
            return Encrypt(kMine, source, target);
        case Risky::FirstUseEncrypt:
            // A destination saved without its key: no pin for its URL.
            WriteForeignPublicKey("rsa2048-b.pem", www + "/later.key");
            // Stored directly, not through the dialog, so no key is pinned for later.key.
            // FollowFiles then shows it at row 5.
            ASSERT_TRUE(AddDestination(*GetRepository(), AtIndex(5), CDestination("later", server.Url("later.key")))
                            .Ok());
            Window().FollowFiles();
            Snapshot();
            return Encrypt(5, source, target);
        case Risky::FirstUseAdd:
            WriteForeignPublicKey("rsa2048-b.pem", www + "/new.key");
            Snapshot();
            return Add(server.Url("new.key"));
        case Risky::UrlUnreadable:
            Snapshot();
            return Add("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/new.key");
        case Risky::NotPublicKey:
            WriteFileBytes(www + "/new.txt", "not a key\n");
            Snapshot();
            return Add(server.Url("new.txt"));
        case Risky::DeletePair:
            Snapshot();
            // 1005 is the button pressed for DeletePair and 1014 the one for ExportPair.
            return InKeyManager(1005);
        case Risky::ExportPair:
            Snapshot();
            // An export would write here, so any change would show as mine.exp being present.
            prompter.SetNextFileName(QString::fromStdString(data.Path("mine.exp")));
            return InKeyManager(1014);
        }
    }
    // Every file of the data folder, and the outputs a Yes would have made.
    void Snapshot() { before = Files(); }
    // Maps each regular file of the data and keys folders to its contents, and each of the two
    // outputs to "there" or an empty string.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& folder : {data.Folders().data, data.Folders().keys})
            for (const std::string& name : FileNamesIn(folder))
                if (IsRegularFile(folder + name))
                    files[folder + name] = ReadFileBytes(folder + name);
        for (const char* output : {"memo.enj", "mine.exp"})
            files[output] = PathExists(data.Path(output)) ? "there" : "";
        return files;
    }
    std::map<std::string, std::string> before;
};

TEST_P(RiskyQuestionTest, TheDefaultAnswerIsTheSafeOne)
{
    const RiskyCase& c = GetParam();
    Ask(c.question);
    // Exactly one question; otherwise the stream shows the last message.
    ASSERT_EQ(prompter.messages.size(), 1u) << prompter.messages.back().text.toStdString();
    EXPECT_EQ(prompter.messages[0].buttons, c.buttons);
    // DefaultAnswer is what the scripted prompter gives with an empty queue, and it must equal
    // c.safe.
    EXPECT_EQ(DefaultAnswer(c.buttons), c.safe);
    EXPECT_EQ(Files(), before) << "the default answer changed something";
    // No file dialog came after the question.
    EXPECT_TRUE(prompter.fileDialogs.empty()) << "went on past the question";
    // A real box of that kind: Enter presses the default button, Esc the escape one.
    EXPECT_EQ(RealBoxAnswer(c.buttons, Qt::Key_Return), c.safe);
    // Escape must give the same answer as Return.
    EXPECT_EQ(RealBoxAnswer(c.buttons, Qt::Key_Escape), c.safe);
}

// YesCancel boxes default to Cancel; YesNoDefaultNo and YesNoExport boxes default to No.
INSTANTIATE_TEST_SUITE_P(
    Questions, RiskyQuestionTest,
    ::testing::Values(RiskyCase{Risky::ChangedKey, MsgButtons::YesCancel, MsgResult::Cancel, "ChangedKey"},
                      RiskyCase{Risky::MissingPin, MsgButtons::YesCancel, MsgResult::Cancel, "MissingPin"},
                      RiskyCase{Risky::FirstUseEncrypt, MsgButtons::YesCancel, MsgResult::Cancel, "FirstUseEncrypt"},
                      RiskyCase{Risky::FirstUseAdd, MsgButtons::YesCancel, MsgResult::Cancel, "FirstUseAdd"},
                      RiskyCase{Risky::UrlUnreadable, MsgButtons::YesNoDefaultNo, MsgResult::No, "UrlUnreadable"},
                      RiskyCase{Risky::NotPublicKey, MsgButtons::YesNoDefaultNo, MsgResult::No, "NotPublicKey"},
                      RiskyCase{Risky::DeletePair, MsgButtons::YesNoExport, MsgResult::No, "DeletePair"},
                      RiskyCase{Risky::ExportPair, MsgButtons::YesCancel, MsgResult::Cancel, "ExportPair"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
