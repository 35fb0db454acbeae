#include "crypto/EncryptedFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/ByteOrder.h"
#include "crypto/Utf16Text.h"
#include "util/FileUtil.h"

namespace {

constexpr char kMagic[4] = {'W', 'Q', 'K', 'E'};
const unsigned char kZero4[4] = {0, 0, 0, 0};

}  // namespace

CEncryptedFile::CEncryptedFile() = default;

CEncryptedFile::~CEncryptedFile()
{
    if (m_stream != nullptr || m_dataStream != nullptr || !m_tempPath.empty() || !m_dataPath.empty()) {
        m_error = true;
        Close();
    }
}

bool CEncryptedFile::OpenForWriting(const std::string& outputPath)
{
    if (m_stream != nullptr || outputPath.empty())
        return false;
    m_tempPath = MakeTempFile();
    if (m_tempPath.empty())
        return false;
    m_stream = OpenFileStream(m_tempPath, "wb");
    m_path = outputPath;
    if (m_stream == nullptr) {
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::SetName(const std::string& sourcePath)
{
    std::string name = BaseName(sourcePath);
    std::u16string name16 = Utf8ToUtf16(name);
    // The stored form must read back within the reader's limits.
    std::string readBack;
    if (name16.size() > kMaxWrittenNameUnits || !Utf16ToUtf8(name16, readBack) ||
        readBack.size() > kMaxNameBytes)
        return false;
    m_sourceName = readBack;
    m_sourceName16 = name16;
    return true;
}

void CEncryptedFile::SetIdentifier(const std::string& identifier)
{
    std::memset(m_identifier, 0, sizeof m_identifier);
    std::memcpy(m_identifier, identifier.data(), std::min(identifier.size(), sizeof m_identifier));
}

std::string CEncryptedFile::GetIdentifier() const
{
    return std::string(reinterpret_cast<const char*>(m_identifier), sizeof m_identifier);
}

bool CEncryptedFile::WriteTo(FILE* stream, const void* data, size_t length)
{
    if (stream == nullptr || (length != 0 && std::fwrite(data, 1, length, stream) != length)) {
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::WriteHeader(const CTimeRecord& time)
{
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, 4);
    PutBe32(header + 4, kVersion);
    const uint16_t fields[7] = {time.year,   time.month,  time.day,        time.hour,
                                time.minute, time.second, time.milliseconds};
    for (int i = 0; i < 7; ++i)
        PutBe16(header + 12 + 2 * i, fields[i]);
    std::memcpy(header + 26, m_identifier, sizeof m_identifier);
    PutBe32(header + 60, static_cast<uint32_t>(m_sourceName16.size()));
    if (!WriteTo(m_stream, header, sizeof header))
        return false;
    std::vector<unsigned char> name(m_sourceName16.size() * 2);
    for (size_t i = 0; i < m_sourceName16.size(); ++i)
        PutBe16(name.data() + 2 * i, m_sourceName16[i]);
    if (!WriteTo(m_stream, name.data(), name.size()))
        return false;
    m_block = std::make_unique<unsigned char[]>(kMaxBlock);
    m_blockFill = 0;
    return true;
}

bool CEncryptedFile::OpenDataTemp()
{
    if (m_dataStream != nullptr)
        return false;
    m_dataPath = MakeTempFile();
    if (!m_dataPath.empty())
        m_dataStream = OpenFileStream(m_dataPath, "w+b");
    if (m_dataStream == nullptr) {
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::WriteBlockTo(FILE* stream)
{
    unsigned char length[4];
    PutBe32(length, static_cast<uint32_t>(m_blockFill));
    bool ok = WriteTo(stream, length, 4) && WriteTo(stream, m_block.get(), m_blockFill);
    m_blockFill = 0;
    return ok;
}

bool CEncryptedFile::AddRecord(const unsigned char* wrapped, size_t wrappedLength,
                               const unsigned char* plain, size_t plainLength)
{
    // A record is never split across blocks, so it must fit one on its own.
    if (!m_block || m_dataStream == nullptr || wrappedLength + plainLength + kRecordHeaderSize > kMaxBlock) {
        m_error = true;
        return false;
    }
    if (wrappedLength + m_blockFill + plainLength + kRecordHeaderSize > kMaxBlock && m_blockFill > 0 &&
        !WriteBlockTo(m_dataStream))
        return false;
    unsigned char* at = m_block.get() + m_blockFill;
    PutBe32(at, static_cast<uint32_t>(wrappedLength));
    PutBe32(at + 4, static_cast<uint32_t>(plainLength));
    if (wrappedLength != 0)
        std::memcpy(at + kRecordHeaderSize, wrapped, wrappedLength);
    if (plainLength != 0)
        std::memcpy(at + kRecordHeaderSize + wrappedLength, plain, plainLength);
    m_blockFill += kRecordHeaderSize + wrappedLength + plainLength;
    return true;
}

bool CEncryptedFile::FlushBlock()
{
    if (m_dataStream == nullptr)
        return m_blockFill == 0;
    if (m_blockFill > 0 && !WriteBlockTo(m_dataStream))
        return false;
    if (std::fflush(m_dataStream) != 0) {
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::CopyDataInto(FILE* stream)
{
    if (m_dataStream == nullptr)
        return true;
    if (std::fseek(m_dataStream, 0, SEEK_SET) != 0) {
        m_error = true;
        return false;
    }
    std::vector<unsigned char> piece(kCopyPiece);
    for (;;) {
        size_t n = std::fread(piece.data(), 1, piece.size(), m_dataStream);
        if (n > 0 && !WriteTo(stream, piece.data(), n))
            return false;
        if (n < piece.size())
            break;
    }
    if (std::ferror(m_dataStream)) {
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::WriteBody(const unsigned char* keyEntries, size_t length)
{
    if (!FlushBlock() || !WriteTo(m_stream, keyEntries, length) || !WriteTo(m_stream, kZero4, 4) ||
        !CopyDataInto(m_stream) || !WriteTo(m_stream, kZero4, 4))
        return false;
    return FlushBlock();
}

bool CEncryptedFile::Close()
{
    if (!m_error && m_dataStream != nullptr)
        FlushBlock();
    if (m_dataStream != nullptr)
        std::fclose(m_dataStream);
    m_dataStream = nullptr;
    if (!m_dataPath.empty())
        DeleteFileForce(m_dataPath);
    m_dataPath.clear();
    m_block.reset();
    m_blockFill = 0;

    // Write errors may show only when the stream is closed.
    if (m_stream != nullptr && std::fclose(m_stream) != 0)
        m_error = true;
    m_stream = nullptr;
    if (m_tempPath.empty())
        return true;
    bool ok = !m_error && ReplaceFileAtomic(m_tempPath, m_path, kSharedFileMode);
    DeleteFileForce(m_tempPath);
    m_tempPath.clear();
    return ok;
}

bool CEncryptedFile::OpenForReading(const std::string& path)
{
    if (m_stream != nullptr)
        return false;
    m_stream = OpenFileStream(path, "rb");
    m_path = path;
    m_readOffset = 0;
    return m_stream != nullptr;
}

bool CEncryptedFile::ReadExactly(void* buffer, size_t length)
{
    if (m_stream == nullptr)
        return false;
    size_t n = length == 0 ? 0 : std::fread(buffer, 1, length, m_stream);
    m_readOffset += static_cast<long long>(n);
    return n == length;
}

bool CEncryptedFile::ReadHeader(CTimeRecord& time)
{
    unsigned char header[kHeaderSize];
    if (!ReadExactly(header, sizeof header))
        return false;
    CTimeRecord read;
    uint16_t* fields[7] = {&read.year,   &read.month,  &read.day,         &read.hour,
                           &read.minute, &read.second, &read.milliseconds};
    for (int i = 0; i < 7; ++i)
        *fields[i] = GetBe16(header + 12 + 2 * i);
    time = read;
    if (std::memcmp(header, kMagic, 4) != 0)
        return false;
    m_version = GetBe32(header + 4);
    uint32_t units = GetBe32(header + 60);
    if (m_version > kVersion || units > kMaxNameUnits)
        return false;
    std::memcpy(m_identifier, header + 26, sizeof m_identifier);

    std::vector<unsigned char> raw(units * 2);
    if (!ReadExactly(raw.data(), raw.size()))
        return false;
    std::u16string name16(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        name16[i] = GetBe16(raw.data() + 2 * i);
    std::string name;
    if (!Utf16ToUtf8(name16, name) || name.size() > kMaxNameBytes)
        return false;
    m_sourceName16 = std::move(name16);
    m_sourceName = std::move(name);
    return true;
}

int CEncryptedFile::ReadKeyEntry(unsigned char* buffer)
{
    unsigned char lengthBytes[4];
    if (!ReadExactly(lengthBytes, 4))
        return -1;
    auto length = static_cast<int32_t>(GetBe32(lengthBytes));
    if (length == 0)
        return 0;
    if (length < 0 || static_cast<size_t>(length) > kMaxKeyEntry)
        return -1;
    if (!ReadExactly(buffer, static_cast<size_t>(length)))
        return -1;
    return length;
}

long CEncryptedFile::ReadBlock(unsigned char* buffer)
{
    unsigned char lengthBytes[4];
    if (!ReadExactly(lengthBytes, 4)) {
        m_error = true;
        return -1;
    }
    uint32_t length = GetBe32(lengthBytes);
    if (length == 0)
        return 0;
    if (length > kMaxBlock || !ReadExactly(buffer, length)) {
        m_error = true;
        return -1;
    }
    return static_cast<long>(length);
}

int CRecordWalker::Next(CRecordView& record)
{
    if (m_left == 0)
        return 0;
    if (m_left < CEncryptedFile::kRecordHeaderSize)
        return -1;
    uint64_t wrapped = GetBe32(m_data);
    uint64_t plain = GetBe32(m_data + 4);
    size_t rest = m_left - CEncryptedFile::kRecordHeaderSize;
    if (wrapped + plain > rest)
        return -1;
    record.wrapped = m_data + CEncryptedFile::kRecordHeaderSize;
    record.wrappedLength = static_cast<uint32_t>(wrapped);
    record.plain = record.wrapped + wrapped;
    record.plainLength = static_cast<uint32_t>(plain);
    m_data = record.plain + plain;
    m_left = rest - static_cast<size_t>(wrapped + plain);
    return 1;
}
