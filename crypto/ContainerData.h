// One pass over a container's data that reads and never decrypts: every
// block's length, the framing of its records, and what their ciphertext adds
// up to. The decryption makes it before it asks where to save, so a damaged
// container is refused at once; inspect prints what it found.
#pragma once

#include <cstdint>
#include <functional>

#include "crypto/EncryptedFile.h"

struct ContainerDataWalk {
    enum Result { Ok, BadBlock, BadRecord, Cancelled };
    Result result = Ok;
    // Whole blocks read; after a failure, the number of the block that failed.
    uint64_t blocks = 0;
    uint64_t records = 0;
    // Ciphertext bytes, counting 16 for every wrapped part.
    uint64_t ciphertext = 0;
    // Records without a plain part: their wrapped part may hold up to 128 bytes.
    uint64_t wholeWrapped = 0;
    // The shortest and longest wrapped part; 0 and 0 without records.
    uint32_t minWrapped = 0;
    uint32_t maxWrapped = 0;
};

// Walks from where container stands (just after its key block) to the data
// terminator. A BadBlock with the container's Failure set is a read the
// system refused; cancelled is polled between blocks.
ContainerDataWalk WalkContainerData(CEncryptedFile& container, const std::function<bool()>& cancelled = {});

// Whether the walked records can add up to the total stored in the data key
// block (modulo 2^32), and every wrapped part is as long as the modulus.
bool DataMatchesKeyBlock(const ContainerDataWalk& walk, uint32_t total, uint32_t modulusBytes);
