// Containers damaged in every way the reader checks: each is rejected, an
// existing output stays as it was, and no temporary file is left.
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/ChunkCipher.h"
#include "crypto/FileCrypt.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// Builds on CInstalledKeyTest, whose key, publicKey, list, output and dir members the helpers use.
// Each test encrypts a good container, damages a copy of its bytes, and hands the copy to
// Rejected.
class DamagedContainerTest : public CInstalledKeyTest {
protected:
    // Returns the bytes instead of a path, so each case can be a string edit of a container that
    // is known to be good.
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
        // Encrypting with the pair's public key makes a piece that the reader can unwrap with the
        // installed private key. Tests use this to plant pieces of any length in key entries or in
        // records.
        CRsaOaep oaep;
        EXPECT_TRUE(oaep.InitEncrypt(key.get()));
        const unsigned char* out = nullptr;
        size_t length = 0;
        EXPECT_TRUE(oaep.Encrypt(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), out, length));
        return std::string(reinterpret_cast<const char*>(out), length);
    }

    // True when the container is rejected as damaged (or, without its mark,
    // as no container) with nothing written or left over; a fault that its
    // framing or stored total shows is found before the output is asked for.
    ::testing::AssertionResult Rejected(const std::string& bytes, bool beforeAsking = false,
                                        CryptFailureKind kind = CryptFailureKind::Damaged)
    {
        std::string path = dir.Path("damaged.enj");
        WriteFileBytes(path, bytes);
        // Writes a known output first, so that any write by a rejected run shows as a change.
        WriteFileBytes(output, "existing");
        RecordingAsker asker(output);
        CCryptJob job;
        // With replacing allowed, an existing output cannot be what stops the run, so a refusal
        // comes from the container alone.
        job.replaceExisting = true;
        if (DecryptFile(path, asker, list, &job))
            return ::testing::AssertionFailure() << "accepted";
        if (job.failureKind != kind)
            return ::testing::AssertionFailure() << "failure kind " << static_cast<int>(job.failureKind);
        if (ReadFileBytes(output) != "existing")
            return ::testing::AssertionFailure() << "output changed";
        if (dir.TempFileCount() != 0)
            return ::testing::AssertionFailure() << "temporary file left";
        // asker.calls counts the save-path requests. Zero means the fault was found while the
        // container was only being read through.
        if (beforeAsking && asker.calls != 0)
            return ::testing::AssertionFailure() << "output asked for";
        return ::testing::AssertionSuccess();
    }

};

TEST_F(DamagedContainerTest, TruncatedAnywhereIsRejected)
{
    // Twenty bytes make one short chunk, so every cut lands in the header, name, key entries or
    // the single record.
    const std::string bytes = Encrypt("twenty bytes of text");
    const ParsedContainer parts = ParseContainer(bytes);
    ASSERT_TRUE(parts.ok);
    // Wherever it is cut, the output is never asked for. Cut within its
    // mark, a file is no container at all.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_TRUE(Rejected(bytes.substr(0, cut), true,
                             cut < 4 ? CryptFailureKind::NotContainer : CryptFailureKind::Damaged))
            << "cut at " << cut;

    // Whatever follows the data terminator is never read.
    std::string path = dir.Path("trailing.enj");
    // The appended text follows the data terminator. Acceptance shows that the reader stops there.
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
    // 8193 bytes give a full 8192-byte chunk and a 1-byte one. Both records share block 0.
    ASSERT_EQ(good.records[0].size(), 2u);
    // The name follows a 64-byte header at two bytes per UTF-16 unit. For "source" that is 64 + 12
    // = 76.
    const size_t nameEnd = 64 + 2 * good.name.size();
    // Four key entries of a 4-byte length and 256 wrapped bytes each, plus 4 more bytes, come
    // before the first block length. For "source": 76 + 1040 + 4 = 1120.
    const size_t blockAt = nameEnd + 4 * (4 + 256) + 4;

    // Overwrites bytes in place and keeps the length, so only the patched field is wrong.
    auto patched = [&](size_t at, const std::string& with) {
        std::string b = bytes;
        b.replace(at, with.size(), with);
        return b;
    };
    // Edits a parsed copy and serializes it again, so every other length and offset stays
    // consistent with the change.
    auto rebuilt = [&](const std::function<void(ParsedContainer&)>& change) {
        ParsedContainer parts = good;
        change(parts);
        return BuildContainer(parts);
    };
    // Packs block 0's payload again from the edited records. The block length then matches, and
    // only the record fault remains.
    auto withRecords = [&](const std::function<void(std::vector<ParsedRecord>&)>& change) {
        return rebuilt([&](ParsedContainer& p) {
            std::vector<ParsedRecord> records = p.records[0];
            change(records);
            p.blocks[0].clear();
            for (const ParsedRecord& r : records)
                p.blocks[0] += RecordBytes(r.wrapped, r.plain);
        });
    };
    // The good payload length, used to set a block length exactly one byte too long.
    const std::string blockPayload = good.blocks[0];

    // Unless a case says otherwise, the fault must be found before asking and must be reported as
    // damage.
    struct Case {
        const char* what;
        std::string bytes;
        bool beforeAsking = true;
        CryptFailureKind kind = CryptFailureKind::Damaged;
    };
    // The key block pieces total 52 bytes: three of 16 and a last one of 4. Dropping or adding an
    // entry gives 48 or 56, and a 3- or 5-byte last piece gives 51 or 53. 256 + 769 makes a
    // 1025-byte entry. The R + T case lands after the block length, the first record's 8456 bytes
    // and one more 4-byte field. Writing 1 there puts the second record one byte past its block.
    const Case cases[] = {
        {"wrong magic", patched(0, "WQKX"), true, CryptFailureKind::NotContainer},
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
        // Only the RSA unwrapping, after the output was asked for, can tell these.
        {"damaged wrapped part", withRecords([](std::vector<ParsedRecord>& r) { r[0].wrapped[7] ^= 0x40; }), false},
        {"wrapped part of 129 bytes", withRecords([&](std::vector<ParsedRecord>& r) { r[1].wrapped = Wrap(std::string(129, 'x')); }), false},
        {"wrapped part of 0 bytes", withRecords([&](std::vector<ParsedRecord>& r) { r[1].wrapped = Wrap(""); }), false},
        {"32 bytes wrapped beside a plain part",
         withRecords([&](std::vector<ParsedRecord>& r) { r[0].wrapped = Wrap(std::string(32, 'x')); }), false},
        {"empty wrapped part", withRecords([](std::vector<ParsedRecord>& r) { r[1].wrapped.clear(); })},
        {"wrapped part one byte short", withRecords([](std::vector<ParsedRecord>& r) { r[0].wrapped.pop_back(); })},
        {"ciphertext not a whole number of blocks", withRecords([](std::vector<ParsedRecord>& r) { r[0].plain.pop_back(); })},
        {"record repeated", withRecords([](std::vector<ParsedRecord>& r) { r.push_back(r[1]); })},
        {"record dropped", withRecords([](std::vector<ParsedRecord>& r) { r.pop_back(); })},
        {"block repeated", rebuilt([](ParsedContainer& p) { p.blocks.push_back(p.blocks[0]); })},
        {"no data terminator", bytes.substr(0, bytes.size() - 4)},
    };
    // Each case runs against a fresh "existing" output and its own job.
    for (const Case& c : cases)
        EXPECT_TRUE(Rejected(c.bytes, c.beforeAsking, c.kind)) << c.what;

    // The same surgery without damage is accepted: the cases fail for their fault alone.
    std::string path = dir.Path("rebuilt.enj");
    // Repacking with no change must still decrypt. This proves the failures above come from their
    // faults and not from withRecords itself.
    WriteFileBytes(path, withRecords([](std::vector<ParsedRecord>&) {}));
    RecordingAsker asker(output);
    EXPECT_TRUE(DecryptFile(path, asker, list));
}

TEST_F(DamagedContainerTest, WrappedPieceMayHoldUpTo128Bytes)
{
    const std::string plain = RandomBytes(8193);
    const std::string bytes = Encrypt(plain);
    ParsedContainer parts = ParseContainer(bytes);
    ASSERT_TRUE(parts.ok);
    // Another writer could wrap a whole short chunk: its ciphertext, made with
    // the container's own key and IV, goes into the last record's wrapped part.
    const unsigned char* block = publicKey->DataKeyBlock();
    CChunkCipher cipher;
    // Encrypts with the container's own key at offset 4 and IV at offset 36 of the data key block,
    // as the writer does.
    ASSERT_TRUE(cipher.Init(true, block + 4, block + 36));
    // The cipher pads to 16-byte blocks: 112 bytes grow to 128, and 128 grow to 144. So the first
    // fits the 128-byte limit and the second is refused.
    for (size_t tail : {size_t{112}, size_t{128}}) {
        const std::string chunk = RandomBytes(tail);
        // Leaves room for up to one extra padding block.
        std::string encrypted(tail + 16, '\0');
        size_t length = 0;
        ASSERT_TRUE(cipher.Run(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(),
                               reinterpret_cast<unsigned char*>(encrypted.data()), length));
        encrypted.resize(length);
        ParsedContainer changed = parts;
        // Keeps the first record as made and replaces the second with one whose whole ciphertext
        // is wrapped, leaving an empty plain part.
        changed.blocks[0] = RecordBytes(parts.records[0][0].wrapped, parts.records[0][0].plain) +
                            RecordBytes(Wrap(encrypted), "");
        // The stored total counts the new record's whole ciphertext.
        std::string totalPiece = Be32(static_cast<uint32_t>(8208 + length)) +
                                 std::string(reinterpret_cast<const char*>(block) + 4, 12);
        changed.keyEntries[0] = Wrap(totalPiece);
        const std::string container = BuildContainer(changed);
        // length is 128 when tail is 112, and 144 when tail is 128.
        if (length <= 128) {
            std::string path = dir.Path("wide.enj");
            WriteFileBytes(path, container);
            RecordingAsker asker(output);
            ASSERT_TRUE(DecryptFile(path, asker, list)) << length;
            // The output is the first chunk followed by the planted chunk, in record order.
            EXPECT_EQ(ReadFileBytes(output), plain.substr(0, 8192) + chunk);
        } else {
            EXPECT_TRUE(Rejected(container)) << length;
        }
    }
}

// The check before asking reads; the decryption still checks what it
// decrypts, as the file may change between the two.
TEST_F(DamagedContainerTest, AContainerCutAfterTheCheckIsStillRefused)
{
    // 3 * 8192 + 5 bytes make four records, so cutting 300 bytes from the end falls inside record
    // data.
    const std::string bytes = Encrypt(RandomBytes(3 * 8192 + 5));
    const std::string path = dir.Path("changing.enj");
    WriteFileBytes(path, bytes);
    WriteFileBytes(output, "existing");
    // Truncates the container while the save path is asked for. That is after the first
    // read-through has passed and before any decryption.
    class CuttingAsker : public RecordingAsker {
    public:
        CuttingAsker(std::string answer, std::string container, size_t size)
            : RecordingAsker(std::move(answer)), m_container(std::move(container)), m_size(size) {}
        bool AskSavePath(const std::string& proposedName, std::string& outputPath) override
        {
            EXPECT_EQ(::truncate(m_container.c_str(), static_cast<off_t>(m_size)), 0);
            return RecordingAsker::AskSavePath(proposedName, outputPath);
        }

    private:
        std::string m_container;
        size_t m_size;
    } asker(output, path, bytes.size() - 300);
    CCryptJob job;
    job.replaceExisting = true;
    EXPECT_FALSE(DecryptFile(path, asker, list, &job));
    // One request shows that the check passed. The refusal came from the decryption pass.
    EXPECT_EQ(asker.calls, 1);
    EXPECT_EQ(job.failureKind, CryptFailureKind::Damaged);
    EXPECT_EQ(ReadFileBytes(output), "existing");
    EXPECT_EQ(dir.TempFileCount(), 0);
}

}  // namespace
