// The data key block (total, AES key, IV) and the container's key block that
// carries it, wrapped piece by piece with the recipient's public key.
#pragma once

#include <vector>

#include "crypto/EncryptedFile.h"
#include "crypto/RsaKey.h"

// A fresh AES key and IV, the total zero until the records are known.
bool DrawDataKeyBlock(unsigned char* block);
// The key entries, without the terminator: every piece wrapped, length first.
bool BuildKeyBlock(CRsaOaep& wrap, const unsigned char* dataKeyBlock, std::vector<unsigned char>& out);
// Reads the key entries and unwraps them into the data key block; the pieces
// must add up to exactly its size.
bool UnwrapKeyBlock(CEncryptedFile& container, CRsaOaep& unwrap, unsigned char* dataKeyBlock);
