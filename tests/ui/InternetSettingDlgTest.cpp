/*
 * Tests the internet-setting dialog against a saved store. SetUp saves known values and keeps the
 * file's exact bytes. Later checks compare against those bytes, or against a fresh load, to prove
 * what was and was not written. The tests cover the fields on opening, the plain-FTP note, and the
 * order of the address checks. They also cover anonymous login, a save that fails, Cancel, the
 * front-window register while the dialog runs, and where the password is kept, with and without a
 * keyring.
 */
#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include "config/InternetSetting.h"
#include "config/SecretStore.h"
#include "services/Repository.h"
#include "tests/support/TestKeyring.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/Dialogs.h"
#include "ui/InternetSettingDlg.h"
#include "util/FileUtil.h"

namespace {

class InternetSettingDlgTest : public DialogTest {
protected:
    // saved holds inet.conf byte for byte, so refused, failed and cancelled cases can prove the
    // file untouched.
    void SetUp() override
    {
        CInternetSetting& setting = Repo().GetInternetSetting();
        setting.ftp = "ftp://example.org/keys/mine.key";
        setting.user = "upload";
        setting.SetPassword("s3cret");
        setting.anonymous = 0;
        setting.url = "https://example.org/keys/mine.key";
        ASSERT_TRUE(setting.Save());
        saved = ReadFileBytes(ConfPath());
    }

    std::string ConfPath() const { return data.Folders().data + "inet.conf"; }
    // The store as the next start of the program reads it.
    std::unique_ptr<CInternetSetting> Reloaded() const
    {
        auto setting = std::make_unique<CInternetSetting>();
        EXPECT_TRUE(setting->Load(data.Folders().data));
        return setting;
    }
    void Fill(CInternetSettingDlg& dialog, const std::string& ftp, const std::string& url)
    {
        SetText(dialog, 1015, ftp);
        SetText(dialog, 1019, url);
    }

    std::string saved;
};

TEST_F(InternetSettingDlgTest, OpensWithTheStoredValuesAndAMaskedPassword)
{
    CInternetSettingDlg dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("インターネット設定"));
    EXPECT_EQ(GetText(dialog, 1015), "ftp://example.org/keys/mine.key");
    EXPECT_EQ(GetText(dialog, 1016), "upload");
    EXPECT_EQ(GetText(dialog, 1017), "s3cret");
    EXPECT_EQ(Control<QLineEdit>(dialog, 1017)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Control<QCheckBox>(dialog, 1018)->isChecked());
    EXPECT_EQ(GetText(dialog, 1019), "https://example.org/keys/mine.key");
}

TEST_F(InternetSettingDlgTest, PlainFtpIsMarkedBesideTheField)
{
    CInternetSettingDlg dialog(nullptr);
    ExpectPlainFtpNote(dialog);
}

struct LocationCase {
    const char* ftp;
    const char* url;
    int message;  // 0: saved
    const char* focus;
};

void PrintTo(const LocationCase& c, std::ostream* out)
{
    std::ostream& os = *out;
    os << c.message << "_" << Slug(c.ftp) << "_" << Slug(c.url);
}

class InternetSettingCheckTest : public InternetSettingDlgTest, public ::testing::WithParamInterface<LocationCase> {};

// On success, the values are read back from disk, and the untouched password field still holds
// "s3cret". On refusal, the error icon, the focus, the store in memory and the file bytes are all
// checked.
TEST_P(InternetSettingCheckTest, ChecksFtpBeforeUrlThenSaves)
{
    const LocationCase& c = GetParam();
    CInternetSettingDlg dialog(nullptr);
    ShowActive(dialog);
    Fill(dialog, c.ftp, c.url);
    Click(dialog, 1);
    if (c.message == 0) {
        EXPECT_TRUE(prompter.messages.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        auto reloaded = Reloaded();
        EXPECT_EQ(reloaded->ftp, c.ftp);
        EXPECT_EQ(reloaded->url, c.url);
        EXPECT_EQ(reloaded->password, "s3cret");
        return;
    }
    EXPECT_EQ(MessageIds(), std::vector<int>{c.message});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(FocusId(dialog), c.focus);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Repo().GetInternetSetting().ftp, "ftp://example.org/keys/mine.key") << "store untouched";
    EXPECT_EQ(ReadFileBytes(ConfPath()), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, InternetSettingCheckTest,
    ::testing::Values(LocationCase{"ftp://h/k.key", "https://h/k.key", 0, ""},
                      LocationCase{"FTPES://h/k.key", "https://h/k.key", 0, ""},
                      LocationCase{"ftps://h:990/k.key", "", 0, ""},
                      LocationCase{"bad", "bad", Str::FtpSettingWrong, "1015"},
                      LocationCase{"SFTP://h:2222/k.key", "https://h/k.key", 0, ""},
                      LocationCase{"scp://h/k.key", "https://h/k.key", Str::FtpSettingWrong, "1015"},
                      LocationCase{"", "ftp://h/k.key", Str::UrlSettingWrong, "1019"}));

// Ticking anonymous leaves the user field enabled. The typed user and password are still saved,
// with anonymous stored as 1, and shown again on the next opening.
TEST_F(InternetSettingDlgTest, AnonymousKeepsTheTypedUserAndPassword)
{
    {
        CInternetSettingDlg dialog(nullptr);
        Control<QCheckBox>(dialog, 1018)->setChecked(true);
        SetText(dialog, 1016, "someone");
        SetText(dialog, 1017, "other");
        EXPECT_TRUE(Control<QLineEdit>(dialog, 1016)->isEnabled());
        Click(dialog, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    auto reloaded = Reloaded();
    EXPECT_EQ(reloaded->anonymous, 1);
    EXPECT_EQ(reloaded->user, "someone");
    EXPECT_EQ(reloaded->password, "other");
    CInternetSettingDlg again(nullptr);
    EXPECT_TRUE(Control<QCheckBox>(again, 1018)->isChecked());
    EXPECT_EQ(GetText(again, 1016), "someone");
    EXPECT_EQ(GetText(again, 1017), "other");
}

TEST_F(InternetSettingDlgTest, FailedSaveStaysOpenAndChangesNothing)
{
    // A folder in place of inet.conf: the new file cannot replace it.
    ASSERT_TRUE(DeleteFileForce(ConfPath()));
    // A folder that is not empty now sits where inet.conf was.
    ASSERT_TRUE(EnsureFolder(ConfPath()));
    WriteFileBytes(ConfPath() + "/keep", "x");
    CInternetSettingDlg dialog(nullptr);
    Fill(dialog, "ftp://new.example/k.key", "http://new.example/k.key");
    Click(dialog, 1);
    // The write error is reported, and the dialog stays open until Cancel rejects it. The
    // in-memory store keeps the old FTP address, and no temporary files are left.
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::InetWriteFailed});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    Click(dialog, 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The store still holds what it held: a failed change is no change.
    EXPECT_EQ(Repo().GetInternetSetting().ftp, "ftp://example.org/keys/mine.key");
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(InternetSettingDlgTest, CancelLeavesStoreAndFileAsTheyWere)
{
    CInternetSettingDlg dialog(nullptr);
    Fill(dialog, "ftp://changed/k.key", "http://changed/k.key");
    SetText(dialog, 1017, "changed");
    Click(dialog, 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Repo().GetInternetSetting().ftp, "ftp://example.org/keys/mine.key");
    EXPECT_EQ(Repo().GetInternetSetting().password, "s3cret");
    EXPECT_EQ(ReadFileBytes(ConfPath()), saved);
    EXPECT_TRUE(prompter.messages.empty());
}

// The scripted driver stands in for the user in each modal dialog. While the dialog runs, the
// front window is neither null nor the owner. After it closes, the register points at the owner
// again.
TEST_F(InternetSettingDlgTest, EntryPointMakesTheDialogTheFrontWindowWhileItRuns)
{
    QWidget owner;
    QWidget* seen = nullptr;
    CScopedModalDriver driver([&](QDialog& dialog) {
        seen = front.current;
        EXPECT_NE(dynamic_cast<CInternetSettingDlg*>(&dialog), nullptr);
        Click(dialog, 2);
        return dialog.result();
    });
    RunInternetSettingDialog(&owner);
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(seen, &owner);
    EXPECT_EQ(front.current, &owner);
}

}  // namespace

// Label 1580 names where the password is kept. Without a keyring that is the file. With the test
// keyring, the stored "s3cret" is shown, and after OK the new password is in the keyring under the
// FTP address and user, with an empty PASSWORD line in inet.conf. When the keyring is unreachable,
// the field opens empty, and OK neither writes the password to the file nor removes it from the
// keyring.
TEST_F(InternetSettingDlgTest, SaysWhereThePasswordIsKeptAndKeepsItThere)
{
    const auto place = [](QDialog& dialog) { return Control<QLabel>(dialog, 1580)->text().toStdString(); };
    {
        CInternetSettingDlg dialog(nullptr);
        EXPECT_EQ(place(dialog), LoadString(Str::PasswordPlaceFile));
    }
    TestKeyring keyring;
    if (!keyring.Running())
        GTEST_SKIP() << keyring.Why();
    keyring.UseHere();
    const SecretKey key{"ftp://example.org/keys/mine.key", "upload"};
    {
        CInternetSettingDlg dialog(nullptr);
        EXPECT_EQ(place(dialog), LoadString(Str::PasswordPlaceKeyring));
        EXPECT_EQ(GetText(dialog, 1017), "s3cret");
        SetText(dialog, 1017, "in the keyring");
        Click(dialog, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_NE(ReadFileBytes(ConfPath()).find("PASSWORD=\r\n"), std::string::npos);
    std::string found;
    EXPECT_EQ(SessionKeyring().Lookup(key, found), SecretResult::Ok);
    EXPECT_EQ(found, "in the keyring");

    // The next start finds no keyring: the field is empty, and OK keeps the
    // password where it is.
    UseNoSessionBus();
    // Destroying the repository makes the next dialog see the settings as a fresh start of the
    // program would.
    DestroyRepository();
    {
        CInternetSettingDlg dialog(nullptr);
        EXPECT_EQ(place(dialog), LoadString(Str::PasswordPlaceUnreachable));
        EXPECT_EQ(GetText(dialog, 1017), "");
        Click(dialog, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_NE(ReadFileBytes(ConfPath()).find("PASSWORD=\r\n"), std::string::npos);
    keyring.UseHere();
    EXPECT_EQ(SessionKeyring().Lookup(key, found), SecretResult::Ok);
    EXPECT_EQ(found, "in the keyring");
    UseNoSessionBus();
}
