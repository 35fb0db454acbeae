#include "crypto/ChunkCipher.h"

#include <climits>
#include <cstring>

CChunkCipher::~CChunkCipher()
{
    OPENSSL_cleanse(m_key, sizeof m_key);
}

bool CChunkCipher::Init(bool encrypt, const unsigned char* key, const unsigned char* iv)
{
    m_encrypt = encrypt ? 1 : 0;
    std::memcpy(m_key, key, kKeySize);
    std::memcpy(m_iv, iv, kIvSize);
    m_cipher.reset(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    m_ctx.reset(EVP_CIPHER_CTX_new());
    return m_cipher && m_ctx &&
           EVP_CipherInit_ex2(m_ctx.get(), m_cipher.get(), nullptr, nullptr, m_encrypt, nullptr) == 1;
}

bool CChunkCipher::Run(const unsigned char* in, size_t length, unsigned char* out, size_t& outLength)
{
    if (!m_ctx || length > INT_MAX - kBlockSize)
        return false;
    // Same key and IV for every chunk: the context starts over, nothing is reallocated.
    int updated = 0;
    int finished = 0;
    if (EVP_CipherInit_ex2(m_ctx.get(), nullptr, m_key, m_iv, m_encrypt, nullptr) != 1 ||
        EVP_CipherUpdate(m_ctx.get(), out, &updated, in, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(m_ctx.get(), out + updated, &finished) != 1 || updated < 0 || finished < 0)
        return false;
    outLength = static_cast<size_t>(updated) + static_cast<size_t>(finished);
    return true;
}
