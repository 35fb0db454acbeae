#include "tests/crypto/TestKeys.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include "crypto/RsaKey.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"
#include "util/Identifiers.h"

std::string CryptoDataPath(const std::string& name)
{
    return std::string(VARNHOLT_TEST_SOURCE_DIR) + "/data/crypto/" + name;
}

EvpPkeyPtr LoadFixtureKey(const std::string& name)
{
    EvpPkeyPtr key = ReadRsaPrivatePem(ReadFileBytes(CryptoDataPath(name)));
    EXPECT_TRUE(key) << name;
    return key;
}

EvpPkeyPtr DupKey(EVP_PKEY* key)
{
    return EvpPkeyPtr(EVP_PKEY_dup(key));
}

EvpPkeyPtr MakePublicKeyOfBits(int bits)
{
    // Top bit set, odd: its size is exactly bits, and any message with a zero
    // first byte (as OAEP makes) is below it.
    BIGNUM* n = BN_new();
    BN_set_bit(n, bits - 1);
    BN_set_bit(n, 0);
    BN_set_bit(n, bits / 2);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params), 1);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    return EvpPkeyPtr(key);
}

std::string KeyPairFileBytes(EVP_PKEY* key, const std::string& identifier, const std::string& stamp)
{
    std::string publicPem;
    std::string privatePem;
    EXPECT_TRUE(WriteRsaPublicPem(key, publicPem));
    EXPECT_TRUE(WriteRsaPrivatePem(key, privatePem));
    return CKeyPair::BuildKeyPairFile(identifier, stamp, publicPem, privatePem);
}

std::string FreshIdentifier()
{
    std::string identifier;
    EXPECT_TRUE(GenerateGuidString(identifier));
    return identifier;
}

std::string InstallKeyPair(CKeyPairList& list, EVP_PKEY* key, const std::string& name, std::string identifier)
{
    if (identifier.empty())
        identifier = FreshIdentifier();
    WriteFileBytes(GetKeysFolder() + identifier + ".key", KeyPairFileBytes(key, identifier));
    EXPECT_TRUE(list.Insert(-1, std::make_unique<CKeyPairOfConf>(name, identifier + ".key")));
    return identifier;
}

std::unique_ptr<CPublicKey> PublicKeyFor(EVP_PKEY* key, const std::string& identifier)
{
    std::string pem;
    EXPECT_TRUE(WriteRsaPublicPem(key, pem));
    std::string path = MakeTempFileIn(GetDataFolder());
    WriteFileBytes(path, "guid=" + identifier + "\n" + pem);
    std::unique_ptr<CPublicKey> result = CPublicKey::ReadFromFile(path);
    DeleteFileForce(path);
    EXPECT_TRUE(result);
    return result;
}

std::string RandomBytes(size_t length)
{
    std::string bytes(length, '\0');
    if (length > 0)
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length));
    return bytes;
}

bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}
