/*
 * Tests the dialog that creates or modifies a destination, a name with the URL of a public key,
 * and its entry point RunDestinationDialog. Covered are the captions and preset fields, and
 * refusals for a name or URL already stored. Also covered are the questions when the URL cannot be
 * read or serves no key, comparison of the served key with a pinned one, and cancelling the
 * download's progress dialog. The fixture serves a scratch folder over a local HTTP test server
 * holding one public key, a text file and an HTML page. It stores Alice and Bob, whose key files
 * are not served. The prompter records each message and gives scripted answers, so tests read back
 * text, icon, buttons, detail and owner. Control 1022 is the name, 1019 the URL, 1 OK, 2 Cancel,
 * 1090 the fingerprint line and 1091 its label.
 */
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <functional>

#include "services/LongTask.h"
#include "config/DestinationList.h"
#include "config/KeyPinList.h"
#include "crypto/Fingerprint.h"
#include "crypto/RsaKey.h"
#include "net/NetSettings.h"
#include "tests/crypto/TestKeys.h"
#include "tests/servers/TestServers.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/Dialogs.h"
#include "ui/TaskProgressDlg.h"
#include "util/FileUtil.h"

namespace {

using namespace std::chrono_literals;

class DestinationDlgTest : public DialogTest {
protected:
    void SetUp() override
    {
        // Two-second network time-outs keep the unreadable-URL cases short; TearDown clears them.
        SetNetTimeouts({2s, 2s});
        www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
        std::string pem;
        ASSERT_TRUE(WriteRsaPublicPem(key.get(), pem));
        // The served key file holds a guid line with a fresh identifier, then the PEM public key;
        // CPublicKey::ReadFromFile reads the same file back further down.
        WriteFileBytes(www + "/a.key", "guid=" + FreshIdentifier() + "\n" + pem);
        // Two bodies that download fine but hold no key: plain text, and an HTML page.
        WriteFileBytes(www + "/notakey.txt", "just some text\n");
        WriteFileBytes(www + "/page.html", "<!DOCTYPE html>\n<html><body>Moved</body></html>\n");
        ASSERT_TRUE(http.Start(www));
        auto& list = Repo().GetDestinationList();
        // Alice and Bob give a name and a URL to clash with; neither alice.key nor bob.key exists
        // under www, so downloading either gets a 404.
        ASSERT_TRUE(list.Insert(-1, std::make_unique<CDestination>("Alice", http.Url("alice.key"))));
        ASSERT_TRUE(list.Insert(-1, std::make_unique<CDestination>("Bob", http.Url("bob.key"))));
    }
    void TearDown() override { ClearNetTimeouts(); }

    // A dialog for a new destination, shown so that focus moves are real.
    std::unique_ptr<CDestinationDlg> NewDialog(const std::string& presetUrl = {})
    {
        // No owner, no destination and index -1 make a new destination, shown under the new
        // caption.
        auto dialog = std::make_unique<CDestinationDlg>(nullptr, nullptr, -1, presetUrl);
        ShowActive(*dialog);
        return dialog;
    }

    std::string www;
    CHttpTestServer http;
};

TEST_F(DestinationDlgTest, NewDialogStartsEmptyWithItsCaptionAndFocusOnTheName)
{
    auto dialog = NewDialog();
    EXPECT_EQ(dialog->windowTitle(), Text(Str::DestNewCaption));
    EXPECT_EQ(GetText(*dialog, 1022), "");
    EXPECT_EQ(GetText(*dialog, 1019), "");
    EXPECT_FALSE(Control<QLineEdit>(*dialog, 1019)->isReadOnly());
    EXPECT_EQ(FocusId(*dialog), "1022");
}

TEST_F(DestinationDlgTest, ModifyShowsTheCopyUnderItsCaption)
{
    // Index 1 is Bob's place in the list; the fields show the copy passed in, still editable.
    CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("Bob", http.Url("bob.key")), 1);
    EXPECT_EQ(dialog.windowTitle(), Text(Str::DestModifyCaption));
    EXPECT_EQ(GetText(dialog, 1022), "Bob");
    EXPECT_EQ(GetText(dialog, 1019), http.Url("bob.key"));
    EXPECT_FALSE(Control<QLineEdit>(dialog, 1019)->isReadOnly());
}

struct CheckCase {
    const char* name;
    const char* url;  // "@x" stands for the test server's URL of x
    int message;
    const char* focus;
};

// Builds a readable test name from the message id, the name and the URL.
void PrintTo(const CheckCase& c, std::ostream* out)
{
    std::ostream& os = *out;
    os << c.message << "_" << Slug(c.name) << "_" << Slug(c.url);
}

class DestinationCheckTest : public DestinationDlgTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DestinationCheckTest, RefusesWithMessageAndFocusAndStaysOpen)
{
    const CheckCase& c = GetParam();
    auto dialog = NewDialog();
    std::string url = c.url;
    // "@bob.key", for instance, becomes the server's URL of bob.key.
    if (url.starts_with("@"))
        url = http.Url(url.substr(1));
    SetText(*dialog, 1022, c.name);
    SetText(*dialog, 1019, url);
    Click(*dialog, 1);
    // Exactly one error message, owned by the dialog. The dialog stays open with result 0, no
    // request reached the server, and the list still holds two.
    EXPECT_EQ(MessageIds(), std::vector<int>{c.message});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(prompter.messages[0].owner, dialog.get());
    EXPECT_EQ(FocusId(*dialog), c.focus);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(http.RequestLines().empty()) << "no download before the checks pass";
    EXPECT_EQ(Repo().GetDestinationList().GetCount(), 2);
}

// Alice clashes by name, with focus on the name; Carol with Bob's URL clashes by URL, with focus
// on the URL.
INSTANTIATE_TEST_SUITE_P(
    Checks, DestinationCheckTest,
    ::testing::Values(CheckCase{"Alice", "@a.key", Str::NameExists, "1022"},
                      CheckCase{"Carol", "@bob.key", Str::UrlExists, "1019"}));

TEST_F(DestinationDlgTest, AcceptsANameOfBlanksWhenTheUrlServesAPublicKey)
{
    auto dialog = NewDialog();
    // A name of three blanks passes the checks and is kept unchanged.
    SetText(*dialog, 1022, "   ");
    SetText(*dialog, 1019, http.Url("a.key"));
    // A key not recorded yet is shown and confirmed first.
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(*dialog, 1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    // Yes/Cancel is the confirmation for a key that has no pin yet.
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesCancel);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    std::unique_ptr<CDestination> destination = dialog->TakeDestination();
    EXPECT_EQ(destination->name, "   ");
    EXPECT_EQ(destination->url, http.Url("a.key"));
    // No temporary file is left once the downloaded key has been checked.
    EXPECT_EQ(data.TempFileCount(), 0);
    EXPECT_EQ(Repo().GetDestinationList().GetCount(), 2) << "the caller inserts, not the dialog";
}

// A 404 page is downloaded like any other body, and then is no public key.
struct QuestionCase {
    const char* url;  // file on the test server, or "" for a port nobody listens on
    int question;
    MsgResult answer;
};

void PrintTo(const QuestionCase& c, std::ostream* out)
{
    std::ostream& os = *out;
    os << c.question << "_" << Slug(*c.url ? c.url : "noserver") << (c.answer == MsgResult::Yes ? "_yes" : "_no");
}

class DestinationQuestionTest : public DestinationDlgTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(DestinationQuestionTest, YesAcceptsAndNoStaysWithFocusOnUrl)
{
    const QuestionCase& c = GetParam();
    auto dialog = NewDialog();
    // An empty url field stands for a port nothing listens on, so the connection itself fails.
    std::string url = *c.url ? http.Url(c.url) : "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.key";
    SetText(*dialog, 1022, "Carol");
    SetText(*dialog, 1019, url);
    prompter.SetNextAnswer(c.answer);
    Click(*dialog, 1);
    // The message as it stands, then what Yes does; No is the default.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, Text(c.question) + "\n\n" + Text(Str::SaveWithoutKeyNote));
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNoDefaultNo);
    // Why the URL cannot be read goes below the question; a body that is no key needs no cause.
    if (c.question == Str::UrlUnreadable) {
        // "onnect" matches the connection failure whether or not its first letter is a capital;
        // missing.key gives a 404 instead.
        const QString cause = *c.url == 0 ? QStringLiteral("onnect") : QStringLiteral("HTTP status 404");
        EXPECT_TRUE(prompter.messages[0].detail.contains(cause))
            << prompter.messages[0].detail.toStdString();
    } else {
        EXPECT_EQ(prompter.messages[0].detail, "");
    }
    EXPECT_EQ(data.TempFileCount(), 0) << "the download is gone whatever the answer";
    if (c.answer == MsgResult::Yes) {
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->TakeDestination()->url, url);
    } else {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_EQ(FocusId(*dialog), "1019");
    }
}

// notakey.txt and page.html both download but hold no key, so they get the not-a-key question with
// an empty detail; the unreachable port and missing.key get the unreadable question with a cause.
INSTANTIATE_TEST_SUITE_P(Download, DestinationQuestionTest,
                         ::testing::Values(QuestionCase{"", Str::UrlUnreadable, MsgResult::Yes},
                                           QuestionCase{"", Str::UrlUnreadable, MsgResult::No},
                                           QuestionCase{"missing.key", Str::UrlUnreadable, MsgResult::No},
                                           QuestionCase{"notakey.txt", Str::NotPublicKey, MsgResult::Yes},
                                           QuestionCase{"notakey.txt", Str::NotPublicKey, MsgResult::No},
                                           QuestionCase{"page.html", Str::NotPublicKey, MsgResult::No}));

TEST_F(DestinationDlgTest, ModifyingWithoutChangesPassesItsOwnNameAndUrlAndDownloadsAgain)
{
    // Bob's URL becomes a.key, so modifying index 1 with the same name and URL clashes only with
    // itself, which the checks let pass.
    ASSERT_TRUE(Repo().GetDestinationList().Modify(1, std::make_unique<CDestination>("Bob", http.Url("a.key"))));
    // Its key recorded: nothing to confirm.
    std::unique_ptr<CPublicKey> served = CPublicKey::ReadFromFile(www + "/a.key");
    ASSERT_TRUE(served);
    // Pins the URL to the very key that is served, so the download finds nothing new to confirm.
    ASSERT_TRUE(Repo().GetKeyPinList().Pin(http.Url("a.key"), served->GetIdentifier(),
                                           CompactFingerprint(KeyFingerprint(served->GetKey()))));
    CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("Bob", http.Url("a.key")), 1);
    Click(dialog, 1);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One request: the key is downloaded again though nothing changed.
    EXPECT_EQ(http.RequestLines().size(), 1u);
}

TEST_F(DestinationDlgTest, PresetUrlIsReadOnlyAndStillChecked)
{
    auto dialog = NewDialog(http.Url("bob.key"));
    EXPECT_EQ(dialog->windowTitle(), Text(Str::DestNewCaption));
    EXPECT_EQ(GetText(*dialog, 1019), http.Url("bob.key"));
    // Read-only yet still checked: bob.key is Bob's URL, so OK is refused with UrlExists.
    EXPECT_TRUE(Control<QLineEdit>(*dialog, 1019)->isReadOnly());
    SetText(*dialog, 1022, "Carol");
    Click(*dialog, 1);
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::UrlExists});
}

TEST_F(DestinationDlgTest, EntryPointKeepsTheFrontWindowAndHandsBackTheResult)
{
    QWidget owner;
    QWidget* seen = nullptr;
    CScopedModalDriver driver([&](QDialog& dialog) {
        // While the dialog runs, the front window is the dialog, not its owner.
        seen = front.current;
        SetText(dialog, 1022, "Carol");
        SetText(dialog, 1019, http.Url("a.key"));
        prompter.SetNextAnswer(MsgResult::Yes);  // the new key's fingerprint
        Click(dialog, 1);
        return dialog.result();
    });
    std::unique_ptr<CDestination> made = RunDestinationDialog(&owner, nullptr, -1);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Carol");
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(seen, &owner);
    // Afterwards the entry point gives the front window back to the owner.
    EXPECT_EQ(front.current, &owner);

    CDestination bob("Bob", http.Url("bob.key"));
    CScopedModalDriver cancel([&](QDialog& dialog) {
        SetText(dialog, 1022, "Robert");
        Click(dialog, 2);
        return dialog.result();
    });
    // Cancel gives nullptr, and the name typed into the copy never reaches bob.
    EXPECT_EQ(RunDestinationDialog(&owner, &bob, 1), nullptr);
    EXPECT_EQ(bob.name, "Bob") << "modify edits a copy";
}

TEST_F(DestinationDlgTest, CancelDuringTheKeyCheckKeepsTheDialogOpenOnTheUrl)
{
    // The progress dialog shows after 20 ms; the delay is set to 500 ms once OK returns.
    SetProgressDelay(20ms);
    auto dialog = NewDialog();
    SetText(*dialog, 1022, "Carol");
    // Headers and a few bytes, then nothing until the stall time-out.
    SetText(*dialog, 1019, http.Url("_stall/100"));
    int shown = 0;
    CScopedModalDriver driver([&](QDialog& progress) {
        ++shown;
        EXPECT_EQ(progress.windowTitle(), "公開鍵をダウンロードしています");
        EXPECT_EQ(progress.parentWidget(), dialog.get());
        EXPECT_EQ(front.current, &progress);
        // Waits up to 5000 ms for the request to reach the server, so Cancel interrupts a download
        // under way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !http.RequestLines().empty(); }, 5000));
        Click(progress, CTaskProgressDlg::IdCancel);
        EXPECT_FALSE(progress.isVisible());
        return progress.result();
    });
    Click(*dialog, 1);
    SetProgressDelay(500ms);

    EXPECT_EQ(shown, 1);
    // Cancel asks nothing and leaves the destination dialog open and in front, with focus on the
    // URL.
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(FocusId(*dialog), "1019");
    EXPECT_EQ(front.current, dialog.get());
    // The cancelled download goes on in the background; it has up to 30 s to end before its
    // temporary file is counted.
    EXPECT_TRUE(WaitForAbandonedTasks(30s));
    EXPECT_EQ(data.TempFileCount(), 0);
}

}  // namespace

TEST_F(DestinationDlgTest, PastedLineBreaksNeverReachTheFields)
{
    auto dialog = NewDialog();
    Control<QLineEdit>(*dialog, 1022)->setText(QStringLiteral("first line\nURL=forged"));
    Control<QLineEdit>(*dialog, 1019)->insert(QStringLiteral("http://a/k.key\r\nmore"));
    EXPECT_EQ(GetText(*dialog, 1022), "first line");
    EXPECT_EQ(GetText(*dialog, 1019), "http://a/k.key");
}

// Modifying a destination (a rename, say) must not slip in a key other than
// the pinned one: the dialog shows the pinned fingerprint, then the one it
// read, and asks; only Yes hands the new key back for pinning.
TEST_F(DestinationDlgTest, AChangedKeyAtModifyIsTakenOnlyAfterYes)
{
    const std::string url = http.Url("a.key");
    // The pin holds fixture b's fingerprint while the server serves fixture a's key, so OK meets a
    // changed key.
    const std::string pinned = KeyFingerprint(LoadFixtureKey("rsa2048-b.pem").get());
    const std::string served = KeyFingerprint(LoadFixtureKey("rsa2048-a.pem").get());
    ASSERT_TRUE(Repo().GetKeyPinList().Pin(url, FreshIdentifier(), CompactFingerprint(pinned)));
    CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("Carol", url), 0);
    ShowActive(dialog);
    auto shown = [&] { return Control<QLabel>(dialog, 1090)->text().toStdString(); };
    // 1090 shows the pinned fingerprint, grouped in eights.
    EXPECT_EQ(shown(), GroupFingerprint(CompactFingerprint(pinned), 8));

    // No and Cancel both refuse the key. Each time the question offers Yes and Cancel and names
    // both fingerprints.
    for (MsgResult answer : {MsgResult::No, MsgResult::Cancel}) {
        prompter.messages.clear();
        prompter.SetNextAnswer(answer);
        Click(dialog, 1);
        ASSERT_EQ(prompter.messages.size(), 1u);
        const auto& question = prompter.messages[0];
        EXPECT_EQ(question.buttons, MsgButtons::YesCancel);
        EXPECT_NE(question.text.toStdString().find(GroupFingerprint(CompactFingerprint(pinned), 8)), std::string::npos);
        EXPECT_NE(question.text.toStdString().find(GroupFingerprint(CompactFingerprint(served), 8)), std::string::npos);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(FocusId(dialog), "1019");
        // CheckedKey stays unknown until Yes.
        EXPECT_FALSE(dialog.CheckedKey().Known());
        // Shown while asked; after Cancel the recorded one again.
        EXPECT_EQ(shown(), GroupFingerprint(CompactFingerprint(pinned), 8));
        EXPECT_EQ(Control<QLabel>(dialog, 1091)->text(), Text(Str::DestKeyRecorded));
    }
    // The dialog never pins: its caller does once the destination is stored.
    EXPECT_EQ(Repo().GetKeyPinList().FindPin(url)->FingerprintDigits(), CompactFingerprint(pinned));

    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // After Yes the checked key is the one served, left for the caller to pin.
    EXPECT_EQ(dialog.CheckedKey().fingerprint, served);
}

namespace {

// Sees the dialog as it is while a question is up.
class CLookingPrompter : public CScriptedPrompter {
public:
    // Calls look first, while the question is up, then records and answers as the scripted
    // prompter does.
    MsgResult ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                          const QString& detail = {}) override
    {
        if (look)
            look(owner);
        return CScriptedPrompter::ShowMessage(owner, text, icon, buttons, detail);
    }
    std::function<void(QWidget*)> look;
};

// None has no pin; Other has a pin to fixture b's key; Lost has the URL listed as pinned but no
// key pin stored.
enum class Recorded { None, Other, Lost };

struct TrustCase {
    const char* name;
    Recorded recorded;   // what the pin stores hold for the URL before OK
    int afterCancel;     // what the fingerprint line says after Cancel
};

void PrintTo(const TrustCase& c, std::ostream* out)
{
    *out << c.name;
}

class DestinationTrustTest : public DestinationDlgTest, public ::testing::WithParamInterface<TrustCase> {};

// A key other than the recorded one is asked about before the dialog closes:
// the line shows the key the URL serves while asked, the question speaks of
// storing the destination (nothing is encrypted here), and Cancel shows the
// recorded key again and stores nothing.
TEST_P(DestinationTrustTest, AsksWithTheServedKeyShownAndCancelShowsTheRecordedOne)
{
    const TrustCase& c = GetParam();
    const std::string url = http.Url("a.key");
    const std::string served = GroupFingerprint(CompactFingerprint(KeyFingerprint(LoadFixtureKey("rsa2048-a.pem").get())), 8);
    const std::string other = CompactFingerprint(KeyFingerprint(LoadFixtureKey("rsa2048-b.pem").get()));
    if (c.recorded == Recorded::Other)
        ASSERT_TRUE(Repo().GetKeyPinList().Pin(url, FreshIdentifier(), other));
    if (c.recorded == Recorded::Lost)
        ASSERT_TRUE(Repo().GetPinnedUrlList().Add(url));
    // The pin file's bytes before OK, compared after Cancel and after Yes to show that nothing was
    // written.
    const std::string pinsBefore = ReadFileBytes(data.Folders().data + "pins.conf");

    CLookingPrompter looking;
    CScopedPrompter scope(&looking);
    CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("Carol", url), 0);
    ShowActive(dialog);
    auto line = [&] {
        return std::make_pair(Control<QLabel>(dialog, 1091)->text(), Control<QLabel>(dialog, 1090)->text().toStdString());
    };
    std::pair<QString, std::string> whileAsked;
    looking.look = [&](QWidget* owner) {
        EXPECT_EQ(owner, &dialog);
        whileAsked = line();
    };
    looking.SetNextAnswer(MsgResult::Cancel);
    Click(dialog, 1);

    ASSERT_EQ(looking.messages.size(), 1u);
    const std::string question = looking.messages[0].text.toStdString();
    EXPECT_EQ(looking.messages[0].buttons, MsgButtons::YesCancel);
    EXPECT_NE(question.find(served), std::string::npos) << question;
    EXPECT_NE(question.find("送信先を保存します"), std::string::npos) << question;
    EXPECT_EQ(question.find("暗号化"), std::string::npos) << question;
    // While asked, label 1091 says the key is the served one and 1090 shows its fingerprint.
    EXPECT_EQ(whileAsked, std::make_pair(Text(Str::DestKeyServed), served));
    EXPECT_EQ(line().first, Text(c.afterCancel));
    // After Cancel the line shows fixture b's fingerprint for Other, and nothing for None and
    // Lost.
    EXPECT_EQ(line().second, c.recorded == Recorded::Other ? GroupFingerprint(other, 8) : "");
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_FALSE(dialog.CheckedKey().Known());
    EXPECT_EQ(ReadFileBytes(data.Folders().data + "pins.conf"), pinsBefore);

    looking.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.CheckedKey().fingerprint, KeyFingerprint(LoadFixtureKey("rsa2048-a.pem").get()));
    EXPECT_EQ(ReadFileBytes(data.Folders().data + "pins.conf"), pinsBefore) << "its caller pins, once it stored";
}

// Lost reads like None after Cancel: a URL listed as pinned, with no key pin stored, has no
// recorded fingerprint to show.
INSTANTIATE_TEST_SUITE_P(Keys, DestinationTrustTest,
                         ::testing::Values(TrustCase{"FirstKey", Recorded::None, Str::DestKeyNoneRecorded},
                                           TrustCase{"ChangedKey", Recorded::Other, Str::DestKeyRecorded},
                                           TrustCase{"LostPin", Recorded::Lost, Str::DestKeyNoneRecorded}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The key creator registers its own key, just published and read back: there
// is no correspondent to compare it with, so nothing is asked.
TEST_F(DestinationDlgTest, TheKeyCreatorsOwnKeyIsTakenWithoutAQuestion)
{
    auto dialog = NewDialog(http.Url("a.key"));
    // a.key is preset and has no pin, so the label says none is recorded.
    EXPECT_EQ(Control<QLabel>(*dialog, 1091)->text(), Text(Str::DestKeyNoneRecorded));
    SetText(*dialog, 1022, "Carol");
    Click(*dialog, 1);
    // With the preset URL, OK asks nothing, yet the key is still read and checked, and the label
    // switches to the served one.
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->CheckedKey().Known());
    EXPECT_EQ(Control<QLabel>(*dialog, 1091)->text(), Text(Str::DestKeyServed));
}
