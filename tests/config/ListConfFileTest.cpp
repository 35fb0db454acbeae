// The numbered-list layout, through the destination list.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/DestinationList.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// Writes the given text as dest.conf, loads a fresh list from it and renders each record as
// <name|url>. When ok is given it receives the result of Load. Load may rewrite the file, which
// the callers check.
std::string LoadAndDescribe(const TestDataDir& dir, const std::string& content, bool* ok = nullptr)
{
    WriteFileBytes(dir.Folders().data + "dest.conf", content);
    CDestinationList list;
    bool loaded = list.Load(dir.Folders().data);
    if (ok)
        *ok = loaded;
    std::string text;
    for (int i = 0; i < list.GetCount(); ++i)
        text += "<" + list.GetAt(i)->name + "|" + list.GetAt(i)->url + ">";
    return text;
}

}  // namespace

TEST(ListConfFile, LoadRules)
{
    // In the missing-slot case, TOTAL=3 has records 0 and 2; both are kept, renumbered 0 and 1,
    // and written back under TOTAL=2 with an empty URL= line added to each. A header at or past
    // TOTAL ends reading, so [5] hides the [1] after it. [], [1a] and [-1] are skipped together
    // with the field after them, while [007] reads as 7, which is below TOTAL=8.
    struct Case {
        // A TOTAL too large for any count still lets [0] and [999999999999] be read, and they are
        // renumbered 0 and 1. A 26-digit header index under TOTAL=2 is dropped together with its
        // field.
        const char* what;
        // A NUL byte cuts a value short, so NAME is just a. A header with no fields is dropped and
        // the next record takes its slot. Fields before the first header belong to no record, and
        // lower-case keys are ignored, while spaces inside a value are kept.
        std::string content;
        std::string records;
        std::string fileAfter;  // "" = unchanged
    } cases[] = {
        {"plain", "TOTAL=1\r\n[0]\r\nNAME=a\r\nURL=u\r\n", "<a|u>", ""},
        {"LF only", "TOTAL=1\n[0]\nNAME=a\nURL=u\n", "<a|u>", ""},
        {"missing slot is compacted", "TOTAL=3\r\n[0]\r\nNAME=a\r\n[2]\r\nNAME=c\r\n", "<a|><c|>",
         "TOTAL=2\r\n[0]\r\nNAME=a\r\nURL=\r\n[1]\r\nNAME=c\r\nURL=\r\n"},
        {"header past count ends reading", "TOTAL=2\r\n[0]\r\nNAME=a\r\nURL=u\r\n[5]\r\nNAME=x\r\n[1]\r\nNAME=b\r\n",
         "<a|u>", "TOTAL=1\r\n[0]\r\nNAME=a\r\nURL=u\r\n"},
        {"second TOTAL ends reading", "TOTAL=1\r\n[0]\r\nNAME=a\r\nTOTAL=2\r\n[1]\r\nNAME=b\r\n", "<a|>", ""},
        {"TOTAL=0 then TOTAL accepted", "TOTAL=0\r\nTOTAL=1\r\n[0]\r\nNAME=a\r\n", "<a|>", ""},
        {"bad headers ignored, [007] is 7",
         "TOTAL=8\r\n[]\r\n[1a]\r\n[-1]\r\nNAME=ignored\r\n[007]\r\nNAME=seven\r\n", "<seven|>",
         "TOTAL=1\r\n[0]\r\nNAME=seven\r\nURL=\r\n"},
        {"lower-case key ignored, blanks kept", "TOTAL=1\r\n[0]\r\nname=x\r\nNAME= x \r\n", "< x |>", ""},
        {"value keeps '='", "TOTAL=1\r\n[0]\r\nURL=a=b\r\n", "<|a=b>", ""},
        {"later field wins", "TOTAL=1\r\n[0]\r\nNAME=a\r\nNAME=b\r\n", "<b|>", ""},
        {"field before any header", "NAME=stray\r\nTOTAL=1\r\nURL=stray\r\n[0]\r\nNAME=a\r\n", "<a|>", ""},
        {"no TOTAL line", "[0]\r\nNAME=a\r\n", "", ""},
        {"absurd TOTAL", "TOTAL=99999999999999999999999\r\n[0]\r\nNAME=a\r\n[999999999999]\r\nNAME=b\r\n",
         "<a|><b|>", "TOTAL=2\r\n[0]\r\nNAME=a\r\nURL=\r\n[1]\r\nNAME=b\r\nURL=\r\n"},
        {"huge header index", "TOTAL=2\r\n[0]\r\nNAME=a\r\n[99999999999999999999999999]\r\nNAME=b\r\n", "<a|>",
         "TOTAL=1\r\n[0]\r\nNAME=a\r\nURL=\r\n"},
        {"negative TOTAL", "TOTAL=-5\r\n[0]\r\nNAME=a\r\n", "", ""},
        {"NUL ends a value", std::string("TOTAL=1\r\n[0]\r\nNAME=a") + '\0' + "b\r\nURL=u\r\n", "<a|u>", ""},
        {"header without fields is dropped", "TOTAL=2\r\n[0]\r\n[1]\r\nNAME=b\r\n", "<b|>",
         "TOTAL=1\r\n[0]\r\nNAME=b\r\nURL=\r\n"},
    };
    // Each case gets its own data folder, so a rewrite in one case cannot reach the next.
    for (const auto& c : cases) {
        TestDataDir dir;
        bool ok = false;
        EXPECT_EQ(LoadAndDescribe(dir, c.content, &ok), c.records) << c.what;
        EXPECT_TRUE(ok) << c.what;
        // In these cases the file is rewritten, always in full CRLF form with every field, when
        // fewer records are kept than TOTAL announced. Where the counts agree, or no usable TOTAL
        // was read, the bytes stay as they were, LF-only text included.
        std::string expected = c.fileAfter.empty() ? c.content : c.fileAfter;
        EXPECT_EQ(ReadFileBytes(dir.Folders().data + "dest.conf"), expected) << c.what;
        // A rewrite leaves no staged file behind.
        EXPECT_EQ(dir.TempFileCount(), 0) << c.what;
    }
}

// Loading where dest.conf is missing creates it empty, without even a TOTAL line.
TEST(ListConfFile, MissingFileIsCreatedEmptyAndFolderInItsPlaceKept)
{
    TestDataDir dir;
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(IsRegularFile(dir.Folders().data + "dest.conf"));
    EXPECT_EQ(ReadFileBytes(dir.Folders().data + "dest.conf"), "");

    // A folder in its place is the user's: the load fails and names it.
    TestDataDir other;
    std::string folder = other.Folders().data + "dest.conf";
    EnsureFolder(folder);
    WriteFileBytes(folder + "/inside", "x");
    CDestinationList list2;
    EXPECT_FALSE(list2.Load(other.Folders().data));
    EXPECT_EQ(ReadFileBytes(folder + "/inside"), "x");
    // The failure carries the folder's path and EISDIR, the error a read of a folder gives.
    EXPECT_EQ(list2.GetFailure().path, folder);
    EXPECT_EQ(list2.GetFailure().error, EISDIR);
}

// The same list object is reused after each failed load.
TEST(ListConfFile, WhatCannotBeReadOrReplacedFailsTheLoad)
{
    TestDataDir dir;
    CDestinationList list;
    // A data folder that does not exist fails the load and leaves no path set.
    EXPECT_FALSE(list.Load(dir.Path("no/such/folder")));
    EXPECT_EQ(list.GetPath(), "");

    // A link to a folder is never emptied; it is no file either.
    EnsureFolder(dir.Path("precious"));
    WriteFileBytes(dir.Path("precious/keep"), "x");
    ASSERT_EQ(symlink(dir.Path("precious").c_str(), (dir.Folders().data + "dest.conf").c_str()), 0);
    EXPECT_FALSE(list.Load(dir.Folders().data));
    EXPECT_EQ(ReadFileBytes(dir.Path("precious/keep")), "x");

    // A link to a file is read (and the file stays the user's).
    DeleteFileForce(dir.Folders().data + "dest.conf");
    WriteFileBytes(dir.Path("managed.conf"), "TOTAL=1\r\n[0]\r\nNAME=n\r\nURL=u\r\n");
    ASSERT_EQ(symlink(dir.Path("managed.conf").c_str(), (dir.Folders().data + "dest.conf").c_str()), 0);
    CDestinationList linked;
    ASSERT_TRUE(linked.Load(dir.Folders().data));
    EXPECT_EQ(linked.GetCount(), 1);
}

// Insert(-1) appends. Each change rewrites the whole file, and a UTF-8 name is stored as its raw
// bytes.
TEST(ListConfFile, SavesExactBytes)
{
    TestDataDir dir;
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    const std::string path = dir.Folders().data + "dest.conf";
    EXPECT_TRUE(list.Insert(0, std::make_unique<CDestination>("営業部", "https://192.0.2.10/keys/sales.key")));
    EXPECT_TRUE(list.Insert(-1, std::make_unique<CDestination>("Branch office", "http://198.51.100.7/pub/branch.key")));
    EXPECT_EQ(ReadFileBytes(path),
              "TOTAL=2\r\n[0]\r\nNAME=営業部\r\nURL=https://192.0.2.10/keys/sales.key\r\n"
              "[1]\r\nNAME=Branch office\r\nURL=http://198.51.100.7/pub/branch.key\r\n");
    EXPECT_TRUE(list.Delete(0));
    EXPECT_TRUE(list.Delete(0));
    // An empty list is still saved with its count line.
    EXPECT_EQ(ReadFileBytes(path), "TOTAL=0\r\n");
    // Delete on an empty list fails.
    EXPECT_FALSE(list.Delete(0));
    EXPECT_EQ(dir.TempFileCount(), 0);
}

// Values thousands of bytes long come back whole, so no line length up to these sizes cuts a
// value.
TEST(ListConfFile, LongValuesReadBackWhole)
{
    TestDataDir dir;
    std::string longName(3000, 'n');
    std::string longUrl = "https://example.test/" + std::string(5000, 'u');
    {
        CDestinationList list;
        ASSERT_TRUE(list.Load(dir.Folders().data));
        ASSERT_TRUE(list.Insert(0, std::make_unique<CDestination>(longName, longUrl)));
    }
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->name, longName);
    EXPECT_EQ(list.GetAt(0)->url, longUrl);
}

TEST(ListConfFile, FailedSaveKeepsTheOldFileAndLeavesNoTemporary)
{
    TestDataDir dir;
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    ASSERT_TRUE(list.Insert(0, std::make_unique<CDestination>("a", "http://a/k")));
    const std::string path = dir.Folders().data + "dest.conf";
    const std::string before = ReadFileBytes(path);

    // A line end in a value would forge entries: the record is refused and the
    // list stays as it was, so later saves still work.
    EXPECT_FALSE(list.Insert(0, std::make_unique<CDestination>("evil\r\nURL=x", "http://b/k")));
    // The URL is given an explicit length of 11 so that it ends in a NUL byte. Modify must refuse
    // it like a line end, because on reading a NUL would cut the value short.
    EXPECT_FALSE(list.Modify(0, std::make_unique<CDestination>("a", std::string("http://a/k\0", 11))));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->url, "http://a/k");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(dir.TempFileCount(), 0);
    EXPECT_TRUE(list.Insert(1, std::make_unique<CDestination>("b", "http://b/k")));
    const std::string withB = ReadFileBytes(path);

    // The save is staged beside the store: no folder there, no save.
    const std::string data = dir.Folders().data;
    // The data path ends in a slash; dropping it makes .moved a sibling folder instead of a folder
    // inside.
    const std::string moved = data.substr(0, data.size() - 1) + ".moved";
    ASSERT_EQ(::rename(data.c_str(), moved.c_str()), 0);
    // With the data folder renamed away, the save has nowhere to stage and MoveDown fails. After
    // the rename back, the file still holds a and b in their order, and the folder holds only its
    // four names, so no temporary survived.
    EXPECT_FALSE(list.MoveDown(0));
    ASSERT_EQ(::rename(moved.c_str(), data.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(path), withB);
    EXPECT_EQ(FileNamesIn(data).size(), 4u);  // dest.conf, lock, keys/, temp/
    // The temp folder plays no part in it.
    DeleteFolderTree(dir.Folders().temp);
    // The move still saves with the temp folder gone.
    EXPECT_TRUE(list.MoveDown(0));
}

// Inserting e, d, c, b and a, each at index 0, yields abcde; an insert at 2 lands before the entry
// that was at index 2.
TEST(ListConfFile, EditingOperations)
{
    TestDataDir dir;
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    for (const char* name : {"e", "d", "c", "b", "a"})
        list.Insert(0, std::make_unique<CDestination>(name, std::string("http://") + name + "/k"));
    auto names = [&] {
        std::string s;
        for (int i = 0; i < list.GetCount(); ++i)
            s += list.GetAt(i)->name;
        return s;
    };
    EXPECT_EQ(names(), "abcde");
    EXPECT_TRUE(list.Insert(2, std::make_unique<CDestination>("N", "http://n/k")));
    EXPECT_EQ(names(), "abNcde");
    // MoveUp of the first entry and MoveDown of the last (index 5 of six) are refused, and Modify
    // at 6 is past the end.
    EXPECT_FALSE(list.MoveUp(0));
    EXPECT_FALSE(list.MoveDown(5));
    EXPECT_TRUE(list.MoveUp(2));
    EXPECT_EQ(names(), "aNbcde");
    EXPECT_TRUE(list.MoveDown(0));
    EXPECT_EQ(names(), "Nabcde");
    EXPECT_FALSE(list.Modify(6, std::make_unique<CDestination>("x", "y")));

    // An unchanged record writes nothing (the file is not replaced); a case
    // change is a change.
    const std::string path = dir.Folders().data + "dest.conf";
    // The inode changes only when the file is replaced, so an equal inode shows that no save took
    // place; 0 stands for a failed stat.
    auto inode = [&] {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    EXPECT_TRUE(list.Modify(1, std::make_unique<CDestination>("a", "http://a/k")));
    EXPECT_EQ(inode(), before);
    EXPECT_TRUE(list.Modify(1, std::make_unique<CDestination>("A", "http://a/k")));
    EXPECT_NE(inode(), before);

    CDestination probe("A", "");
    // The second argument is an index to skip. -1 checks every entry, while 1 skips the A entry
    // itself, and no other entry has that name; UrlExists skips the same way.
    EXPECT_TRUE(list.NameExists(probe, -1));
    EXPECT_FALSE(list.NameExists(probe, 1));
    EXPECT_TRUE(list.UrlExists("http://a/k", -1));
    EXPECT_FALSE(list.UrlExists("http://a/k", 1));
    // Another spelling of the same address is the same URL; another path is not.
    EXPECT_TRUE(list.UrlExists("HTTP://A:80//k", -1));
    EXPECT_FALSE(list.UrlExists("http://a/k/", -1));
}
