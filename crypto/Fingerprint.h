// The fingerprint by which two people compare a public key, by telephone for
// instance: SHA-256 over the key's PKCS #1 RSAPublicKey DER form, written as
// 64 upper-case hexadecimal digits in groups of four.
#pragma once

#include <string>

#include <openssl/evp.h>

// "0123 4567 ... CDEF" (16 groups); "" when the key is no RSA public key.
std::string KeyFingerprint(EVP_PKEY* key);
// The same digits without the spaces, as the pin store keeps them.
std::string CompactFingerprint(const std::string& fingerprint);
// Groups of four, groupsPerLine of them on a line (0: all on one line).
std::string GroupFingerprint(const std::string& digits, int groupsPerLine = 0);
