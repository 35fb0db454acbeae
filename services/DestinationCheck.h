#pragma once

#include <memory>
#include <string>

class CPublicKey;

// The download and key check of a destination URL: 0 when a public key can be
// read from it, else message 134 (cannot be read) or 139 (not a public key).
// cause says why a download failed, in the network's words.
// key, when given, receives the key that was read.
int CheckPublicKeyAtUrl(const std::string& url, std::string& cause, std::unique_ptr<CPublicKey>* key = nullptr);
