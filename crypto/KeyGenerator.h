// Makes new RSA key pairs (2048 bits, exponent 65537) and holds the latest.
#pragma once

#include <memory>

#include "crypto/KeyFiles.h"

class CKeyGenerator {
public:
    static constexpr unsigned kDefaultBits = 2048;

    CKeyGenerator() = default;
    // A smaller modulus makes tests of the callers quick; the program uses the default.
    explicit CKeyGenerator(unsigned bits) : m_bits(bits) {}

    // Drops the pair held so far, then generates a new one. False (holding
    // none) when the library gives no key. Nothing is written to disk.
    bool Generate();
    // The held pair, borrowed until the next Generate; nullptr when none.
    CKeyPair* GetKeyPair() const { return m_keyPair.get(); }

private:
    unsigned m_bits = kDefaultBits;
    std::unique_ptr<CKeyPair> m_keyPair;
};

// A fresh RSA key with the exponent 65537; nullptr on failure.
EvpPkeyPtr GenerateRsaKey(unsigned bits);
