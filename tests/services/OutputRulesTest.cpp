// Where a file the user asked for may be written: never over the input, the
// program's own files or a folder, and over another file only when asked to.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "res/StringTable.h"
#include "services/OutputRules.h"
#include "tests/services/RepositoryTest.h"
#include "util/FileUtil.h"

namespace {

class OutputRulesTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        WriteFileBytes(input, "in");
        WriteFileBytes(existing, "there");
        WriteFileBytes(dir.Folders().keys + "0123456789ABCDEF0123456789ABCDEF.key", "pair");
        ASSERT_TRUE(EnsureFolder(folder));
    }
    void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(::symlink(target.c_str(), dir.Path(name).c_str()), 0) << name;
    }

    const std::string& data = dir.Folders().data;
    std::string input = dir.Path("in.txt");
    std::string existing = dir.Path("there.txt");
    std::string folder = dir.Path("folder");
};

}  // namespace

TEST_F(OutputRulesTest, ChecksInTheirOrder)
{
    Link(input, "in-link");
    struct Case {
        const char* what;
        std::string path;
        bool replace;
        std::string input;
        int message;  // 0: allowed
    } cases[] = {
        {"the input", input, true, input, Str::CliSameFile},
        {"the input through a link", dir.Path("in-link"), true, input, Str::CliSameFile},
        {"the input in another spelling", dir.Root() + "./folder/../in.txt", true, input, Str::CliSameFile},
        {"a store that is the input", data + "dest.conf", true, data + "dest.conf", Str::CliSameFile},
        {"a store", data + "dest.conf", true, input, Str::CliOutputInDataFolder},
        {"a store, without replace", data + "keys.conf", false, "", Str::CliOutputInDataFolder},
        {"a folder", folder, true, input, Str::CliWriteFailed},
        {"a folder, without replace", folder, false, "", Str::CliWriteFailed},
        {"an existing file", existing, false, input, Str::CliOutputExists},
        {"an existing file, replaced", existing, true, input, 0},
        {"a new file", dir.Path("new.txt"), false, input, 0},
        {"a new file, no input", dir.Path("new.txt"), false, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckOutput(c.path, c.replace, c.input).message, c.message) << c.what;
}

TEST_F(OutputRulesTest, EveryStoreTheLockAndAnythingInKeysAndTempAreTheProgramsOwn)
{
    std::vector<std::string> own;
    for (const std::string& name : StoreFileNames())
        own.push_back(data + name);
    ASSERT_EQ(own.size(), 6u);
    own.push_back(dir.Folders().keys + "0123456789ABCDEF0123456789ABCDEF.key");
    own.push_back(dir.Folders().keys + "not-there-yet.key");
    own.push_back(dir.Folders().temp + "x.enj");
    for (const std::string& path : own)
        EXPECT_TRUE(IsProgramFile(path)) << path;

    for (const std::string& path :
         {dir.Path("dest.conf"), dir.Path("keys.conf.txt"), data + "notes.txt", data + "dest.conf.bak", existing})
        EXPECT_FALSE(IsProgramFile(path)) << path;
}

TEST_F(OutputRulesTest, LinksAndOtherSpellingsLeadToTheProgramsFiles)
{
    Link(data + "dest.conf", "linked.conf");
    Link(data, "data-link");
    Link(dir.Folders().keys, "keys-link");
    ASSERT_EQ(::link((data + "pins.conf").c_str(), dir.Path("hard.conf").c_str()), 0);
    for (const std::string& path : {
             dir.Path("linked.conf"),
             dir.Path("hard.conf"),
             dir.Path("data-link/keys.conf"),
             dir.Path("data-link/lock"),
             dir.Path("keys-link/other.key"),
             data + "./dest.conf",
             data + "../data/dest.conf",
             data + "keys/../inet.conf",
             dir.Folders().keys + "../temp/x.enj",
         })
        EXPECT_TRUE(IsProgramFile(path)) << path;
}
