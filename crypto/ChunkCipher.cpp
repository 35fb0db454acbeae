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
    return RunParts(in, length, nullptr, 0, out, outLength);
}

bool CChunkCipher::RunParts(const unsigned char* first, size_t firstLength, const unsigned char* second,
                            size_t secondLength, unsigned char* out, size_t& outLength)
{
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
    if (secondLength > 0 && (EVP_CipherUpdate(m_ctx.get(), out + first_out, &second_out, second,
                                              static_cast<int>(secondLength)) != 1 ||
                             second_out < 0))
        return false;
    if (EVP_CipherFinal_ex(m_ctx.get(), out + first_out + second_out, &finished) != 1 || finished < 0)
        return false;
    outLength = static_cast<size_t>(first_out) + static_cast<size_t>(second_out) + static_cast<size_t>(finished);
    return true;
}
