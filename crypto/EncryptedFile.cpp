/*
 * Builds and parses the encrypted container. Writing goes OpenForWriting, SetName and
 * SetIdentifier, then WriteHeader. After that it takes one of two paths. With ReserveKeyBlock,
 * data blocks go straight into the staged file behind a room that WriteBody later fills with the
 * key entries; with OpenDataTemp, they wait in a scratch file that WriteBody copies in after the
 * key block. AddRecord packs whole records into m_block, and write-side failures set m_error,
 * which makes Close discard the staged file instead of committing it. Reading goes ReadHeader,
 * then ReadKeyEntry until it gives 0, then ReadBlock, whose records CRecordWalker splits.
 */
#include "crypto/EncryptedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "crypto/ByteOrder.h"
#include "crypto/Utf16Text.h"
#include "util/FdIo.h"
#include "util/FileUtil.h"

namespace {

const unsigned char kTerminator[Enj::kTerminatorSize] = {};
// Pieces in which the waiting data blocks are copied into the container.
constexpr size_t kCopyPiece = 65535;

}  // namespace

CEncryptedFile::CEncryptedFile() = default;

CEncryptedFile::~CEncryptedFile()
{
    // Close has not run yet: marking an error first makes it discard a staged container rather
    // than commit a half-written one.
    if (m_stream != nullptr || m_staged || m_dataFd >= 0) {
        m_error = true;
        Close();
    }
}

bool CEncryptedFile::OpenForWriting(const std::string& outputPath)
{
    if (m_stream != nullptr || m_staged || outputPath.empty())
        return false;
    m_path = outputPath;
    m_staged = std::make_unique<CStagedFile>();
    if (!m_staged->Create(outputPath, kSharedFileMode)) {
        m_failure = m_staged->Failure();
        m_staged.reset();
        m_error = true;
        return false;
    }
    return true;
}

namespace {

bool FitsStoredLimits(const std::string& name)
{
    // Both limits count, since UTF-8 bytes and UTF-16 units differ: "é" is 2 bytes but 1 unit.
    return name.size() <= Enj::kMaxNameBytes && Utf8ToUtf16(name).size() <= Enj::kMaxWrittenNameUnits;
}

// Drops the last character of well-formed UTF-8.
void DropLastCharacter(std::string& text)
{
    // Callers pass non-empty text. Example: "aé" is 61 C3 A9; cut starts on A9, a continuation
    // byte, steps back to the lead byte C3 and keeps "a".
    size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
}

// The name within the stored limits: shortened before its extension.
std::string FitName(const std::string& name)
{
    if (FitsStoredLimits(name))
        return name;
    size_t dot = name.rfind('.');
    // An extension is kept only after a dot that is not the first byte, and only when it is at
    // most 32 bytes with the dot, so ".bashrc" counts as all stem.
    std::string extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? name.substr(dot) : "";
    std::string stem = name.substr(0, name.size() - extension.size());
    while (!stem.empty() && !FitsStoredLimits(stem + extension))
        DropLastCharacter(stem);
    if (!stem.empty())
        return stem + extension;
    // Even an empty stem did not fit, so the extension itself is too long: the whole name is cut
    // from its end instead.
    std::string whole = name;
    while (!whole.empty() && !FitsStoredLimits(whole))
        DropLastCharacter(whole);
    return whole;
}

}  // namespace

bool CEncryptedFile::SetName(const std::string& sourcePath)
{
    // Malformed bytes come back as U+FFFD, so the text is UTF-8 from here on.
    std::string readBack;
    if (!Utf16ToUtf8(Utf8ToUtf16(BaseName(sourcePath)), readBack))
        return false;
    std::string name = FitName(readBack);
    m_sourceName16 = Utf8ToUtf16(name);
    m_sourceName = name;
    return true;
}

void CEncryptedFile::SetIdentifier(const std::string& identifier)
{
    // Shorter identifiers are padded with zero bytes and longer ones cut at kIdentifierSize;
    // GetIdentifier returns all the bytes, padding included.
    std::memset(m_identifier, 0, sizeof m_identifier);
    std::memcpy(m_identifier, identifier.data(), std::min(identifier.size(), sizeof m_identifier));
}

std::string CEncryptedFile::GetIdentifier() const
{
    return std::string(reinterpret_cast<const char*>(m_identifier), sizeof m_identifier);
}

bool CEncryptedFile::WriteTo(int fd, const void* data, size_t length)
{
    // A missing descriptor is reported as EBADF. Failures always name m_path, the output, even for
    // writes to the scratch file.
    int error = fd < 0 ? EBADF : WriteAll(fd, data, length).error;
    if (error != 0) {
        m_failure.Set(error, m_path);
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::WriteHeader(const CTimeRecord& time)
{
    if (!m_staged) {
        m_error = true;
        return false;
    }
    // The reserved fields stay zero.
    std::vector<unsigned char> header(Enj::kNameOffset + Enj::kNameUnitSize * m_sourceName16.size());
    std::memcpy(header.data() + Enj::kMagicOffset, Enj::kMagic, Enj::kMagicSize);
    PutBe32(header.data() + Enj::kVersionOffset, Enj::kVersion);
    const uint16_t fields[Enj::kTimeFields] = {time.year,   time.month,  time.day,        time.hour,
                                               time.minute, time.second, time.milliseconds};
    for (size_t i = 0; i < Enj::kTimeFields; ++i)
        PutBe16(header.data() + Enj::kTimeOffset + Enj::kTimeFieldSize * i, fields[i]);
    std::memcpy(header.data() + Enj::kIdentifierOffset, m_identifier, sizeof m_identifier);
    PutBe32(header.data() + Enj::kNameUnitsOffset, static_cast<uint32_t>(m_sourceName16.size()));
    for (size_t i = 0; i < m_sourceName16.size(); ++i)
        PutBe16(header.data() + Enj::kNameOffset + Enj::kNameUnitSize * i, m_sourceName16[i]);
    if (!WriteTo(m_staged->Fd(), header.data(), header.size()))
        return false;
    // Only what is filled is read: no need to clear (or touch) 128 KiB per file.
    m_block = std::make_unique_for_overwrite<unsigned char[]>(Enj::kLengthSize + Enj::kMaxBlock);
    m_blockFill = 0;
    return true;
}

bool CEncryptedFile::ReserveKeyBlock(size_t length)
{
    // Needs the header written, no scratch file and no earlier reservation: the two layouts
    // exclude each other.
    if (!m_staged || !m_block || m_dataFd >= 0 || m_keyBlockAt >= 0) {
        m_error = true;
        return false;
    }
    // The room starts where the header ended, at the current file offset.
    off_t at = ::lseek(m_staged->Fd(), 0, SEEK_CUR);
    if (at < 0) {
        m_failure.Set(errno, m_path);
        m_error = true;
        return false;
    }
    // Zeros for now; the terminator among them stays.
    std::vector<unsigned char> room(length + Enj::kTerminatorSize);
    if (!WriteTo(m_staged->Fd(), room.data(), room.size()))
        return false;
    // From here m_keyBlockAt >= 0 sends AddRecord and FlushBlock to the staged file instead of a
    // scratch file.
    m_keyBlockAt = at;
    m_keyBlockLength = length;
    return true;
}

bool CEncryptedFile::OpenDataTemp()
{
    if (m_dataFd >= 0 || m_keyBlockAt >= 0)
        return false;
    m_dataFd = OpenScratchFile(FolderOf(m_path));
    if (m_dataFd < 0) {
        m_failure.Set(errno, m_path);
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::WriteBlockTo(int fd)
{
    // The length field counts the records only, not its own bytes. The fill is reset even when the
    // write fails.
    PutBe32(m_block.get(), static_cast<uint32_t>(m_blockFill));
    bool ok = WriteTo(fd, m_block.get(), Enj::kLengthSize + m_blockFill);
    m_blockFill = 0;
    return ok;
}

bool CEncryptedFile::AddRecord(const unsigned char* wrapped, size_t wrappedLength,
                               const unsigned char* plain, size_t plainLength)
{
    // Without a reservation or a scratch file, fd is -1 and the record is refused.
    int fd = m_keyBlockAt >= 0 && m_staged ? m_staged->Fd() : m_dataFd;
    // A record is never split across blocks, so it must fit one on its own.
    if (!m_block || fd < 0 || wrappedLength + plainLength + Enj::kRecordHeaderSize > Enj::kMaxBlock) {
        m_error = true;
        return false;
    }
    // A block is written out only when the record will not fit behind what it holds. An empty
    // block never goes out, and a record too big for any block was refused above.
    if (wrappedLength + m_blockFill + plainLength + Enj::kRecordHeaderSize > Enj::kMaxBlock && m_blockFill > 0 &&
        !WriteBlockTo(fd))
        return false;
    // Record layout: wrapped length, plain length, wrapped bytes, then plain bytes.
    unsigned char* at = m_block.get() + Enj::kLengthSize + m_blockFill;
    PutBe32(at + Enj::kWrappedLengthOffset, static_cast<uint32_t>(wrappedLength));
    PutBe32(at + Enj::kPlainLengthOffset, static_cast<uint32_t>(plainLength));
    if (wrappedLength != 0)
        std::memcpy(at + Enj::kRecordHeaderSize, wrapped, wrappedLength);
    if (plainLength != 0)
        std::memcpy(at + Enj::kRecordHeaderSize + wrappedLength, plain, plainLength);
    m_blockFill += Enj::kRecordHeaderSize + wrappedLength + plainLength;
    return true;
}

bool CEncryptedFile::FlushBlock()
{
    int fd = m_keyBlockAt >= 0 && m_staged ? m_staged->Fd() : m_dataFd;
    if (fd < 0)
        return m_blockFill == 0;
    return m_blockFill == 0 || WriteBlockTo(fd);
}

bool CEncryptedFile::AppendBlocks(const unsigned char* blocks, size_t length)
{
    // Only in one pass, and only with nothing buffered, so caller-built blocks cannot overtake
    // records still in m_block.
    if (!m_staged || m_keyBlockAt < 0 || m_blockFill != 0) {
        m_error = true;
        return false;
    }
    return WriteTo(m_staged->Fd(), blocks, length);
}

long long CEncryptedFile::WriteOffset()
{
    off_t at = m_staged ? ::lseek(m_staged->Fd(), 0, SEEK_CUR) : -1;
    if (at < 0) {
        m_failure.Set(m_staged ? errno : EBADF, m_path);
        m_error = true;
    }
    return at;
}

bool CEncryptedFile::RewriteLength(long long at, size_t length)
{
    unsigned char bytes[Enj::kLengthSize];
    PutBe32(bytes, static_cast<uint32_t>(length));
    // pwrite leaves the file offset at the end, so appending goes on where it was.
    if (!m_staged || at < 0 || ::pwrite(m_staged->Fd(), bytes, sizeof bytes, at) != ssize_t{sizeof bytes}) {
        m_failure.Set(errno != 0 ? errno : EIO, m_path);
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::CopyDataInto(int fd)
{
    if (m_dataFd < 0)
        return true;
    std::vector<unsigned char> piece(kCopyPiece);
    // Copies by offset in kCopyPiece pieces, and a short read is the end. Example: 70000 bytes go
    // as 65535, then 4465, which is short and ends the loop.
    for (off_t at = 0;;) {
        FdIoResult read = PreadFull(m_dataFd, piece.data(), piece.size(), at);
        if (read.Failed()) {
            m_failure.Set(read.error, m_path);
            m_error = true;
            return false;
        }
        if (!WriteTo(fd, piece.data(), read.bytes))
            return false;
        if (read.bytes < piece.size())
            return true;
        at += static_cast<off_t>(read.bytes);
    }
}

bool CEncryptedFile::WriteBody(const unsigned char* keyEntries, size_t length)
{
    if (!m_staged || !FlushBlock())
        return false;
    int fd = m_staged->Fd();
    // Two passes: key entries, terminator, the scratch file's data blocks, and a closing
    // terminator.
    if (m_keyBlockAt < 0)
        return WriteTo(fd, keyEntries, length) && WriteTo(fd, kTerminator, sizeof kTerminator) &&
               CopyDataInto(fd) && WriteTo(fd, kTerminator, sizeof kTerminator);
    // The room left for the key block must be filled exactly.
    if (length != m_keyBlockLength || !WriteTo(fd, kTerminator, sizeof kTerminator)) {
        m_error = true;
        return false;
    }
    // The key entries are written back into the reserved room at m_keyBlockAt.
    FdIoResult write = PwriteAll(fd, keyEntries, length, static_cast<off_t>(m_keyBlockAt));
    if (write.Failed()) {
        m_failure.Set(write.error, m_path);
        m_error = true;
        return false;
    }
    return true;
}

bool CEncryptedFile::Close(CCommitGroup* group)
{
    if (m_dataFd >= 0)
        ::close(m_dataFd);
    m_dataFd = -1;
    m_block.reset();
    m_blockFill = 0;
    m_keyBlockAt = -1;

    if (m_stream != nullptr)
        std::fclose(m_stream);
    m_stream = nullptr;
    if (!m_staged)
        return true;
    // With a group and no error, the group takes the staged file and commits it later; this Close
    // counts as success.
    if (group != nullptr && !m_error) {
        group->Add(std::move(m_staged), m_replace);
        return true;
    }
    // An error drops the staged file without committing it. The staged file's reason is taken only
    // when Commit itself failed.
    bool ok = !m_error && m_staged->Commit(m_replace);
    if (!m_error && !ok)
        m_failure = m_staged->Failure();
    m_staged.reset();
    return ok;
}

bool CEncryptedFile::OpenForReading(const std::string& path)
{
    if (m_stream != nullptr)
        return false;
    m_stream = OpenFileStream(path, "rb");
    m_path = path;
    m_readOffset = 0;
    if (m_stream == nullptr)
        m_failure.Set(errno, path);
    return m_stream != nullptr;
}

bool CEncryptedFile::ReadFrom(long long offset)
{
    if (m_stream == nullptr)
        return false;
    if (::fseeko(m_stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
        m_failure.Set(errno, m_path);
        return false;
    }
    m_readOffset = offset;
    return true;
}

bool CEncryptedFile::ReadExactly(void* buffer, size_t length)
{
    if (m_stream == nullptr)
        return false;
    size_t n = length == 0 ? 0 : std::fread(buffer, 1, length, m_stream);
    m_readOffset += static_cast<long long>(n);
    // A read error is the system's; a short read is a container cut short.
    if (n != length && std::ferror(m_stream))
        m_failure.Set(errno, m_path);
    return n == length;
}

bool CEncryptedFile::ReadHeader(CTimeRecord& time)
{
    unsigned char header[Enj::kHeaderSize];
    if (!ReadExactly(header, sizeof header))
        return false;
    // The time is read and handed back before the magic is checked, so the caller gets it even for
    // a file that is then rejected.
    CTimeRecord read;
    uint16_t* fields[Enj::kTimeFields] = {&read.year,   &read.month,  &read.day,         &read.hour,
                                          &read.minute, &read.second, &read.milliseconds};
    for (size_t i = 0; i < Enj::kTimeFields; ++i)
        *fields[i] = GetBe16(header + Enj::kTimeOffset + Enj::kTimeFieldSize * i);
    time = read;
    if (std::memcmp(header + Enj::kMagicOffset, Enj::kMagic, Enj::kMagicSize) != 0)
        return false;
    m_version = GetBe32(header + Enj::kVersionOffset);
    uint32_t units = GetBe32(header + Enj::kNameUnitsOffset);
    // Newer versions and oversized name counts are rejected before the name buffer is allocated.
    if (m_version > Enj::kVersion || units > Enj::kMaxNameUnits)
        return false;
    std::memcpy(m_identifier, header + Enj::kIdentifierOffset, sizeof m_identifier);

    std::vector<unsigned char> raw(units * Enj::kNameUnitSize);
    if (!ReadExactly(raw.data(), raw.size()))
        return false;
    std::u16string name16(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        name16[i] = GetBe16(raw.data() + Enj::kNameUnitSize * i);
    std::string name;
    // The name must convert to UTF-8 and fit kMaxNameBytes.
    if (!Utf16ToUtf8(name16, name) || name.size() > Enj::kMaxNameBytes)
        return false;
    m_sourceName16 = std::move(name16);
    m_sourceName = std::move(name);
    return true;
}

int CEncryptedFile::ReadKeyEntry(unsigned char* buffer)
{
    unsigned char lengthBytes[Enj::kLengthSize];
    if (!ReadExactly(lengthBytes, sizeof lengthBytes))
        return -1;
    // Read as signed, so a length of 2^31 or more becomes negative and is refused with the other
    // out-of-range ones.
    auto length = static_cast<int32_t>(GetBe32(lengthBytes));
    if (length == 0)
        return 0;
    if (length < 0 || static_cast<size_t>(length) > Enj::kMaxKeyEntry)
        return -1;
    if (!ReadExactly(buffer, static_cast<size_t>(length)))
        return -1;
    return length;
}

long CEncryptedFile::ReadBlock(unsigned char* buffer)
{
    unsigned char lengthBytes[Enj::kLengthSize];
    if (!ReadExactly(lengthBytes, sizeof lengthBytes)) {
        m_error = true;
        return -1;
    }
    uint32_t length = GetBe32(lengthBytes);
    if (length == 0)
        return 0;
    // The length is checked against kMaxBlock before anything is read into the caller's buffer of
    // that size.
    if (length > Enj::kMaxBlock || !ReadExactly(buffer, length)) {
        m_error = true;
        return -1;
    }
    return static_cast<long>(length);
}

int CRecordWalker::Next(CRecordView& record)
{
    if (m_left == 0)
        return 0;
    // Fewer bytes left than a record header means a block cut off mid-record.
    if (m_left < Enj::kRecordHeaderSize)
        return -1;
    // The lengths widen to 64 bits so their sum cannot wrap: 0xFFFFFFFF plus 2 would be 1 in 32
    // bits and pass the check.
    uint64_t wrapped = GetBe32(m_data + Enj::kWrappedLengthOffset);
    uint64_t plain = GetBe32(m_data + Enj::kPlainLengthOffset);
    size_t rest = m_left - Enj::kRecordHeaderSize;
    if (wrapped + plain > rest)
        return -1;
    // The views point into the block buffer and are valid only while it lives.
    record.wrapped = m_data + Enj::kRecordHeaderSize;
    record.wrappedLength = static_cast<uint32_t>(wrapped);
    record.plain = record.wrapped + wrapped;
    record.plainLength = static_cast<uint32_t>(plain);
    m_data = record.plain + plain;
    m_left = rest - static_cast<size_t>(wrapped + plain);
    return 1;
}
