// Committed containers (tests/data/containers), made once for the fixture key
// rsa2048-a.pem: each decrypts to what its name says, or fails the way it
// says, whatever the program's writer does today. They are made with plain
// OpenSSL calls, not the program's writer, so they do not share its faults.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "crypto/EncryptedFile.h"
#include "crypto/FileCrypt.h"
#include "crypto/OsslPtr.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// "VARNHOLT VECTORS" in hex.
const std::string kIdentifier = "5641524E484F4C5420564543544F5253";
const std::string kOtherIdentifier = "00000000000000000000000000000001";
// 2007-03-01 05:04:03.002 UTC, stored in every vector.
const uint16_t kStoredTime[7] = {2007, 3, 1, 5, 4, 3, 2};
constexpr timespec kStoredTimespec{1172725443, 2000000};
const std::string kShortPlain = "twenty bytes of text";

std::string VectorsFolder()
{
    return std::string(VARNHOLT_TEST_SOURCE_DIR) + "/data/containers/";
}

// Bytes that differ from chunk to chunk and from one block to the next.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    return bytes;
}

const unsigned char* In(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* Out(std::string& s)
{
    return reinterpret_cast<unsigned char*>(s.data());
}

// What a container holds before it is laid out.
struct Content {
    std::string magic = "WQKE";
    uint32_t version = 0x01000000;
    std::string identifier = kIdentifier;
    std::u16string name = u"vector.txt";
    std::string plain = kShortPlain;
    // Added to the true total stored in the data key block.
    uint32_t totalError = 0;
};

// Lays out containers from the layout alone, with plain OpenSSL calls.
class CVectorMaker {
public:
    explicit CVectorMaker(EVP_PKEY* key) : m_key(key) {}

    // RSA-OAEP with SHA-1 and MGF1-SHA-1.
    std::string Wrap(const std::string& piece) const
    {
        EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
        size_t length = 0;
        if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) <= 0 ||
            EVP_PKEY_encrypt(ctx.get(), nullptr, &length, In(piece), piece.size()) <= 0) {
            ADD_FAILURE() << "OAEP";
            return "";
        }
        std::string out(length, '\0');
        EXPECT_GT(EVP_PKEY_encrypt(ctx.get(), Out(out), &length, In(piece), piece.size()), 0);
        out.resize(length);
        return out;
    }

    // One chunk, AES-256-CBC from the key and IV with its own padding.
    std::string Encrypt(const std::string& chunk) const
    {
        EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
        std::string out(chunk.size() + 16, '\0');
        int n = 0;
        int tail = 0;
        EXPECT_TRUE(ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, In(m_aesKey), In(m_iv)) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), Out(out), &n, In(chunk), static_cast<int>(chunk.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), Out(out) + n, &tail) == 1);
        out.resize(static_cast<size_t>(n + tail));
        return out;
    }

    ParsedContainer Make(const Content& c) const
    {
        ParsedContainer parts;
        parts.header = c.magic + Be32(c.version) + Be32(0);
        for (uint16_t field : kStoredTime)
            parts.header += Be16(field);
        parts.header += c.identifier + Be16(0) + Be32(0);
        parts.name = c.name;

        // Chunks of 8192, the first 16 ciphertext bytes of each wrapped;
        // whole records to a block of at most 131072 bytes.
        uint32_t total = 0;
        std::string block;
        for (size_t at = 0; at < c.plain.size(); at += 8192) {
            const std::string cipher = Encrypt(c.plain.substr(at, 8192));
            total += static_cast<uint32_t>(cipher.size());
            const std::string record = RecordBytes(Wrap(cipher.substr(0, 16)), cipher.substr(16));
            if (block.size() + record.size() > 131072) {
                parts.blocks.push_back(block);
                block.clear();
            }
            block += record;
        }
        if (!block.empty())
            parts.blocks.push_back(block);

        const std::string dataKeyBlock = Be32(total + c.totalError) + m_aesKey + m_iv;
        for (size_t at = 0; at < dataKeyBlock.size(); at += 16)
            parts.keyEntries.push_back(Wrap(dataKeyBlock.substr(at, 16)));
        return parts;
    }

    std::string Bytes(const Content& c) const { return BuildContainer(Make(c)); }

private:
    EVP_PKEY* m_key;
    // Fixed, so that made again the vectors differ only in OAEP's random seeds.
    const std::string m_aesKey = Pattern(32);
    const std::string m_iv = Pattern(48).substr(32);
};

struct Vector {
    const char* file;
    std::function<std::string(const CVectorMaker&)> make;
    // Where the container reader alone stops (see ReaderStop).
    const char* readerStops;
    // A good one: its stored name (UTF-8) and plaintext; a bad one: how it fails.
    bool decrypts;
    std::string storedName;
    std::string plain;
    CryptFailureKind kind = CryptFailureKind::Unknown;
};

// The container reader's own verdict, apart from any decryption: "header",
// "key entry N", "block N" or "records of block N" where it refuses, "end"
// when it reads to the data terminator.
std::string ReaderStop(const std::string& path)
{
    CEncryptedFile file;
    CTimeRecord time;
    if (!file.OpenForReading(path) || !file.ReadHeader(time))
        return "header";
    std::vector<unsigned char> buffer(CEncryptedFile::kMaxBlock);
    for (int n = 1;; ++n) {
        int length = file.ReadKeyEntry(buffer.data());
        if (length < 0)
            return "key entry " + std::to_string(n);
        if (length == 0)
            break;
    }
    for (int n = 1;; ++n) {
        long length = file.ReadBlock(buffer.data());
        if (length < 0)
            return "block " + std::to_string(n);
        if (length == 0)
            return "end";
        CRecordWalker walker(buffer.data(), static_cast<size_t>(length));
        CRecordView record;
        int step;
        while ((step = walker.Next(record)) == 1) {
        }
        if (step < 0)
            return "records of block " + std::to_string(n);
    }
}

std::vector<Vector> Vectors()
{
    using Make = std::function<std::string(const CVectorMaker&)>;
    auto good = [](const char* file, Make make, std::string name, std::string plain) {
        return Vector{file, std::move(make), "end", true, std::move(name), std::move(plain)};
    };
    auto bad = [](const char* file, Make make, const char* readerStops, CryptFailureKind kind) {
        return Vector{file, std::move(make), readerStops, false, "", "", kind};
    };
    const auto damaged = CryptFailureKind::Damaged;
    return {
        // The key block terminator straight followed by the data terminator.
        good("empty-file.enj",
             [](const CVectorMaker& m) { return m.Bytes({.name = u"空のファイル.txt", .plain = ""}); },
             "空のファイル.txt", ""),
        // A full record and one of C = 16, all of it wrapped, its plain part empty.
        good("8193-bytes.enj",
             [](const CVectorMaker& m) { return m.Bytes({.name = u"8193.bin", .plain = Pattern(8193)}); },
             "8193.bin", Pattern(8193)),
        // The longest name a writer stores.
        good("name-259-units.enj",
             [](const CVectorMaker& m) { return m.Bytes({.name = std::u16string(255, u'n') + u".txt"}); },
             std::string(255, 'n') + ".txt", kShortPlain),
        bad("newer-version.enj", [](const CVectorMaker& m) { return m.Bytes({.version = 0x01000001}); }, "header",
            damaged),
        bad("name-261-units.enj",
            [](const CVectorMaker& m) { return m.Bytes({.name = std::u16string(261, u'n')}); }, "header", damaged),
        bad("key-entry-1025-bytes.enj",
            [](const CVectorMaker& m) {
                ParsedContainer parts = m.Make({});
                parts.keyEntries[0] += std::string(1025 - parts.keyEntries[0].size(), '\0');
                return BuildContainer(parts);
            },
            "key entry 1", damaged),
        // Records dropped from the end would leave this total too.
        bad("wrong-total.enj", [](const CVectorMaker& m) { return m.Bytes({.totalError = 16}); }, "end", damaged),
        bad("repeated-record.enj",
            [](const CVectorMaker& m) {
                ParsedContainer parts = m.Make({});
                parts.blocks[0] += parts.blocks[0];
                return BuildContainer(parts);
            },
            "end", damaged),
        // Cut 100 bytes into the wrapped part of the only record: after the
        // header, 10 name units, 4 key entries of 256 bytes, the terminator,
        // the block's length and the record's two lengths.
        bad("cut-in-data.enj",
            [](const CVectorMaker& m) {
                const std::string bytes = m.Bytes({});
                return bytes.substr(0, 64 + 2 * 10 + 4 * (4 + 256) + 4 + 4 + 8 + 100);
            },
            "block 1", damaged),
        bad("not-a-container.enj", [](const CVectorMaker& m) { return m.Bytes({.magic = "WQKX"}); }, "header",
            CryptFailureKind::NotContainer),
        bad("unknown-identifier.enj", [](const CVectorMaker& m) { return m.Bytes({.identifier = kOtherIdentifier}); },
            "end", CryptFailureKind::NoKeyPair),
    };
}

class ContainerVectorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(list.Load(dir.Folders().data));
        InstallKeyPair(list, key.get(), "vectors", kIdentifier);
    }

    TestDataDir dir;
    CKeyPairList list;
    EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
};

TEST_F(ContainerVectorsTest, EachDecryptsAsItsNameSays)
{
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.file);
        const std::string container = VectorsFolder() + v.file;
        ASSERT_TRUE(PathExists(container));
        EXPECT_EQ(ReaderStop(container), v.readerStops);
        const std::string output = dir.Path(std::string(v.file) + ".out");
        RecordingAsker asker(output);
        CCryptJob job;
        EXPECT_EQ(DecryptFile(container, asker, list, &job), v.decrypts);
        EXPECT_EQ(dir.TempFileCount(), 0);
        if (!v.decrypts) {
            EXPECT_EQ(job.failureKind, v.kind);
            EXPECT_FALSE(PathExists(output));
            continue;
        }
        EXPECT_EQ(asker.proposed, v.storedName);
        EXPECT_EQ(ReadFileBytes(output), v.plain);
        struct stat st {};
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, kStoredTimespec.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kStoredTimespec.tv_nsec);
    }
}

// Makes the vectors again, over the committed ones (see the README there).
TEST_F(ContainerVectorsTest, DISABLED_WriteThemAgain)
{
    CVectorMaker maker(key.get());
    for (const Vector& v : Vectors())
        WriteFileBytes(VectorsFolder() + v.file, v.make(maker));
}

}  // namespace
