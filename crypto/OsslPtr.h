// Owning handles for the OpenSSL and stdio objects of this layer.
#pragma once

#include <cstdio>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>

struct OsslDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(FILE* p) const { std::fclose(p); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OsslDeleter>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, OsslDeleter>;
using EvpCipherPtr = std::unique_ptr<EVP_CIPHER, OsslDeleter>;
using BioPtr = std::unique_ptr<BIO, OsslDeleter>;
// For streams whose close result does not matter (reading, or after a failure).
using FilePtr = std::unique_ptr<FILE, OsslDeleter>;
