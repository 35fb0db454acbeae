/*
 * WalkContainerData reads block after block up to the zero terminator and parses each block's
 * records with CRecordWalker. For each record it counts 16 ciphertext bytes for the wrapped part
 * plus the plain part. DataMatchesKeyBlock then checks these counts against the total in the data
 * key block, and the wrapped lengths against the RSA modulus size. Nothing is decrypted.
 */
#include "crypto/ContainerData.h"

#include <algorithm>
#include <memory>

#include "crypto/ChunkCipher.h"
#include "crypto/ContainerFormat.h"

ContainerDataWalk WalkContainerData(CEncryptedFile& container, const std::function<bool()>& cancelled)
{
    ContainerDataWalk walk;
    auto block = std::make_unique<unsigned char[]>(Enj::kMaxBlock);
    uint32_t minWrapped = UINT32_MAX;
    for (;;) {
        if (cancelled && cancelled()) {
            walk.result = ContainerDataWalk::Cancelled;
            return walk;
        }
        long length = container.ReadBlock(block.get());
        if (length == 0)
            break;
        if (length < 0) {
            walk.result = ContainerDataWalk::BadBlock;
            return walk;
        }
        CRecordWalker records(block.get(), static_cast<size_t>(length));
        CRecordView record;
        int step;
        // Next gives 1 for each record and a negative value for bad framing; any other value ends
        // the block.
        while ((step = records.Next(record)) == 1) {
            walk.ciphertext += Enj::kWrappedPrefix + record.plainLength;
            if (record.plainLength == 0)
                ++walk.wholeWrapped;
            minWrapped = std::min(minWrapped, record.wrappedLength);
            walk.maxWrapped = std::max(walk.maxWrapped, record.wrappedLength);
            ++walk.records;
        }
        if (step < 0) {
            walk.result = ContainerDataWalk::BadRecord;
            return walk;
        }
        ++walk.blocks;
    }
    walk.minWrapped = walk.records == 0 ? 0 : minWrapped;
    return walk;
}

bool DataMatchesKeyBlock(const ContainerDataWalk& walk, uint32_t total, uint32_t modulusBytes)
{
    if (walk.result != ContainerDataWalk::Ok)
        return false;
    // An RSA-OAEP ciphertext is as long as the modulus, so every wrapped part must be exactly that
    // long.
    if (walk.records > 0 && (walk.minWrapped != modulusBytes || walk.maxWrapped != modulusBytes))
        return false;
    // A whole wrapped chunk is 16 to 128 bytes in steps of the cipher's block:
    // each such record may add up to 112 to what the framing tells.
    constexpr uint64_t kMostExtra = Enj::kMaxUnwrappedPiece - Enj::kWrappedPrefix;
    // The difference is taken modulo 2^32, as the total is stored. Take a total of 144 and a
    // counted 32 with one whole-wrapped record: the extra is 112, a multiple of 16, and at most
    // 112, so the data passes. A total of 40 gives an extra of 8, which fails.
    const uint64_t extra = static_cast<uint32_t>(total - static_cast<uint32_t>(walk.ciphertext));
    return extra % CChunkCipher::kBlockSize == 0 && extra <= walk.wholeWrapped * kMostExtra;
}
