// Key pairs under a passphrase on the command line: made, changed, removed,
// exported either way, imported, and opened for a decryption, with the
// passphrase from a descriptor or a terminal; a change cut short by a kill
// leaves the old key file usable.
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/StoreLock.h"
#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class PassphraseCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileBytes(plain, "the secret report\n");
        // A pair under "old pass", and a container made for it.
        CliResult made = Run({"keys", "create", "mine", "--local", "--passphrase-fd", "0"}, "old pass\n");
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(Run({"keys", "export-public", "0", publicKey}).status, 0);
        ASSERT_EQ(Run({"encrypt", "--key", publicKey, plain, "-o", container}).status, 0);
    }

    CliResult Run(std::vector<std::string> args, const std::string& input = {}, const std::string& data = {}) const
    {
        args.insert(args.begin(), {"--data-dir", data.empty() ? this->data : data});
        return RunCliProcess(args, {}, input);
    }
    // Decrypts the container with the passphrase from standard input; true when written.
    bool Opens(const std::string& passphrase, const std::string& data = {}) const
    {
        DeleteFileForce(output);
        CliResult r = Run({"decrypt", container, "-o", output, "--passphrase-fd", "0"}, passphrase + "\n", data);
        return r.status == 0 && ReadFileBytes(output) == ReadFileBytes(plain);
    }
    std::string KeyFile() const { return data + "keys/" + FileNamesIn(data + "keys")[0]; }

    TestDataDir dir;
    std::string data = dir.Root() + "user/";
    std::string plain = dir.Path("report.txt");
    std::string container = dir.Path("report.enj");
    std::string output = dir.Path("out.txt");
    std::string publicKey = dir.Path("mine.key");
};

}  // namespace

TEST_F(PassphraseCommandsTest, ThePassphraseGuardsThePrivateKeyOnly)
{
    const std::string file = ReadFileBytes(KeyFile());
    EXPECT_TRUE(Contains(file, "-----BEGIN RSA PUBLIC KEY-----"));
    EXPECT_TRUE(Contains(file, "-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    EXPECT_FALSE(Contains(file, "-----BEGIN RSA PRIVATE KEY-----"));
    // Listing, the public key and its fingerprint need no passphrase.
    EXPECT_TRUE(Contains(Run({"keys", "list"}).out, "mine"));
    EXPECT_EQ(Run({"keys", "fingerprint", "0"}).status, 0);

    EXPECT_TRUE(Opens("old pass"));
    EXPECT_FALSE(Opens("wrong"));
    EXPECT_FALSE(Opens(""));
    CliResult wrong = Run({"decrypt", container, "-o", output, "--force", "--passphrase-fd", "0"}, "wrong\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(Contains(wrong.err, CliError(Str::PassphraseWrong))) << wrong.err;
    EXPECT_TRUE(Contains(wrong.err, LoadString(Str::DecryptCauseLocked))) << wrong.err;
    // Without a terminal or a descriptor nothing is asked, and it says how to give one.
    CliResult none = Run({"decrypt", container, "-o", output, "--force"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(Contains(none.err, CliError(Str::CliPassphraseNeeded))) << none.err;
}

TEST_F(PassphraseCommandsTest, CreatingWithoutTerminalOrDescriptorSaysThePairIsUnprotected)
{
    const std::string other = dir.Root() + "other/";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string input;
        int note;  // the line on standard error, 0 for none
        bool isProtected;
    } cases[] = {
        {"no terminal, no descriptor", {}, "", Str::CliKeyUnprotected, false},
        {"empty line", {"--passphrase-fd", "0"}, "\n", Str::CliKeyUnprotectedChosen, false},
        {"a passphrase", {"--passphrase-fd", "0"}, "pass\n", 0, true},
        {"no such descriptor", {"--passphrase-fd", "57"}, "", Str::PassphraseInput, false},
    };
    int pairs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"keys", "create", c.what, "--local", "--at", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliResult r = Run(args, c.input, other);
        if (c.note == Str::PassphraseInput) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Contains(r.err, CliError(c.note))) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        ++pairs;
        EXPECT_EQ(Contains(r.err, LoadString(Str::CliKeyUnprotected)), c.note == Str::CliKeyUnprotected) << r.err;
        EXPECT_EQ(Contains(r.err, LoadString(Str::CliKeyUnprotectedChosen)), c.note == Str::CliKeyUnprotectedChosen);
        const std::string file = ReadFileBytes(other + "keys/" + r.out.substr(0, 32) + ".key");
        EXPECT_EQ(Contains(file, "ENCRYPTED PRIVATE KEY"), c.isProtected);
        EXPECT_EQ(Contains(file, "BEGIN RSA PRIVATE KEY"), !c.isProtected);
    }
    EXPECT_EQ(FileNamesIn(other + "keys").size(), static_cast<size_t>(pairs));
}

TEST_F(PassphraseCommandsTest, ChangeRemoveExportAndImport)
{
    const std::string fresh = dir.Root() + "fresh/";
    const std::string sealed = dir.Path("sealed.exp");
    const std::string compatible = dir.Path("compatible.exp");
    struct Step {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string data;   // "" for the user's own
        const char* opens;  // a passphrase that then opens the container (in data), nullptr: none
    } steps[] = {
        {"wrong old passphrase", {"keys", "passphrase", "0", "--passphrase-fd", "0"}, "nope\nnew\n", 1, "", "old pass"},
        {"change", {"keys", "passphrase", "0", "--passphrase-fd", "0"}, "old pass\nnew pass\n", 0, "", "new pass"},
        {"protected export", {"keys", "export-pair", "0", sealed}, "", 0, "", "new pass"},
        {"compatible export, wrong passphrase",
         {"keys", "export-pair", "0", compatible, "--unprotected", "--passphrase-fd", "0"}, "old pass\n", 1, "",
         "new pass"},
        {"compatible export",
         {"keys", "export-pair", "0", compatible, "--unprotected", "--passphrase-fd", "0"}, "new pass\n", 0, "",
         "new pass"},
        {"protected import without passphrase", {"keys", "import", sealed, "copy"}, "", 1, fresh, nullptr},
        {"protected import, wrong passphrase", {"keys", "import", sealed, "copy", "--passphrase-fd", "0"},
         "old pass\n", 1, fresh, nullptr},
        {"protected import", {"keys", "import", sealed, "copy", "--passphrase-fd", "0"}, "new pass\n", 0, fresh,
         "new pass"},
        {"remove", {"keys", "passphrase", "0", "--passphrase-fd", "0"}, "new pass\n\n", 0, "", ""},
        {"remove again", {"keys", "passphrase", "0", "--passphrase-fd", "0"}, "\n\n", 1, "", ""},
        {"set again", {"keys", "passphrase", "0", "--passphrase-fd", "0"}, "\nthird\n", 0, "", "third"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CliResult r = Run(s.args, s.input, s.data);
        EXPECT_EQ(r.status, s.status) << r.err;
        if (s.opens)
            EXPECT_TRUE(Opens(s.opens, s.data));
        else
            EXPECT_EQ(Run({"keys", "list"}, "", s.data).out, "");
    }
    // The protected export stays protected; the compatible one is the old form, opened without a passphrase.
    EXPECT_TRUE(Contains(ReadFileBytes(sealed), "ENCRYPTED PRIVATE KEY"));
    EXPECT_TRUE(Contains(ReadFileBytes(compatible), "BEGIN RSA PRIVATE KEY"));
    const std::string older = dir.Root() + "older/";
    CliResult imported = Run({"keys", "import", compatible, "plain"}, "", older);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(Opens("", older));
    EXPECT_TRUE(Contains(ReadFileBytes(KeyFile()), "ENCRYPTED PRIVATE KEY"));
    EXPECT_FALSE(Opens("new pass"));
    EXPECT_TRUE(Opens("third"));
}

TEST_F(PassphraseCommandsTest, TheTerminalAsksTwiceWithoutEchoAndThreeTimesToOpen)
{
    const std::string other = dir.Root() + "other/";
    const std::string prompt = LoadString(Str::PassphrasePrompt);
    CliResult mismatch = RunCliOnTerminal({"--data-dir", other, "keys", "create", "k", "--local"}, prompt,
                                          "one\ntwo\n");
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_TRUE(Contains(mismatch.out, LoadString(Str::PassphraseMismatch))) << mismatch.out;
    EXPECT_FALSE(PathExists(other + "keys") && !FileNamesIn(other + "keys").empty());

    CliResult made = RunCliOnTerminal({"--data-dir", other, "keys", "create", "k", "--local"}, prompt,
                                      "typed words\ntyped words\n");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_TRUE(Contains(made.out, LoadString(Str::PassphraseAgainPrompt)));
    EXPECT_FALSE(Contains(made.out, "typed words"));

    // Two wrong, then the right one.
    CliResult opened = RunCliOnTerminal({"--data-dir", data, "decrypt", container, "-o", output}, prompt,
                                        "a\nb\nold pass\n");
    EXPECT_EQ(opened.status, 0) << opened.out;
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(plain));
    EXPECT_FALSE(Contains(opened.out, "old pass"));
}

TEST_F(PassphraseCommandsTest, AChangeKilledBeforeItsCommitLeavesTheOldFileUsable)
{
    const std::string before = ReadFileBytes(KeyFile());
    const std::string words = dir.Path("words");
    WriteFileBytes(words, "old pass\nnew pass\n");
    // The child inherits the descriptor.
    const int fd = ::open(words.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        StoppedRun run({"--data-dir", data, "keys", "passphrase", "0", "--passphrase-fd", std::to_string(fd)},
                       "commit");
        ASSERT_TRUE(run.Stopped());
        const int status = run.End(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(KeyFile()), before);
    EXPECT_EQ(FileNamesIn(data + "keys").size(), 1u);
    EXPECT_TRUE(Opens("old pass"));
}

// A removal by another process while a change is under way waits for it (and
// here gives up): it cannot cross the change, which would bring the key file
// back without a list entry.
TEST_F(PassphraseCommandsTest, ARemovalDoesNotCrossAChange)
{
    const std::string words = dir.Path("words");
    WriteFileBytes(words, "old pass\nnew pass\n");
    const int fd = ::open(words.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto wait = CStoreLock::Wait();
    CStoreLock::SetWait(std::chrono::milliseconds(200));
    {
        StoppedRun run({"--data-dir", data, "keys", "passphrase", "0", "--passphrase-fd", std::to_string(fd)},
                       "commit");
        ASSERT_TRUE(run.Stopped());
        EXPECT_NE(RunCliInProcess({"--data-dir", data, "keys", "remove", "0"}).status, 0);
        const int status = run.Resume();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CStoreLock::SetWait(wait);
    ::close(fd);
    EXPECT_EQ(FileNamesIn(data + "keys").size(), 1u);
    EXPECT_TRUE(Contains(RunCliInProcess({"--data-dir", data, "keys", "list"}).out, "\t"));
    EXPECT_TRUE(Opens("new pass"));
}
