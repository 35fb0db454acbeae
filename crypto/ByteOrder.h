// Big-endian integers of the key and container formats.
#pragma once

#include <cstdint>

// Most significant byte first: 0x01020304 becomes 01 02 03 04. p needs room for four bytes.
inline void PutBe32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline void PutBe16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline uint32_t GetBe32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint16_t GetBe16(const unsigned char* p)
{
    // The bytes become int before the shift, so p of AB CD gives 0xABCD.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
