// RSA keys as PKCS #1 PEM texts, and RSA-OAEP with one context per file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "crypto/OsslPtr.h"

// "-----BEGIN RSA PUBLIC KEY-----" / "-----BEGIN RSA PRIVATE KEY-----" texts
// (unencrypted, LF line ends). False when the key lacks the part asked for.
bool WriteRsaPublicPem(EVP_PKEY* key, std::string& pem);
bool WriteRsaPrivatePem(EVP_PKEY* key, std::string& pem);
// The first key of that form in the text; text after its end line is ignored.
EvpPkeyPtr ReadRsaPublicPem(const std::string& pem);
EvpPkeyPtr ReadRsaPrivatePem(const std::string& pem);

// True when the key holds its private part.
bool HasRsaPrivatePart(EVP_PKEY* key);

// RSA-OAEP as OpenSSL's RSA_PKCS1_OAEP_PADDING (SHA-1, MGF1 with SHA-1, no
// label). The context is made once and serves every piece of a file.
class CRsaOaep {
public:
    // Overhead of OAEP with SHA-1: the longest piece is the modulus size minus this.
    static constexpr size_t kOverhead = 42;

    bool InitEncrypt(EVP_PKEY* key);
    bool InitDecrypt(EVP_PKEY* key);
    // Bytes of the modulus (the length of every ciphertext); 0 before Init.
    size_t ModulusBytes() const { return m_work.size(); }

    // The ciphertext stays valid until the next call.
    bool Encrypt(const unsigned char* in, size_t length, const unsigned char*& out, size_t& outLength);
    // Fails (and writes nothing) unless the plaintext fits in capacity bytes.
    bool Decrypt(const unsigned char* in, size_t length, unsigned char* out, size_t capacity,
                 size_t& outLength);

private:
    bool Init(EVP_PKEY* key, bool encrypt);

    EvpPkeyPtr m_key;  // a copy of its own: no blinding shared between threads
    EvpPkeyCtxPtr m_ctx;
    std::vector<unsigned char> m_work;
};
