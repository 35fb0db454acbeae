// The formats checked against the real openssl command.
#include <gtest/gtest.h>

#include <cctype>

#include "crypto/FileCrypt.h"
#include "crypto/Fingerprint.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

std::string Hex(const unsigned char* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

class OpensslInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RunCommand("openssl version > /dev/null")) << "the openssl command is needed";
        ASSERT_TRUE(list.Load(dir.Folders().data));
        ASSERT_TRUE(WriteRsaPrivatePem(key.get(), privatePem));
        WriteFileBytes(privatePath, privatePem);
    }

    // openssl pkeyutl opens an RSA-OAEP piece with the private key.
    std::string OpensslUnwrap(const std::string& piece)
    {
        WriteFileBytes(dir.Path("piece.bin"), piece);
        EXPECT_TRUE(RunCommand("openssl pkeyutl -decrypt -inkey " + privatePath +
                               " -pkeyopt rsa_padding_mode:oaep -in " + dir.Path("piece.bin") + " -out " +
                               dir.Path("piece.out")));
        return ReadFileBytes(dir.Path("piece.out"));
    }

    TestDataDir dir;
    CKeyPairList list;
    EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
    std::string privatePem;
    std::string privatePath = dir.Path("private.pem");
};

TEST_F(OpensslInteropTest, PemTextsAreTheClassicPkcs1Forms)
{
    std::string publicPem;
    ASSERT_TRUE(WriteRsaPublicPem(key.get(), publicPem));
    WriteFileBytes(dir.Path("public.pem"), publicPem);
    ASSERT_TRUE(RunCommand("openssl rsa -RSAPublicKey_in -in " + dir.Path("public.pem") +
                           " -RSAPublicKey_out -out " + dir.Path("public2.pem") + " 2>/dev/null"));
    EXPECT_EQ(ReadFileBytes(dir.Path("public2.pem")), publicPem);

    ASSERT_TRUE(RunCommand("openssl rsa -check -noout -in " + privatePath + " > /dev/null 2>&1"));
    ASSERT_TRUE(RunCommand("openssl rsa -traditional -in " + privatePath + " -out " + dir.Path("private2.pem") +
                           " 2>/dev/null"));
    EXPECT_EQ(ReadFileBytes(dir.Path("private2.pem")), privatePem);
    // And the fixture made by openssl is what our writer makes.
    EXPECT_EQ(ReadFileBytes(CryptoDataPath("rsa2048-a.pem")), privatePem);
}

TEST_F(OpensslInteropTest, OpensslOpensOurContainer)
{
    std::string identifier = InstallKeyPair(list, key.get());
    std::unique_ptr<CPublicKey> publicKey = PublicKeyFor(key.get(), identifier);
    const std::string plain = RandomBytes(20000);
    WriteFileBytes(dir.Path("source"), plain);
    ASSERT_TRUE(EncryptFile(dir.Path("source"), dir.Path("c.enj"), *publicKey));
    ParsedContainer parts = ParseContainer(ReadFileBytes(dir.Path("c.enj")));
    ASSERT_TRUE(parts.ok);

    std::string dataKeyBlock;
    for (const std::string& entry : parts.keyEntries)
        dataKeyBlock += OpensslUnwrap(entry);
    ASSERT_EQ(dataKeyBlock, std::string(reinterpret_cast<char*>(publicKey->DataKeyBlock()), 52));

    // Every record: unwrap its head, join the rest, AES-256-CBC with key and IV.
    const auto* block = reinterpret_cast<const unsigned char*>(dataKeyBlock.data());
    std::string decrypted;
    for (const ParsedRecord& record : parts.records[0]) {
        WriteFileBytes(dir.Path("chunk.bin"), OpensslUnwrap(record.wrapped) + record.plain);
        ASSERT_TRUE(RunCommand("openssl enc -d -aes-256-cbc -K " + Hex(block + 4, 32) + " -iv " +
                               Hex(block + 36, 16) + " -in " + dir.Path("chunk.bin") + " -out " +
                               dir.Path("chunk.out")));
        decrypted += ReadFileBytes(dir.Path("chunk.out"));
    }
    EXPECT_EQ(decrypted, plain);

    // Key entries that openssl made open just as well.
    for (size_t i = 0; i < 4; ++i) {
        WriteFileBytes(dir.Path("piece.in"), dataKeyBlock.substr(16 * i, i < 3 ? 16 : 4));
        ASSERT_TRUE(RunCommand("openssl pkeyutl -encrypt -inkey " + privatePath +
                               " -pkeyopt rsa_padding_mode:oaep -in " + dir.Path("piece.in") + " -out " +
                               dir.Path("piece.enc")));
        parts.keyEntries[i] = ReadFileBytes(dir.Path("piece.enc"));
    }
    WriteFileBytes(dir.Path("mixed.enj"), BuildContainer(parts));
    RecordingAsker asker(dir.Path("out"));
    ASSERT_TRUE(DecryptFile(dir.Path("mixed.enj"), asker, list));
    EXPECT_EQ(ReadFileBytes(dir.Path("out")), plain);
}

TEST_F(OpensslInteropTest, KeyFromOpensslGenrsaDecrypts)
{
    const std::string generated = dir.Path("gen.pem");
    ASSERT_TRUE(RunCommand("openssl genrsa -traditional -out " + generated + " 2048 2>/dev/null"));
    ASSERT_TRUE(RunCommand("openssl rsa -in " + generated + " -RSAPublicKey_out -out " + dir.Path("gen.pub") +
                           " 2>/dev/null"));
    const std::string identifier = FreshIdentifier();
    WriteFileBytes(dir.Folders().keys + identifier + ".key",
                   CKeyPair::BuildKeyPairFile(identifier, "20070301050403002", ReadFileBytes(dir.Path("gen.pub")),
                                              ReadFileBytes(generated)));
    ASSERT_TRUE(list.Insert(0, std::make_unique<CKeyPairOfConf>("openssl", identifier + ".key")));
    WriteFileBytes(dir.Path("gen.key"), "guid=" + identifier + "\n" + ReadFileBytes(dir.Path("gen.pub")));
    std::unique_ptr<CPublicKey> publicKey = CPublicKey::ReadFromFile(dir.Path("gen.key"));
    ASSERT_TRUE(publicKey);

    const std::string plain = RandomBytes(10000);
    WriteFileBytes(dir.Path("source"), plain);
    ASSERT_TRUE(EncryptFile(dir.Path("source"), dir.Path("c.enj"), *publicKey));
    RecordingAsker asker(dir.Path("out"));
    ASSERT_TRUE(DecryptFile(dir.Path("c.enj"), asker, list));
    EXPECT_EQ(ReadFileBytes(dir.Path("out")), plain);
}

}  // namespace

// The fingerprint is SHA-256 over the DER that openssl writes for the PKCS #1
// public key, grouped by four; a pair and its public-key file give the same.
TEST_F(OpensslInteropTest, FingerprintIsSha256OfTheRsaPublicKeyDer)
{
    for (const char* fixture : {"rsa2048-a.pem", "rsa2048-b.pem", "rsa8192.pem"}) {
        SCOPED_TRACE(fixture);
        EvpPkeyPtr fixtureKey = LoadFixtureKey(fixture);
        std::string publicPem;
        ASSERT_TRUE(WriteRsaPublicPem(fixtureKey.get(), publicPem));
        WriteFileBytes(dir.Path("public.pem"), publicPem);
        ASSERT_TRUE(RunCommand("openssl rsa -RSAPublicKey_in -in " + dir.Path("public.pem") +
                               " -RSAPublicKey_out -outform DER 2>/dev/null | sha256sum | cut -c1-64 > " +
                               dir.Path("sum.txt")));
        std::string expected = ReadFileBytes(dir.Path("sum.txt")).substr(0, 64);
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        const std::string fingerprint = KeyFingerprint(fixtureKey.get());
        ASSERT_EQ(fingerprint.size(), 64u + 15u);
        EXPECT_EQ(CompactFingerprint(fingerprint), expected);
        for (size_t i = 4; i < fingerprint.size(); i += 5)
            EXPECT_EQ(fingerprint[i], ' ') << i;
        auto publicKey = PublicKeyFor(fixtureKey.get(), FreshIdentifier());
        ASSERT_TRUE(publicKey);
        EXPECT_EQ(KeyFingerprint(publicKey->GetKey()), fingerprint);
    }
    EXPECT_NE(KeyFingerprint(key.get()), KeyFingerprint(LoadFixtureKey("rsa2048-b.pem").get()));
    EXPECT_EQ(KeyFingerprint(nullptr), "");
    EXPECT_EQ(GroupFingerprint("0123456789ABCDEF0123", 2), "0123 4567\n89AB CDEF\n0123");
}
