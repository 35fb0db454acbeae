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

// A private key under a passphrase: encrypted PKCS #8 ("ENCRYPTED PRIVATE
// KEY"), PBES2 with AES-256-CBC and scrypt (kScryptN, kScryptR, kScryptP).
// False for an empty passphrase or a key without its private part.
bool WriteRsaPrivatePemProtected(EVP_PKEY* key, const std::string& passphrase, std::string& pem);
// nullptr when the passphrase is wrong or the text holds no such key.
EvpPkeyPtr ReadRsaPrivatePemProtected(const std::string& pem, const std::string& passphrase);
// True when the first private key block of the text is an encrypted one.
bool IsProtectedPrivatePem(const std::string& pem);

// 16 MiB and about a tenth of a second per try: the most memory that every
// OpenSSL 3 reader accepts without being told (its scrypt limit is 32 MiB),
// so "openssl pkey" opens the key too.
constexpr unsigned kScryptLogN = 14;
constexpr unsigned kScryptR = 8;
constexpr unsigned kScryptP = 2;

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
