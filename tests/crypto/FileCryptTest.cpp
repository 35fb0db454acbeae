/*
 * Runs EncryptFile and DecryptFile end to end against the installed test key pair, and checks the
 * container they produce byte for byte. Sources are split into 8192-byte chunks, each encrypted to
 * CiphertextLength(chunk) bytes. The first 16 bytes of each ciphertext are wrapped with RSA, the
 * rest are stored as the record's plain part, and up to 15 full records go in a block. Decryption
 * checks the header and finds and unlocks a key pair before asking for an output path through the
 * asker. It then restores the stored time and leaves an existing output untouched on any failure.
 * The helpers write sources with a fixed timestamp and feed container bytes back through
 * DecryptFile.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "crypto/FileCrypt.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/Identifiers.h"

namespace {

// 2007-03-01 05:04:03.002 UTC
constexpr timespec kSourceTime{1172725443, 2000000};

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// The ciphertext always grows by 1 to 16 padding bytes to the next multiple of 16. For example,
// 8192 becomes 8208, 3616 becomes 3632, and 10 becomes 16.
size_t CiphertextLength(size_t chunk)
{
    return (chunk / 16 + 1) * 16;
}

class FileCryptTest : public CInstalledKeyTest {
protected:
    std::string MakeSource(const std::string& name, const std::string& bytes)
    {
        std::string path = dir.Path(name);
        WriteFileBytes(path, bytes);
        // The access and modification times are both set to 2007-03-01 05:04:03.002 UTC, so the
        // tests can compare the decrypted output's times with kSourceTime exactly.
        const timespec times[2] = {kSourceTime, kSourceTime};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Encrypts bytes under a name; the container's bytes.
    std::string Encrypt(const std::string& name, const std::string& bytes)
    {
        std::string container = dir.Path(name + ".enj");
        EXPECT_TRUE(EncryptFile(MakeSource(name, bytes), container, *publicKey));
        return ReadFileBytes(container);
    }

    bool Decrypt(const std::string& containerBytes, RecordingAsker& asker)
    {
        std::string path = dir.Path("input.enj");
        // Decrypt always reads from the same "input.enj" path, overwriting whatever was there
        // before.
        WriteFileBytes(path, containerBytes);
        return DecryptFile(path, asker, list);
    }

};

TEST_F(FileCryptTest, WorkedExampleOfTwentyThousandBytes)
{
    const std::string plain = RandomBytes(20000);
    const std::string bytes = Encrypt("hello", plain);
    // 20000 bytes split into chunks of 8192, 8192 and 3616. The container is the 64-byte header,
    // 10 name bytes for "hello", four key entries of 4 + 256 bytes, a 4-byte key terminator, a
    // 4-byte block length, the 20792-byte block, and a 4-byte block terminator, which adds up to
    // 21918.
    ASSERT_EQ(bytes.size(), 21918u);
    ParsedContainer parts = ParseContainer(bytes);
    ASSERT_TRUE(parts.ok);
    EXPECT_EQ(parts.name, u"hello");
    EXPECT_EQ(parts.header.substr(26, 32), identifier);
    ASSERT_EQ(parts.keyEntries.size(), 4u);
    for (const std::string& entry : parts.keyEntries)
        EXPECT_EQ(entry.size(), 256u);
    ASSERT_EQ(parts.blocks.size(), 1u);
    EXPECT_EQ(parts.blocks[0].size(), 20792u);
    ASSERT_EQ(parts.records[0].size(), 3u);
    // Each record is 8 + 256 wrapped bytes + the stored ciphertext part. The stored part is the
    // ciphertext minus its 16-byte head: 8208 - 16 = 8192 gives 8456 bytes, and 3632 - 16 = 3616
    // gives 3880 bytes.
    const size_t recordSizes[] = {8456, 8456, 3880};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(8 + parts.records[0][i].wrapped.size() + parts.records[0][i].plain.size(), recordSizes[i]);
    // The data key block carries the total ciphertext length.
    EXPECT_EQ(ReadBe32(std::string(reinterpret_cast<char*>(publicKey->DataKeyBlock()), 4), 0), 8208u + 8208 + 3632);

    RecordingAsker asker(output);
    ASSERT_TRUE(Decrypt(bytes, asker));
    // The asker is asked once and is offered the stored name as it is.
    EXPECT_EQ(asker.calls, 1);
    EXPECT_EQ(asker.proposed, "hello");
    EXPECT_EQ(ReadFileBytes(output), plain);
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(FileCryptTest, SizesGiveTheirRecordsAndRoundTrip)
{
    for (size_t size : {size_t{0}, size_t{1}, size_t{16}, size_t{8192}, size_t{8193}, size_t{16 * 8192},
                        size_t{31 * 8192 + 100}}) {
        SCOPED_TRACE(size);
        const std::string plain = RandomBytes(size);
        const std::string bytes = Encrypt("f", plain);
        ParsedContainer parts = ParseContainer(bytes);
        ASSERT_TRUE(parts.ok);
        EXPECT_EQ(parts.size, bytes.size());

        std::vector<size_t> expected;
        // The expected ciphertext length is computed per chunk of at most 8192 bytes. A size of 0
        // gives no chunks at all.
        for (size_t left = size; left > 0; left -= std::min<size_t>(left, 8192))
            expected.push_back(CiphertextLength(std::min<size_t>(left, 8192)));
        std::vector<size_t> seen;
        // This adds up the 64-byte header, 2 name bytes for "f", four key entries of 4 + 256
        // bytes, the key terminator and the block terminator. Each block then adds its 4-byte
        // length below.
        size_t expectedSize = 64 + 2 + 4 * (4 + 256) + 4 + 4;
        for (size_t b = 0; b < parts.blocks.size(); ++b) {
            // Whole records, 15 full ones to a block.
            EXPECT_LE(parts.records[b].size(), 15u);
            if (b + 1 < parts.blocks.size()) {
                EXPECT_EQ(parts.records[b].size(), 15u);
            }
            expectedSize += 4 + parts.blocks[b].size();
            for (const ParsedRecord& record : parts.records[b]) {
                EXPECT_EQ(record.wrapped.size(), 256u);
                // The 16-byte head sits inside the wrapped part, so the ciphertext length is 16
                // plus the stored part.
                seen.push_back(16 + record.plain.size());
            }
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(bytes.size(), expectedSize);
        if (size == 0) {
            EXPECT_TRUE(parts.blocks.empty());
            // An empty source still yields key entries. It ends with the key terminator followed
            // at once by the block terminator, which are eight zero bytes.
            EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, '\0'));
        }

        RecordingAsker asker(output);
        ASSERT_TRUE(Decrypt(bytes, asker));
        EXPECT_EQ(ReadFileBytes(output), plain);
        struct stat st = StatOf(output);
        EXPECT_EQ(st.st_mtim.tv_sec, kSourceTime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kSourceTime.tv_nsec);
        EXPECT_EQ(dir.TempFileCount(), 0);
    }
}

TEST_F(FileCryptTest, ChunksShareKeyAndIvWhileWrappingIsRandomised)
{
    const std::string half = RandomBytes(8192);
    const std::string first = Encrypt("twice", half + half);
    ParsedContainer parts = ParseContainer(first);
    ASSERT_TRUE(parts.ok);
    // A source that ends on a chunk boundary has no short last record.
    ASSERT_EQ(parts.records[0].size(), 2u);
    // Both chunks hold the same 8192 bytes. Their stored ciphertext parts match, so they are
    // encrypted under one key and IV. The wrapped parts differ, because each wrapping is
    // randomised.
    EXPECT_EQ(parts.records[0][0].plain, parts.records[0][1].plain);
    EXPECT_NE(parts.records[0][0].wrapped, parts.records[0][1].wrapped);

    const std::string second = Encrypt("twice", half + half);
    ParsedContainer again = ParseContainer(second);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(first.size(), second.size());
    // A second run with the same input uses a fresh data key, so the ciphertext and key entries
    // change while the size does not.
    EXPECT_NE(parts.records[0][0].plain, again.records[0][0].plain);
    EXPECT_NE(parts.keyEntries, again.keyEntries);
}

TEST_F(FileCryptTest, StoredTimeComesBackToTheMillisecond)
{
    const std::string bytes = Encrypt("timed", "content");
    const std::string header = bytes.substr(0, 64);
    const uint16_t fields[] = {2007, 3, 1, 5, 4, 3, 2};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ReadBe16(header, 12 + 2 * i), fields[i]) << i;

    RecordingAsker asker(output);
    ASSERT_TRUE(Decrypt(bytes, asker));
    struct stat st = StatOf(output);
    EXPECT_EQ(st.st_mtim.tv_sec, kSourceTime.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, kSourceTime.tv_nsec);
    EXPECT_EQ(st.st_atim.tv_sec, kSourceTime.tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, kSourceTime.tv_nsec);
    // The permission bits of the output are 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FileCryptTest, InvalidStoredDateFailsAndKeepsTheExistingOutput)
{
    const std::string bytes = Encrypt("dated", "content");
    struct Case {
        const char* what;
        std::vector<uint16_t> fields;
    };
    // Each case fails a different check: a zero month and day, month 13, a day past the end of the
    // month, hour 24, 1000 milliseconds, and a year before the earliest one the decryption
    // accepts.
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0}},
        {"month 13", {2007, 13, 1, 0, 0, 0, 0}},
        {"30 February", {2008, 2, 30, 0, 0, 0, 0}},
        {"hour 24", {2007, 3, 1, 24, 0, 0, 0}},
        {"1000 ms", {2007, 3, 1, 0, 0, 0, 1000}},
        {"year 1600", {1600, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string damaged = bytes;
        for (int i = 0; i < 7; ++i)
            damaged.replace(12 + 2 * i, 2, Be16(c.fields[i]));
        // The output is rewritten before each case, so a failed decryption that touched it would
        // show up at once.
        WriteFileBytes(output, "existing");
        RecordingAsker asker(output);
        EXPECT_FALSE(Decrypt(damaged, asker)) << c.what;
        EXPECT_EQ(ReadFileBytes(output), "existing") << c.what;
        EXPECT_EQ(dir.TempFileCount(), 0) << c.what;
    }
    // 29 February of a leap year is a date.
    std::string leap = bytes;
    // Only year, month and day are replaced here. These are the six bytes starting at offset 12.
    leap.replace(12, 6, Be16(2008) + Be16(2) + Be16(29));
    RecordingAsker asker(output);
    EXPECT_TRUE(Decrypt(leap, asker));
}

TEST_F(FileCryptTest, NoMatchingPairFailsBeforeAskingForTheOutput)
{
    EvpPkeyPtr keyB = LoadFixtureKey("rsa2048-b.pem");
    struct Case {
        const char* what;
        std::unique_ptr<CPublicKey> key;
    };
    Case cases[] = {
        {"unknown identifier", PublicKeyFor(key.get(), FreshIdentifier())},
        {"other key under the same identifier", PublicKeyFor(keyB.get(), identifier)},
    };
    for (Case& c : cases) {
        std::string container = dir.Path("other.enj");
        ASSERT_TRUE(EncryptFile(MakeSource("src", "secret"), container, *c.key)) << c.what;
        RecordingAsker asker(output);
        EXPECT_FALSE(DecryptFile(container, asker, list)) << c.what;
        EXPECT_EQ(asker.calls, 0) << c.what;
        EXPECT_FALSE(PathExists(output)) << c.what;
        EXPECT_EQ(dir.TempFileCount(), 0) << c.what;
    }
}

// Key pair files in a folder of their own, found by identifier without the
// user's key pair list.
class CFolderKeySource : public IKeyPairSource {
public:
    explicit CFolderKeySource(std::string folder) : m_folder(std::move(folder)) {}
    // The identifier from the container is built into a path only after IsKeyIdentifier accepts
    // it. Anything else yields nullptr, which means no pair. The folder string must end with a
    // separator.
    std::unique_ptr<CKeyPair> LoadByIdentifier(const std::string& identifier) const override
    {
        return IsKeyIdentifier(identifier) ? CKeyPair::ReadFromFile(m_folder + identifier + ".key") : nullptr;
    }

private:
    std::string m_folder;
};

TEST_F(FileCryptTest, AnyKeyPairSourceServesTheDecryption)
{
    std::string folder = dir.Path("pairs/");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    WriteFileBytes(folder + identifier + ".key", KeyPairFileBytes(key.get(), identifier));
    CFolderKeySource source(folder);
    std::string container = dir.Path("c.enj");
    ASSERT_TRUE(EncryptFile(MakeSource("src", "secret"), container, *publicKey));
    RecordingAsker asker(output);
    // The source is asked under the container's identifier, and the user's key pair list is not
    // involved.
    ASSERT_TRUE(DecryptFile(container, asker, source));
    EXPECT_EQ(ReadFileBytes(output), "secret");

    // The source is asked for the container's identifier: one it lacks is no pair.
    std::unique_ptr<CPublicKey> stranger = PublicKeyFor(key.get(), FreshIdentifier());
    ASSERT_TRUE(EncryptFile(MakeSource("src", "secret"), container, *stranger));
    CCryptJob job;
    // The same asker is reused from the first decryption. Its count stays at 1, so the failing run
    // never asked for a path. Passing a CCryptJob gives back the failure kind and the identifier
    // that was looked up.
    EXPECT_FALSE(DecryptFile(container, asker, source, &job));
    EXPECT_EQ(job.failureKind, CryptFailureKind::NoKeyPair);
    EXPECT_EQ(job.identifier, stranger->GetIdentifier());
    EXPECT_EQ(asker.calls, 1);
}

TEST_F(FileCryptTest, PairWithoutPrivateKeyCannotDecrypt)
{
    std::string id = FreshIdentifier();
    std::string pem;
    ASSERT_TRUE(publicKey->BuildPublicKeyFile(pem));
    pem = pem.substr(38);
    // The pair file is written with an empty private part and listed under a fresh identifier.
    // Encryption to it works, but decryption has no private key and fails before asking for a
    // path.
    WriteFileBytes(dir.Folders().keys + id + ".key", CKeyPair::BuildKeyPairFile(id, "20070301050403002", pem, ""));
    ASSERT_TRUE(list.Insert(0, std::make_unique<CKeyPairOfConf>("public only", id + ".key")));
    std::unique_ptr<CPublicKey> publicOnly = PublicKeyFor(key.get(), id);
    std::string container = dir.Path("c.enj");
    ASSERT_TRUE(EncryptFile(MakeSource("src", "secret"), container, *publicOnly));
    RecordingAsker asker(output);
    EXPECT_FALSE(DecryptFile(container, asker, list));
    EXPECT_EQ(asker.calls, 0);
}

TEST_F(FileCryptTest, DecliningTheOutputWritesNothing)
{
    const std::string bytes = Encrypt("declined", "content");
    // The second argument makes the asker decline. After one question, nothing is written and no
    // temporary file remains.
    RecordingAsker asker(output, false);
    EXPECT_FALSE(Decrypt(bytes, asker));
    EXPECT_EQ(asker.calls, 1);
    EXPECT_FALSE(PathExists(output));
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(FileCryptTest, ProposedNameIsAlwaysABareFileName)
{
    const std::string bytes = Encrypt("name", "content");
    ParsedContainer parts = ParseContainer(bytes);
    ASSERT_TRUE(parts.ok);
    struct Case {
        std::u16string stored;
        std::string proposed;
    };
    // Only the text after the last '/' is proposed, and the name ends at an embedded NUL, so
    // "a\0/../b" proposes "a". Both "." and "..", like a name ending in '/', propose an empty
    // name. Decryption still succeeds in each case, because the asker supplies its own output
    // path.
    const Case cases[] = {
        {u"report.txt", "report.txt"},
        {u"\u65E5\u672C\u8A9E \U0001F600.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80.txt"},
        {u"../../.bashrc", ".bashrc"},
        {u"/etc/passwd", "passwd"},
        {u"folder/", ""},
        {u"..", ""},
        {u".", ""},
        {std::u16string(u"a\0/../b", 7), "a"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        parts.name = c.stored;
        RecordingAsker asker(output);
        EXPECT_TRUE(Decrypt(BuildContainer(parts), asker));
        EXPECT_EQ(asker.proposed, c.proposed);
    }
}

TEST_F(FileCryptTest, KeySizesOutsideTheReadersLimitsAreRefused)
{
    struct Case {
        int bits;
        bool usable;
    };
    // OAEP with SHA-1 needs 42 bytes beside the 16 it wraps; a key entry holds 1024 bytes.
    const Case cases[] = {{456, false}, {464, true}, {8192, true}, {8200, false}};
    for (const Case& c : cases) {
        EvpPkeyPtr key = MakePublicKeyOfBits(c.bits);
        ASSERT_TRUE(key) << c.bits;
        std::unique_ptr<CPublicKey> publicOfSize = PublicKeyFor(key.get(), FreshIdentifier());
        ASSERT_TRUE(publicOfSize) << c.bits;
        std::string container = dir.Path("sized.enj");
        // The file is removed so that PathExists reflects only this round. When encryption is
        // refused, no container and no temporary file may remain.
        DeleteFileForce(container);
        EXPECT_EQ(EncryptFile(MakeSource("src", "secret"), container, *publicOfSize), c.usable) << c.bits;
        EXPECT_EQ(PathExists(container), c.usable) << c.bits;
        EXPECT_EQ(dir.TempFileCount(), 0) << c.bits;
    }
}

TEST_F(FileCryptTest, LargestKeyFillsKeyEntriesToTheLimit)
{
    EvpPkeyPtr big = LoadFixtureKey("rsa8192.pem");
    std::string id = InstallKeyPair(list, big.get(), "big");
    std::unique_ptr<CPublicKey> key = PublicKeyFor(big.get(), id);
    const std::string plain = RandomBytes(9000);
    std::string container = dir.Path("big.enj");
    // 9000 bytes makes two chunks, and each key entry takes the full 1024 bytes.
    ASSERT_TRUE(EncryptFile(MakeSource("src", plain), container, *key));
    ParsedContainer parts = ParseContainer(ReadFileBytes(container));
    ASSERT_TRUE(parts.ok);
    EXPECT_EQ(parts.keyEntries[0].size(), 1024u);
    RecordingAsker asker(output);
    ASSERT_TRUE(DecryptFile(container, asker, list));
    EXPECT_EQ(ReadFileBytes(output), plain);
}

TEST_F(FileCryptTest, EncryptionReplacesTheOutputOnlyWhenComplete)
{
    std::string container = dir.Path("out.enj");
    WriteFileBytes(container, "old");
    // A missing source, a folder used as the source, a missing output folder and an empty public
    // key all fail. The existing output keeps its bytes through all of them.
    EXPECT_FALSE(EncryptFile(dir.Path("missing"), container, *publicKey));
    EXPECT_FALSE(EncryptFile(dir.Root(), container, *publicKey));  // a folder reads as an error
    EXPECT_EQ(ReadFileBytes(container), "old");
    EXPECT_FALSE(EncryptFile(MakeSource("src", "x"), dir.Path("no/such/folder/out.enj"), *publicKey));
    CPublicKey empty;
    EXPECT_FALSE(EncryptFile(MakeSource("src", "x"), container, empty));
    EXPECT_EQ(ReadFileBytes(container), "old");
    EXPECT_EQ(dir.TempFileCount(), 0);

    ASSERT_TRUE(EncryptFile(MakeSource("src", "x"), container, *publicKey));
    EXPECT_TRUE(ParseContainer(ReadFileBytes(container)).ok);
    EXPECT_EQ(dir.TempFileCount(), 0);
}

}  // namespace

TEST_F(FileCryptTest, ManyRecordsInOneBlockDecryptInTheirOrder)
{
    // Forty short records in one block: more than one batch of heads is
    // unwrapped together, and the plaintexts must still come out in order.
    // Every record is a copy of one chunk, so they share the key and IV.
    const std::string bytes = Encrypt("short", "0123456789");
    ParsedContainer parts = ParseContainer(bytes);
    ASSERT_TRUE(parts.ok);
    ASSERT_EQ(parts.records.size(), 1u);
    ASSERT_EQ(parts.records[0].size(), 1u);
    std::string one = RecordBytes(parts.records[0][0].wrapped, parts.records[0][0].plain);
    std::string block;
    for (int i = 0; i < 40; ++i)
        block += one;
    parts.blocks = {block};
    // The stored total counts all forty ciphertexts of 16 bytes.
    std::string totalPiece = Be32(40 * 16) + std::string(reinterpret_cast<const char*>(publicKey->DataKeyBlock()) + 4, 12);
    CRsaOaep oaep;
    ASSERT_TRUE(oaep.InitEncrypt(key.get()));
    const unsigned char* wrapped = nullptr;
    size_t wrappedLength = 0;
    ASSERT_TRUE(oaep.Encrypt(reinterpret_cast<const unsigned char*>(totalPiece.data()), totalPiece.size(), wrapped,
                             wrappedLength));
    parts.keyEntries[0].assign(reinterpret_cast<const char*>(wrapped), wrappedLength);
    RecordingAsker asker(output);
    ASSERT_TRUE(Decrypt(BuildContainer(parts), asker));
    std::string expected;
    // Each record decrypts on its own to the same ten bytes, so the output is the ten bytes forty
    // times over, in record order.
    for (int i = 0; i < 40; ++i)
        expected += "0123456789";
    EXPECT_EQ(ReadFileBytes(output), expected);
}

namespace {

// Answers the passphrase question with the words given, in turn.
class PassphraseAsker : public RecordingAsker {
public:
    PassphraseAsker(std::string answer, std::vector<std::string> words)
        : RecordingAsker(std::move(answer)), words(std::move(words)) {}
    // The method notes whether no output path had been asked for yet, then tries each word in
    // turn. It returns false only when none of them unlocks the pair.
    bool UnlockKeyPair(CKeyPair& pair) override
    {
        askedBeforeSavePath = calls == 0;
        for (const std::string& word : words)
            if (pair.Unlock(word))
                return true;
        return false;
    }
    std::vector<std::string> words;
    bool askedBeforeSavePath = false;
};

}  // namespace

TEST_F(FileCryptTest, ALockedPairIsOpenedBeforeTheOutputIsAskedFor)
{
    // The listed pair, now under a passphrase.
    std::unique_ptr<CKeyPair> pair = list.LoadByIdentifier(identifier);
    ASSERT_TRUE(pair);
    std::string sealed;
    // The listed pair's file is rewritten sealed under "pass", so loading it yields a locked pair.
    ASSERT_TRUE(pair->BuildFileBytes("pass", sealed));
    WriteFileBytes(pair->GetKeyFilePath(), sealed);
    const std::string container = dir.Path("c.enj");
    ASSERT_TRUE(EncryptFile(MakeSource("src", "secret"), container, *publicKey));

    RecordingAsker noPassphrase(output);
    CCryptJob job;
    EXPECT_FALSE(DecryptFile(container, noPassphrase, list, &job));
    EXPECT_EQ(job.failureKind, CryptFailureKind::Locked);
    // The plain asker unlocks nothing, so the job reports Locked before any output path is asked
    // for.
    EXPECT_EQ(noPassphrase.calls, 0);

    PassphraseAsker wrong(output, {"a", "b", "c"});
    CCryptJob wrongJob;
    EXPECT_FALSE(DecryptFile(container, wrong, list, &wrongJob));
    EXPECT_EQ(wrongJob.failureKind, CryptFailureKind::Locked);
    EXPECT_FALSE(PathExists(output));

    // "a" fails and "pass" unlocks the pair. The unlock happens before the asker's first question
    // about the output path.
    PassphraseAsker right(output, {"a", "pass"});
    ASSERT_TRUE(DecryptFile(container, right, list));
    EXPECT_TRUE(right.askedBeforeSavePath);
    EXPECT_EQ(ReadFileBytes(output), "secret");
}
