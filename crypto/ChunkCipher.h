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

    CChunkCipher() = default;
    ~CChunkCipher();
    CChunkCipher(const CChunkCipher&) = delete;
    CChunkCipher& operator=(const CChunkCipher&) = delete;

    // Makes the one context that serves every chunk of a file.
    bool Init(bool encrypt, const unsigned char* key, const unsigned char* iv);
    // out needs room for length + kBlockSize bytes. Decryption fails on bad
    // padding, which is how a wrong key shows.
    bool Run(const unsigned char* in, size_t length, unsigned char* out, size_t& outLength);
    // The same over a chunk given in two parts (a record's head and the rest).
    bool RunParts(const unsigned char* first, size_t firstLength, const unsigned char* second,
                  size_t secondLength, unsigned char* out, size_t& outLength);

private:
    EvpCipherPtr m_cipher;
    EvpCipherCtxPtr m_ctx;
    unsigned char m_key[kKeySize] = {};
    unsigned char m_iv[kIvSize] = {};
    int m_encrypt = 1;
};
