#include <openssl/core_names.h>

#include <gtest/gtest.h>

#include "crypto/KeyGenerator.h"
#include "tests/support/TestDataDir.h"

namespace {

TEST(KeyGeneratorTest, EachGenerationGivesANewPairOf2048Bits)
{
    TestDataDir dir;
    CKeyGenerator generator;
    EXPECT_EQ(generator.GetKeyPair(), nullptr);

    std::string identifiers[2];
    for (std::string& identifier : identifiers) {
        ASSERT_TRUE(generator.Generate());
        CKeyPair* pair = generator.GetKeyPair();
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(EVP_PKEY_get_bits(pair->GetKey()), 2048);
        BIGNUM* e = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(pair->GetKey(), OSSL_PKEY_PARAM_RSA_E, &e), 1);
        EXPECT_EQ(BN_get_word(e), 65537u);
        BN_free(e);
        EXPECT_TRUE(pair->HasPrivateKey());
        identifier = pair->GetIdentifier();
        EXPECT_EQ(identifier.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(identifier.size(), 32u);
        EXPECT_EQ(pair->GetKeyFilePath(), dir.Folders().keys + identifier + ".key");
        EXPECT_EQ(pair->GetCreationStamp(), "");
    }
    EXPECT_NE(identifiers[0], identifiers[1]);
    // The generator writes nothing.
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST(KeyGeneratorTest, GeneratedPairSavesAndReadsBack)
{
    TestDataDir dir;
    CKeyGenerator generator(1024);  // the size does not matter here
    ASSERT_TRUE(generator.Generate());
    CKeyPair* pair = generator.GetKeyPair();
    ASSERT_TRUE(pair->SaveToFile(pair->GetKeyFilePath()));
    std::unique_ptr<CKeyPair> read = CKeyPair::ReadFromFile(pair->GetKeyFilePath());
    ASSERT_TRUE(read);
    EXPECT_EQ(EVP_PKEY_eq(read->GetKey(), pair->GetKey()), 1);
    EXPECT_EQ(read->GetCreationStamp(), pair->GetCreationStamp());
}

TEST(KeyGeneratorTest, TestSizeAppliesToGeneratorsWithoutTheirOwn)
{
    TestDataDir dir;
    SetKeyBitsForTesting(1024);
    CKeyGenerator generator;
    bool generated = generator.Generate();
    SetKeyBitsForTesting(0);
    ASSERT_TRUE(generated);
    EXPECT_EQ(EVP_PKEY_get_bits(generator.GetKeyPair()->GetKey()), 1024);
}

TEST(KeyGeneratorTest, FailedGenerationDropsThePairHeldBefore)
{
    TestDataDir dir;
    CKeyGenerator generator;
    SetKeyBitsForTesting(1024);
    ASSERT_TRUE(generator.Generate());
    ASSERT_NE(generator.GetKeyPair(), nullptr);
    SetKeyBitsForTesting(16);  // below any size the library makes
    bool generated = generator.Generate();
    SetKeyBitsForTesting(0);
    EXPECT_FALSE(generated);
    EXPECT_EQ(generator.GetKeyPair(), nullptr);
}

}  // namespace
