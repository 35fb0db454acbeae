// The FTP password of `settings set` in a real desktop keyring, read back by
// the next run, and what the command line says when no keyring answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "tests/support/TestKeyring.h"

namespace {

// Each test runs the command line against its own data folder and a TestKeyring made in SetUp; a
// run sees that keyring only when it is handed keyring->Environment().
class KeyringCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyring = std::make_unique<TestKeyring>();
        // When the test keyring cannot run, the test is skipped with the reason Why() gives,
        // before any command runs.
        if (!keyring->Running())
            GTEST_SKIP() << keyring->Why();
    }
    // Prepends the data folder and passes env and the stdin text through, so each run decides for
    // itself whether a keyring or a session bus is reachable.
    CliResult Run(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& input = {})
    {
        args.insert(args.begin(), {"--data-dir", dir.Folders().data});
        return RunCliProcess(args, env, input);
    }
    std::string PasswordLine() const
    {
        const std::string bytes = ReadFileBytes(dir.Folders().data + "inet.conf");
        const auto start = bytes.find("PASSWORD=");
        // "PASSWORD=" is 9 characters, hence the 9; the value runs to the next CRLF. No such line
        // gives "(none)", so "" means a line that is present but empty.
        return start == std::string::npos ? "(none)" : bytes.substr(start + 9, bytes.find("\r\n", start) - start - 9);
    }

    TestDataDir dir;
    std::unique_ptr<TestKeyring> keyring;
};

// What `settings show` prints when the password can be read; kShownEmpty is the same with
// "(empty)" for one that cannot.
const std::string kShown = "FTP=ftp://192.0.2.10/k.key\nUSER=keyupload\nPASSWORD=(set)\nANONYMOUS=0\nURL=\n";
const std::string kShownEmpty = "FTP=ftp://192.0.2.10/k.key\nUSER=keyupload\nPASSWORD=(empty)\nANONYMOUS=0\nURL=\n";

}  // namespace

TEST_F(KeyringCommandsTest, SetInTheKeyringAndReadByTheNextRun)
{
    const CliResult set = Run({"settings", "set", "--ftp", "ftp://192.0.2.10/k.key", "--user", "keyupload",
                               "--password-stdin"},
                              keyring->Environment(), "s3cret\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "");
    // The file keeps an empty PASSWORD line, and show still reports the password set: it went to
    // the keyring.
    EXPECT_EQ(PasswordLine(), "");
    const CliResult shown = Run({"settings", "show"}, keyring->Environment());
    EXPECT_EQ(shown.out, kShown);
    EXPECT_EQ(shown.err, "");
}

TEST_F(KeyringCommandsTest, AKeyringGoneBetweenRunsLosesNothing)
{
    ASSERT_EQ(Run({"settings", "set", "--ftp", "ftp://192.0.2.10/k.key", "--user", "keyupload", "--password-stdin"},
                  keyring->Environment(), "s3cret\n")
                  .status,
              0);
    // Stopped after the save, so the next runs find no keyring while it still holds the password.
    keyring->Stop();

    // Said once, on one line, and the password is not known.
    const CliResult shown = Run({"settings", "show"}, keyring->Environment());
    EXPECT_EQ(shown.out, kShownEmpty);
    EXPECT_EQ(shown.err, CliError(Str::KeyringHeldUnreachable));
    // Another value saved meanwhile writes no empty password over it.
    const CliResult set = Run({"settings", "set", "--url", ""}, keyring->Environment());
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, CliError(Str::KeyringHeldUnreachable));
    // The file gets its empty line again rather than a lost value, so the copy in the keyring
    // survives and is read once the keyring is back.
    EXPECT_EQ(PasswordLine(), "");

    ASSERT_TRUE(keyring->Start()) << keyring->Why();
    EXPECT_EQ(Run({"settings", "show"}, keyring->Environment()).out, kShown);
}

TEST_F(KeyringCommandsTest, WithoutABusTheFileFormIsUsedAndSaidOnce)
{
    const std::vector<std::string> noBus{NoSessionBusEnvironment()};
    const CliResult set = Run({"settings", "set", "--ftp", "ftp://192.0.2.10/k.key", "--user", "keyupload",
                               "--password-stdin"},
                              noBus, "s3cret\n");
    ASSERT_EQ(set.status, 0);
    EXPECT_EQ(set.err, CliError(Str::KeyringNoneFileForm));
    // Without a session bus the password itself is written into inet.conf.
    EXPECT_NE(PasswordLine(), "");
    EXPECT_EQ(Run({"settings", "show"}, noBus).out, kShown);

    // With a keyring the next save moves it there.
    ASSERT_EQ(Run({"settings", "set", "--url", ""}, keyring->Environment()).status, 0);
    // The save with a keyring empties the file's line, and show still reads the password, now from
    // the keyring.
    EXPECT_EQ(PasswordLine(), "");
    EXPECT_EQ(Run({"settings", "show"}, keyring->Environment()).out, kShown);
}

TEST_F(KeyringCommandsTest, ALockedKeyringLeavesThePasswordInTheFile)
{
    const std::vector<std::string> noBus{NoSessionBusEnvironment()};
    ASSERT_EQ(Run({"settings", "set", "--ftp", "ftp://192.0.2.10/k.key", "--user", "keyupload", "--password-stdin"},
                  noBus, "s3cret\n")
                  .status,
              0);
    // Unlocking wants a prompt, which nobody can answer here.
    ASSERT_TRUE(keyring->Lock());
    // Storing into the locked keyring fails; the run still exits 0 and says so on stderr.
    const CliResult set = Run({"settings", "set", "--url", ""}, keyring->Environment());
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, CliError(Str::KeyringStoreFailed));
    // The password saved in file form stays in the file, so show without a bus still reports it
    // set.
    EXPECT_NE(PasswordLine(), "");
    EXPECT_EQ(Run({"settings", "show"}, noBus).out, kShown);
}
