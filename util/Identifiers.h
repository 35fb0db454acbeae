// Key identifiers, creation stamps and their local display.
#pragma once

#include <string>

// 32 upper-case hexadecimal characters of a fresh random (version 4) GUID.
// False, and out untouched, when no random bytes can be had.
bool GenerateGuidString(std::string& out);
// Lays the 16 bytes of a GUID out as its 32-character identifier.
std::string GuidBytesToString(const unsigned char bytes[16]);

// Current UTC time as 17 digits YYYYMMDDhhmmssmmm.
bool GetUtcTimeStamp(std::string& out);
// Same for a given time (seconds since the epoch plus milliseconds).
std::string UtcTimeStampFor(long long seconds, int milliseconds);

// The stamp as local short date, a blank, and 24-hour time ("2007/03/01 14:04:03"
// in the C locale). Never longer than 127 bytes; out-of-range fields are
// normalised, not rejected.
bool FormatLocalDateTime(const std::string& stamp, std::string& out);

// True when the text is exactly 32 characters 0-9/A-F.
bool IsKeyIdentifier(const std::string& text);
