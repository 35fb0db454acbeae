/*
 * Computes the fingerprint of a public key: the RSA key is encoded as DER by an OpenSSL encoder,
 * hashed with SHA-256, and each of the 32 digest bytes becomes two upper-case hex digits, which
 * GroupFingerprint splits into groups of four. CompactFingerprint undoes that grouping by dropping
 * spaces and line breaks. Every failure along the way gives an empty string.
 */
#include "crypto/Fingerprint.h"

#include <openssl/encoder.h>

#include "crypto/OsslPtr.h"

namespace {

// "type-specific" DER of an RSA public key is PKCS #1 RSAPublicKey.
bool PublicKeyDer(EVP_PKEY* key, std::string& der)
{
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "DER", "type-specific", nullptr));
    // With no encoder for this key and form, the context cannot produce output, so this fails here
    // instead of at OSSL_ENCODER_to_data.
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
        return false;
    unsigned char* data = nullptr;
    size_t length = 0;
    if (OSSL_ENCODER_to_data(ctx.get(), &data, &length) != 1 || data == nullptr)
        return false;
    der.assign(reinterpret_cast<const char*>(data), length);
    // OSSL_ENCODER_to_data allocated the buffer because data started as null; it is freed once
    // copied into der.
    OPENSSL_free(data);
    return !der.empty();
}

}  // namespace

std::string KeyFingerprint(EVP_PKEY* key)
{
    std::string der;
    if (!PublicKeyDer(key, der))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Requiring 32 bytes keeps the result at exactly 64 digits.
    if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, then low, so byte 0xA7 gives "A7".
        digits += kHex[digest[i] >> 4];
        digits += kHex[digest[i] & 15];
    }
    return GroupFingerprint(digits);
}

std::string CompactFingerprint(const std::string& fingerprint)
{
    std::string digits;
    for (char c : fingerprint)
        if (c != ' ' && c != '\n')
            digits += c;
    return digits;
}

std::string GroupFingerprint(const std::string& digits, int groupsPerLine)
{
    std::string text;
    for (size_t i = 0; i < digits.size(); i += 4) {
        if (i > 0) {
            // With groupsPerLine 4, the group starting at digit 16 is group 4, and 4 % 4 == 0, so
            // a line break goes before it instead of a space.
            const bool lineEnd = groupsPerLine > 0 && (i / 4) % static_cast<size_t>(groupsPerLine) == 0;
            text += lineEnd ? '\n' : ' ';
        }
        text += digits.substr(i, 4);
    }
    return text;
}
