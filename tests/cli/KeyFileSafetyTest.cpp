// Key pair files and keys.conf under several processes and kills: a pair is
// entered once, a key file goes only when no entry names it, and a change cut
// short leaves nothing that the next run does not settle.
#include <csignal>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

std::string Trim(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class KeyFileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CliResult created = RunCliInProcess({"--data-dir", dir.Root() + "maker", "keys", "create", "k", "--local"});
        ASSERT_EQ(created.status, 0) << created.err;
        identifier = Trim(created.out);
        ASSERT_EQ(RunCliInProcess({"--data-dir", dir.Root() + "maker", "keys", "export-pair", "0", exported}).status, 0);
        ASSERT_EQ(RunCliInProcess({"--data-dir", dir.Root() + "maker", "keys", "export-public", "0", publicKey})
                      .status,
                  0);
        ASSERT_EQ(Run({"keys", "list"}).status, 0);
    }

    CliResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--data-dir", data});
        return RunCliInProcess(args);
    }
    std::vector<std::string> WithData(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--data-dir", data});
        return args;
    }
    std::vector<std::string> KeyFiles() const { return Sorted(FileNamesIn(data + "keys")); }
    std::string KeysConf() const { return ReadFileBytes(data + "keys.conf"); }

    TestDataDir dir;
    std::string data = dir.Root() + "user/";
    std::string identifier;
    std::string exported = dir.Path("pair.exp");
    std::string publicKey = dir.Path("public.key");
};

}  // namespace

TEST_F(KeyFileSafetyTest, ParallelImportsOfOnePairEnterItOnce)
{
    // The first import holds the lock with its key file written and keys.conf not yet saved.
    StoppedRun first(WithData({"keys", "import", exported, "first"}), "key-file");
    ASSERT_TRUE(first.Stopped());
    auto second = std::async(std::launch::async,
                             [&] { return RunCliProcess(WithData({"keys", "import", exported, "second"})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int status = first.Resume();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const CliResult late = second.get();
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.err, CliError(Str::KeyPairExists));
    EXPECT_EQ(Trim(Run({"keys", "list"}).out).find("second"), std::string::npos);
    EXPECT_EQ(KeyFiles(), std::vector<std::string>{identifier + ".key"});

    // Three at once, none held: still one entry.
    ASSERT_EQ(Run({"keys", "remove", "0"}).status, 0);
    std::vector<std::future<CliResult>> runs;
    for (const char* name : {"a", "b", "c"})
        runs.push_back(std::async(std::launch::async,
                                  [&, name] { return RunCliProcess(WithData({"keys", "import", exported, name})); }));
    int imported = 0;
    for (auto& run : runs)
        imported += run.get().status == 0 ? 1 : 0;
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(KeysConf().find("TOTAL=1\r\n"), 0u) << KeysConf();
    EXPECT_EQ(KeyFiles(), std::vector<std::string>{identifier + ".key"});
}

TEST_F(KeyFileSafetyTest, AKeyFileGoesOnlyWithTheLastEntryThatNamesIt)
{
    ASSERT_EQ(Run({"keys", "import", exported, "one"}).status, 0);
    // Two entries for one file, as a race of older copies could leave them.
    const std::string file = identifier + ".key";
    WriteFileBytes(data + "keys.conf",
                   "TOTAL=2\r\n[0]\r\nNAME=one\r\nFILE=" + file + "\r\n[1]\r\nNAME=two\r\nFILE=" + file + "\r\n");
    WriteFileBytes(dir.Path("letter.txt"), "still readable");
    ASSERT_EQ(Run({"encrypt", "--key", publicKey, dir.Path("letter.txt"), "-o", dir.Path("letter.enj")}).status, 0);

    ASSERT_EQ(Run({"keys", "remove", "0"}).status, 0);
    EXPECT_EQ(KeyFiles(), std::vector<std::string>{file});
    ASSERT_EQ(Run({"decrypt", dir.Path("letter.enj"), "-o", dir.Path("out.txt")}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("out.txt")), "still readable");

    ASSERT_EQ(Run({"keys", "remove", "0"}).status, 0);
    EXPECT_TRUE(KeyFiles().empty());
}

struct CutShort {
    const char* what;
    std::vector<std::string> args;
    const char* stage;
    bool listedBefore;  // the pair is in the list before the run
};

TEST_F(KeyFileSafetyTest, AChangeCutShortIsSettledByTheNextRun)
{
    const CutShort cases[] = {
        {"create", {"keys", "create", "new", "--local"}, "key-file", false},
        {"import", {"keys", "import", exported, "imported"}, "key-file", false},
        {"remove", {"keys", "remove", "0"}, "key-drop", true},
    };
    for (const CutShort& c : cases) {
        for (int signal : {SIGKILL, SIGTERM}) {
            if (c.listedBefore)
                ASSERT_EQ(Run({"keys", "import", exported, "listed"}).status, 0);
            const std::string before = KeysConf();
            StoppedRun run(WithData(c.args), c.stage);
            ASSERT_TRUE(run.Stopped()) << c.what;
            run.End(signal);
            // The kill left a key file nobody lists, and its marker; the next run settles both.
            ASSERT_EQ(Run({"keys", "list"}).status, 0) << c.what;
            if (c.listedBefore)
                EXPECT_EQ(KeysConf(), "TOTAL=0\r\n") << c.what;  // the entry was gone already
            else
                EXPECT_EQ(KeysConf(), before) << c.what;
            EXPECT_TRUE(KeyFiles().empty()) << c.what << " " << signal;
        }
    }
}
