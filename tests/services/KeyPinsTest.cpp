// Trust on first use: the verdict on a downloaded key against the pin stores
// as another process left them on disk.
#include <gtest/gtest.h>

#include <string>

#include "config/KeyPinList.h"
#include "crypto/Fingerprint.h"
#include "services/KeyPins.h"
#include "tests/crypto/TestKeys.h"
#include "tests/services/RepositoryTest.h"

namespace {

// Every case downloads from this URL unless the row gives another spelling.
const std::string kUrl = "http://alice.test/k.key";

}  // namespace

// For each case, mine loads before other writes pinned.conf and the pin, so the expected verdicts
// need CheckKeyPin to see what other wrote after mine was loaded.
TEST(KeyPins, VerdictAgainstThePinOnDisk)
{
    const EvpPkeyPtr served = LoadFixtureKey("rsa2048-a.pem");
    const std::string fingerprint = KeyFingerprint(served.get());
    // Pins are stored as compact digits, while the check reports the grouped form that
    // GroupFingerprint makes from them.
    const std::string digits = CompactFingerprint(fingerprint);
    const std::string otherDigits = CompactFingerprint(KeyFingerprint(LoadFixtureKey("rsa2048-b.pem").get()));
    const std::string id = FreshIdentifier();
    const std::string otherId = FreshIdentifier();
    // The rows say that a spelling differing only in letter case, the default port and a dot
    // segment counts as the same URL. A pin without a pinned.conf line is still found, and a
    // pinned.conf line without a pin gives Missing.
    struct Case {
        const char* what;
        std::string pinUrl;  // "": no pin
        std::string pinId;
        std::string pinDigits;
        bool listed;  // the URL in pinned.conf
        std::string url;
        PinVerdict verdict;
    } cases[] = {
        {"nothing pinned", "", "", "", false, kUrl, PinVerdict::Unpinned},
        {"the pinned key", kUrl, id, digits, true, kUrl, PinVerdict::Same},
        {"another spelling of the URL", kUrl, id, digits, true, "HTTP://Alice.TEST:80/./k.key", PinVerdict::Same},
        {"a pin never listed", kUrl, id, digits, false, kUrl, PinVerdict::Same},
        {"another fingerprint", kUrl, id, otherDigits, true, kUrl, PinVerdict::Changed},
        {"another identifier", kUrl, otherId, digits, true, kUrl, PinVerdict::Changed},
        {"a pin of another URL", "http://bob.test/k.key", id, digits, true, kUrl, PinVerdict::Unpinned},
        {"a lost pin", "", "", "", true, kUrl, PinVerdict::Missing},
    };
    for (const Case& c : cases) {
        TestDataDir dir;
        CPelsundRepository mine;
        ASSERT_TRUE(mine.Load());
        // Another process pins after this one has read the stores.
        CPelsundRepository other;
        ASSERT_TRUE(other.Load());
        if (c.listed) {
            // pinned.conf gets the pin's own URL, or kUrl when the row has no pin, which is how
            // the lost-pin row is built.
            ASSERT_TRUE(other.GetPinnedUrlList().Add(c.pinUrl.empty() ? kUrl : c.pinUrl));
        }
        if (!c.pinUrl.empty()) {
            ASSERT_TRUE(other.GetKeyPinList().Pin(c.pinUrl, c.pinId, c.pinDigits));
        }

        // The served key always carries id, so identifier and fingerprint describe the downloaded
        // key whatever the pin holds.
        const PinCheck check = CheckKeyPin(mine, c.url, *PublicKeyFor(served.get(), id));
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        EXPECT_EQ(check.identifier, id) << c.what;
        EXPECT_EQ(check.fingerprint, fingerprint) << c.what;
        // Only Same and Changed found a pin for this URL; for Unpinned and Missing the pinned
        // fields stay empty.
        const bool pinFound = c.verdict == PinVerdict::Same || c.verdict == PinVerdict::Changed;
        EXPECT_EQ(check.pinnedIdentifier, pinFound ? c.pinId : "") << c.what;
        EXPECT_EQ(check.pinnedFingerprint, pinFound ? GroupFingerprint(c.pinDigits) : "") << c.what;
    }
}

class PinKeyTest : public RepositoryTest {};

TEST_F(PinKeyTest, APinnedKeyIsTheSameKeyAfterwards)
{
    const EvpPkeyPtr key = LoadFixtureKey("rsa2048-a.pem");
    const std::string id = FreshIdentifier();
    const auto publicKey = PublicKeyFor(key.get(), id);
    // Pinned as downloaded, and as the user was shown it.
    ASSERT_TRUE(PinKey(repo, kUrl, SeenKey(*publicKey)));
    ASSERT_TRUE(PinKey(repo, "http://bob.test/k.key", SeenKey(*publicKey)));
    for (const std::string& url : {kUrl, std::string("http://bob.test/k.key")}) {
        EXPECT_EQ(CheckKeyPin(repo, url, *publicKey).verdict, PinVerdict::Same) << url;
        // pins.conf stores each pin as a URL line and then a KEY line holding the identifier, a
        // colon and the compact fingerprint, each line ending in CRLF.
        EXPECT_NE(StoreBytes("pins.conf").find("URL=" + url + "\r\nKEY=" + id + ":" +
                                               CompactFingerprint(KeyFingerprint(key.get())) + "\r\n"),
                  std::string::npos)
            << url;
        // Pinning also lists the URL in pinned.conf.
        EXPECT_NE(StoreBytes("pinned.conf").find("URL=" + url + "\r\n"), std::string::npos) << url;
    }
    // A key the user was shown no fingerprint of is never pinned.
    EXPECT_FALSE(PinKey(repo, "http://carol.test/k.key", KeySeen{id, ""}));
    // The refused pin leaves that URL Unpinned.
    EXPECT_EQ(CheckKeyPin(repo, "http://carol.test/k.key", *publicKey).verdict, PinVerdict::Unpinned);
}
