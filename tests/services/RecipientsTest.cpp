// Whom a file is for: a destination by name or index, and what a key that
// could not be had means.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "res/StringTable.h"
#include "services/Recipients.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"

TEST(Recipients, ADestinationByNameFirstThenByIndex)
{
    TestDataDir dir;
    CDestinationList list;
    ASSERT_TRUE(list.Load(dir.Folders().data));
    for (const char* name : {"2", "alice", "bob"})
        ASSERT_TRUE(list.Insert(-1, std::make_unique<CDestination>(name, std::string("http://x.test/") + name)));
    struct Case {
        const char* text;
        int index;
    } cases[] = {
        {"alice", 1},
        {"bob", 2},
        {"2", 0},  // the name, not the third entry
        {"0", 0},
        {"1", 1},
        {"01", 1},  // the digits every INDEX takes
        {"3", -1},
        {"-1", -1},
        {"+1", -1},
        {" 1", -1},
        {"1 ", -1},
        {"\xef\xbc\x91", -1},  // a full-width 1
        {"999999999", -1},
        {"99999999999999999999", -1},
        {"", -1},
        {"x", -1},
        {"Alice", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindDestination(list, c.text), c.index) << "'" << c.text << "'";
}

TEST(Recipients, AKeyThatCouldNotBeHad)
{
    const Outcome unreadable = FetchFailure(FetchResult::DownloadFailed, "HTTP status 404");
    EXPECT_EQ(unreadable.message, Str::UrlUnreadable);
    EXPECT_EQ(unreadable.cause, "HTTP status 404");
    const Outcome noKey = FetchFailure(FetchResult::NotPublicKey, "");
    EXPECT_EQ(noKey.message, Str::NotPublicKey);
    EXPECT_EQ(noKey.cause, "");

    TestDataDir dir;
    WriteFileBytes(dir.Path("text.key"), "no key here\n");
    std::unique_ptr<CPublicKey> key;
    for (const std::string& path : {dir.Path("missing.key"), dir.Path("text.key")}) {
        EXPECT_EQ(ReadRecipientKey(path, key).message, Str::PublicKeyDownloadFailed) << path;
        EXPECT_EQ(key, nullptr);
    }
}
