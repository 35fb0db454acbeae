// The key pair rules: what an import takes, what an export writes over, and
// changes of the list that name an entry no longer there.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/RsaKey.h"
#include "res/StringTable.h"
#include "services/KeyPairs.h"
#include "tests/crypto/TestKeys.h"
#include "tests/services/RepositoryTest.h"
#include "util/FileUtil.h"

namespace {

class KeyPairsTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // listed keeps the identifier that InstallKeyPair gives keyB, and later checks name the
        // stored key file as listed + ".key".
        listed = InstallKeyPair(List(), keyB.get(), "mine");
        identifier = FreshIdentifier();
        // pairBytes keeps the exact export bytes, so tests can compare the imported key file with
        // them and cut the export in half.
        pairBytes = KeyPairFileBytes(keyA.get(), identifier);
        WriteFileBytes(dir.Path("pair.exp"), pairBytes);
        // listed.exp exports the pair that is already in the list, for the duplicate refusal.
        WriteFileBytes(dir.Path("listed.exp"), KeyPairFileBytes(keyB.get(), listed));
    }

    // The reference goes to the repository's own list, so each List() call in a test sees the same
    // object.
    CKeyPairList& List() { return repo.GetKeyPairList(); }

    EvpPkeyPtr keyA = LoadFixtureKey("rsa2048-a.pem");
    EvpPkeyPtr keyB = LoadFixtureKey("rsa2048-b.pem");
    std::string listed;      // identifier of the pair in the list
    std::string identifier;  // of the pair in pair.exp
    std::string pairBytes;
};

}  // namespace

// Each row breaks one rule that the rows above it pass, so the expected message shows the order of
// the checks: the name comes before the file, the file's presence before its format, and the
// format before the duplicate test.
TEST_F(KeyPairsTest, ImportChecksInTheirOrder)
{
    std::string publicPem, privatePem;
    ASSERT_TRUE(WriteRsaPublicPem(keyA.get(), publicPem));
    ASSERT_TRUE(WriteRsaPrivatePem(keyB.get(), privatePem));
    // halves.exp has the layout BuildKeyPairFile writes, but keyA's public half sits beside keyB's
    // private half, and it is still expected to be refused as NotKeyPairExport.
    WriteFileBytes(dir.Path("halves.exp"),
                   CKeyPair::BuildKeyPairFile(FreshIdentifier(), "20070301050403002", publicPem, privatePem));
    // public.key holds a public key alone, not a pair.
    WriteFileBytes(dir.Path("public.key"), "guid=" + FreshIdentifier() + "\n" + publicPem);
    // cut.exp is the first half of a valid export.
    WriteFileBytes(dir.Path("cut.exp"), pairBytes.substr(0, pairBytes.size() / 2));
    WriteFileBytes(dir.Path("text.exp"), "not a key pair\n");
    // An identifier made of parent-folder steps is expected to be refused as not an export, like
    // the malformed files.
    WriteFileBytes(dir.Path("badid.exp"), KeyPairFileBytes(keyA.get(), "../../escape"));
    // folder.exp exists but is a folder, so it is present yet not an export.
    ASSERT_TRUE(EnsureFolder(dir.Path("folder.exp")));
    struct Case {
        const char* name;
        const char* file;  // below the scratch folder; "" stays empty
        int message;       // 0: accepted
        int field;
    } cases[] = {
        {"", "", Str::NameRequired, kImportName},
        {"", "pair.exp", Str::NameRequired, kImportName},
        {"n", "", Str::FileNameRequired, kImportFile},
        {"n", "missing.exp", Str::ExportFileMissing, kImportFile},
        {"n", "folder.exp", Str::NotKeyPairExport, kImportFile},
        {"n", "text.exp", Str::NotKeyPairExport, kImportFile},
        {"n", "cut.exp", Str::NotKeyPairExport, kImportFile},
        {"n", "public.key", Str::NotKeyPairExport, kImportFile},
        {"n", "halves.exp", Str::NotKeyPairExport, kImportFile},
        {"n", "badid.exp", Str::NotKeyPairExport, kImportFile},
        // A pair already listed, under another name too.
        {"another name", "listed.exp", Str::KeyPairExists, kImportFile},
        {"n", "pair.exp", 0, 0},
    };
    for (const Case& c : cases) {
        std::string read;
        // An empty file entry passes an empty path, not a path below the scratch folder.
        const Outcome checked = CheckImport(List(), *c.file ? dir.Path(c.file) : "", c.name, read);
        EXPECT_EQ(checked.message, c.message) << c.name << " " << c.file;
        EXPECT_EQ(checked.field, c.field) << c.name << " " << c.file;
    }
    std::string read;
    // The accepted case runs once more to check that read receives the identifier taken from the
    // export.
    ASSERT_TRUE(CheckImport(List(), dir.Path("pair.exp"), "n", read).Ok());
    EXPECT_EQ(read, identifier);
}

// Two lists loaded from one data folder stand for two processes, and the import through the stale
// list must still be refused.
TEST_F(KeyPairsTest, OfTwoImportsOfOnePairExactlyOneEntersIt)
{
    CKeyPairList other;
    // other loads the same data folder on its own, so its entries are separate from List().
    ASSERT_TRUE(other.Load(dir.Folders().data));
    ASSERT_TRUE(ImportKeyPair(other, dir.Path("pair.exp"), "theirs", 1).Ok());
    const std::string keysConf = StoreBytes("keys.conf");
    // keys.conf now holds both entries in order: index 0 is the fixture's "mine" and index 1 is
    // "theirs". TOTAL gives the count and every line ends in CRLF.
    EXPECT_EQ(keysConf, "TOTAL=2\r\n[0]\r\nNAME=mine\r\nFILE=" + listed + ".key\r\n[1]\r\nNAME=theirs\r\nFILE=" +
                            identifier + ".key\r\n");
    // The stored key file is named after the export's identifier and holds the export bytes
    // unchanged.
    EXPECT_EQ(ReadFileBytes(dir.Folders().keys + identifier + ".key"), pairBytes);

    // This process has not read the list again: the check under the lock refuses.
    ASSERT_EQ(List().GetCount(), 1);
    const Outcome second = ImportKeyPair(List(), dir.Path("pair.exp"), "mine too", 0);
    EXPECT_EQ(second.message, Str::KeyPairExists);
    // The refused import leaves keys.conf and the key file exactly as the first import wrote them.
    EXPECT_EQ(StoreBytes("keys.conf"), keysConf);
    EXPECT_EQ(ReadFileBytes(dir.Folders().keys + identifier + ".key"), pairBytes);
}

// Another process removed the pair after this one read the list: setting a
// passphrase on it fails and brings no key file back.
TEST_F(KeyPairsTest, APassphraseIsNotSetOnAPairRemovedMeanwhile)
{
    CKeyPairList other;
    ASSERT_TRUE(other.Load(dir.Folders().data));
    // At(0) is the only entry, "mine", so the data folder now lists no pair and holds no key file.
    ASSERT_TRUE(RemoveKeyPair(other, EntryRef::At(0)).Ok());
    ASSERT_EQ(List().GetCount(), 1);
    // The stale list still has index 0, and the change is expected to fail with ENOENT.
    const Outcome changed = ChangeKeyPassphrase(List(), 0, "", "words");
    EXPECT_EQ(changed.message, Str::PassphraseChangeFailed);
    EXPECT_EQ(changed.error, ENOENT);
    // The keys folder stays empty, so the failed change wrote no key file.
    EXPECT_TRUE(FileNamesIn(dir.Folders().keys).empty());
}

// Each row names either an index past the one-entry list or a description that matches no entry.
// The expected messages tell the two apart: CliNoSuchEntry for an index and EntryGone for a
// description.
TEST_F(KeyPairsTest, ChangesOfAnEntryNoLongerThereChangeNothing)
{
    // gone points at the listed key file under a name that is not in the list.
    const CKeyPairOfConf gone("gone", listed + ".key");
    // otherFile has the listed name "mine" but a fresh file name.
    const CKeyPairOfConf otherFile("mine", FreshIdentifier() + ".key");
    struct Case {
        const char* what;
        std::function<Outcome()> change;
        int message;
    } cases[] = {
        {"rename past the end", [&] { return RenameKeyPair(List(), EntryRef::At(1), "x"); }, Str::CliNoSuchEntry},
        {"rename a gone entry", [&] { return RenameKeyPair(List(), EntryRef::Of(gone), "x"); }, Str::EntryGone},
        {"remove past the end", [&] { return RemoveKeyPair(List(), EntryRef::At(1)); }, Str::CliNoSuchEntry},
        {"remove a gone entry", [&] { return RemoveKeyPair(List(), EntryRef::Of(gone)); }, Str::EntryGone},
        // The name alone does not make it the entry.
        {"remove by name only", [&] { return RemoveKeyPair(List(), EntryRef::Of(otherFile)); }, Str::EntryGone},
        {"move past the end", [&] { return MoveKeyPair(List(), EntryRef::At(1), -1); }, Str::CliNoSuchEntry},
        {"move a gone entry", [&] { return MoveKeyPair(List(), EntryRef::Of(gone), -1); }, Str::EntryGone},
    };
    // The bytes are read once before the rows run, so a change leaked by any row fails that row
    // and every row after it.
    const std::string keysConf = StoreBytes("keys.conf");
    const std::string keyFile = ReadFileBytes(dir.Folders().keys + listed + ".key");
    for (const Case& c : cases) {
        EXPECT_EQ(c.change().message, c.message) << c.what;
        EXPECT_EQ(StoreBytes("keys.conf"), keysConf) << c.what;
        EXPECT_EQ(ReadFileBytes(dir.Folders().keys + listed + ".key"), keyFile) << c.what;
        // The keys folder holds exactly one file after every row.
        EXPECT_EQ(FileNamesIn(dir.Folders().keys).size(), 1u) << c.what;
    }
}

// Both exports share one signature, so one loop runs each of them through the same refusal and
// overwrite steps.
TEST_F(KeyPairsTest, ExportsGoOverAFileOnlyWhenAskedTo)
{
    using Export = Outcome (*)(const CKeyPairList&, int, const std::string&, bool);
    const std::string pairFile = ReadFileBytes(dir.Folders().keys + listed + ".key");
    struct Case {
        const char* what;
        Export write;
    } cases[] = {{"public key", &ExportPublicKey}, {"key pair", &ExportKeyPair}};
    for (const Case& c : cases) {
        const std::string target = dir.Path(std::string(c.what) + ".out");
        // The target is filled in advance so an overwrite shows in its bytes.
        WriteFileBytes(target, "mine");
        // With the last argument false, an existing target is refused and left as it was.
        EXPECT_EQ(c.write(List(), 0, target, false).message, Str::CliOutputExists) << c.what;
        EXPECT_EQ(ReadFileBytes(target), "mine") << c.what;

        ASSERT_TRUE(c.write(List(), 0, target, true).Ok()) << c.what;
        if (c.write == &ExportKeyPair) {
            // The pair export is a byte copy of the stored key file.
            EXPECT_EQ(ReadFileBytes(target), pairFile);
        } else {
            // The public export is read back, and its identifier must be the listed pair's.
            auto key = CPublicKey::ReadFromFile(target);
            ASSERT_TRUE(key);
            EXPECT_EQ(key->GetIdentifier(), listed);
        }
        // No temporary file is left in the scratch folder after both the refused and the allowed
        // write.
        EXPECT_EQ(dir.TempFileCount(), 0) << c.what;
    }
}
