// Makes new RSA key pairs (2048 bits, exponent 65537) and holds the latest.
#pragma once

#include <memory>

#include "crypto/KeyFiles.h"

class CKeyGenerator {
public:
    static constexpr unsigned kDefaultBits = 2048;

    CKeyGenerator() = default;
    // A generator of another modulus size (tests).
    explicit CKeyGenerator(unsigned bits) : m_bits(bits) {}

    // Drops the pair held so far, then generates a new one. False (holding
    // none) when the library gives no key. Nothing is written to disk.
    bool Generate();
    // The held pair, borrowed until the next Generate; nullptr when none.
    CKeyPair* GetKeyPair() const { return m_keyPair.get(); }

private:
    unsigned m_bits = 0;  // 0: the process-wide size
    std::unique_ptr<CKeyPair> m_keyPair;
};

// Makes every generator built without a size use this one (0 restores 2048),
// so that tests of the key creation workflow need not wait for 2048-bit keys.
void SetKeyBitsForTesting(unsigned bits);

// A fresh RSA key with the exponent 65537; nullptr on failure.
EvpPkeyPtr GenerateRsaKey(unsigned bits);
