/*
 * Tests the key creator end to end, with local FTP and HTTP test servers that share the www
 * folder. SetUp uses small keys and short network timeouts, publishes to keys/mine.key, and lists
 * one pair "Alice". It builds the key manager and the creator as its child and records every
 * progress-bar value. It also records whether the inputs stayed disabled while work ran. The tests
 * cover the starting fields, refusals before any work, the bar's stages, failures that leave
 * nothing behind, Cancel during a stalled upload, and running again after a failure. They also
 * cover registering the published URL through the destination dialog, trusting an unknown SFTP
 * host, and the passphrase typed twice.
 */
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "config/DestinationList.h"
#include "crypto/KeyFiles.h"
#include "crypto/KeyGenerator.h"
#include "net/NetSettings.h"
#include "tests/servers/TestServers.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/KeyCreatorDialog.h"
#include "ui/KeyManagerDlg.h"
#include "services/KeyPins.h"
#include "ui/MainWindowLink.h"
#include "util/FileUtil.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the main window's Add: records what it was handed.
class CRecordingMainWindow : public IMainWindowLink {
public:
    // Registered as the main-window link for its lifetime. It copies the name and URL of each
    // destination it is handed, together with the key seen.
    CRecordingMainWindow() { RegisterMainWindowLink(this); }
    ~CRecordingMainWindow() override { RegisterMainWindowLink(nullptr); }
    void AddDestinationAtSelection(const CDestination& destination, const KeySeen& seen) override
    {
        inserted.push_back(std::make_unique<CDestination>(destination.name, destination.url));
        keys.push_back(seen);
    }
    std::vector<std::unique_ptr<CDestination>> inserted;
    std::vector<KeySeen> keys;
};

class KeyCreatorDialogTest : public DialogTest {
protected:
    // 1024-bit keys keep generation short, and two-second timeouts end failing connections
    // quickly. "Alice" is listed first, so every test starts with one pair and that name is taken.
    void SetUp() override
    {
        SetKeyBitsForTesting(1024);
        SetNetTimeouts({2s, 2s});
        www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        ASSERT_TRUE(ftp.Start(www, {{"carol", "pw"}}, true));
        ASSERT_TRUE(http.Start(www));
        SetPublishing(ftp.Url("keys/mine.key"), http.Url("keys/mine.key"));
        ASSERT_TRUE(Repo().GetKeyPairList().Insert(0, std::make_unique<CKeyPairOfConf>("Alice", "X.key")));
        manager = std::make_unique<CKeyManagerDlg>(nullptr);
        creator = std::make_unique<CKeyCreatorDialog>(manager.get());
        auto* bar = Control<QProgressBar>(*creator, 1027);
        // valueChanged fires only when the value changes, so a repeated value is not recorded
        // again. disabledThroughout can only go from true to false. It fails if any mark arrives
        // while OK, the name or the anonymous box is enabled, or while Cancel is disabled.
        QObject::connect(bar, &QProgressBar::valueChanged, [this](int value) {
            marks.push_back(value);
            // While the work runs no input may be touched; Cancel stays, to stop it.
            if (creator->IsWorking())
                disabledThroughout = disabledThroughout && !Control<QWidget>(*creator, 1)->isEnabled() &&
                                     Control<QWidget>(*creator, 2)->isEnabled() &&
                                     !Control<QWidget>(*creator, 1022)->isEnabled() &&
                                     !Control<QWidget>(*creator, 1018)->isEnabled();
        });
    }
    // The creator is reset first because the manager is its Qt parent. Destroying the manager
    // first would also delete the creator that the unique_ptr still holds.
    void TearDown() override
    {
        creator.reset();
        manager.reset();
        ClearNetTimeouts();
        SetKeyBitsForTesting(0);
    }

    // The same passphrase goes in both fields. The click returns only after the run and any
    // questions it asks, so results can be checked right after.
    void Create(const std::string& name)
    {
        SetText(*creator, 1022, name);
        SetText(*creator, 1570, "passphrase");
        SetText(*creator, 1571, "passphrase");
        Click(*creator, 1);
    }
    std::string Status() { return Control<QLabel>(*creator, 1024)->text().toStdString(); }
    int Progress() { return Control<QProgressBar>(*creator, 1027)->value(); }
    std::vector<std::string> KeyFiles() { return FileNamesIn(Keys()); }
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : prompter.messages)
            texts.push_back(m.text.toStdString());
        return texts;
    }
    // Says plainly that the user's own key becomes a destination.
    std::string RegisterQuestion() const { return FormatString(Str::RegisterOwnKeyQuestion, http.Url("keys/mine.key")); }

    std::string www;
    CFtpTestServer ftp;
    CHttpTestServer http;
    std::unique_ptr<CKeyManagerDlg> manager;
    std::unique_ptr<CKeyCreatorDialog> creator;
    std::vector<int> marks;
    bool disabledThroughout = true;
};

// The fields start from the saved settings, the password masked. The bar runs from 0 to 100 and
// starts at 0.
TEST_F(KeyCreatorDialogTest, StartsFromTheInternetSettingsWithAnEmptyName)
{
    EXPECT_EQ(creator->windowTitle(), QStringLiteral("鍵ペアの作成"));
    EXPECT_EQ(GetText(*creator, 1015), ftp.Url("keys/mine.key"));
    EXPECT_EQ(GetText(*creator, 1019), http.Url("keys/mine.key"));
    EXPECT_EQ(GetText(*creator, 1016), "carol");
    EXPECT_EQ(GetText(*creator, 1017), "pw");
    EXPECT_EQ(Control<QLineEdit>(*creator, 1017)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Control<QCheckBox>(*creator, 1018)->isChecked());
    EXPECT_EQ(GetText(*creator, 1022), "");
    EXPECT_EQ(Status(), "鍵ペアの作成を開始します");
    EXPECT_EQ(Control<QProgressBar>(*creator, 1027)->minimum(), 0);
    EXPECT_EQ(Control<QProgressBar>(*creator, 1027)->maximum(), 100);
    EXPECT_EQ(Progress(), 0);
}

// The empty name is caught before any stage: no mark, no key file.
TEST_F(KeyCreatorDialogTest, AnEmptyNameIsRefusedBeforeAnyWork)
{
    ShowActive(*creator);
    Create("");
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::NameRequired});
    EXPECT_EQ(FocusId(*creator), "1022");
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(KeyFiles().empty());
}

// The bar moves in equal integer steps of 100 divided by the number of stages. With a URL but no
// FTP there are two stages (50, 100). With FTP and no URL there are three (33, 66, 100). With both
// there are four (25, 50, 75, 100).
struct MarksCase {
    bool ftp;
    bool url;
    std::vector<int> marks;
};

void PrintTo(const MarksCase& c, std::ostream* out)
{
    *out << (c.ftp ? "ftp" : "noftp") << (c.url ? "_url" : "_nourl");
}

class KeyCreatorMarksTest : public KeyCreatorDialogTest, public ::testing::WithParamInterface<MarksCase> {};

TEST_P(KeyCreatorMarksTest, ListsTheNewPairAfterTheBarFollowedTheStages)
{
    const MarksCase& c = GetParam();
    CRecordingMainWindow mainWindow;
    if (!c.ftp)
        SetText(*creator, 1015, "");
    if (!c.url)
        SetText(*creator, 1019, "");
    prompter.SetNextAnswer(MsgResult::No);
    Create("Bob");
    EXPECT_EQ(creator->result(), QDialog::Accepted);
    EXPECT_EQ(marks, c.marks);
    EXPECT_TRUE(disabledThroughout);
    EXPECT_EQ(Status(), LoadString(Str::StageKeyDone));
    // The manager lists it above the selected line.
    ASSERT_EQ(Repo().GetKeyPairList().GetCount(), 2);
    EXPECT_EQ(Repo().GetKeyPairList().GetAt(0)->name, "Bob");
    EXPECT_EQ(manager->SelectedLine(), 0);
    const std::string file = Repo().GetKeyPairList().GetAt(0)->file;
    EXPECT_EQ(KeyFiles(), std::vector<std::string>{file});
    EXPECT_EQ(ReadFileBytes(www + "/keys/mine.key").empty(), !c.ftp);
    EXPECT_EQ(MessageTexts(), c.ftp && c.url ? std::vector<std::string>{RegisterQuestion()} : std::vector<std::string>{});
    EXPECT_TRUE(mainWindow.inserted.empty());
    EXPECT_EQ(data.TempFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, KeyCreatorMarksTest,
                         ::testing::Values(MarksCase{false, true, {50, 100}}, MarksCase{true, false, {33, 66, 100}},
                                           MarksCase{true, true, {25, 50, 75, 100}}));

// The creator's fields serve that one run only: neither the settings in memory nor the bytes of
// inet.conf change.
TEST_F(KeyCreatorDialogTest, FieldChangesAreNeverWrittenBackToTheSettings)
{
    const std::string before = ReadFileBytes(data.Folders().data + "inet.conf");
    SetText(*creator, 1015, "");
    SetText(*creator, 1016, "other");
    Create("Bob");
    EXPECT_EQ(creator->result(), QDialog::Accepted);
    EXPECT_EQ(Repo().GetInternetSetting().ftp, ftp.Url("keys/mine.key"));
    EXPECT_EQ(Repo().GetInternetSetting().user, "carol");
    EXPECT_EQ(ReadFileBytes(data.Folders().data + "inet.conf"), before);
}

// 3072-bit keys make generation long enough for a 1 ms timer to fire. Counting ticks only while
// the creator is working shows that events are handled during the run.
TEST_F(KeyCreatorDialogTest, TheWindowKeepsProcessingEventsWhileTheWorkRuns)
{
    SetKeyBitsForTesting(3072);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (creator->IsWorking())
            ++ticks;
    });
    timer.start(1);
    SetText(*creator, 1015, "");
    Create("Bob");
    EXPECT_EQ(creator->result(), QDialog::Accepted);
    EXPECT_GT(ticks, 0);
}

struct FailureCase {
    const char* what;
    int message;
    int lastMark;        // the stage the bar had reached before it was cleared
    const char* detail;  // part of the message box's detail text; "" for none
    const char* focus;   // the field to correct
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.what;
}

class KeyCreatorFailureTest : public KeyCreatorDialogTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case breaks one input. "other.key" holds different contents, so reading back that URL finds
// a key other than the one just made. After any failure, every control is enabled again and the
// name is kept. The bar is back at 0 with the ready text, focus is on the field to correct, only
// Alice is listed, and no key or temporary file is left.
TEST_P(KeyCreatorFailureTest, StaysOpenWithTheValuesAndLeavesNothing)
{
    const FailureCase& c = GetParam();
    const std::string what = c.what;
    std::string name = "Bob";
    if (what == "name")
        name = "Alice";
    else if (what == "upload")
        SetText(*creator, 1017, "wrong");
    else if (what == "server")
        SetText(*creator, 1015, "ftp://127.0.0.1:" + std::to_string(UnusedPort()) + "/mine.key");
    else if (what == "scheme")
        SetText(*creator, 1015, "scp://127.0.0.1/mine.key");
    else if (what == "no TLS")  // the test server speaks plain FTP only
        SetText(*creator, 1015, "ftpes://127.0.0.1:" + std::to_string(ftp.Port()) + "/mine.key");
    else if (what == "download")
        SetText(*creator, 1019, "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/mine.key");
    else if (what == "readback")
        SetText(*creator, 1019, http.Url("other.key"));
    WriteFileBytes(www + "/other.key", "an older key");
    ShowActive(*creator);
    Create(name);
    EXPECT_EQ(MessageIds(), std::vector<int>{c.message});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    if (*c.detail) {
        EXPECT_TRUE(prompter.messages[0].detail.contains(QString::fromUtf8(c.detail)))
            << prompter.messages[0].detail.toStdString();
    } else {
        EXPECT_EQ(prompter.messages[0].detail, "");
    }
    EXPECT_TRUE(creator->isVisible());
    EXPECT_NE(creator->result(), QDialog::Accepted);
    EXPECT_EQ(GetText(*creator, 1022), name);
    for (int id : {1, 2, 1015, 1016, 1017, 1018, 1019, 1022})
        EXPECT_TRUE(Control<QWidget>(*creator, id)->isEnabled()) << id;
    // The stage the run reached is gone with the run.
    EXPECT_EQ(marks.empty() ? 0 : *std::max_element(marks.begin(), marks.end()), c.lastMark);
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(Status(), LoadString(Str::KeyCreateReady));
    EXPECT_EQ(FocusId(*creator), c.focus);
    EXPECT_EQ(Repo().GetKeyPairList().GetCount(), 1);
    EXPECT_TRUE(KeyFiles().empty());
    EXPECT_EQ(data.TempFileCount(), 0);
}

// "name" and "scheme" are refused before any mark. An FTP failure leaves 50 as the last mark and a
// download failure leaves 75, matching the four stages with both addresses set. "530" is the FTP
// reply to a refused login. "onnect" matches both "Connect" and "connect".
INSTANTIATE_TEST_SUITE_P(Failures, KeyCreatorFailureTest,
                         ::testing::Values(FailureCase{"name", Str::NameExists, 0, "", "1022"},
                                           FailureCase{"upload", Str::FtpUploadFailed, 50, "530", "1016"},
                                           FailureCase{"server", Str::FtpUploadFailed, 50, "onnect", "1015"},
                                           FailureCase{"scheme", Str::FtpSettingWrong, 0, "", "1015"},
                                           FailureCase{"no TLS", Str::FtpUploadFailed, 50,
                                                       "サーバーが TLS に応じません", "1015"},
                                           FailureCase{"download", Str::HttpDownloadFailed, 75, "onnect", "1019"},
                                           FailureCase{"readback", Str::UrlMayBeWrong, 75, "", "1019"}));

TEST_F(KeyCreatorDialogTest, PlainFtpIsMarkedBesideTheField)
{
    ExpectPlainFtpNote(*creator);
}

// Thirty-second timeouts would let a stalled upload run on, so the finish in under 10 s proves
// Cancel stopped it. The server's command log is polled every 50 ms, and Cancel is clicked once,
// when a line starting with STOR, the FTP upload command, appears.
TEST_F(KeyCreatorDialogTest, CancelStopsAStalledUploadAndTheDialogStaysOpen)
{
    SetNetTimeouts({30s, 30s});
    CFtpTestServer stalling;
    ASSERT_TRUE(stalling.Start(www, {{"carol", "pw"}}, false, "/", true));
    SetText(*creator, 1015, stalling.Url("mine.key"));
    // Cancel as soon as the server sits on the upload.
    QTimer poll;
    bool pressed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const std::string& line : stalling.Commands())
            if (!pressed && line.rfind("STOR", 0) == 0) {
                pressed = true;
                Click(*creator, 2);
            }
    });
    poll.start(50);
    ShowActive(*creator);
    const auto start = std::chrono::steady_clock::now();
    Create("Bob");
    EXPECT_TRUE(pressed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Nothing to say after Cancel; nothing of the run is left.
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(creator->isVisible());
    EXPECT_NE(creator->result(), QDialog::Accepted);
    EXPECT_EQ(Status(), LoadString(Str::KeyCreateReady));
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(Repo().GetKeyPairList().GetCount(), 1);
    EXPECT_TRUE(KeyFiles().empty());
    EXPECT_EQ(data.TempFileCount(), 0);
    // Cancel when idle closes the dialog.
    Click(*creator, 2);
    EXPECT_EQ(creator->result(), QDialog::Rejected);
}

TEST_F(KeyCreatorDialogTest, OkAgainAfterAFailureMakesANewPair)
{
    SetText(*creator, 1017, "wrong");
    Create("Bob");
    ASSERT_EQ(MessageIds(), std::vector<int>{Str::FtpUploadFailed});
    SetText(*creator, 1017, "pw");
    prompter.SetNextAnswer(MsgResult::No);
    Click(*creator, 1);
    EXPECT_EQ(creator->result(), QDialog::Accepted);
    EXPECT_EQ(KeyFiles().size(), 1u);
    // The first run reaches 50 and fails at the upload, and the bar is reset to 0 (recorded once).
    // The second run then goes through all four marks.
    EXPECT_EQ(marks, (std::vector<int>{25, 50, 0, 25, 50, 75, 100}));
}

TEST_F(KeyCreatorDialogTest, RegistersThePublishedUrlThroughTheDestinationDialog)
{
    CRecordingMainWindow mainWindow;
    bool checked = false;
    // While the destination dialog runs it is the front window. It opens as a new entry with the
    // published URL filled in and read-only. The driver names it "me" and confirms.
    CScopedModalDriver driver([&](QDialog& dialog) {
        auto* destination = dynamic_cast<CDestinationDlg*>(&dialog);
        EXPECT_NE(destination, nullptr);
        EXPECT_EQ(front.current, &dialog);
        EXPECT_EQ(dialog.windowTitle(), Text(Str::DestNewCaption));
        EXPECT_EQ(GetText(dialog, 1019), http.Url("keys/mine.key"));
        EXPECT_TRUE(Control<QLineEdit>(dialog, 1019)->isReadOnly());
        checked = true;
        SetText(dialog, 1022, "me");
        Click(dialog, 1);
        return dialog.result();
    });
    Create("Bob");
    EXPECT_TRUE(checked);
    // After the nested dialog closes, the front window goes back to the creator.
    EXPECT_EQ(front.current, creator.get());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{RegisterQuestion()});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Question);
    ASSERT_EQ(mainWindow.inserted.size(), 1u);
    EXPECT_EQ(mainWindow.inserted[0]->name, "me");
    EXPECT_EQ(mainWindow.inserted[0]->url, http.Url("keys/mine.key"));
    // The key the destination dialog read goes along, to be pinned with the entry.
    EXPECT_TRUE(mainWindow.keys[0].Known());
    EXPECT_EQ(creator->result(), QDialog::Accepted);
}

// No question is asked when a destination already has the published URL.
TEST_F(KeyCreatorDialogTest, NoQuestionWhenADestinationHasTheUrlAlready)
{
    ASSERT_TRUE(Repo().GetDestinationList().Insert(0, std::make_unique<CDestination>("me", http.Url("keys/mine.key"))));
    Create("Bob");
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(creator->result(), QDialog::Accepted);
}

// Cancelling the destination dialog registers nothing, but the pair that was created stays.
TEST_F(KeyCreatorDialogTest, ACancelledDestinationDialogRegistersNothing)
{
    CRecordingMainWindow mainWindow;
    CScopedModalDriver driver([&](QDialog& dialog) {
        Click(dialog, 2);
        return dialog.result();
    });
    Create("Bob");
    EXPECT_TRUE(mainWindow.inserted.empty());
    EXPECT_EQ(Repo().GetDestinationList().GetCount(), 0);
    EXPECT_EQ(Repo().GetKeyPairList().GetCount(), 2) << "the pair stays created";
}

// Button 1011 of the key manager runs the creator as a modal child and front window. After the
// creator closes, the register points at the manager again.
TEST_F(KeyCreatorDialogTest, TheKeyManagerRunsTheCreatorAsItsFrontWindow)
{
    int runs = 0;
    CScopedModalDriver driver([&](QDialog& dialog) {
        ++runs;
        EXPECT_NE(dynamic_cast<CKeyCreatorDialog*>(&dialog), nullptr);
        EXPECT_EQ(front.current, &dialog);
        EXPECT_EQ(dialog.parentWidget(), manager.get());
        Click(dialog, 2);
        return dialog.result();
    });
    Click(*manager, 1011);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(front.current, manager.get());
}

}  // namespace

// Skipped when no test SSH server can run. The upload logs in as the current system user, and the
// question names the host and its key fingerprint. The first run gets the scripted default answer
// to a Yes/No question defaulting to No. It writes no known_hosts file, uploads nothing and leaves
// no key file. The second run answers Yes, which records an ed25519 host key, publishes the file
// and creates the pair.
TEST_F(KeyCreatorDialogTest, AnUnknownSftpHostIsAskedAboutAndTrustedOnlyOnYes)
{
    const std::string why = CSshdTestServer::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    CSshTestSite site(data.Path("ssh"));
    ASSERT_TRUE(site.Started());
    const std::string& home = site.Home();
    SetText(*creator, 1015, site.Server().Url(www.substr(1) + "/keys/s.key"));
    SetText(*creator, 1016, ::getpwuid(::geteuid())->pw_name);
    SetText(*creator, 1019, "");
    const std::string question =
        FormatStrings(Str::SftpHostQuestion, {site.Place(), SshKeyFingerprint(site.HostKey() + ".pub")});

    // The default answer trusts nothing and sends nothing.
    Create("Bob");
    EXPECT_NE(creator->result(), QDialog::Accepted);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{question});
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNoDefaultNo);
    EXPECT_FALSE(PathExists(home + "/.ssh/known_hosts"));
    EXPECT_FALSE(PathExists(www + "/keys/s.key"));
    EXPECT_TRUE(KeyFiles().empty());

    // Yes records the key and publishes.
    prompter.messages.clear();
    prompter.SetNextAnswer(MsgResult::Yes);
    Create("Bob");
    EXPECT_EQ(creator->result(), QDialog::Accepted);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{question}) << prompter.messages.back().detail.toStdString();
    EXPECT_NE(ReadFileBytes(home + "/.ssh/known_hosts").find(" ssh-ed25519 "), std::string::npos);
    EXPECT_TRUE(PathExists(www + "/keys/s.key"));
    EXPECT_EQ(KeyFiles().size(), 1u);
}

namespace {

TEST_F(KeyCreatorDialogTest, ThePassphraseIsTypedTwiceAndNoneOnlyAfterTheWarning)
{
    // An empty FTP address makes each run a local creation only.
    SetText(*creator, 1015, "");  // made here only
    struct Case {
        const char* what;
        std::string passphrase, again;
        std::vector<MsgResult> answers;
        std::vector<int> messages;
        int made;  // 0: nothing, 1: without passphrase, 2: with it
    } cases[] = {
        {"typed differently", "one", "two", {}, {Str::PassphraseMismatch}, 0},
        {"none, warning declined", "", "", {MsgResult::No}, {Str::PassphraseEmptyWarning}, 0},
        {"none, warning accepted", "", "", {MsgResult::Yes}, {Str::PassphraseEmptyWarning}, 1},
        {"given", "typed words", "typed words", {}, {}, 2},
    };
    // The cases run in order on the same dialog, and each uses its own description as the name, so
    // no name clashes with an earlier pair. The new key file is found as the one that was missing
    // before. It must be protected only when a passphrase was given, and it must unlock with the
    // passphrase typed, even an empty one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompter.messages.clear();
        for (MsgResult answer : c.answers)
            prompter.SetNextAnswer(answer);
        const std::vector<std::string> before = KeyFiles();
        SetText(*creator, 1022, c.what);
        SetText(*creator, 1570, c.passphrase);
        SetText(*creator, 1571, c.again);
        Click(*creator, 1);
        EXPECT_EQ(MessageIds(), c.messages);
        const std::vector<std::string> after = KeyFiles();
        ASSERT_EQ(after.size(), before.size() + (c.made ? 1 : 0));
        if (!c.made)
            continue;
        std::string made;
        for (const std::string& file : after)
            if (std::find(before.begin(), before.end(), file) == before.end())
                made = file;
        std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(Keys() + made);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->IsProtected(), c.made == 2);
        EXPECT_TRUE(pair->Unlock(c.passphrase));
        EXPECT_TRUE(pair->HasPrivateKey());
    }
}

}  // namespace
