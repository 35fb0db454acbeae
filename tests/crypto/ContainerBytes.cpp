/*
 * Reads and writes big-endian integers and a container's layout: 64 header bytes whose last four
 * give the name length in UTF-16 units, the name, key entries each led by a 32-bit length and
 * ended by a zero length, then blocks ended the same way. Each block is a run of records, each
 * with two 32-bit lengths, wrapped then plain, followed by their bytes. BuildContainer writes this
 * layout back from the parsed parts.
 */
#include "tests/crypto/ContainerBytes.h"

std::string Be32(uint32_t v)
{
    // Most significant byte first: 0x01000000 gives the bytes 01 00 00 00.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Be16(uint16_t v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

uint32_t ReadBe32(const std::string& b, size_t at)
{
    // Each byte goes through unsigned char so that a byte of 0x80 or more does not spread sign
    // bits into the result.
    auto u = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

uint16_t ReadBe16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

ParsedContainer ParseContainer(const std::string& bytes)
{
    ParsedContainer parts;
    size_t at = 64;
    // With fewer than 64 bytes nothing is filled in and ok stays false.
    if (bytes.size() < at)
        return parts;
    parts.header = bytes.substr(0, 64);
    uint32_t units = ReadBe32(bytes, 60);
    // The count is widened before it is doubled, so a large count cannot wrap.
    if (bytes.size() < at + 2 * size_t{units})
        return parts;
    for (uint32_t i = 0; i < units; ++i, at += 2)
        parts.name += static_cast<char16_t>(ReadBe16(bytes, at));
    for (;;) {
        if (bytes.size() < at + 4)
            return parts;
        uint32_t length = ReadBe32(bytes, at);
        at += 4;
        if (length == 0)
            break;
        if (bytes.size() < at + length)
            return parts;
        parts.keyEntries.push_back(bytes.substr(at, length));
        at += length;
    }
    for (;;) {
        if (bytes.size() < at + 4)
            return parts;
        uint32_t length = ReadBe32(bytes, at);
        at += 4;
        if (length == 0)
            break;
        if (bytes.size() < at + length)
            return parts;
        std::string block = bytes.substr(at, length);
        at += length;
        std::vector<ParsedRecord> records;
        for (size_t k = 0; k < block.size();) {
            if (block.size() - k < 8)
                return parts;
            uint32_t r = ReadBe32(block, k);
            uint32_t t = ReadBe32(block, k + 4);
            // The sum is taken in 64 bits so two large lengths cannot wrap, and is checked against
            // what is left after the record's 8 length bytes.
            if (uint64_t{r} + t > block.size() - k - 8)
                return parts;
            records.push_back({block.substr(k + 8, r), block.substr(k + 8 + r, t)});
            k += 8 + r + t;
        }
        parts.blocks.push_back(block);
        parts.records.push_back(records);
    }
    // Bytes after the data terminator are not counted.
    parts.size = at;
    parts.ok = true;
    return parts;
}

std::string RecordBytes(const std::string& wrapped, const std::string& plain)
{
    return Be32(static_cast<uint32_t>(wrapped.size())) + Be32(static_cast<uint32_t>(plain.size())) + wrapped + plain;
}

std::string BuildContainer(std::string header, const std::u16string& name, const std::vector<std::string>& keyEntries,
                           const std::vector<std::string>& blocks)
{
    // The header must hold at least 64 bytes; its last four are set from the name, so a changed
    // name stays consistent.
    header.replace(60, 4, Be32(static_cast<uint32_t>(name.size())));
    std::string out = header;
    for (char16_t unit : name)
        out += Be16(unit);
    for (const std::string& entry : keyEntries)
        out += Be32(static_cast<uint32_t>(entry.size())) + entry;
    out += Be32(0);
    for (const std::string& block : blocks)
        out += Be32(static_cast<uint32_t>(block.size())) + block;
    out += Be32(0);
    return out;
}

std::string BuildContainer(const ParsedContainer& parts)
{
    return BuildContainer(parts.header, parts.name, parts.keyEntries, parts.blocks);
}
