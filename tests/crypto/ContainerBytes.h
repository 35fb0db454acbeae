// A container taken apart and put together byte by byte, independently of
// the program's own reader, to check layouts and to make damaged files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ParsedRecord {
    std::string wrapped;
    std::string plain;
};

struct ParsedContainer {
    bool ok = false;
    std::string header;  // the 64 header bytes
    std::u16string name;
    std::vector<std::string> keyEntries;
    std::vector<std::string> blocks;  // block payloads
    std::vector<std::vector<ParsedRecord>> records;
    size_t size = 0;  // bytes up to and including the data terminator
};

std::string Be32(uint32_t value);
std::string Be16(uint16_t value);
uint32_t ReadBe32(const std::string& bytes, size_t offset);
uint16_t ReadBe16(const std::string& bytes, size_t offset);

ParsedContainer ParseContainer(const std::string& bytes);

std::string RecordBytes(const std::string& wrapped, const std::string& plain);
// Header with its name length set to the name's; entries and blocks get their lengths.
std::string BuildContainer(std::string header, const std::u16string& name,
                           const std::vector<std::string>& keyEntries,
                           const std::vector<std::string>& blocks);
std::string BuildContainer(const ParsedContainer& parts);
