/*
 * Checks CKeyPairList, the keys.conf list whose entries pair a name with a FILE value naming a key
 * file in the keys folder. The fixture loads the list into a fresh data folder and reads two RSA
 * fixture keys. The tests add entries through Insert or InstallKeyPair, then look them up by
 * identifier and load, copy and delete them. Each change saves the list at once, and a FILE value
 * that points outside the keys folder is never read, copied or deleted.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/KeyPairList.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

class KeyPairListTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs.
    void SetUp() override { ASSERT_TRUE(list.Load(dir.Folders().data)); }

    // An identifier's key file is the identifier plus .key, inside the keys folder.
    std::string KeyPath(const std::string& identifier) { return dir.Folders().keys + identifier + ".key"; }

    TestDataDir dir;
    CKeyPairList list;
    EvpPkeyPtr keyA = LoadFixtureKey("rsa2048-a.pem");
    EvpPkeyPtr keyB = LoadFixtureKey("rsa2048-b.pem");
};

// Insert writes the file at once: the count comes first, then one header line and two field lines
// per entry, so 1 + 2 × 3 = 7 lines.
TEST_F(KeyPairListTest, SavesSevenLinesForTwoEntries)
{
    ASSERT_TRUE(list.Insert(0, std::make_unique<CKeyPairOfConf>("first", "0123456789ABCDEF0123456789ABCDEF.key")));
    ASSERT_TRUE(list.Insert(1, std::make_unique<CKeyPairOfConf>("second", "FEDCBA9876543210FEDCBA9876543210.key")));
    EXPECT_EQ(ReadFileBytes(dir.Folders().data + "keys.conf"),
              "TOTAL=2\r\n[0]\r\nNAME=first\r\nFILE=0123456789ABCDEF0123456789ABCDEF.key\r\n"
              "[1]\r\nNAME=second\r\nFILE=FEDCBA9876543210FEDCBA9876543210.key\r\n");

    CKeyPairList reloaded;
    ASSERT_TRUE(reloaded.Load(dir.Folders().data));
    ASSERT_EQ(reloaded.GetCount(), 2);
    EXPECT_EQ(reloaded.GetAt(1)->name, "second");
    EXPECT_EQ(reloaded.GetAt(1)->file, "FEDCBA9876543210FEDCBA9876543210.key");
}

TEST_F(KeyPairListTest, FindsAndLoadsByIdentifier)
{
    std::string idA = InstallKeyPair(list, keyA.get(), "a");
    // A second entry whose file begins with the same identifier: the upper one wins.
    WriteFileBytes(KeyPath(idA + "-copy"), KeyPairFileBytes(keyB.get(), idA));
    ASSERT_TRUE(list.Insert(-1, std::make_unique<CKeyPairOfConf>("b", idA + "-copy.key")));

    EXPECT_TRUE(list.ExistsByIdentifier(idA));
    std::string lower = idA;
    // Lookup is case-sensitive; the lower-case check runs only when lowering actually changes the
    // identifier.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != idA) {
        EXPECT_FALSE(list.ExistsByIdentifier(lower));
    }
    // A newly made identifier matches no entry.
    EXPECT_FALSE(list.ExistsByIdentifier(FreshIdentifier()));
    EXPECT_FALSE(list.ExistsByIdentifier(""));
    EXPECT_EQ(list.LoadByIdentifier(""), nullptr);

    std::unique_ptr<CKeyPair> pair = list.LoadByIdentifier(idA);
    ASSERT_TRUE(pair);
    EXPECT_EQ(EVP_PKEY_eq(pair->GetKey(), keyA.get()), 1);
    // After MoveDown(0) the copy is first, so the same identifier now loads key B.
    ASSERT_TRUE(list.MoveDown(0));
    pair = list.LoadByIdentifier(idA);
    ASSERT_TRUE(pair);
    EXPECT_EQ(EVP_PKEY_eq(pair->GetKey(), keyB.get()), 1);

    // Indexes outside 0 to count - 1 load nothing.
    EXPECT_EQ(list.LoadAt(-1), nullptr);
    EXPECT_EQ(list.LoadAt(2), nullptr);
    ASSERT_TRUE(list.LoadAt(1));
}

// With its file deleted, the entry still loads from keys.conf and still counts as existing, but
// loading it by index or by identifier gives null.
TEST_F(KeyPairListTest, EntryWithoutItsFileStaysButDoesNotLoad)
{
    std::string id = InstallKeyPair(list, keyA.get());
    ASSERT_TRUE(DeleteFileForce(KeyPath(id)));
    CKeyPairList reloaded;
    ASSERT_TRUE(reloaded.Load(dir.Folders().data));
    ASSERT_EQ(reloaded.GetCount(), 1);
    EXPECT_EQ(reloaded.LoadAt(0), nullptr);
    EXPECT_EQ(reloaded.LoadByIdentifier(id), nullptr);
    EXPECT_TRUE(reloaded.ExistsByIdentifier(id));
}

// The entries sit in install order: kept at 0, read-only at 1, missing at 2. Deleting index 2
// succeeds even though its file is gone, and the read-only file at index 1 is removed along with
// its entry.
TEST_F(KeyPairListTest, DeleteRemovesEntryAndFile)
{
    std::string kept = InstallKeyPair(list, keyA.get(), "kept");
    std::string readOnly = InstallKeyPair(list, keyA.get(), "read-only");
    std::string missing = InstallKeyPair(list, keyB.get(), "missing");
    ASSERT_TRUE(SetReadOnly(KeyPath(readOnly)));
    ASSERT_TRUE(DeleteFileForce(KeyPath(missing)));

    EXPECT_FALSE(list.Delete(3));
    EXPECT_FALSE(list.Delete(-1));
    ASSERT_TRUE(list.Delete(2));  // its file was already gone
    ASSERT_TRUE(list.Delete(1));
    EXPECT_FALSE(PathExists(KeyPath(readOnly)));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->name, "kept");
    EXPECT_TRUE(PathExists(KeyPath(kept)));

    CKeyPairList reloaded;
    ASSERT_TRUE(reloaded.Load(dir.Folders().data));
    EXPECT_EQ(reloaded.GetCount(), 1);
}

// A folder with the key file's name cannot be deleted as a file, so Delete fails and keeps both
// the entry and the folder; the entry is dropped only once its file is gone.
TEST_F(KeyPairListTest, DeleteFailsWithoutChangeWhenTheFileCannotGo)
{
    std::string id = FreshIdentifier();
    ASSERT_TRUE(EnsureFolder(KeyPath(id)));  // a folder bears the file's name
    ASSERT_TRUE(list.Insert(0, std::make_unique<CKeyPairOfConf>("folder", id + ".key")));
    EXPECT_FALSE(list.Delete(0));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(IsDirectory(KeyPath(id)));
}

// victim.key sits in the data folder, one level above the keys folder, which is where
// ../victim.key would point. For each bad FILE value nothing is loaded or copied, and Delete drops
// only the entry.
TEST_F(KeyPairListTest, FileValuesOutsideTheKeysFolderAreNeverTouched)
{
    std::string victim = dir.Folders().data + "victim.key";
    WriteFileBytes(victim, KeyPairFileBytes(keyA.get(), FreshIdentifier()));
    const char* files[] = {"../victim.key", "/etc/passwd", "..", ".", ""};
    // Each pass inserts an entry at 0 and deletes it, so the list is empty when the next pass
    // starts.
    for (const char* file : files) {
        ASSERT_TRUE(list.Insert(0, std::make_unique<CKeyPairOfConf>("bad", file)));
        std::string target = dir.Path("copy.exp");
        EXPECT_EQ(list.LoadAt(0), nullptr) << file;
        EXPECT_FALSE(list.CopyKeyFileAt(0, target)) << file;
        EXPECT_FALSE(PathExists(target)) << file;
        // The entry goes; no file is deleted.
        EXPECT_TRUE(list.Delete(0)) << file;
        EXPECT_EQ(list.GetCount(), 0) << file;
        EXPECT_TRUE(PathExists(victim)) << file;
    }
}

// CopyKeyFileAt replaces an existing target with the key file's bytes and gives it mode 0600; the
// mask keeps only the permission and special bits.
TEST_F(KeyPairListTest, CopyKeyFileAtOverwritesTheTarget)
{
    std::string id = InstallKeyPair(list, keyA.get());
    std::string target = dir.Path("export.exp");
    WriteFileBytes(target, "old export");
    ASSERT_TRUE(list.CopyKeyFileAt(0, target));
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(KeyPath(id)));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Index 1 is past the single entry. Once the source file is gone, the copy fails, leaving the
    // old target in place and no temporary.
    EXPECT_FALSE(list.CopyKeyFileAt(1, dir.Path("other.exp")));
    ASSERT_TRUE(DeleteFileForce(KeyPath(id)));
    WriteFileBytes(target, "old export");
    EXPECT_FALSE(list.CopyKeyFileAt(0, target));
    EXPECT_EQ(ReadFileBytes(target), "old export");
    EXPECT_EQ(dir.TempFileCount(), 0);
}

}  // namespace
