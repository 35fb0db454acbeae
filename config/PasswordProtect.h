// Protection of the stored FTP password: Blowfish-CBC under a key derived
// from the machine address string, in the salted layout of `openssl enc`,
// carried as Base64 text.
#pragma once

#include <string>

// Loads OpenSSL's legacy provider (Blowfish lives there) beside the default
// one, once per process. False when it cannot be loaded.
bool LoadLegacyProvider();

// "Salted__" + 8-byte salt + ciphertext; false when the cipher is unavailable.
bool ProtectPassword(const std::string& password, const std::string& passphrase, std::string& bytes);
// The password, or false for a wrong passphrase, bad layout or bad padding.
bool UnprotectPassword(const std::string& bytes, const std::string& passphrase, std::string& password);

// Standard alphabet, "=" padding, no line breaks.
std::string EncodeBase64(const std::string& bytes);
// Empty result for text that is not well-formed Base64.
std::string DecodeBase64(const std::string& text);
