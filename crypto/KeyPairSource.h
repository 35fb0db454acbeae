// Where a decryption finds the key pair a container names: the user's key
// pair list in the program, anything that holds pairs elsewhere.
#pragma once

#include <memory>
#include <string>

#include "crypto/KeyFiles.h"

class IKeyPairSource {
public:
    virtual ~IKeyPairSource();
    // The pair for the container's identifier (its 32 bytes as they stand),
    // read afresh for the caller; nullptr when there is none or it cannot be read.
    virtual std::unique_ptr<CKeyPair> LoadByIdentifier(const std::string& identifier) const = 0;
};
