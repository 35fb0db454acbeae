// The whole decryption with a fixed key pair. A container that decrypts gives
// exactly what an independent, plain decoding of its bytes gives, leaves no
// temporary file, and a failed one leaves no output.
#include <openssl/rsa.h>

#include <vector>

#include "crypto/FileCrypt.h"
#include "config/KeyPairList.h"
#include "crypto/RsaKey.h"
#include "fuzz/FuzzSupport.h"
#include "util/FileUtil.h"

namespace {

constexpr size_t kDataKeyBlock = 52;

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class Asker : public ISavePathAsker {
public:
    explicit Asker(std::string path) : m_path(std::move(path)) {}
    bool AskSavePath(const std::string&, std::string& outputPath) override
    {
        outputPath = m_path;
        return true;
    }

private:
    std::string m_path;
};

// The container decoded straight from its layout with plain OpenSSL calls.
struct Reference {
    bool ok = false;
    std::string plain;
    uint32_t total = 0;
    uint64_t recordSum = 0;  // ciphertext bytes of all records
};

class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : m_data(data), m_size(size)
    {
        m_rsa = EvpPkeyCtxPtr(EVP_PKEY_CTX_new_from_pkey(nullptr, FixedKey(), nullptr));
        if (!m_rsa || EVP_PKEY_decrypt_init(m_rsa.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(m_rsa.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(m_rsa.get(), EVP_sha1()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(m_rsa.get(), EVP_sha1()) <= 0)
            std::abort();
    }

    Reference Run()
    {
        Reference result;
        if (!Skip(64))
            return result;
        if (!Skip(2 * size_t(Be32(m_data + 60))))
            return result;
        std::string keyBlock;
        for (;;) {
            uint32_t length = 0;
            if (!Length(length) || length > 1024 || m_pos + length > m_size)
                return result;
            if (length == 0)
                break;
            std::string piece;
            if (!Unwrap(m_data + m_pos, length, piece) || piece.empty() ||
                keyBlock.size() + piece.size() > kDataKeyBlock)
                return result;
            keyBlock += piece;
            m_pos += length;
        }
        if (keyBlock.size() != kDataKeyBlock)
            return result;
        const auto* block = reinterpret_cast<const uint8_t*>(keyBlock.data());
        result.total = Be32(block);
        for (;;) {
            uint32_t length = 0;
            if (!Length(length) || length > 131072 || m_pos + length > m_size)
                return result;
            if (length == 0)
                break;
            size_t end = m_pos + length;
            while (m_pos < end) {
                if (end - m_pos < 8)
                    return result;
                uint64_t wrapped = Be32(m_data + m_pos), plain = Be32(m_data + m_pos + 4);
                m_pos += 8;
                if (wrapped + plain > end - m_pos)
                    return result;
                std::string chunk;
                if (!Unwrap(m_data + m_pos, wrapped, chunk) || chunk.empty())
                    return result;
                chunk.append(reinterpret_cast<const char*>(m_data + m_pos + wrapped), plain);
                m_pos += wrapped + plain;
                result.recordSum += chunk.size();
                if (!Aes(block + 4, block + 36, chunk, result.plain))
                    return result;
            }
        }
        result.ok = true;
        return result;
    }

private:
    bool Skip(size_t n)
    {
        if (n > m_size - m_pos)
            return false;
        m_pos += n;
        return true;
    }
    bool Length(uint32_t& length)
    {
        if (m_size - m_pos < 4)
            return false;
        length = Be32(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool Unwrap(const uint8_t* in, size_t length, std::string& out)
    {
        unsigned char buffer[1024];
        size_t got = sizeof buffer;
        if (EVP_PKEY_decrypt(m_rsa.get(), buffer, &got, in, length) <= 0)
            return false;
        out.assign(reinterpret_cast<const char*>(buffer), got);
        return true;
    }
    static bool Aes(const uint8_t* key, const uint8_t* iv, const std::string& chunk, std::string& plain)
    {
        EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
        std::vector<unsigned char> out(chunk.size() + 16);
        int n = 0, tail = 0;
        if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
            EVP_DecryptUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(chunk.data()),
                              static_cast<int>(chunk.size())) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
            return false;
        plain.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n + tail));
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    EvpPkeyCtxPtr m_rsa;
};

CKeyPairList& FixedKeyList()
{
    static CKeyPairList* list = [] {
        const std::string& folder = ScratchFolder();
        std::string publicPem, privatePem;
        if (!WriteRsaPublicPem(FixedKey(), publicPem) || !WriteRsaPrivatePem(FixedKey(), privatePem))
            std::abort();
        WriteBytes(folder + "keys/" + kFuzzKeyIdentifier + ".key",
                   CKeyPair::BuildKeyPairFile(kFuzzKeyIdentifier, "20260101000000000", publicPem, privatePem));
        auto* keys = new CKeyPairList;
        if (!keys->Load(folder) ||
            !keys->Insert(0, std::make_unique<CKeyPairOfConf>("fuzz", std::string(kFuzzKeyIdentifier) + ".key")))
            std::abort();
        return keys;
    }();
    return *list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CKeyPairList& list = FixedKeyList();
    static const std::string input = ScratchFolder() + "input.enj";
    static const std::string output = ScratchFolder() + "plain.bin";
    WriteBytes(input, data, size);
    DeleteFileForce(output);

    Asker asker(output);
    CCryptJob job;
    uint64_t last = 0, reportedTotal = 0;
    bool ordered = true;
    job.progress = [&](uint64_t done, uint64_t total) {
        ordered = ordered && done >= last && done <= total && (reportedTotal == 0 || total == reportedTotal);
        last = done;
        reportedTotal = total;
    };
    bool decrypted = DecryptFile(input, asker, list, &job);
    CheckTempFolderEmpty();
    FUZZ_CHECK(ordered);
    if (!decrypted) {
        FUZZ_CHECK(!PathExists(output));
        return 0;
    }
    Reference reference = Decoder(data, size).Run();
    FUZZ_CHECK(reference.ok);
    FUZZ_CHECK(ReadBytes(output) == reference.plain);
    // A container that decrypts adds up to its stored total, and its progress
    // ends at the container's size.
    FUZZ_CHECK(static_cast<uint32_t>(reference.recordSum) == reference.total);
    FUZZ_CHECK(last == size && reportedTotal == size);
    return 0;
}
