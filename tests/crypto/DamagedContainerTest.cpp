// Containers damaged in every way the reader checks: each is rejected, an
// existing output stays as it was, and no temporary file is left.
#include <functional>

#include <gtest/gtest.h>

#include "crypto/FileCrypt.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

class DamagedContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(list.Load(dir.Folders().data));
        identifier = InstallKeyPair(list, key.get());
        publicKey = PublicKeyFor(key.get(), identifier);
        ASSERT_TRUE(publicKey);
    }

    std::string Encrypt(const std::string& plain)
    {
        std::string source = dir.Path("source");
        std::string container = dir.Path("made.enj");
        WriteFileBytes(source, plain);
        EXPECT_TRUE(EncryptFile(source, container, *publicKey));
        return ReadFileBytes(container);
    }

    // Wraps arbitrary bytes with the pair's public key.
    std::string Wrap(const std::string& piece)
    {
        CRsaOaep oaep;
        EXPECT_TRUE(oaep.InitEncrypt(key.get()));
        const unsigned char* out = nullptr;
        size_t length = 0;
        EXPECT_TRUE(oaep.Encrypt(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), out, length));
        return std::string(reinterpret_cast<const char*>(out), length);
    }

    // True when the container is rejected with nothing written or left over.
    ::testing::AssertionResult Rejected(const std::string& bytes)
    {
        std::string path = dir.Path("damaged.enj");
        WriteFileBytes(path, bytes);
        WriteFileBytes(output, "existing");
        RecordingAsker asker(output);
        if (DecryptFile(path, asker, list))
            return ::testing::AssertionFailure() << "accepted";
        if (ReadFileBytes(output) != "existing")
            return ::testing::AssertionFailure() << "output changed";
        if (dir.TempFileCount() != 0)
            return ::testing::AssertionFailure() << "temporary file left";
        return ::testing::AssertionSuccess();
    }

    TestDataDir dir;
    CKeyPairList list;
    EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
    std::string identifier;
    std::unique_ptr<CPublicKey> publicKey;
    std::string output = dir.Path("plain.out");
};

TEST_F(DamagedContainerTest, TruncatedAnywhereIsRejected)
{
    const std::string bytes = Encrypt("twenty bytes of text");
    ASSERT_TRUE(ParseContainer(bytes).ok);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_TRUE(Rejected(bytes.substr(0, cut))) << "cut at " << cut;

    // Whatever follows the data terminator is never read.
    std::string path = dir.Path("trailing.enj");
    WriteFileBytes(path, bytes + "trailing garbage");
    RecordingAsker asker(output);
    EXPECT_TRUE(DecryptFile(path, asker, list));
    EXPECT_EQ(ReadFileBytes(output), "twenty bytes of text");
}

TEST_F(DamagedContainerTest, EveryReaderCheckRejects)
{
    // 8193 bytes: one block with a full record and one whose plain part is empty.
    const std::string bytes = Encrypt(RandomBytes(8193));
    const ParsedContainer good = ParseContainer(bytes);
    ASSERT_TRUE(good.ok);
    ASSERT_EQ(good.records[0].size(), 2u);
    const size_t nameEnd = 64 + 2 * good.name.size();
    const size_t blockAt = nameEnd + 4 * (4 + 256) + 4;

    auto patched = [&](size_t at, const std::string& with) {
        std::string b = bytes;
        b.replace(at, with.size(), with);
        return b;
    };
    auto rebuilt = [&](const std::function<void(ParsedContainer&)>& change) {
        ParsedContainer parts = good;
        change(parts);
        return BuildContainer(parts);
    };
    auto withRecords = [&](const std::function<void(std::vector<ParsedRecord>&)>& change) {
        return rebuilt([&](ParsedContainer& p) {
            std::vector<ParsedRecord> records = p.records[0];
            change(records);
            p.blocks[0].clear();
            for (const ParsedRecord& r : records)
                p.blocks[0] += RecordBytes(r.wrapped, r.plain);
        });
    };
    const std::string blockPayload = good.blocks[0];

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"wrong magic", patched(0, "WQKX")},
        {"version one above", patched(4, Be32(0x01000001))},
        {"N of 261", patched(60, Be32(261))},
        {"lone surrogate in the name", rebuilt([](ParsedContainer& p) { p.name = std::u16string(1, char16_t(0xD800)); })},
        {"key entry of 1025 bytes", rebuilt([](ParsedContainer& p) { p.keyEntries[0] += std::string(769, '\0'); })},
        {"negative key entry length", patched(nameEnd, Be32(0xFFFFFFFF))},
        {"no key entries", rebuilt([](ParsedContainer& p) { p.keyEntries.clear(); })},
        {"three key entries: 48 bytes", rebuilt([](ParsedContainer& p) { p.keyEntries.pop_back(); })},
        {"five key entries: 56 bytes", rebuilt([](ParsedContainer& p) { p.keyEntries.push_back(p.keyEntries[3]); })},
        {"last piece of 3 bytes: 51", rebuilt([&](ParsedContainer& p) { p.keyEntries[3] = Wrap("abc"); })},
        {"last piece of 5 bytes: 53", rebuilt([&](ParsedContainer& p) { p.keyEntries[3] = Wrap("abcde"); })},
        {"piece of 0 bytes", rebuilt([&](ParsedContainer& p) { p.keyEntries.insert(p.keyEntries.begin(), Wrap("")); })},
        {"piece of 129 bytes", rebuilt([&](ParsedContainer& p) { p.keyEntries[0] = Wrap(std::string(129, 'k')); })},
        {"damaged key entry", rebuilt([](ParsedContainer& p) { p.keyEntries[1][100] ^= 0x01; })},
        {"block of 131073", patched(blockAt, Be32(131073))},
        {"block length one past", patched(blockAt, Be32(static_cast<uint32_t>(blockPayload.size() + 1)))},
        {"R + T one past the block", patched(blockAt + 4 + 8456 + 4, Be32(1))},
        {"7 bytes after the last record", rebuilt([](ParsedContainer& p) { p.blocks[0] += std::string(7, '\0'); })},
        {"damaged wrapped part", withRecords([](std::vector<ParsedRecord>& r) { r[0].wrapped[7] ^= 0x40; })},
        {"wrapped part of 129 bytes", withRecords([&](std::vector<ParsedRecord>& r) { r[1].wrapped = Wrap(std::string(129, 'x')); })},
        {"wrapped part of 0 bytes", withRecords([&](std::vector<ParsedRecord>& r) { r[1].wrapped = Wrap(""); })},
        {"empty wrapped part", withRecords([](std::vector<ParsedRecord>& r) { r[1].wrapped.clear(); })},
        {"ciphertext not a whole number of blocks", withRecords([](std::vector<ParsedRecord>& r) { r[0].plain.pop_back(); })},
        {"no data terminator", bytes.substr(0, bytes.size() - 4)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Rejected(c.bytes)) << c.what;

    // The same surgery without damage is accepted: the cases fail for their fault alone.
    std::string path = dir.Path("rebuilt.enj");
    WriteFileBytes(path, withRecords([](std::vector<ParsedRecord>&) {}));
    RecordingAsker asker(output);
    EXPECT_TRUE(DecryptFile(path, asker, list));
}

}  // namespace
