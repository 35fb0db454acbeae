// The FTP password in a real desktop keyring: saved there with the PASSWORD
// line left empty, read back, moved with its server and user, and the file
// form whenever no keyring takes it, losing nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/InternetSetting.h"
#include "config/PasswordProtect.h"
#include "config/SecretStore.h"
#include "res/StringTable.h"
#include "services/Settings.h"
#include "tests/services/RepositoryTest.h"
#include "tests/support/TestKeyring.h"
#include "util/MachineAddress.h"

namespace {

// Each server and user pair names one keyring entry, and the second pair differs in both parts.
const SecretKey kFirst{"ftp://192.0.2.10/keys/mine.key", "keyupload"};
const SecretKey kSecond{"sftp://192.0.2.11/keys/mine.key", "other"};

class KeyringSettingsTest : public RepositoryTest {
protected:
    // One test keyring serves the whole suite; it is made before the first test and dropped after
    // the last.
    static void SetUpTestSuite() { keyring = std::make_unique<TestKeyring>(); }
    static void TearDownTestSuite() { keyring.reset(); }

    void SetUp() override
    {
        // Without a running keyring the test is skipped, with the reason the keyring gives.
        if (!keyring->Running())
            GTEST_SKIP() << keyring->Why();
        keyring->UseHere();
        // Both entries are cleared so no test starts with a password that an earlier test left
        // behind.
        for (const SecretKey& key : {kFirst, kSecond})
            SessionKeyring().Clear(key);
        // The machine address is set before the repository loads; the file form test unprotects
        // the password with GetMachineAddress().
        SetMachineAddressForTesting("5254001234560000");
        RepositoryTest::SetUp();
    }
    // The session bus is dropped after each test, so a test uses a keyring only once its own SetUp
    // has called UseHere.
    void TearDown() override { UseNoSessionBus(); }

    // The value of the PASSWORD line as stored.
    std::string PasswordLine() const
    {
        const std::string bytes = StoreBytes("inet.conf");
        const auto start = bytes.find("PASSWORD=");
        // "(none)" tells a missing PASSWORD line apart from an empty one.
        if (start == std::string::npos)
            return "(none)";
        // 9 is the length of "PASSWORD=", and the value ends at the next CRLF; without one, find
        // gives npos and substr takes the rest of the bytes.
        return bytes.substr(start + 9, bytes.find("\r\n", start) - start - 9);
    }
    // What the keyring holds for key ("(none)" when nothing).
    static std::string InKeyring(const SecretKey& key)
    {
        std::string password;
        const SecretResult result = SessionKeyring().Lookup(key, password);
        // A lookup result other than Ok and NotFound shows as "(unreachable)".
        return result == SecretResult::Ok ? password : result == SecretResult::NotFound ? "(none)" : "(unreachable)";
    }
    // The password as a new run reads it.
    std::string ReadByNextRun()
    {
        // A fresh repository loads the stores from disk as a new run would, instead of using
        // repo's values in memory.
        CPelsundRepository next;
        EXPECT_TRUE(next.Load());
        return ReadSettings(next).password;
    }
    // The change sets server, user and password together and leaves every other field at its
    // default.
    static SettingsChange Everything(const SecretKey& key, const std::string& password)
    {
        SettingsChange change;
        change.ftp = key.server;
        change.user = key.user;
        change.password = password;
        return change;
    }

    static std::unique_ptr<TestKeyring> keyring;
};

std::unique_ptr<TestKeyring> KeyringSettingsTest::keyring;

}  // namespace

TEST_F(KeyringSettingsTest, SavedInTheKeyringWithAnEmptyLineAndReadBack)
{
    // A non-ASCII password shows that the value comes back unchanged from the keyring.
    ASSERT_TRUE(SaveSettings(repo, Everything(kFirst, "s3cret パス")).Ok());
    EXPECT_EQ(PasswordLine(), "");
    EXPECT_EQ(InKeyring(kFirst), "s3cret パス");
    EXPECT_EQ(PasswordPlaceNotice(repo.GetInternetSetting()), 0);
    EXPECT_EQ(ReadByNextRun(), "s3cret パス");
    EXPECT_EQ(PasswordPlaceText(repo.GetInternetSetting()), Str::PasswordPlaceKeyring);

    // An empty password leaves nothing behind.
    ASSERT_TRUE(SaveSettings(repo, Everything(kFirst, "")).Ok());
    EXPECT_EQ(PasswordLine(), "");
    EXPECT_EQ(InKeyring(kFirst), "(none)");
    EXPECT_EQ(ReadByNextRun(), "");
}

TEST_F(KeyringSettingsTest, FilePasswordMovesAtTheNextSaveOnly)
{
    // Written by a run without a keyring.
    {
        // CInternetSetting is saved directly, without SaveSettings, so the password lands on the
        // PASSWORD line.
        CInternetSetting old;
        ASSERT_TRUE(old.Load(dir.Folders().data));
        old.ftp = kFirst.server;
        old.user = kFirst.user;
        old.SetPassword("from the file");
        ASSERT_TRUE(old.Save());
    }
    ASSERT_NE(PasswordLine(), "");
    // Reading moves nothing.
    EXPECT_EQ(ReadByNextRun(), "from the file");
    EXPECT_EQ(InKeyring(kFirst), "(none)");
    EXPECT_NE(PasswordLine(), "");

    // A change that names only the URL is enough to move the file password, under the server and
    // user already stored.
    SettingsChange url;
    url.url = "https://192.0.2.10/keys/mine.key";
    ASSERT_TRUE(SaveSettings(repo, url).Ok());
    EXPECT_EQ(InKeyring(kFirst), "from the file");
    EXPECT_EQ(PasswordLine(), "");
    EXPECT_EQ(ReadByNextRun(), "from the file");
}

// A new server and user with no password given move the stored password to the new entry and
// remove the old one.
TEST_F(KeyringSettingsTest, AnotherServerOrUserTakesTheEntryAlong)
{
    ASSERT_TRUE(SaveSettings(repo, Everything(kFirst, "moving")).Ok());
    SettingsChange moved;
    moved.ftp = kSecond.server;
    moved.user = kSecond.user;
    ASSERT_TRUE(SaveSettings(repo, moved).Ok());
    EXPECT_EQ(InKeyring(kSecond), "moving");
    EXPECT_EQ(InKeyring(kFirst), "(none)");
    EXPECT_EQ(ReadByNextRun(), "moving");
}

TEST_F(KeyringSettingsTest, WithoutABusTheFileFormKeepsIt)
{
    // With no session bus no keyring can be reached, so the save takes the file form.
    UseNoSessionBus();
    CPelsundRepository headless;
    ASSERT_TRUE(headless.Load());
    ASSERT_TRUE(SaveSettings(headless, Everything(kFirst, "headless")).Ok());
    std::string bytes;
    // The line holds the password in base64, protected with the machine address; decoding and
    // unprotecting gives it back.
    ASSERT_TRUE(UnprotectPassword(DecodeBase64(PasswordLine()), GetMachineAddress(), bytes));
    EXPECT_EQ(bytes, "headless");
    EXPECT_EQ(PasswordPlaceNotice(headless.GetInternetSetting()), Str::KeyringNoneFileForm);
    EXPECT_EQ(PasswordPlaceText(headless.GetInternetSetting()), Str::PasswordPlaceFile);
    EXPECT_EQ(ReadByNextRun(), "headless");

    // The keyring is back: it takes the password at the next save.
    keyring->UseHere();
    CPelsundRepository desktop;
    ASSERT_TRUE(desktop.Load());
    // An empty change is enough to move the file password into the keyring.
    ASSERT_TRUE(SaveSettings(desktop, SettingsChange{}).Ok());
    EXPECT_EQ(InKeyring(kFirst), "headless");
    EXPECT_EQ(PasswordLine(), "");
}

TEST_F(KeyringSettingsTest, AKeyringOutOfReachKeepsItsPassword)
{
    ASSERT_TRUE(SaveSettings(repo, Everything(kFirst, "kept away")).Ok());

    UseNoSessionBus();
    CPelsundRepository headless;
    ASSERT_TRUE(headless.Load());
    // The keyring holds a password it cannot hand over, so the read gives an empty password and
    // the place is KeyringUnreachable.
    EXPECT_EQ(ReadSettings(headless).password, "");
    EXPECT_EQ(headless.GetInternetSetting().GetPasswordPlace(), PasswordPlace::KeyringUnreachable);
    EXPECT_EQ(PasswordPlaceNotice(headless.GetInternetSetting()), Str::KeyringHeldUnreachable);
    // Saving other values writes no empty password over it.
    SettingsChange url;
    url.url = "https://192.0.2.10/keys/mine.key";
    ASSERT_TRUE(SaveSettings(headless, url).Ok());
    EXPECT_EQ(PasswordLine(), "");

    keyring->UseHere();
    // Once the keyring is back, a new run reads the first password, so the save made while it was
    // unreachable deleted nothing.
    EXPECT_EQ(ReadByNextRun(), "kept away");
}
