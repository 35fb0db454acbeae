// The pin store: one pin per URL in the list layout of the other stores,
// changed under the data folder's lock like them.
#include <gtest/gtest.h>

#include "config/KeyPinList.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

const std::string kUrl = "https://127.0.0.1/alice.key";
const std::string kId1 = "0123456789ABCDEF0123456789ABCDEF";
const std::string kId2 = "FEDCBA9876543210FEDCBA9876543210";
const std::string kPrint1(64, 'A');
const std::string kPrint2(64, 'B');

class KeyPinListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mine.Load(dir.Folders().data));
        ASSERT_TRUE(theirs.Load(dir.Folders().data));
    }
    std::string FileText() const { return ReadFileBytes(dir.Folders().data + "pins.conf"); }

    TestDataDir dir;
    CKeyPinList mine;    // as one process holds the store
    CKeyPinList theirs;  // and another
};

}  // namespace

TEST_F(KeyPinListTest, PinsAreStoredByUrlAndReplacedNeverDoubled)
{
    ASSERT_TRUE(mine.Pin(kUrl, kId1, kPrint1));
    EXPECT_EQ(FileText(), "TOTAL=1\r\n[0]\r\nURL=" + kUrl + "\r\nKEY=" + kId1 + ":" + kPrint1 + "\r\n");

    // Another process sees it, and its change replaces the pin of the URL.
    theirs.Refresh();
    const CKeyPin* pin = theirs.FindPin(kUrl);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->Identifier(), kId1);
    EXPECT_EQ(pin->FingerprintDigits(), kPrint1);
    ASSERT_TRUE(theirs.Pin(kUrl, kId2, kPrint2));
    ASSERT_TRUE(mine.Pin("http://127.0.0.1/bob.key", kId1, kPrint1));
    EXPECT_EQ(mine.GetCount(), 2);
    EXPECT_EQ(mine.FindPin(kUrl)->FingerprintDigits(), kPrint2);
    EXPECT_EQ(mine.FindPin("http://127.0.0.1/nobody.key"), nullptr);
}

TEST_F(KeyPinListTest, UnpinKeepsThePinWhileTheUrlIsStillUsed)
{
    ASSERT_TRUE(mine.Pin(kUrl, kId1, kPrint1));
    EXPECT_TRUE(mine.Unpin(kUrl, [] { return true; }));
    EXPECT_NE(mine.FindPin(kUrl), nullptr);
    EXPECT_TRUE(theirs.Unpin(kUrl, [] { return false; }));
    mine.Refresh();
    EXPECT_EQ(mine.FindPin(kUrl), nullptr);
    // Nothing pinned: nothing to do, and that is no failure.
    EXPECT_TRUE(mine.Unpin(kUrl, [] { return false; }));
}

TEST_F(KeyPinListTest, AUrlThatCannotBeStoredIsRefused)
{
    EXPECT_FALSE(mine.Pin("http://127.0.0.1/a\nURL=forged", kId1, kPrint1));
    EXPECT_EQ(mine.GetLastError(), StoreError::Refused);
    EXPECT_EQ(mine.GetCount(), 0);
}
