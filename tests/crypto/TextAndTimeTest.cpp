/*
 * Checks the UTF-8 and UTF-16 conversions and the conversion between CTimeRecord and timespec.
 * Each conversion gets a round trip, ill-formed UTF-8 gets a table of cases, and the time records
 * are tried at the outer years they may hold, including one instant below the lower edge.
 */
#include <gtest/gtest.h>

#include "crypto/TimeRecord.h"
#include "crypto/Utf16Text.h"

namespace {

TEST(Utf16TextTest, ConvertsBothWays)
{
    const std::string utf8 = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
    const std::u16string utf16 = u"a\u00E9\u65E5\U0001F600";
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    std::string back;
    ASSERT_TRUE(Utf16ToUtf8(utf16, back));
    EXPECT_EQ(back, utf8);
}

TEST(Utf16TextTest, IllFormedUtf8BecomesReplacementCharacters)
{
    struct Case {
        const char* what;
        std::string in;
        std::u16string out;
    };
    // In every case each byte of the ill-formed sequence becomes its own U+FFFD, while well-formed
    // neighbours such as 'a' and 'z' pass through unchanged.
    const Case cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short", "\xE6\x97", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.what;
}

TEST(TimeRecordTest, RoundTripsThroughTimespec)
{
    // Fields run year, month, day, hour, minute, second, milliseconds, as the checks on second and
    // milliseconds below show.
    const CTimeRecord record{2007, 3, 1, 5, 4, 3, 2};
    timespec when{};
    ASSERT_TRUE(TimeRecordToTimespec(record, when));
    EXPECT_EQ(when.tv_sec, 1172725443);
    // The 2 milliseconds of the record come out as 2000000 nanoseconds.
    EXPECT_EQ(when.tv_nsec, 2000000);
    CTimeRecord back;
    // 2999999 ns is just under 3 ms. Expecting 2 shows the sub-millisecond part is cut off, not
    // rounded.
    ASSERT_TRUE(TimeRecordFromTimespec(timespec{1172725443, 2999999}, back));
    EXPECT_EQ(back.year, 2007);
    EXPECT_EQ(back.second, 3);
    EXPECT_EQ(back.milliseconds, 2);

    // Far ends of the range, before and after the epoch.
    for (const CTimeRecord& edge : {CTimeRecord{1601, 1, 1, 0, 0, 0, 0}, CTimeRecord{30827, 12, 31, 23, 59, 59, 999}}) {
        ASSERT_TRUE(TimeRecordToTimespec(edge, when));
        ASSERT_TRUE(TimeRecordFromTimespec(when, back));
        EXPECT_EQ(back.year, edge.year);
        EXPECT_EQ(back.month, edge.month);
        EXPECT_EQ(back.day, edge.day);
        EXPECT_EQ(back.hour, edge.hour);
        EXPECT_EQ(back.milliseconds, edge.milliseconds);
    }
    // One second before the 1601 edge used above, so the lowest accepted instant is a hard limit.
    EXPECT_FALSE(TimeRecordFromTimespec(timespec{-11644473601LL, 0}, back));  // 1600-12-31
}

}  // namespace
