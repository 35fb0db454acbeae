// Writes and reads the encrypted container (".enj"): header, source file
// name, key block of RSA-wrapped key entries, data blocks of records. The
// layout is in ContainerFormat.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "crypto/ContainerFormat.h"
#include "crypto/TimeRecord.h"
#include "util/TempFiles.h"

class CEncryptedFile {
public:
    // The format's sizes and limits under the names the reader's callers use.
    static constexpr size_t kHeaderSize = Enj::kHeaderSize;
    static constexpr uint32_t kVersion = Enj::kVersion;
    static constexpr size_t kIdentifierSize = Enj::kIdentifierSize;
    static constexpr size_t kMaxNameUnits = Enj::kMaxNameUnits;
    static constexpr size_t kMaxNameBytes = Enj::kMaxNameBytes;
    static constexpr size_t kMaxKeyEntry = Enj::kMaxKeyEntry;
    static constexpr size_t kMaxBlock = Enj::kMaxBlock;
    static constexpr size_t kRecordHeaderSize = Enj::kRecordHeaderSize;

    CEncryptedFile();
    // An unclosed container is closed without being committed.
    ~CEncryptedFile();
    CEncryptedFile(const CEncryptedFile&) = delete;
    CEncryptedFile& operator=(const CEncryptedFile&) = delete;

    // Writing, in this order. The container is built in the output's folder
    // (CStagedFile) and nothing reaches the output path before Close.
    bool OpenForWriting(const std::string& outputPath);
    // Whether Close may replace an existing output (the default) or must
    // fail with EEXIST when one is there.
    void SetReplaceExisting(bool replace) { m_replace = replace; }
    // Keeps the part after the last "/". Bytes that are no UTF-8 become
    // U+FFFD; a name beyond the stored limits is shortened at a character
    // boundary, keeping its extension.
    bool SetName(const std::string& sourcePath);
    void SetIdentifier(const std::string& identifier);
    bool WriteHeader(const CTimeRecord& time);
    // One pass: leaves room for a key block of exactly this many bytes
    // (without its terminator), so that the data blocks go straight into the
    // container and WriteBody fills the room in at the end.
    bool ReserveKeyBlock(size_t length);
    // Or two: the data blocks wait in a scratch file until the key block is known.
    bool OpenDataTemp();
    bool AddRecord(const unsigned char* wrapped, size_t wrappedLength, const unsigned char* plain,
                   size_t plainLength);
    bool FlushBlock();
    // One pass only: data blocks laid out by the caller, length fields
    // included, written as they stand (nothing may be buffered).
    bool AppendBlocks(const unsigned char* blocks, size_t length);
    // Where the next bytes go (-1 on failure), and a block's length field
    // written again after records were appended to that block.
    long long WriteOffset();
    bool RewriteLength(long long at, size_t length);
    // keyEntries: the key block without its terminator (length, bytes, ...).
    bool WriteBody(const unsigned char* keyEntries, size_t length);
    // Starts the written part on its way to disk (see CStagedFile).
    void StartWriteback()
    {
        if (m_staged)
            m_staged->StartWriteback();
    }
    void SetError() { m_error = true; }
    bool HasError() const { return m_error; }
    // Commits a written container at the output path unless an error was
    // seen, and discards it otherwise; a reader just closes. With a group,
    // a written container joins it instead (see CCommitGroup).
    bool Close(CCommitGroup* group = nullptr);
    // The system's reason for a failed write or read ("" unset: none known,
    // e.g. a container that is cut short).
    const FileFailure& Failure() const { return m_failure; }

    // Reading.
    bool OpenForReading(const std::string& path);
    bool ReadHeader(CTimeRecord& time);
    // Fills up to kMaxKeyEntry bytes: the length (1 to 1024), 0 at the end of
    // the key block, negative on error.
    int ReadKeyEntry(unsigned char* buffer);
    // Fills up to kMaxBlock bytes: the length, 0 at the end of the data,
    // negative on error.
    long ReadBlock(unsigned char* buffer);

    // What the header said (after ReadHeader, or as set for writing).
    const std::string& GetSourceName() const { return m_sourceName; }
    // The 32 identifier bytes as they stand.
    std::string GetIdentifier() const;
    uint32_t GetVersion() const { return m_version; }
    uint32_t GetNameUnits() const { return static_cast<uint32_t>(m_sourceName16.size()); }
    // Bytes read from the container so far.
    long long GetReadOffset() const { return m_readOffset; }
    // Reading goes on from offset, one that GetReadOffset gave before.
    bool ReadFrom(long long offset);

private:
    bool ReadExactly(void* buffer, size_t length);
    bool WriteTo(int fd, const void* data, size_t length);
    bool WriteBlockTo(int fd);
    bool CopyDataInto(int fd);

    std::string m_sourceName;      // UTF-8
    std::u16string m_sourceName16;
    unsigned char m_identifier[kIdentifierSize] = {};
    uint32_t m_version = kVersion;
    bool m_error = false;

    FILE* m_stream = nullptr;      // reading
    std::string m_path;            // output path (writing) or container path (reading)
    std::unique_ptr<CStagedFile> m_staged;  // container being written
    bool m_replace = true;
    long long m_readOffset = 0;
    FileFailure m_failure;

    // The block being filled, after 4 bytes of room for its length.
    std::unique_ptr<unsigned char[]> m_block;
    size_t m_blockFill = 0;
    int m_dataFd = -1;             // data blocks waiting for the key block
    long long m_keyBlockAt = -1;   // offset of the reserved key block
    size_t m_keyBlockLength = 0;
};

// One record of a data block.
struct CRecordView {
    const unsigned char* wrapped = nullptr;
    uint32_t wrappedLength = 0;
    const unsigned char* plain = nullptr;
    uint32_t plainLength = 0;
};

// Walks the records of one data block.
class CRecordWalker {
public:
    CRecordWalker(const unsigned char* block, size_t length) : m_data(block), m_left(length) {}
    // 1: a record; 0: the block is done; -1: the block is malformed.
    int Next(CRecordView& record);

private:
    const unsigned char* m_data;
    size_t m_left;
};
