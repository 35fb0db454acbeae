// Keys and helpers shared by the crypto tests. Keys come from fixture PEM
// files (made by "openssl genrsa -traditional"), so no test waits for a
// key generation it does not test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/FileCrypt.h"
#include "crypto/KeyFiles.h"
#include "config/KeyPairList.h"
#include "crypto/OsslPtr.h"
#include "tests/support/TestDataDir.h"

std::string CryptoDataPath(const std::string& name);
// A private key from tests/data/crypto ("rsa2048-a.pem", "rsa2048-b.pem", "rsa8192.pem").
EvpPkeyPtr LoadFixtureKey(const std::string& name);
EvpPkeyPtr DupKey(EVP_PKEY* key);
// A public RSA key with a modulus of exactly this many bits (not a real key
// pair: good only for encrypting).
EvpPkeyPtr MakePublicKeyOfBits(int bits);

// The key pair file bytes of a key under an identifier.
std::string KeyPairFileBytes(EVP_PKEY* key, const std::string& identifier,
                             const std::string& stamp = "20070301050403002");
// Lays the key into a key pair file of the keys folder and lists it; returns the identifier.
std::string InstallKeyPair(CKeyPairList& list, EVP_PKEY* key, const std::string& name = "key",
                           std::string identifier = "");
// The public key as the program gets it: through a public-key file.
std::unique_ptr<CPublicKey> PublicKeyFor(EVP_PKEY* key, const std::string& identifier);

std::string FreshIdentifier();
std::string RandomBytes(size_t length);

// Answers the output path question and remembers what it was asked.
class RecordingAsker : public ISavePathAsker {
public:
    explicit RecordingAsker(std::string answer, bool accept = true)
        : answer(std::move(answer)), accept(accept) {}
    bool AskSavePath(const std::string& proposedName, std::string& outputPath) override
    {
        ++calls;
        proposed = proposedName;
        outputPath = answer;
        return accept;
    }
    std::string answer;
    bool accept;
    int calls = 0;
    std::string proposed;
};

// Runs a shell command; true when it exits with status 0.
bool RunCommand(const std::string& command);

// A data folder with one key pair listed and its public key read back
// through a public-key file: where the encryption and decryption tests start.
class CInstalledKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(list.Load(dir.Folders().data));
        identifier = InstallKeyPair(list, key.get());
        publicKey = PublicKeyFor(key.get(), identifier);
        ASSERT_TRUE(publicKey);
    }

    TestDataDir dir;
    CKeyPairList list;
    EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
    std::string identifier;
    std::unique_ptr<CPublicKey> publicKey;
    std::string output = dir.Path("plain.out");
};
