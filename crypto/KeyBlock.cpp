/*
 * Builds and reads back the data key block: DrawDataKeyBlock zeroes the total field and fills the
 * AES key and IV with random bytes. BuildKeyBlock wraps the block in RSA-OAEP pieces, each behind
 * a big-endian length field. UnwrapKeyBlock decrypts entries one after another into the block
 * until the container reports no more.
 */
#include "crypto/KeyBlock.h"

#include <algorithm>
#include <cstring>

#include <openssl/rand.h>

#include "crypto/ByteOrder.h"
#include "crypto/ChunkCipher.h"
#include "crypto/ContainerFormat.h"

static_assert(Enj::kAesKeySize == CChunkCipher::kKeySize && Enj::kIvSize == CChunkCipher::kIvSize);

bool DrawDataKeyBlock(unsigned char* block)
{
    // The total is only known after all chunks are encrypted and is written into this field later.
    std::memset(block + Enj::kTotalOffset, 0, Enj::kTotalSize);
    return RAND_bytes(block + Enj::kAesKeyOffset, Enj::kAesKeySize) == 1 &&
           RAND_bytes(block + Enj::kIvOffset, Enj::kIvSize) == 1;
}

bool BuildKeyBlock(CRsaOaep& wrap, const unsigned char* dataKeyBlock, std::vector<unsigned char>& out)
{
    for (size_t start = 0; start < Enj::kDataKeyBlockSize; start += Enj::kKeyPieceSize) {
        // Only the last piece can be short: a 40-byte block in 16-byte pieces gives 16, 16 and 8.
        size_t length = std::min(Enj::kKeyPieceSize, Enj::kDataKeyBlockSize - start);
        const unsigned char* wrapped = nullptr;
        size_t wrappedLength = 0;
        if (!wrap.Encrypt(dataKeyBlock + start, length, wrapped, wrappedLength))
            return false;
        unsigned char lengthBytes[Enj::kLengthSize];
        PutBe32(lengthBytes, static_cast<uint32_t>(wrappedLength));
        // out is appended to, not cleared first.
        out.insert(out.end(), lengthBytes, lengthBytes + sizeof lengthBytes);
        out.insert(out.end(), wrapped, wrapped + wrappedLength);
    }
    return true;
}

bool UnwrapKeyBlock(CEncryptedFile& container, CRsaOaep& unwrap, unsigned char* dataKeyBlock)
{
    std::vector<unsigned char> entry(Enj::kMaxKeyEntry);
    size_t collected = 0;
    for (;;) {
        int length = container.ReadKeyEntry(entry.data());
        if (length < 0)
            return false;
        // An entry length of 0 ends the list, and it succeeds only when exactly the whole block
        // was filled.
        if (length == 0)
            return collected == Enj::kDataKeyBlockSize;
        size_t got = 0;
        // The output room is only what remains of the block, and an empty piece is rejected
        // because it would not advance collected.
        if (!unwrap.Decrypt(entry.data(), static_cast<size_t>(length), dataKeyBlock + collected,
                            Enj::kDataKeyBlockSize - collected, got) ||
            got < 1)
            return false;
        collected += got;
    }
}
