#include <QDialog>
#include <QLabel>
#include <QTest>

#include "services/LongTask.h"
#include "config/DestinationList.h"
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
        SetNetTimeouts({2s, 2s});
        www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
        std::string pem;
        ASSERT_TRUE(WriteRsaPublicPem(key.get(), pem));
        WriteFileBytes(www + "/a.key", "guid=" + FreshIdentifier() + "\n" + pem);
        WriteFileBytes(www + "/notakey.txt", "just some text\n");
        WriteFileBytes(www + "/page.html", "<!DOCTYPE html>\n<html><body>Moved</body></html>\n");
        ASSERT_TRUE(http.Start(www));
        auto& list = Repo().GetDestinationList();
        ASSERT_TRUE(list.Insert(-1, std::make_unique<CDestination>("Alice", http.Url("alice.key"))));
        ASSERT_TRUE(list.Insert(-1, std::make_unique<CDestination>("Bob", http.Url("bob.key"))));
    }
    void TearDown() override { ClearNetTimeouts(); }

    // A dialog for a new destination, shown so that focus moves are real.
    std::unique_ptr<CDestinationDlg> NewDialog(const std::string& presetUrl = {})
    {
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
    if (url.starts_with("@"))
        url = http.Url(url.substr(1));
    SetText(*dialog, 1022, c.name);
    SetText(*dialog, 1019, url);
    Click(*dialog, 1);
    EXPECT_EQ(MessageIds(), std::vector<int>{c.message});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(prompter.messages[0].owner, dialog.get());
    EXPECT_EQ(FocusId(*dialog), c.focus);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(http.RequestLines().empty()) << "no download before the checks pass";
    EXPECT_EQ(Repo().GetDestinationList().GetCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DestinationCheckTest,
    ::testing::Values(CheckCase{"", "", Str::NameRequired, "1022"},
                      CheckCase{"", "@a.key", Str::NameRequired, "1022"},
                      CheckCase{"Alice", "@a.key", Str::NameExists, "1022"},
                      CheckCase{"Carol", "", Str::UrlSettingWrong, "1019"},
                      CheckCase{"Carol", "htp://127.0.0.1/a.key", Str::UrlSettingWrong, "1019"},
                      CheckCase{"Carol", "ftp://127.0.0.1/a.key", Str::UrlSettingWrong, "1019"},
                      CheckCase{"Carol", " http://127.0.0.1/a.key", Str::UrlSettingWrong, "1019"},
                      CheckCase{"Carol", "@bob.key", Str::UrlExists, "1019"}));

TEST_F(DestinationDlgTest, AcceptsANameOfBlanksWhenTheUrlServesAPublicKey)
{
    auto dialog = NewDialog();
    SetText(*dialog, 1022, "   ");
    SetText(*dialog, 1019, http.Url("a.key"));
    Click(*dialog, 1);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    std::unique_ptr<CDestination> destination = dialog->TakeDestination();
    EXPECT_EQ(destination->name, "   ");
    EXPECT_EQ(destination->url, http.Url("a.key"));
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
    std::string url = *c.url ? http.Url(c.url) : "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.key";
    SetText(*dialog, 1022, "Carol");
    SetText(*dialog, 1019, url);
    prompter.SetNextAnswer(c.answer);
    Click(*dialog, 1);
    ASSERT_EQ(MessageIds(), std::vector<int>{c.question});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNo);
    // Why the URL cannot be read goes below the question; a body that is no key needs no cause.
    if (c.question == Str::UrlUnreadable) {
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

INSTANTIATE_TEST_SUITE_P(Download, DestinationQuestionTest,
                         ::testing::Values(QuestionCase{"", Str::UrlUnreadable, MsgResult::Yes},
                                           QuestionCase{"", Str::UrlUnreadable, MsgResult::No},
                                           QuestionCase{"missing.key", Str::UrlUnreadable, MsgResult::No},
                                           QuestionCase{"notakey.txt", Str::NotPublicKey, MsgResult::Yes},
                                           QuestionCase{"notakey.txt", Str::NotPublicKey, MsgResult::No},
                                           QuestionCase{"page.html", Str::NotPublicKey, MsgResult::No}));

TEST_F(DestinationDlgTest, ModifyingWithoutChangesPassesItsOwnNameAndUrlAndDownloadsAgain)
{
    ASSERT_TRUE(Repo().GetDestinationList().Modify(1, std::make_unique<CDestination>("Bob", http.Url("a.key"))));
    CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("Bob", http.Url("a.key")), 1);
    Click(dialog, 1);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(http.RequestLines().size(), 1u);
}

TEST_F(DestinationDlgTest, PresetUrlIsReadOnlyAndStillChecked)
{
    auto dialog = NewDialog(http.Url("bob.key"));
    EXPECT_EQ(dialog->windowTitle(), Text(Str::DestNewCaption));
    EXPECT_EQ(GetText(*dialog, 1019), http.Url("bob.key"));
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
        seen = front.current;
        SetText(dialog, 1022, "Carol");
        SetText(dialog, 1019, http.Url("a.key"));
        Click(dialog, 1);
        return dialog.result();
    });
    std::unique_ptr<CDestination> made = RunDestinationDialog(&owner, nullptr, -1);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Carol");
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(seen, &owner);
    EXPECT_EQ(front.current, &owner);

    CDestination bob("Bob", http.Url("bob.key"));
    CScopedModalDriver cancel([&](QDialog& dialog) {
        SetText(dialog, 1022, "Robert");
        Click(dialog, 2);
        return dialog.result();
    });
    EXPECT_EQ(RunDestinationDialog(&owner, &bob, 1), nullptr);
    EXPECT_EQ(bob.name, "Bob") << "modify edits a copy";
}

TEST_F(DestinationDlgTest, CancelDuringTheKeyCheckKeepsTheDialogOpenOnTheUrl)
{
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return !http.RequestLines().empty(); }, 5000));
        Click(progress, CTaskProgressDlg::IdCancel);
        EXPECT_FALSE(progress.isVisible());
        return progress.result();
    });
    Click(*dialog, 1);
    SetProgressDelay(500ms);

    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(FocusId(*dialog), "1019");
    EXPECT_EQ(front.current, dialog.get());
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
    const std::string pinned = KeyFingerprint(LoadFixtureKey("rsa2048-b.pem").get());
    const std::string served = KeyFingerprint(LoadFixtureKey("rsa2048-a.pem").get());
    ASSERT_TRUE(Repo().GetKeyPinList().Pin(url, FreshIdentifier(), CompactFingerprint(pinned)));
    CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("Carol", url), 0);
    ShowActive(dialog);
    auto shown = [&] { return Control<QLabel>(dialog, 1090)->text().toStdString(); };
    EXPECT_EQ(shown(), GroupFingerprint(CompactFingerprint(pinned), 8));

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
        EXPECT_FALSE(dialog.CheckedKey().Known());
        EXPECT_EQ(shown(), GroupFingerprint(CompactFingerprint(served), 8));
    }
    // The dialog never pins: its caller does once the destination is stored.
    EXPECT_EQ(Repo().GetKeyPinList().FindPin(url)->FingerprintDigits(), CompactFingerprint(pinned));

    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.CheckedKey().fingerprint, served);
}
