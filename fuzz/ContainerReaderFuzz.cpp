// The container reader: header and name, key entries, data blocks and their
// records. Whatever it accepts lies within the input and adds up to the
// bytes it says it read.
#include <memory>

#include "crypto/EncryptedFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = ScratchFolder() + "container.enj";
    WriteBytes(path, data, size);

    CEncryptedFile file;
    FUZZ_CHECK(file.OpenForReading(path));
    CTimeRecord time;
    if (!file.ReadHeader(time)) {
        FUZZ_CHECK(file.GetReadOffset() <= static_cast<long long>(size));
        return 0;
    }
    FUZZ_CHECK(file.GetVersion() <= CEncryptedFile::kVersion);
    FUZZ_CHECK(file.GetNameUnits() <= CEncryptedFile::kMaxNameUnits);
    FUZZ_CHECK(file.GetSourceName().size() <= CEncryptedFile::kMaxNameBytes);
    FUZZ_CHECK(file.GetIdentifier().size() == CEncryptedFile::kIdentifierSize);
    long long offset = static_cast<long long>(CEncryptedFile::kHeaderSize) + 2LL * file.GetNameUnits();
    FUZZ_CHECK(file.GetReadOffset() == offset);

    auto entry = std::make_unique<unsigned char[]>(CEncryptedFile::kMaxKeyEntry);
    for (;;) {
        int length = file.ReadKeyEntry(entry.get());
        if (length < 0)
            return 0;
        FUZZ_CHECK(static_cast<size_t>(length) <= CEncryptedFile::kMaxKeyEntry);
        offset += 4 + length;
        FUZZ_CHECK(file.GetReadOffset() == offset);
        if (length == 0)
            break;
    }

    auto block = std::make_unique<unsigned char[]>(CEncryptedFile::kMaxBlock);
    for (;;) {
        long length = file.ReadBlock(block.get());
        if (length < 0)
            return 0;
        FUZZ_CHECK(static_cast<size_t>(length) <= CEncryptedFile::kMaxBlock);
        offset += 4 + length;
        FUZZ_CHECK(file.GetReadOffset() == offset && offset <= static_cast<long long>(size));
        if (length == 0)
            break;
        // The records tile the block exactly, or the walker says it is malformed.
        CRecordWalker walker(block.get(), static_cast<size_t>(length));
        CRecordView record;
        const unsigned char* next = block.get();
        int step;
        while ((step = walker.Next(record)) == 1) {
            FUZZ_CHECK(record.wrapped == next + CEncryptedFile::kRecordHeaderSize);
            FUZZ_CHECK(record.plain == record.wrapped + record.wrappedLength);
            next = record.plain + record.plainLength;
            FUZZ_CHECK(next <= block.get() + length);
        }
        FUZZ_CHECK(step == -1 || next == block.get() + length);
    }
    file.Close();
    return 0;
}
