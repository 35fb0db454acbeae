// Chunks encrypted side by side are exactly the chunks encrypted one by one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ChunkCipher.h"
#include "tests/crypto/TestKeys.h"

namespace {

// Gives the cipher's pointer-based interface a view of the string's bytes without copying them.
const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string OneByOne(CChunkCipher& cipher, const std::string& plain)
{
    // The output has room for one block more than the input, for padding, and is trimmed to the
    // length Run reports.
    std::string out(plain.size() + CChunkCipher::kBlockSize, '\0');
    size_t length = 0;
    EXPECT_TRUE(cipher.Run(Bytes(plain), plain.size(), reinterpret_cast<unsigned char*>(out.data()), length));
    out.resize(length);
    return out;
}

TEST(ChunkCipherTest, SideBySideWritesWhatOneByOneWrites)
{
    const std::string key = RandomBytes(CChunkCipher::kKeySize);
    const std::string iv = RandomBytes(CChunkCipher::kIvSize);
    CChunkCipher cipher;
    ASSERT_TRUE(cipher.Init(true, Bytes(key), Bytes(iv)));
    struct Case {
        size_t count;
        size_t length;
    };
    // Every length is a whole number of 16-byte blocks, 0 included, and counts go up to
    // kMaxSideBySide; the refusal test below shows 8191 turned away.
    const Case cases[] = {{1, 8192}, {2, 8192}, {10, 8192}, {CChunkCipher::kMaxSideBySide, 8192},
                          {3, 0},    {3, 16},   {7, 48},    {CChunkCipher::kMaxSideBySide, 4096}};
    for (const Case& c : cases) {
        // Distinct chunks, spaced in one buffer as a batch holds them.
        const std::string plain = RandomBytes(c.count * c.length);
        // Each output is one block longer than its chunk and filled with 0x55. It is compared
        // whole against OneByOne's trimmed result, so side by side must write exactly length plus
        // one block, padding included, and leave no 0x55 behind.
        std::vector<std::string> out(c.count, std::string(c.length + CChunkCipher::kBlockSize, '\x55'));
        std::vector<const unsigned char*> in;
        std::vector<unsigned char*> to;
        for (size_t j = 0; j < c.count; ++j) {
            in.push_back(Bytes(plain) + j * c.length);
            to.push_back(reinterpret_cast<unsigned char*>(out[j].data()));
        }
        // The same cipher then encrypts each chunk alone through OneByOne, so every call must
        // start again from the key and IV rather than carry on from the one before.
        ASSERT_TRUE(cipher.EncryptSideBySide(in.data(), c.length, to.data(), c.count)) << c.count << " " << c.length;
        for (size_t j = 0; j < c.count; ++j)
            EXPECT_EQ(out[j], OneByOne(cipher, plain.substr(j * c.length, c.length))) << c.count << " " << c.length;
    }
}

// Refused: no chunks, more than kMaxSideBySide, a length that is not whole blocks, a cipher made
// to decrypt, one made again to decrypt, and one never initialised.
TEST(ChunkCipherTest, SideBySideRefusesWhatItCannotDo)
{
    const std::string key = RandomBytes(CChunkCipher::kKeySize);
    const std::string iv = RandomBytes(CChunkCipher::kIvSize);
    // The buffers hold kMaxSideBySide + 1 chunks, so even the over-limit call gets a valid pointer
    // for every chunk it names.
    const std::string plain = RandomBytes(8192 * (CChunkCipher::kMaxSideBySide + 1));
    std::vector<std::string> out(CChunkCipher::kMaxSideBySide + 1, std::string(8192 + 16, '\0'));
    std::vector<const unsigned char*> in;
    std::vector<unsigned char*> to;
    for (size_t j = 0; j < out.size(); ++j) {
        in.push_back(Bytes(plain) + j * 8192);
        to.push_back(reinterpret_cast<unsigned char*>(out[j].data()));
    }
    CChunkCipher encrypt;
    ASSERT_TRUE(encrypt.Init(true, Bytes(key), Bytes(iv)));
    EXPECT_FALSE(encrypt.EncryptSideBySide(in.data(), 8192, to.data(), 0));
    EXPECT_FALSE(encrypt.EncryptSideBySide(in.data(), 8192, to.data(), CChunkCipher::kMaxSideBySide + 1));
    // A short chunk needs its own padding: those go one by one.
    EXPECT_FALSE(encrypt.EncryptSideBySide(in.data(), 8191, to.data(), 2));
    CChunkCipher decrypt;
    ASSERT_TRUE(decrypt.Init(false, Bytes(key), Bytes(iv)));
    EXPECT_FALSE(decrypt.EncryptSideBySide(in.data(), 8192, to.data(), 2));
    // Made again to decrypt, it no longer encrypts side by side.
    ASSERT_TRUE(encrypt.Init(false, Bytes(key), Bytes(iv)));
    EXPECT_FALSE(encrypt.EncryptSideBySide(in.data(), 8192, to.data(), 2));
    CChunkCipher unready;
    EXPECT_FALSE(unready.EncryptSideBySide(in.data(), 8192, to.data(), 2));
}

}  // namespace
