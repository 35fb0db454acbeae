// Changes of a store are read-modify-writes under the data folder's lock: two
// copies of a store (as two processes hold them) never lose each other's
// changes, an entry is found by its content, and a store that cannot be had
// or read is left exactly as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/DestinationList.h"
#include "config/InternetSetting.h"
#include "config/StoreLock.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

using Names = std::vector<std::string>;

Names NamesOf(const CDestinationList& list)
{
    Names names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetAt(i)->name);
    return names;
}

// What a fresh process would read.
Names StoredNames(const TestDataDir& dir)
{
    CDestinationList fresh;
    EXPECT_TRUE(fresh.Load(dir.Folders().data));
    return NamesOf(fresh);
}

std::unique_ptr<CDestination> Dest(const std::string& name)
{
    return std::make_unique<CDestination>(name, "http://127.0.0.1/" + name + ".key");
}

class StoreChangeTest : public ::testing::Test {
protected:
    // Two copies of dest.conf, loaded while it held a, b, c.
    void SetUp() override
    {
        CDestinationList seed;
        ASSERT_TRUE(seed.Load(dir.Folders().data));
        for (const char* name : {"a", "b", "c"})
            ASSERT_TRUE(seed.Insert(-1, Dest(name)));
        ASSERT_TRUE(first.Load(dir.Folders().data));
        ASSERT_TRUE(second.Load(dir.Folders().data));
    }

    TestDataDir dir;
    CDestinationList first;
    CDestinationList second;
};

}  // namespace

TEST_F(StoreChangeTest, ChangesOfTwoCopiesAllSurvive)
{
    ASSERT_TRUE(first.Insert(0, Dest("x")));
    // second still holds a, b, c in memory; its change applies to the file as it is now.
    ASSERT_TRUE(second.Insert(-1, Dest("y")));
    ASSERT_TRUE(first.Delete(*second.GetAt(1)));  // "a", found by content at index 1
    ASSERT_TRUE(second.MoveDown(0));
    EXPECT_EQ(StoredNames(dir), (Names{"b", "x", "c", "y"}));
    EXPECT_EQ(NamesOf(second), (Names{"b", "x", "c", "y"}));
}

TEST_F(StoreChangeTest, EntryIsFoundByContentAfterItMoved)
{
    const CDestination chosen = *first.GetAt(2);  // "c", as the window showed it
    ASSERT_TRUE(second.Delete(0));                 // the rows shift elsewhere
    ASSERT_TRUE(first.Modify(chosen, Dest("c2")));
    EXPECT_EQ(StoredNames(dir), (Names{"b", "c2"}));
    ASSERT_TRUE(first.MoveUp(*first.GetAt(1)));
    EXPECT_EQ(StoredNames(dir), (Names{"c2", "b"}));
}

TEST_F(StoreChangeTest, EntryGoneElsewhereChangesNothing)
{
    const CDestination chosen = *first.GetAt(1);
    ASSERT_TRUE(second.Delete(1));
    const std::string before = ReadFileBytes(dir.Folders().data + "dest.conf");
    for (auto change : {+[](CDestinationList& l, const CDestination& e) { return l.Modify(e, Dest("z")); },
                        +[](CDestinationList& l, const CDestination& e) { return l.Delete(e); },
                        +[](CDestinationList& l, const CDestination& e) { return l.MoveUp(e); },
                        +[](CDestinationList& l, const CDestination& e) { return l.MoveDown(e); }}) {
        EXPECT_FALSE(change(first, chosen));
        EXPECT_EQ(first.GetLastError(), StoreError::Gone);
        EXPECT_EQ(ReadFileBytes(dir.Folders().data + "dest.conf"), before);
        // Memory shows the list as it is now.
        EXPECT_EQ(NamesOf(first), (Names{"a", "c"}));
    }
}

TEST_F(StoreChangeTest, InsertBeforeAnEntryThatMovedOrWent)
{
    const CDestination b = *first.GetAt(1);
    ASSERT_TRUE(second.MoveUp(1));  // b, a, c
    ASSERT_TRUE(first.InsertBefore(&b, Dest("x")));
    EXPECT_EQ(StoredNames(dir), (Names{"x", "b", "a", "c"}));
    ASSERT_TRUE(second.Delete(b));
    ASSERT_TRUE(first.InsertBefore(&b, Dest("y")));  // gone: the top
    EXPECT_EQ(StoredNames(dir), (Names{"y", "x", "a", "c"}));
}

TEST_F(StoreChangeTest, UnchangedModifyWritesNothing)
{
    struct stat before{}, after{};
    ASSERT_EQ(stat((dir.Folders().data + "dest.conf").c_str(), &before), 0);
    ASSERT_TRUE(first.Modify(1, Dest("b")));
    ASSERT_EQ(stat((dir.Folders().data + "dest.conf").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(StoreChangeTest, LockHeldElsewhereFailsAndChangesNothing)
{
    // Another process's lock: a lock on another open file description
    // excludes this process just the same.
    const std::string lockPath = dir.Folders().data + CStoreLock::kFileName;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto wait = CStoreLock::Wait();
    CStoreLock::SetWait(std::chrono::milliseconds(200));
    const std::string before = ReadFileBytes(dir.Folders().data + "dest.conf");
    EXPECT_FALSE(first.Insert(0, Dest("x")));
    EXPECT_EQ(first.GetLastError(), StoreError::Busy);
    CStoreLock::SetWait(wait);
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(dir.Folders().data + "dest.conf"), before);
    // Released: the next change goes through.
    EXPECT_TRUE(first.Insert(0, Dest("x")));
    struct stat st{};
    ASSERT_EQ(stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreChangeTest, NestedChangesOfOneProcessDoNotWaitForThemselves)
{
    CInternetSetting settings;
    ASSERT_TRUE(settings.Load(dir.Folders().data));
    bool inner = false;
    ASSERT_TRUE(first.Update([&] {
        inner = settings.Update([&] {
            settings.url = "http://127.0.0.1/";
            return StoreEdit::Save;
        });
        return first.RemoveRecord(0);
    }));
    EXPECT_TRUE(inner);
    EXPECT_EQ(StoredNames(dir), (Names{"b", "c"}));
}

TEST_F(StoreChangeTest, RefreshFollowsTheFile)
{
    EXPECT_FALSE(first.Refresh());  // nothing changed yet
    ASSERT_TRUE(second.Insert(0, Dest("x")));
    EXPECT_TRUE(first.Refresh());
    EXPECT_EQ(NamesOf(first), (Names{"x", "a", "b", "c"}));
    EXPECT_FALSE(first.Refresh());
    // Its own change is no news.
    ASSERT_TRUE(first.Delete(0));
    EXPECT_FALSE(first.Refresh());
}

TEST(StoreChange, SettingsChangesOfTwoCopiesAllSurvive)
{
    TestDataDir dir;
    CInternetSetting first, second;
    ASSERT_TRUE(first.Load(dir.Folders().data));
    ASSERT_TRUE(second.Load(dir.Folders().data));
    ASSERT_TRUE(first.Update([&] {
        first.ftp = "ftp://127.0.0.1/pub/";
        return StoreEdit::Save;
    }));
    ASSERT_TRUE(second.Update([&] {
        second.url = "http://127.0.0.1/pub/";
        return StoreEdit::Save;
    }));
    CInternetSetting fresh;
    ASSERT_TRUE(fresh.Load(dir.Folders().data));
    EXPECT_EQ(fresh.ftp, "ftp://127.0.0.1/pub/");
    EXPECT_EQ(fresh.url, "http://127.0.0.1/pub/");
}

TEST(StoreChange, LinkedStoreStaysLinked)
{
    TestDataDir dir;
    const std::string real = dir.Path("synced-dest.conf");
    const std::string link = dir.Folders().data + "dest.conf";
    WriteFileBytes(real, "TOTAL=0\r\n");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    ASSERT_TRUE(list.Insert(0, Dest("a")));
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(real), "TOTAL=1\r\n[0]\r\nNAME=a\r\nURL=http://127.0.0.1/a.key\r\n");
}

TEST(StoreChange, RemovedStoreReadsAsEmptyAndIsMadeAgain)
{
    TestDataDir dir;
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    ASSERT_TRUE(list.Insert(0, Dest("a")));
    ASSERT_EQ(::unlink((dir.Folders().data + "dest.conf").c_str()), 0);
    ASSERT_TRUE(list.Insert(0, Dest("b")));
    EXPECT_EQ(StoredNames(dir), (Names{"b"}));
}
