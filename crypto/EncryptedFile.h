// The encrypted container (".enj"): header, source file name, key block of
// RSA-wrapped key entries, data blocks of records. All integers big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "crypto/TimeRecord.h"

class CEncryptedFile {
public:
    static constexpr size_t kHeaderSize = 64;
    static constexpr uint32_t kVersion = 0x01000000;
    static constexpr size_t kIdentifierSize = 32;
    // A reader takes up to 260 name units; a writer, converting into a buffer
    // of 260 units with its terminator, writes at most 259.
    static constexpr size_t kMaxNameUnits = 260;
    static constexpr size_t kMaxWrittenNameUnits = 259;
    // The name's 8-bit (UTF-8) form must fit 260 bytes with its terminator.
    static constexpr size_t kMaxNameBytes = 259;
    static constexpr size_t kMaxKeyEntry = 1024;
    static constexpr size_t kMaxBlock = 131072;
    static constexpr size_t kRecordHeaderSize = 8;
    static constexpr size_t kCopyPiece = 65535;

    CEncryptedFile();
    // An unclosed container is closed without being committed.
    ~CEncryptedFile();
    CEncryptedFile(const CEncryptedFile&) = delete;
    CEncryptedFile& operator=(const CEncryptedFile&) = delete;

    // Writing, in this order. Nothing reaches the output path before Close.
    bool OpenForWriting(const std::string& outputPath);
    // Keeps the part after the last "/"; false when it cannot be stored.
    bool SetName(const std::string& sourcePath);
    void SetIdentifier(const std::string& identifier);
    bool WriteHeader(const CTimeRecord& time);
    bool OpenDataTemp();
    bool AddRecord(const unsigned char* wrapped, size_t wrappedLength, const unsigned char* plain,
                   size_t plainLength);
    bool FlushBlock();
    // keyEntries: the key block without its terminator (length, bytes, ...).
    bool WriteBody(const unsigned char* keyEntries, size_t length);
    void SetError() { m_error = true; }
    bool HasError() const { return m_error; }
    // Commits a written container over the output path unless an error was
    // seen, and deletes the temporary files; a reader just closes.
    bool Close();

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

private:
    bool ReadExactly(void* buffer, size_t length);
    bool WriteTo(FILE* stream, const void* data, size_t length);
    bool WriteBlockTo(FILE* stream);
    bool CopyDataInto(FILE* stream);

    std::string m_sourceName;      // UTF-8
    std::u16string m_sourceName16;
    unsigned char m_identifier[kIdentifierSize] = {};
    uint32_t m_version = kVersion;
    bool m_error = false;

    FILE* m_stream = nullptr;
    std::string m_path;            // output path (writing) or container path (reading)
    std::string m_tempPath;        // container being assembled
    long long m_readOffset = 0;

    std::unique_ptr<unsigned char[]> m_block;
    size_t m_blockFill = 0;
    FILE* m_dataStream = nullptr;
    std::string m_dataPath;        // data blocks waiting for the key block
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
