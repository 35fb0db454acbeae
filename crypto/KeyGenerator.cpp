#include "crypto/KeyGenerator.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

namespace {
unsigned g_testBits = 0;
}

void SetKeyBitsForTesting(unsigned bits)
{
    g_testBits = bits;
}

EvpPkeyPtr GenerateRsaKey(unsigned bits)
{
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1)
        return nullptr;
    unsigned int exponent = 65537;
    size_t modulusBits = bits;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_RSA_BITS, &modulusBits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 || EVP_PKEY_generate(ctx.get(), &key) != 1)
        return nullptr;
    return EvpPkeyPtr(key);
}

bool CKeyGenerator::Generate()
{
    m_keyPair.reset();
    unsigned bits = m_bits != 0 ? m_bits : g_testBits != 0 ? g_testBits : kDefaultBits;
    EvpPkeyPtr key = GenerateRsaKey(bits);
    if (!key)
        return false;
    m_keyPair = std::make_unique<CKeyPair>(key.release());
    return true;
}
