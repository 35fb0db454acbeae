/*
 * Keeps one AES-256-CBC context that RunParts starts over with the stored key and IV for every
 * chunk, so each chunk is its own CBC stream with its own padding. To encrypt, Init also makes a
 * bare AES-256-ECB context without padding. EncryptSideBySide does the CBC chaining itself on top
 * of it: it XORs each chain's next block into a lane, then encrypts all lanes in one call. Init
 * must succeed before any run.
 */
#include "crypto/ChunkCipher.h"

#include <climits>
#include <cstdint>
#include <cstring>

CChunkCipher::~CChunkCipher()
{
    // Wipes the key copy so it does not linger in freed memory.
    OPENSSL_cleanse(m_key, sizeof m_key);
}

bool CChunkCipher::Init(bool encrypt, const unsigned char* key, const unsigned char* iv)
{
    m_encrypt = encrypt ? 1 : 0;
    std::memcpy(m_key, key, kKeySize);
    std::memcpy(m_iv, iv, kIvSize);
    m_cipher.reset(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    m_ctx.reset(EVP_CIPHER_CTX_new());
    // With these cleared, a context made to decrypt has no block context, and EncryptSideBySide
    // refuses it.
    m_blockCipher.reset();
    m_blockCtx.reset();
    // Only the cipher and the direction are set here; RunParts loads the key and IV for each
    // chunk.
    if (!m_cipher || !m_ctx ||
        EVP_CipherInit_ex2(m_ctx.get(), m_cipher.get(), nullptr, nullptr, m_encrypt, nullptr) != 1)
        return false;
    if (!encrypt)
        return true;
    m_blockCipher.reset(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr));
    m_blockCtx.reset(EVP_CIPHER_CTX_new());
    return m_blockCipher && m_blockCtx &&
           EVP_EncryptInit_ex2(m_blockCtx.get(), m_blockCipher.get(), m_key, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(m_blockCtx.get(), 0) == 1;
}

bool CChunkCipher::EncryptSideBySide(const unsigned char* const in[], size_t length, unsigned char* const out[],
                                     size_t count)
{
    if (!m_blockCtx || count == 0 || count > kMaxSideBySide || length % kBlockSize != 0 || length > INT_MAX / 2)
        return false;
    // Lane j holds chain j's next input block, then its ciphertext block.
    alignas(64) unsigned char lanes[kMaxSideBySide * kBlockSize];
    // Every chain starts from the same IV, as each chunk does in RunParts.
    for (size_t j = 0; j < count; ++j)
        std::memcpy(lanes + j * kBlockSize, m_iv, kBlockSize);
    const int stepBytes = static_cast<int>(count * kBlockSize);
    // The step at length is the padding block: kBlockSize bytes of kBlockSize.
    unsigned char padding[kBlockSize];
    std::memset(padding, kBlockSize, kBlockSize);
    // The loop runs one step past the data, with at equal to length, to encrypt the padding block.
    // For length 32, the steps at 0 and 16 take input and the step at 32 takes padding, so each
    // out[j] gets 48 bytes.
    for (size_t at = 0; at <= length; at += kBlockSize) {
        for (size_t j = 0; j < count; ++j) {
            unsigned char* lane = lanes + j * kBlockSize;
            const unsigned char* next = at < length ? in[j] + at : padding;
            // memcpy into uint64_t makes no assumption about the alignment of in[j].
            uint64_t a[2];
            uint64_t b[2];
            std::memcpy(a, lane, kBlockSize);
            std::memcpy(b, next, kBlockSize);
            a[0] ^= b[0];
            a[1] ^= b[1];
            std::memcpy(lane, a, kBlockSize);
        }
        int produced = 0;
        // Encrypts the lanes in place: each becomes that chain's ciphertext block and stays as the
        // value the next step XORs into.
        if (EVP_EncryptUpdate(m_blockCtx.get(), lanes, &produced, lanes, stepBytes) != 1 || produced != stepBytes)
            return false;
        for (size_t j = 0; j < count; ++j)
            std::memcpy(out[j] + at, lanes + j * kBlockSize, kBlockSize);
    }
    return true;
}

bool CChunkCipher::Run(const unsigned char* in, size_t length, unsigned char* out, size_t& outLength)
{
    return RunParts(in, length, nullptr, 0, out, outLength);
}

bool CChunkCipher::RunParts(const unsigned char* first, size_t firstLength, const unsigned char* second,
                            size_t secondLength, unsigned char* out, size_t& outLength)
{
    // Each length is passed to OpenSSL as an int, so larger ones are refused.
    if (!m_ctx || firstLength > INT_MAX / 2 || secondLength > INT_MAX / 2)
        return false;
    // Same key and IV for every chunk: the context starts over, nothing is reallocated.
    int first_out = 0;
    int second_out = 0;
    int finished = 0;
    if (EVP_CipherInit_ex2(m_ctx.get(), nullptr, m_key, m_iv, m_encrypt, nullptr) != 1 ||
        EVP_CipherUpdate(m_ctx.get(), out, &first_out, first, static_cast<int>(firstLength)) != 1 ||
        first_out < 0)
        return false;
    // An empty second part is skipped, which is how Run works through RunParts.
    if (secondLength > 0 && (EVP_CipherUpdate(m_ctx.get(), out + first_out, &second_out, second,
                                              static_cast<int>(secondLength)) != 1 ||
                             second_out < 0))
        return false;
    // When encrypting, Final adds the padding; when decrypting, it checks and strips it. For 20
    // bytes in, Update gives 16 and Final gives 16, so outLength is 32.
    if (EVP_CipherFinal_ex(m_ctx.get(), out + first_out + second_out, &finished) != 1 || finished < 0)
        return false;
    outLength = static_cast<size_t>(first_out) + static_cast<size_t>(second_out) + static_cast<size_t>(finished);
    return true;
}
