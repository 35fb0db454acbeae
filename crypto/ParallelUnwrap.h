// Unwrapping the heads of a container's records on every core: the RSA
// private operation is nearly all of a decryption's work.
#pragma once

#include <cstddef>
#include <vector>

#include <openssl/evp.h>

#include "crypto/EncryptedFile.h"
#include "crypto/RsaKey.h"

class CParallelUnwrap {
public:
    // Records unwrapped together; a full block holds 15.
    static constexpr size_t kBatch = 32;
    // Room for one unwrapped head (a writer's heads are 16 bytes).
    static constexpr size_t kHeadLimit = 128;

    // One context per worker, made once for the whole file.
    bool Init(EVP_PKEY* key);
    // Unwraps records[0..count) (count <= kBatch): record i's head goes to
    // heads + i * kHeadLimit and its length, at least 1, to sizes[i].
    bool Run(const CRecordView* records, size_t count, unsigned char* heads, size_t* sizes);

private:
    std::vector<CRsaOaep> m_workers;  // [0] serves the calling thread
};
