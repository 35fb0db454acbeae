// File names travel in containers as UTF-16; on this system they are UTF-8.
#pragma once

#include <string>

// UTF-8 to UTF-16 code units (surrogate pairs beyond the BMP). A byte that
// does not belong to a well-formed sequence becomes U+FFFD, so any file name
// converts.
std::u16string Utf8ToUtf16(const std::string& text);
// UTF-16 to UTF-8; false on an unpaired surrogate.
bool Utf16ToUtf8(const std::u16string& text, std::string& out);
