// An encryption of many files puts its containers on disk in groups: each
// path is printed only once its container is on disk under its name, a kill
// before that leaves no name and no temporary file, and a failed flush makes
// the group's files fail without leaving any of them.
#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

class GroupCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "create", "me", "--local"}).status, 0);
        ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "export-public", "0", publicKey}).status, 0);
        ASSERT_TRUE(EnsureFolder(sources));
        ASSERT_TRUE(EnsureFolder(out));
    }

    // count small sources; the encryption's arguments for them, into out.
    std::vector<std::string> EncryptArgs(size_t count)
    {
        std::vector<std::string> args = {"--data-dir", data, "encrypt", "--no-progress", "--key", publicKey};
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(100 + i);
            WriteFileBytes(sources + name + ".txt", "the content of " + name);
            args.push_back(sources + name + ".txt");
            outputs.push_back(out + name + ".enj");
        }
        args.insert(args.end(), {"-d", out});
        return args;
    }

    // Each output decrypts to its source.
    void ExpectWhole(const std::vector<std::string>& containers)
    {
        const std::string plain = dir.Path("plain/");
        ASSERT_TRUE(EnsureFolder(plain));
        std::vector<std::string> args = {"--data-dir", data, "decrypt", "--no-progress"};
        args.insert(args.end(), containers.begin(), containers.end());
        args.insert(args.end(), {"-d", plain});
        CliResult decrypted = RunCliInProcess(args);
        ASSERT_EQ(decrypted.status, 0) << decrypted.err;
        for (const std::string& container : containers) {
            const std::string name = container.substr(out.size(), container.size() - out.size() - 4);
            EXPECT_EQ(ReadFileBytes(plain + name + ".txt"), "the content of " + name);
        }
    }

    static std::string Lines(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    TestDataDir dir;
    std::string data = dir.Root() + "user/";
    std::string publicKey = dir.Path("public.key");
    std::string sources = dir.Path("sources/");
    std::string out = dir.Path("out/");
    std::vector<std::string> outputs;
};

// More files than one group holds: every one is printed once, in order, and
// decrypts whole.
TEST_F(GroupCommitTest, EveryContainerOfARunIsPrintedOnceAndWhole)
{
    CliResult run = RunCliInProcess(EncryptArgs(70));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines(outputs));
    EXPECT_EQ(FileNamesIn(out).size(), outputs.size());
    ExpectWhole(outputs);
}

// Killed before the first group's flush: nothing printed, no name, no
// temporary file. Killed after its names but before the folder's flush: still
// nothing printed; the names there lead to whole containers.
TEST_F(GroupCommitTest, NothingIsPrintedBeforeTheGroupIsOnDisk)
{
    struct Case {
        const char* stage;
        bool named;  // the containers have their names at that point
    };
    for (const Case& c : {Case{"group-flush", false}, Case{"group-named", true}}) {
        outputs.clear();
        ASSERT_TRUE(DeleteFolderTree(out) && EnsureFolder(out));
        const std::string printed = dir.Path("printed.txt");
        StoppedRun run(EncryptArgs(3), c.stage, {}, printed);
        ASSERT_TRUE(run.Stopped()) << c.stage;
        EXPECT_EQ(ReadFileBytes(printed), "") << c.stage;
        // The first group holds the files staged by the time the disk was free: one at least.
        const std::vector<std::string> named = FileNamesIn(out);
        EXPECT_EQ(named.empty(), !c.named) << c.stage;
        EXPECT_TRUE(WIFSIGNALED(run.End(SIGKILL))) << c.stage;
        EXPECT_EQ(ReadFileBytes(printed), "") << c.stage;
        EXPECT_EQ(FileNamesIn(out), named) << c.stage;
        std::vector<std::string> whole;
        for (const std::string& name : named)
            whole.push_back(out + name);
        if (!whole.empty())
            ExpectWhole(whole);
    }
}

// The flush fails: each file of the group is reported and none is left.
TEST_F(GroupCommitTest, AFailedFlushFailsItsFilesAndLeavesNone)
{
    CliResult run = RunCliProcess(EncryptArgs(2), {"VARNHOLT_TEST_FAIL_FLUSH=1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::string expected;
    for (const std::string& output : outputs)
        expected += "varnholt-cli: " + output + ": " + LoadString(Str::CliWriteFailed) + ": " + output +
                    ": Input/output error\n";
    expected += "varnholt-cli: " + FormatStrings(Str::CliSomeFailed, {"2", "2"}) + "\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_TRUE(FileNamesIn(out).empty());
}

}  // namespace
