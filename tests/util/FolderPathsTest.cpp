/*
 * Checks how the default data folder is derived from XDG_DATA_HOME and HOME, and how
 * PrepareDataFolders sets up the data, keys and temp folders. These folders are created private
 * with their parents, links along the way are followed, a user's file is never removed, and
 * folders open to others are tightened and listed once. ScopedEnv sets or clears one variable for
 * a block and restores the earlier state when the block ends, so each case sees exactly the
 * environment it sets.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

namespace {

// Sets or unsets one environment variable for its lifetime; the destructor puts back the old
// value, or its absence.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        // A null value removes the variable for the scope.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // m_had tells an unset variable from one set to the empty string, so an empty old value
        // comes back as empty rather than removed.
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

}  // namespace

TEST(FolderPaths, DefaultFollowsXdgRules)
{
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        ScopedEnv home("HOME", "/home/u");
        // An absolute XDG_DATA_HOME is used as the base, with the program's two folder levels
        // appended.
        EXPECT_EQ(DefaultDataFolder(), "/xdg/data/Travik/pelsund");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
        ScopedEnv home("HOME", "/home/u");
        // A relative XDG_DATA_HOME is ignored and HOME/.local/share is used instead.
        EXPECT_EQ(DefaultDataFolder(), "/home/u/.local/share/Travik/pelsund");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/u/");
        // A trailing slash on HOME yields no double slash.
        EXPECT_EQ(DefaultDataFolder(), "/home/u/.local/share/Travik/pelsund");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "");
        ScopedEnv home("HOME", nullptr);
        // With an empty XDG_DATA_HOME and no HOME there is no default, which the empty string
        // reports.
        EXPECT_EQ(DefaultDataFolder(), "");
    }
}

TEST(FolderPaths, FirstStartMakesPrivateFoldersAndKeepsStrayFiles)
{
    TestDataDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", (dir.Root() + "share").c_str());
    EnsureFolder(dir.Root() + "share");
    EnsureFolder(dir.Root() + "share/Travik");
    // A plain, read-only file sits where the program's data folder belongs.
    WriteFileBytes(dir.Root() + "share/Travik/pelsund", "stray file");
    SetReadOnly(dir.Root() + "share/Travik/pelsund");

    // Never deleted: the preparation fails and names what is in the way.
    DataFolders folders;
    // An empty folder argument selects the default data folder.
    EXPECT_FALSE(PrepareDataFolders("", folders));
    EXPECT_EQ(ReadFileBytes(dir.Root() + "share/Travik/pelsund"), "stray file");
    EXPECT_EQ(folders.failure.path, dir.Root() + "share/Travik/pelsund");

    ASSERT_TRUE(DeleteFileForce(dir.Root() + "share/Travik/pelsund"));
    ASSERT_TRUE(PrepareDataFolders("", folders));
    // Folders that were just created are already private, so none had to be tightened.
    EXPECT_TRUE(folders.tightened.empty());
    // The data path ends in a slash; keys and temp are folders directly below it.
    EXPECT_EQ(folders.data, dir.Root() + "share/Travik/pelsund/");
    EXPECT_EQ(folders.keys, folders.data + "keys/");
    EXPECT_EQ(folders.temp, folders.data + "temp/");
    for (const auto& path : {folders.data, folders.keys, folders.temp}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
}

TEST(FolderPaths, GivenDataFolderGetsItsParentsAndNoDoubleSlash)
{
    TestDataDir dir;
    DataFolders folders;
    // All three missing levels are created, and the trailing slash of the given path is kept
    // without doubling.
    ASSERT_TRUE(PrepareDataFolders(dir.Root() + "a/b/c/", folders));
    EXPECT_EQ(folders.data, dir.Root() + "a/b/c/");
    EXPECT_TRUE(IsDirectory(folders.keys));
    EXPECT_TRUE(IsDirectory(folders.temp));

    WriteFileBytes(dir.Root() + "file", "x");
    // A file as the parent makes preparation fail.
    EXPECT_FALSE(PrepareDataFolders(dir.Root() + "file/sub", folders));
    EXPECT_EQ(ReadFileBytes(dir.Root() + "file"), "x");  // a user's file is never taken over
}

TEST(FolderPaths, LinkedFoldersAreFollowedNeverReplaced)
{
    // ~/.local/share on another disk, and the program's own levels linked too.
    TestDataDir dir;
    EnsureFolder(dir.Root() + "disk");
    EnsureFolder(dir.Root() + "disk/share");
    EnsureFolder(dir.Root() + "disk/share/Travik");
    EnsureFolder(dir.Root() + "elsewhere");
    WriteFileBytes(dir.Root() + "elsewhere/dest.conf", "TOTAL=0\r\n");
    EnsureFolder(dir.Root() + "home");
    // home/share is a link to disk/share, and the program's own folder below it is a link to
    // elsewhere.
    ASSERT_EQ(symlink((dir.Root() + "disk/share").c_str(), (dir.Root() + "home/share").c_str()), 0);
    ASSERT_EQ(symlink((dir.Root() + "elsewhere").c_str(), (dir.Root() + "disk/share/Travik/pelsund").c_str()), 0);
    ScopedEnv xdg("XDG_DATA_HOME", (dir.Root() + "home/share").c_str());

    DataFolders folders;
    ASSERT_TRUE(PrepareDataFolders("", folders));
    // The data path resolves through both links, so the file placed in elsewhere is read back and
    // keys is created there.
    EXPECT_EQ(ReadFileBytes(folders.data + "dest.conf"), "TOTAL=0\r\n");
    EXPECT_TRUE(IsDirectory(dir.Root() + "elsewhere/keys"));

    // A given data folder below a linked folder works too.
    ASSERT_TRUE(PrepareDataFolders(dir.Root() + "home/share/mine", folders));
    // A folder below the linked share is created in the link's target.
    EXPECT_TRUE(IsDirectory(dir.Root() + "disk/share/mine/temp"));

    // A dangling link where a program folder belongs stays, and is refused.
    ASSERT_EQ(symlink("/nonexistent/varnholt", (dir.Root() + "elsewhere/temp2").c_str()), 0);
    EXPECT_FALSE(EnsureFolder(dir.Root() + "elsewhere/temp2"));
    EXPECT_TRUE(PathExists(dir.Root() + "elsewhere/temp2"));
}

TEST(FolderPaths, AFolderOpenToOthersIsMadePrivateAndSaidOnce)
{
    TestDataDir dir;
    const std::string data = dir.Root() + "open";
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((data + "/keys").c_str(), 0750), 0);
    // mkdir's mode is subject to the umask, so chmod forces the data folder to 0755; keys, at
    // 0750, stays open to its group.
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    DataFolders folders;
    ASSERT_TRUE(PrepareDataFolders(data, folders));
    // Each folder that was changed is listed once with a trailing slash, data before keys; temp is
    // missing because it was created private.
    EXPECT_EQ(folders.tightened, (std::vector<std::string>{data + "/", data + "/keys/"}));
    for (const std::string& path : {data, data + "/keys"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    // A second run finds nothing to change, so the list comes back empty.
    ASSERT_TRUE(PrepareDataFolders(data, folders));
    EXPECT_TRUE(folders.tightened.empty());
}
