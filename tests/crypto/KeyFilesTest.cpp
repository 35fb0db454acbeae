#include <cstring>
#include <sys/stat.h>

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include "crypto/KeyFiles.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/Identifiers.h"

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class KeyFilesTest : public ::testing::Test {
protected:
    TestDataDir dir;
    EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
    std::string identifier = FreshIdentifier();

    std::string PublicPem()
    {
        std::string pem;
        EXPECT_TRUE(WriteRsaPublicPem(key.get(), pem));
        return pem;
    }
    std::string PrivatePem()
    {
        std::string pem;
        EXPECT_TRUE(WriteRsaPrivatePem(key.get(), pem));
        return pem;
    }
};

TEST_F(KeyFilesTest, SavedKeyPairFileHasTheLayoutAndReadsBack)
{
    CKeyPair pair(DupKey(key.get()).release());
    ASSERT_EQ(pair.GetIdentifier().size(), 32u);
    EXPECT_EQ(pair.GetKeyFilePath(), dir.Folders().keys + pair.GetIdentifier() + ".key");
    EXPECT_EQ(pair.GetCreationStamp(), "");

    ASSERT_TRUE(pair.SaveToFile(pair.GetKeyFilePath()));
    EXPECT_EQ(pair.GetCreationStamp().size(), 17u);
    std::string bytes = ReadFileBytes(pair.GetKeyFilePath());
    std::string publicPem = PublicPem();
    std::string privatePem = PrivatePem();
    ASSERT_EQ(bytes.size(), 68 + publicPem.size() + privatePem.size());
    EXPECT_EQ(bytes.substr(0, 4), "WQKS");
    EXPECT_EQ(ReadBe32(bytes, 4), 0x01000000u);
    EXPECT_EQ(bytes.substr(8, 32), pair.GetIdentifier());
    EXPECT_EQ(bytes.substr(40, 17), pair.GetCreationStamp());
    EXPECT_EQ(bytes.substr(57, 3), std::string(3, '\0'));
    EXPECT_EQ(ReadBe32(bytes, 60), publicPem.size());
    EXPECT_EQ(ReadBe32(bytes, 64), privatePem.size());
    EXPECT_EQ(bytes.substr(68), publicPem + privatePem);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_EQ(publicPem.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(ModeOf(pair.GetKeyFilePath()), 0600u);
    EXPECT_EQ(dir.TempFileCount(), 0);

    std::unique_ptr<CKeyPair> read = CKeyPair::ReadFromFile(pair.GetKeyFilePath());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetIdentifier(), pair.GetIdentifier());
    EXPECT_EQ(read->GetCreationStamp(), pair.GetCreationStamp());
    EXPECT_EQ(read->GetKeyFilePath(), pair.GetKeyFilePath());
    EXPECT_TRUE(read->HasPrivateKey());
    EXPECT_EQ(EVP_PKEY_eq(read->GetKey(), key.get()), 1);
}

TEST_F(KeyFilesTest, SavingOverAnExistingFileFailsAndKeepsIt)
{
    CKeyPair pair(DupKey(key.get()).release());
    WriteFileBytes(pair.GetKeyFilePath(), "precious");
    EXPECT_FALSE(pair.SaveToFile(pair.GetKeyFilePath()));
    EXPECT_EQ(ReadFileBytes(pair.GetKeyFilePath()), "precious");
    EXPECT_EQ(pair.GetCreationStamp(), "");

    CPublicKey& asPublic = pair;
    std::string target = dir.Path("public.key");
    WriteFileBytes(target, "precious");
    EXPECT_FALSE(asPublic.CPublicKey::SaveToFile(target));
    EXPECT_EQ(ReadFileBytes(target), "precious");
    EXPECT_EQ(dir.TempFileCount(), 0);
}

// A key pair file with its header fields and texts given one by one.
std::string KeyPairFile(uint32_t version, const std::string& identifier, uint32_t p, uint32_t q,
                        const std::string& texts, const std::string& reserved = std::string(3, '\0'))
{
    return "WQKS" + Be32(version) + identifier + "20070301050403002" + reserved + Be32(p) + Be32(q) + texts;
}

TEST_F(KeyFilesTest, KeyPairFileReaderChecksEveryField)
{
    const std::string pub = PublicPem();
    const std::string priv = PrivatePem();
    const auto P = static_cast<uint32_t>(pub.size());
    const auto Q = static_cast<uint32_t>(priv.size());
    const std::string good = KeyPairFile(0x01000000, identifier, P, Q, pub + priv);
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    std::string wrongMagic = good;
    wrongMagic[3] = 'E';
    // Must fail without asking anyone for a pass phrase.
    const std::string encrypted = ReadFileBytes(CryptoDataPath("rsa2048-a-encrypted.pem"));
    ASSERT_FALSE(encrypted.empty());
    const Case cases[] = {
        {"complete", good, true},
        {"67 bytes", good.substr(0, 67), false},
        {"wrong magic", wrongMagic, false},
        {"version above 0x01000000", KeyPairFile(0x01000001, identifier, P, Q, pub + priv), false},
        {"older version", KeyPairFile(0x00000001, identifier, P, Q, pub + priv), true},
        {"P above 20000", KeyPairFile(0x01000000, identifier, 20001, Q, pub + std::string(20001 - P, '\n') + priv), false},
        {"Q above 40000", KeyPairFile(0x01000000, identifier, P, 40001, pub + priv + std::string(40001 - Q, '\n')), false},
        {"P of 20000, Q of 40000",
         KeyPairFile(0x01000000, identifier, 20000, 40000,
                     pub + std::string(20000 - P, '\n') + priv + std::string(40000 - Q, '\n')),
         true},
        {"P beyond the file", KeyPairFile(0x01000000, identifier, P + Q + 1, 0, pub + priv), false},
        {"Q beyond the file", good.substr(0, good.size() - 1), false},
        {"reserved bytes set", KeyPairFile(0x01000000, identifier, P, Q, pub + priv, "\x01\x02\x03"), true},
        {"damaged private text", KeyPairFile(0x01000000, identifier, P, Q, pub + priv.substr(0, 100) + std::string(Q - 100, 'A')), false},
        {"pass-phrase protected private text",
         KeyPairFile(0x01000000, identifier, 0, static_cast<uint32_t>(encrypted.size()), encrypted), false},
        {"damaged public text", KeyPairFile(0x01000000, identifier, P, 0, std::string(P, 'A')), false},
    };
    for (const Case& c : cases) {
        std::string path = dir.Path("case.exp");
        WriteFileBytes(path, c.bytes);
        std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(path);
        EXPECT_EQ(pair != nullptr, c.accepted) << c.what;
        if (pair) {
            EXPECT_EQ(EVP_PKEY_eq(pair->GetKey(), key.get()), 1) << c.what;
        }
    }
    EXPECT_EQ(CKeyPair::ReadFromFile(dir.Path("missing.exp")), nullptr);
}

TEST_F(KeyFilesTest, EitherTextMayBeAbsent)
{
    std::string path = dir.Path("pair.exp");
    // The private text carries the public part too.
    WriteFileBytes(path, CKeyPair::BuildKeyPairFile(identifier, "20070301050403002", "", PrivatePem()));
    std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(path);
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->HasPrivateKey());
    EXPECT_EQ(EVP_PKEY_eq(pair->GetKey(), key.get()), 1);

    WriteFileBytes(path, CKeyPair::BuildKeyPairFile(identifier, "20070301050403002", PublicPem(), ""));
    pair = CKeyPair::ReadFromFile(path);
    ASSERT_TRUE(pair);
    EXPECT_FALSE(pair->HasPrivateKey());
    EXPECT_EQ(EVP_PKEY_eq(pair->GetKey(), key.get()), 1);
}

TEST_F(KeyFilesTest, ExportFileNeedsAProperIdentifierAndAKey)
{
    struct Case {
        const char* what;
        std::string identifier;
        bool withKey;
        bool accepted;
    };
    const Case cases[] = {
        {"proper", identifier, true, true},
        {"lower case", "0123456789abcdef0123456789ABCDEF", true, false},
        {"path", "../../../../../../../../tmp/evil", true, false},
        {"NUL inside", std::string("0123456789ABCDEF\0" "123456789ABCDE", 32), true, false},
        {"no key", identifier, false, false},
    };
    for (const Case& c : cases) {
        std::string path = dir.Path("pair.exp");
        WriteFileBytes(path, c.withKey ? KeyPairFileBytes(key.get(), c.identifier)
                                       : CKeyPair::BuildKeyPairFile(c.identifier, "20070301050403002", "", ""));
        EXPECT_EQ(ReadKeyPairExportFile(path) != nullptr, c.accepted) << c.what;
        std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(path);
        ASSERT_TRUE(pair) << c.what;
        // An identifier that is no key identifier never becomes a path.
        EXPECT_EQ(pair->GetKeyFilePath().empty(), !IsKeyIdentifier(c.identifier)) << c.what;
    }
}

TEST_F(KeyFilesTest, ExportFileNeedsAWholePair)
{
    EvpPkeyPtr other = LoadFixtureKey("rsa2048-b.pem");
    std::string otherPrivate;
    ASSERT_TRUE(WriteRsaPrivatePem(other.get(), otherPrivate));
    struct Case {
        const char* what;
        std::string publicPem;
        std::string privatePem;
        bool accepted;
    };
    const Case cases[] = {
        {"whole pair", PublicPem(), PrivatePem(), true},
        {"private key alone", "", PrivatePem(), true},
        {"private key missing", PublicPem(), "", false},
        {"private key of another pair", PublicPem(), otherPrivate, false},
        {"private key unreadable", PublicPem(), "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n", false},
    };
    for (const Case& c : cases) {
        std::string path = dir.Path("pair.exp");
        WriteFileBytes(path, CKeyPair::BuildKeyPairFile(identifier, "20070301050403002", c.publicPem, c.privatePem));
        EXPECT_EQ(ReadKeyPairExportFile(path) != nullptr, c.accepted) << c.what;
    }
}

TEST_F(KeyFilesTest, PublicKeyFileRoundTrip)
{
    std::unique_ptr<CPublicKey> publicKey = PublicKeyFor(key.get(), identifier);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(publicKey->GetIdentifier(), identifier);
    EXPECT_EQ(EVP_PKEY_eq(publicKey->GetKey(), key.get()), 1);
    EXPECT_FALSE(HasRsaPrivatePart(publicKey->GetKey()));

    std::string temp;
    ASSERT_TRUE(publicKey->WriteToTempFile(temp));
    EXPECT_EQ(FolderOf(temp), dir.Folders().temp);
    EXPECT_EQ(BaseName(temp).rfind("tmp", 0), 0u);
    EXPECT_EQ(ModeOf(temp), 0600u);
    EXPECT_EQ(ReadFileBytes(temp), "guid=" + identifier + "\n" + PublicPem());
    DeleteFileForce(temp);

    std::string target = dir.Path("export.key");
    ASSERT_TRUE(publicKey->SaveToFile(target));
    EXPECT_EQ(ReadFileBytes(target), "guid=" + identifier + "\n" + PublicPem());
    EXPECT_FALSE(publicKey->SaveToFile(target));
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(KeyFilesTest, PublicKeyFileReaderChecksTheIdentifierLine)
{
    const std::string pem = PublicPem();
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    std::string lower = identifier;
    lower[0] = 'a';
    const Case cases[] = {
        {"proper", "guid=" + identifier + "\n" + pem, true},
        {"other first five bytes", "GUID:" + identifier + "\n" + pem, true},
        {"trailing bytes after the key", "guid=" + identifier + "\n" + pem + "trailing\n", true},
        {"longer than 2000 bytes", "guid=" + identifier + "\n" + pem + std::string(3000, 'x'), true},
        {"exactly 38 bytes", "guid=" + identifier + "\n", false},
        {"CR LF", "guid=" + identifier + "\r\n" + pem, false},
        {"lower-case identifier", "guid=" + lower + "\n" + pem, false},
        {"31 characters", "guid=" + identifier.substr(1) + "\n" + pem, false},
        {"no key text", "guid=" + identifier + "\nnothing here", false},
        {"key past 2000 bytes", "guid=" + identifier + "\n" + std::string(2000, '\n') + pem, false},
        {"private key instead", "guid=" + identifier + "\n" + PrivatePem(), false},
    };
    for (const Case& c : cases) {
        std::string path = dir.Path("case.key");
        WriteFileBytes(path, c.bytes);
        std::unique_ptr<CPublicKey> read = CPublicKey::ReadFromFile(path);
        EXPECT_EQ(read != nullptr, c.accepted) << c.what;
        if (read) {
            EXPECT_EQ(read->GetIdentifier(), identifier) << c.what;
            EXPECT_EQ(EVP_PKEY_eq(read->GetKey(), key.get()), 1) << c.what;
        }
    }
    EXPECT_EQ(CPublicKey::ReadFromFile(dir.Path("missing.key")), nullptr);
}

}  // namespace

namespace {

std::string PemOf(EVP_PKEY* key, bool privateKey, const char* passphrase = nullptr)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!privateKey)
        PEM_write_bio_PUBKEY(bio.get(), key);
    else if (passphrase)
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_128_cbc(), passphrase,
                                      static_cast<int>(std::strlen(passphrase)), nullptr, nullptr);
    else
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace

TEST_F(KeyFilesTest, PemFormsAreThoseOfTheClassicPkcs1Readers)
{
    const std::string spki = PemOf(key.get(), false);
    ASSERT_EQ(spki.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    struct Case {
        const char* what;
        std::string publicText;  // after the identifier line
        bool accepted;
    } publicCases[] = {
        {"RSA PUBLIC KEY", PublicPem(), true},
        {"SubjectPublicKeyInfo", spki, false},
        {"another block first", spki + PublicPem(), true},
    };
    for (const auto& c : publicCases) {
        WriteFileBytes(dir.Path("p.key"), "guid=" + identifier + "\n" + c.publicText);
        EXPECT_EQ(CPublicKey::ReadFromFile(dir.Path("p.key")) != nullptr, c.accepted) << c.what;
    }

    struct PairCase {
        const char* what;
        std::string privateText;
        bool accepted;
    } pairCases[] = {
        {"RSA PRIVATE KEY", PrivatePem(), true},
        {"unencrypted PKCS #8", PemOf(key.get(), true), true},
        {"encrypted PKCS #8 (no prompt)", PemOf(key.get(), true, "secret"), false},
    };
    for (const auto& c : pairCases) {
        WriteFileBytes(dir.Path("p.exp"), CKeyPair::BuildKeyPairFile(identifier, "20070301050403002", "", c.privateText));
        auto pair = CKeyPair::ReadFromFile(dir.Path("p.exp"));
        EXPECT_EQ(pair != nullptr && pair->HasPrivateKey(), c.accepted) << c.what;
    }
}

// A pair under a passphrase keeps the file's layout; its public part, identifier
// and stamp are read without the passphrase, the private key only with it.
TEST_F(KeyFilesTest, ASealedPairOpensOnlyWithItsPassphrase)
{
    CKeyPair pair(DupKey(key.get()).release());
    ASSERT_TRUE(pair.SaveToFile(pair.GetKeyFilePath(), "correct horse"));
    const std::string bytes = ReadFileBytes(pair.GetKeyFilePath());
    const std::string publicPem = PublicPem();
    ASSERT_EQ(ReadBe32(bytes, 60), publicPem.size());
    EXPECT_EQ(bytes.substr(68, publicPem.size()), publicPem);
    const std::string sealed = bytes.substr(68 + publicPem.size());
    EXPECT_EQ(ReadBe32(bytes, 64), sealed.size());
    EXPECT_EQ(sealed.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(ModeOf(pair.GetKeyFilePath()), 0600u);

    std::unique_ptr<CKeyPair> read = CKeyPair::ReadFromFile(pair.GetKeyFilePath());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetIdentifier(), pair.GetIdentifier());
    EXPECT_EQ(read->GetCreationStamp(), pair.GetCreationStamp());
    EXPECT_EQ(EVP_PKEY_eq(read->GetKey(), key.get()), 1);
    EXPECT_TRUE(read->IsProtected());
    EXPECT_TRUE(read->IsLocked());
    EXPECT_FALSE(read->HasPrivateKey());
    for (const char* wrong : {"", "correct horse ", "Correct horse", "correct"})
        EXPECT_FALSE(read->Unlock(wrong)) << wrong;
    EXPECT_TRUE(read->IsLocked());
    ASSERT_TRUE(read->Unlock("correct horse"));
    EXPECT_TRUE(read->HasPrivateKey());
    EXPECT_TRUE(read->HalvesAgree());
    EXPECT_TRUE(read->IsProtected());

    // Rewritten without a passphrase it is the old form, byte for byte.
    std::string plain;
    ASSERT_TRUE(read->BuildFileBytes("", plain));
    EXPECT_EQ(plain, CKeyPair::BuildKeyPairFile(pair.GetIdentifier(), pair.GetCreationStamp(), publicPem, PrivatePem()));

    // The export check takes the passphrase and tells a locked pair from a wrong file.
    bool locked = false;
    EXPECT_FALSE(ReadKeyPairExportFile(pair.GetKeyFilePath(), "nope", &locked));
    EXPECT_TRUE(locked);
    EXPECT_TRUE(ReadKeyPairExportFile(pair.GetKeyFilePath(), "correct horse", &locked));
    EXPECT_FALSE(locked);
}

// The sealed text is standard PKCS #8 with scrypt: OpenSSL's own tool opens it.
TEST_F(KeyFilesTest, OpensslOpensTheSealedPrivateKey)
{
    std::string sealed;
    ASSERT_TRUE(WriteRsaPrivatePemProtected(key.get(), "pass word", sealed));
    EXPECT_FALSE(WriteRsaPrivatePemProtected(key.get(), "", sealed));
    WriteFileBytes(dir.Path("sealed.pem"), sealed);
    WriteFileBytes(dir.Path("pass"), "pass word\n");
    ASSERT_TRUE(RunCommand("openssl pkey -in " + dir.Path("sealed.pem") + " -passin file:" + dir.Path("pass") +
                           " -out " + dir.Path("open.pem") + " 2>/dev/null"));
    EXPECT_EQ(EVP_PKEY_eq(ReadRsaPrivatePem(ReadFileBytes(dir.Path("open.pem"))).get(), key.get()), 1);
    EXPECT_TRUE(RunCommand("openssl asn1parse -in " + dir.Path("sealed.pem") + " | grep -q scrypt"));
    EXPECT_TRUE(RunCommand("openssl asn1parse -in " + dir.Path("sealed.pem") + " | grep -q aes-256-cbc"));
}
