// AES-256-CBC over chunks that each start afresh with the same key and IV
// (each chunk carries its own PKCS #7 padding).
#pragma once

#include <cstddef>

#include "crypto/OsslPtr.h"

class CChunkCipher {
public:
    static constexpr size_t kKeySize = 32;
    static constexpr size_t kIvSize = 16;
    static constexpr size_t kBlockSize = 16;
    static constexpr size_t kMaxSideBySide = 16;

    CChunkCipher() = default;
    ~CChunkCipher();
    CChunkCipher(const CChunkCipher&) = delete;
    CChunkCipher& operator=(const CChunkCipher&) = delete;

    // Makes the contexts that serve every chunk of a file: the CBC one and,
    // to encrypt, the bare block cipher for the side by side steps.
    bool Init(bool encrypt, const unsigned char* key, const unsigned char* iv);
    // out needs room for length + kBlockSize bytes. Decryption fails on bad
    // padding, which is how a wrong key shows.
    bool Run(const unsigned char* in, size_t length, unsigned char* out, size_t& outLength);
    // The same over a chunk given in two parts (a record's head and the rest).
    bool RunParts(const unsigned char* first, size_t firstLength, const unsigned char* second,
                  size_t secondLength, unsigned char* out, size_t& outLength);

    // Encrypts count chunks of the same length, a multiple of kBlockSize,
    // side by side: each is still its own CBC chain from the IV and ends in a
    // whole block of padding, but one step of every chain goes through the
    // cipher in one call. One chain leaves the AES unit waiting on each block
    // in turn; many keep it busy. out[i] needs room for length + kBlockSize
    // bytes. Only for a context made to encrypt.
    bool EncryptSideBySide(const unsigned char* const in[], size_t length, unsigned char* const out[],
                           size_t count);

private:
    EvpCipherPtr m_cipher;
    EvpCipherCtxPtr m_ctx;
    // The bare block cipher under the same key, for the side by side steps.
    EvpCipherPtr m_blockCipher;
    EvpCipherCtxPtr m_blockCtx;
    unsigned char m_key[kKeySize] = {};
    unsigned char m_iv[kIvSize] = {};
    int m_encrypt = 1;
};
