/*
 * Tests the identifier and time helpers: GUID bytes as hex text, random version-4 identifiers, the
 * key-identifier format check, 17-digit UTC timestamps and their local rendering. ScopedTimeZone
 * switches TZ for a block and calls tzset both on entry and on exit, so local-time conversion
 * follows the zone under test and then the previous one.
 */
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

#include "util/Identifiers.h"

namespace {

// Runs a block under a given TZ and restores the old one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ; without it, local-time conversion could keep using
        // the old zone.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

TEST(Identifiers, GuidBytesLaidOutInTextOrder)
{
    const unsigned char bytes[16] = {0x6B, 0x29, 0xFC, 0x40, 0xCA, 0x47, 0x10, 0x67,
                                     0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
    // Bytes are printed in array order as uppercase hex with no dashes: 16 bytes give 32
    // characters.
    EXPECT_EQ(GuidBytesToString(bytes), "6B29FC40CA471067B31D00DD010662DA");
}

TEST(Identifiers, GeneratedIdentifiersAreVersion4UpperHexAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id;
        ASSERT_TRUE(GenerateGuidString(id));
        EXPECT_TRUE(IsKeyIdentifier(id)) << id;
        // Index 12 is the version digit and index 16 is the variant digit, which must be 8, 9, A
        // or B.
        EXPECT_EQ(id[12], '4');
        EXPECT_NE(std::string("89AB").find(id[16]), std::string::npos);
        seen.insert(id);
    }
    // All 200 generated identifiers must differ.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Identifiers, IsKeyIdentifier)
{
    EXPECT_TRUE(IsKeyIdentifier("6B29FC40CA471067B31D00DD010662DA"));
    // Lowercase, 31 characters and the empty string are refused; the path text is 32 characters
    // long, so it is refused for its characters.
    EXPECT_FALSE(IsKeyIdentifier("6b29fc40ca471067b31d00dd010662da"));
    EXPECT_FALSE(IsKeyIdentifier("6B29FC40CA471067B31D00DD010662D"));
    EXPECT_FALSE(IsKeyIdentifier("../../../../../../../../etc/pass"));
    EXPECT_FALSE(IsKeyIdentifier(""));
}

// Timestamp layout is YYYYMMDDhhmmss followed by three millisecond digits, so 2 ms become "002".
TEST(Identifiers, UtcTimeStamps)
{
    // 2007-03-01 05:04:03 UTC and 2007-12-31 23:59:59 UTC
    EXPECT_EQ(UtcTimeStampFor(1172725443, 2), "20070301050403002");
    EXPECT_EQ(UtcTimeStampFor(1199145599, 999), "20071231235959999");
    std::string now;
    ASSERT_TRUE(GetUtcTimeStamp(now));
    EXPECT_EQ(now.size(), 17u);
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
}

TEST(Identifiers, LocalDateTimeInTokyo)
{
    // In POSIX TZ syntax, "JST-9" means nine hours ahead of UTC.
    ScopedTimeZone zone("JST-9");
    struct Case {
        const char* stamp;
        const char* text;
    } cases[] = {
        {"20070301050403002", "2007/03/01 14:04:03"},
        {"20070301200000000", "2007/03/02 05:00:00"},  // late UTC day shows the next local date
        {"20071231235959999", "2008/01/01 08:59:59"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_TRUE(FormatLocalDateTime(c.stamp, text));
        EXPECT_EQ(text, c.text) << c.stamp;
    }
}

TEST(Identifiers, LocalDateTimeNeverOverrunsOnNonsense)
{
    // Empty, non-digit, out-of-range and overlong stamps must still return true and yield at most
    // 127 characters.
    for (const char* stamp : {"", "abc", "99999999999999999", "20071399996199999", "0000000000000000000000000"}) {
        std::string text;
        EXPECT_TRUE(FormatLocalDateTime(stamp, text));
        EXPECT_LE(text.size(), 127u);
    }
}
