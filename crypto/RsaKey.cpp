#include "crypto/RsaKey.h"

#include <cstring>
#include <initializer_list>

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// "type-specific" is PKCS #1 for RSA: the classic RSA PUBLIC/PRIVATE KEY forms.
bool WritePem(EVP_PKEY* key, int selection, std::string& pem)
{
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific", nullptr));
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
        return false;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || OSSL_ENCODER_to_bio(ctx.get(), bio.get()) != 1)
        return false;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || data == nullptr)
        return false;
    pem.assign(data, static_cast<size_t>(length));
    return true;
}

// The first PEM block whose label is one of labels, as PEM text of its own;
// "" when there is none. Blocks of other kinds before it are passed over, as
// the classic PEM readers do.
std::string FirstPemBlock(const std::string& pem, std::initializer_list<const char*> labels)
{
    if (pem.empty() || pem.size() > INT32_MAX)
        return {};
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    while (in) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(in.get(), &name, &header, &data, &length) != 1) {
            ERR_clear_error();
            return {};
        }
        bool wanted = false;
        for (const char* label : labels)
            wanted = wanted || std::strcmp(name, label) == 0;
        std::string block;
        if (wanted) {
            BioPtr out(BIO_new(BIO_s_mem()));
            char* text = nullptr;
            long size = 0;
            if (out && PEM_write_bio(out.get(), name, header, data, length) > 0 &&
                (size = BIO_get_mem_data(out.get(), &text)) > 0)
                block.assign(text, static_cast<size_t>(size));
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (wanted)
            return block;
    }
    return {};
}

EvpPkeyPtr ReadPem(const std::string& pem, int selection, const char* structure)
{
    if (pem.empty() || pem.size() > INT32_MAX)
        return nullptr;
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    EVP_PKEY* key = nullptr;
    DecoderCtxPtr ctx(OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", structure, "RSA", selection, nullptr, nullptr));
    if (!ctx || OSSL_DECODER_CTX_get_num_decoders(ctx.get()) == 0)
        return nullptr;
    if (OSSL_DECODER_from_bio(ctx.get(), bio.get()) != 1) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    EvpPkeyPtr result(key);
    if (!result || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return nullptr;
    return result;
}

}  // namespace

bool WriteRsaPublicPem(EVP_PKEY* key, std::string& pem)
{
    return WritePem(key, EVP_PKEY_PUBLIC_KEY, pem);
}

bool WriteRsaPrivatePem(EVP_PKEY* key, std::string& pem)
{
    return HasRsaPrivatePart(key) && WritePem(key, EVP_PKEY_KEYPAIR, pem);
}

// The forms the classic PKCS #1 readers take: "RSA PUBLIC KEY" only for a
// public key; "RSA PRIVATE KEY" or an unencrypted PKCS #8 "PRIVATE KEY" for a
// private one. Nothing ever asks for a pass phrase.
EvpPkeyPtr ReadRsaPublicPem(const std::string& pem)
{
    return ReadPem(FirstPemBlock(pem, {"RSA PUBLIC KEY"}), EVP_PKEY_PUBLIC_KEY, "type-specific");
}

EvpPkeyPtr ReadRsaPrivatePem(const std::string& pem)
{
    std::string block = FirstPemBlock(pem, {"RSA PRIVATE KEY", "PRIVATE KEY"});
    bool pkcs8 = block.rfind("-----BEGIN PRIVATE KEY-----", 0) == 0;
    EvpPkeyPtr key = ReadPem(block, EVP_PKEY_KEYPAIR, pkcs8 ? "PrivateKeyInfo" : "type-specific");
    return HasRsaPrivatePart(key.get()) ? std::move(key) : nullptr;
}

bool WriteRsaPrivatePemProtected(EVP_PKEY* key, const std::string& passphrase, std::string& pem)
{
    if (!HasRsaPrivatePart(key) || passphrase.empty() || passphrase.size() > INT32_MAX)
        return false;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key),
                                                                                 PKCS8_PRIV_KEY_INFO_free);
    unsigned char salt[16];
    if (!info || RAND_bytes(salt, sizeof salt) != 1)
        return false;
    X509_ALGOR* pbe = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), salt, sizeof salt, nullptr, uint64_t{1} << kScryptLogN,
                                            kScryptR, kScryptP);
    if (pbe == nullptr)
        return false;
    // On success the algorithm belongs to the result.
    X509_SIG* sealed = PKCS8_set0_pbe(passphrase.data(), static_cast<int>(passphrase.size()), info.get(), pbe);
    if (sealed == nullptr) {
        X509_ALGOR_free(pbe);
        ERR_clear_error();
        return false;
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    bool ok = bio && PEM_write_bio_PKCS8(bio.get(), sealed) == 1;
    X509_SIG_free(sealed);
    char* data = nullptr;
    long length = ok ? BIO_get_mem_data(bio.get(), &data) : 0;
    if (length <= 0 || data == nullptr)
        return false;
    pem.assign(data, static_cast<size_t>(length));
    return true;
}

EvpPkeyPtr ReadRsaPrivatePemProtected(const std::string& pem, const std::string& passphrase)
{
    std::string block = FirstPemBlock(pem, {"ENCRYPTED PRIVATE KEY"});
    if (block.empty() || passphrase.size() > INT32_MAX)
        return nullptr;
    BioPtr bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
    X509_SIG* sealed = bio ? PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    PKCS8_PRIV_KEY_INFO* info =
        sealed ? PKCS8_decrypt(sealed, passphrase.data(), static_cast<int>(passphrase.size())) : nullptr;
    X509_SIG_free(sealed);
    EvpPkeyPtr key(info ? EVP_PKCS82PKEY(info) : nullptr);
    PKCS8_PRIV_KEY_INFO_free(info);
    ERR_clear_error();
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || !HasRsaPrivatePart(key.get()))
        return nullptr;
    return key;
}

bool IsProtectedPrivatePem(const std::string& pem)
{
    return FirstPemBlock(pem, {"RSA PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"})
               .rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0) == 0;
}

bool HasRsaPrivatePart(EVP_PKEY* key)
{
    if (key == nullptr)
        return false;
    BIGNUM* d = nullptr;
    bool has = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d != nullptr;
    BN_clear_free(d);
    return has;
}

bool CRsaOaep::Init(EVP_PKEY* key, bool encrypt)
{
    m_ctx.reset();
    m_key.reset();
    m_work.clear();
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    int size = EVP_PKEY_get_size(key);
    if (size <= 0)
        return false;
    EvpPkeyPtr own(EVP_PKEY_dup(key));
    if (!own)
        return false;
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    if (!ctx)
        return false;
    int ok = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    if (ok != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1)
        return false;
    m_key = std::move(own);
    m_ctx = std::move(ctx);
    m_work.assign(static_cast<size_t>(size), 0);
    return true;
}

bool CRsaOaep::InitEncrypt(EVP_PKEY* key)
{
    return Init(key, true);
}

bool CRsaOaep::InitDecrypt(EVP_PKEY* key)
{
    return HasRsaPrivatePart(key) && Init(key, false);
}

bool CRsaOaep::Encrypt(const unsigned char* in, size_t length, const unsigned char*& out,
                       size_t& outLength)
{
    if (!m_ctx)
        return false;
    size_t produced = m_work.size();
    if (EVP_PKEY_encrypt(m_ctx.get(), m_work.data(), &produced, in, length) != 1 ||
        produced > m_work.size())
        return false;
    out = m_work.data();
    outLength = produced;
    return true;
}

bool CRsaOaep::Decrypt(const unsigned char* in, size_t length, unsigned char* out, size_t capacity,
                       size_t& outLength)
{
    if (!m_ctx)
        return false;
    size_t produced = m_work.size();
    bool ok = EVP_PKEY_decrypt(m_ctx.get(), m_work.data(), &produced, in, length) == 1 &&
              produced <= capacity;
    if (ok) {
        std::memcpy(out, m_work.data(), produced);
        outLength = produced;
    }
    OPENSSL_cleanse(m_work.data(), m_work.size());
    return ok;
}
