/*
 * Produces random 128-bit identifiers as 32 upper-case hex digits, 17-digit UTC time stamps, and
 * local display text for those stamps. GenerateGuidString fills 16 random bytes, sets the version
 * and variant bits, and hands them to GuidBytesToString; IsKeyIdentifier accepts exactly that
 * 32-character form. FormatLocalDateTime reads a stamp field by field, turns it from UTC into
 * local time, and formats it with the locale's short date.
 */
#include "util/Identifiers.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>

#include <openssl/rand.h>

std::string GuidBytesToString(const unsigned char bytes[16])
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        // Each byte gives two digits, high nibble first: 0xAB becomes "AB".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool GenerateGuidString(std::string& out)
{
    unsigned char bytes[16];
    // On a random-source failure, out is left unchanged.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    out = GuidBytesToString(bytes);
    return true;
}

std::string UtcTimeStampFor(long long seconds, int milliseconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    gmtime_r(&t, &utc);
    char text[64];
    // The output is year 4, month, day, hour, minute and second 2 each, then milliseconds 3: 17
    // digits with no separators.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
    return text;
}

bool GetUtcTimeStamp(std::string& out)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    out = UtcTimeStampFor(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
    return true;
}

namespace {

// Decimal conversion that stops at the first non-digit, as atoi does on a field.
int Field(const std::string& stamp, size_t pos, size_t len)
{
    int value = 0;
    // A field running past the end of the stamp gives 0, and month 0 becomes -1, which timegm then
    // normalises.
    for (size_t i = pos; i < pos + len && i < stamp.size(); ++i) {
        char c = stamp[i];
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

const char* ShortDateFormat()
{
    const char* locale = std::setlocale(LC_TIME, nullptr);
    // C, POSIX and C.UTF-8 define no short date of their own.
    if (!locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
        std::strncmp(locale, "C.", 2) == 0)
        return "%Y/%m/%d";
    const char* format = nl_langinfo(D_FMT);
    // A locale with an empty date format also falls back to year/month/day.
    return (format && *format) ? format : "%Y/%m/%d";
}

}  // namespace

bool FormatLocalDateTime(const std::string& stamp, std::string& out)
{
    struct tm utc {};
    utc.tm_year = Field(stamp, 0, 4) - 1900;
    utc.tm_mon = Field(stamp, 4, 2) - 1;
    utc.tm_mday = Field(stamp, 6, 2);
    utc.tm_hour = Field(stamp, 8, 2);
    utc.tm_min = Field(stamp, 10, 2);
    utc.tm_sec = Field(stamp, 12, 2);
    time_t t = timegm(&utc);  // normalises out-of-range fields
    struct tm local {};
    localtime_r(&t, &local);

    char date[128] = "";
    char clock[128] = "";
    if (std::strftime(date, sizeof date, ShortDateFormat(), &local) == 0)
        std::strftime(date, sizeof date, "%Y/%m/%d", &local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    out = std::string(date) + " " + clock;
    if (out.size() > 127)
        out.resize(127);
    return true;
}

bool IsKeyIdentifier(const std::string& text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        // Lower-case hex is rejected, which matches the upper-case digits GuidBytesToString
        // writes.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}
