// The destination rules and every change of the list, on a real data folder:
// what the store holds afterwards, and which key pins go with it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/KeyPinList.h"
#include "crypto/Fingerprint.h"
#include "res/StringTable.h"
#include "services/Destinations.h"
#include "tests/services/RepositoryTest.h"
#include "util/FileUtil.h"

namespace {

// Two URLs that SetUp puts in the list, one http and one https, so the duplicate checks have
// something to collide with.
const std::string kTakenUrl = "http://taken.test/k.key";
const std::string kOtherUrl = "https://other.test/k.key";
// Two distinct keys, each an identifier with a group fingerprint of 64 repeated letters, for the
// tests that pin a shown key and compare the pin text.
const KeySeen kKeyA{"0123456789ABCDEF0123456789ABCDEF", GroupFingerprint(std::string(64, 'A'))};
const KeySeen kKeyB{"FEDCBA9876543210FEDCBA9876543210", GroupFingerprint(std::string(64, 'B'))};

// Builds the exact bytes expected in dest.conf: a TOTAL line with the entry count, then for each
// entry its zero-based index in brackets followed by NAME and URL, every line ending in CRLF. For
// {{"a","u"}} it gives "TOTAL=1\r\n[0]\r\nNAME=a\r\nURL=u\r\n"; an empty vector gives only
// "TOTAL=0\r\n".
std::string DestConfOf(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text = "TOTAL=" + std::to_string(entries.size()) + "\r\n";
    for (size_t i = 0; i < entries.size(); ++i)
        text += "[" + std::to_string(i) + "]\r\nNAME=" + entries[i].first + "\r\nURL=" + entries[i].second + "\r\n";
    return text;
}

// Uses repo, dir and StoreBytes from RepositoryTest; every test here starts from a data folder
// that holds exactly the two entries written in SetUp.
class DestinationsTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // Insert with -1 appends, as the expected order taken then other shows, and the check on
        // DestConf proves that the in-memory insert has reached dest.conf before any test runs.
        ASSERT_TRUE(List().Insert(-1, std::make_unique<CDestination>("taken", kTakenUrl)));
        ASSERT_TRUE(List().Insert(-1, std::make_unique<CDestination>("other", kOtherUrl)));
        ASSERT_EQ(DestConf(), DestConfOf({{"taken", kTakenUrl}, {"other", kOtherUrl}}));
    }

    // The list this process loaded; it can lag behind dest.conf when another repository object
    // writes to the same folder.
    CDestinationList& List() { return repo.GetDestinationList(); }
    std::string DestConf() const { return StoreBytes("dest.conf"); }
    // The pin of url as the next run reads it ("identifier:digits"), "" when none.
    std::string PinOf(const std::string& url) const
    {
        // A fresh list is loaded from disk on every call, so the answer reflects pins.conf as
        // written, not anything held in repo.
        CKeyPinList pins;
        EXPECT_TRUE(pins.Load(dir.Folders().data));
        const CKeyPin* pin = pins.FindPin(url);
        return pin ? pin->key : "";
    }
    // Whether url is recorded in pinned.conf, again read fresh from the data folder; the tests
    // expect it to go along with pins.conf entry for entry.
    bool Listed(const std::string& url) const
    {
        CPinnedUrlList pinned;
        EXPECT_TRUE(pinned.Load(dir.Folders().data));
        return pinned.Has(url);
    }
    // The KEY value expected in pins.conf: the key's identifier, a colon, and its fingerprint in
    // compact form.
    static std::string PinText(const KeySeen& key) { return key.identifier + ":" + CompactFingerprint(key.fingerprint); }
};

}  // namespace

// Each case states which check must fire first: an empty name wins over an empty or taken URL, a
// taken name wins over a malformed URL, and format checks come before duplicate checks.
// exceptIndex -1 checks an addition; 0 or 1 checks a change of that entry, which is left out of
// the duplicate search. message and field 0 mean accepted. A name of only spaces passes, and https
// on the taken host is a different address from the http one.
TEST_F(DestinationsTest, ChecksInTheirOrder)
{
    struct Case {
        std::string name;
        std::string url;
        int exceptIndex;
        int message;  // 0: accepted
        int field;
    } cases[] = {
        {"", "", -1, Str::NameRequired, kDestinationName},
        {"", kTakenUrl, -1, Str::NameRequired, kDestinationName},
        {"taken", "ftp://x.test/k", -1, Str::NameExists, kDestinationName},
        {"new", "", -1, Str::UrlSettingWrong, kDestinationUrl},
        {"new", "htp://new.test/k.key", -1, Str::UrlSettingWrong, kDestinationUrl},
        {"new", "ftp://new.test/k.key", -1, Str::UrlSettingWrong, kDestinationUrl},
        {"new", " http://new.test/k.key", -1, Str::UrlSettingWrong, kDestinationUrl},
        {"new", "new.test/k.key", -1, Str::UrlSettingWrong, kDestinationUrl},
        {"new", kTakenUrl, -1, Str::UrlExists, kDestinationUrl},
        // The same address in another spelling is the same destination.
        {"new", "HTTP://Taken.TEST/k.key", -1, Str::UrlExists, kDestinationUrl},
        {"new", "http://taken.test:80/k.key", -1, Str::UrlExists, kDestinationUrl},
        {"new", "http://taken.test/keys/..//k.key", -1, Str::UrlExists, kDestinationUrl},
        {"new", "https://taken.test/k.key", -1, 0, 0},
        {"new", "HTTPS://new.test/k.key", -1, 0, 0},
        {"   ", "http://new.test/k.key", -1, 0, 0},
        // Modifying: its own name and URL are no duplicates of themselves,
        // those of the other entry are.
        {"taken", kTakenUrl, 0, 0, 0},
        {"renamed", kTakenUrl, 0, 0, 0},
        {"other", kTakenUrl, 0, Str::NameExists, kDestinationName},
        {"taken", kOtherUrl, 0, Str::UrlExists, kDestinationUrl},
        {"taken", kTakenUrl, 1, Str::NameExists, kDestinationName},
    };
    for (const Case& c : cases) {
        // The candidate is checked against the two entries of the loaded list; nothing is stored.
        const Outcome checked = CheckDestination(List(), CDestination(c.name, c.url), c.exceptIndex);
        const std::string what = "'" + c.name + "' '" + c.url + "' except " + std::to_string(c.exceptIndex);
        EXPECT_EQ(checked.message, c.message) << what;
        EXPECT_EQ(checked.field, c.field) << what;
    }
}

// The name rule runs without any URL and gives the same message and field as the full check.
TEST_F(DestinationsTest, NameChecksAlone)
{
    EXPECT_EQ(CheckDestinationName(List(), "").message, Str::NameRequired);
    EXPECT_EQ(CheckDestinationName(List(), "other").message, Str::NameExists);
    EXPECT_EQ(CheckDestinationName(List(), "other").field, kDestinationName);
    EXPECT_TRUE(CheckDestinationName(List(), "new").Ok());
}

// Trace from [taken, other]: AtIndex(2) appends last; AtIndex(0) puts first on top;
// BeforeEntry(&taken) puts before at index 1; the two top insertions then go ahead of everything,
// top2 last so it ends first. taken here is a separate object with the same name and URL, so
// BeforeEntry finds the entry by its values, not by its address.
TEST_F(DestinationsTest, NewEntriesGoWhereTheyAreAsked)
{
    const CDestination taken("taken", kTakenUrl);
    const CDestination gone("gone", "http://gone.test/k.key");
    ASSERT_TRUE(AddDestination(repo, AtIndex(2), CDestination("last", "http://c.test/k")).Ok());
    ASSERT_TRUE(AddDestination(repo, AtIndex(0), CDestination("first", "http://a.test/k")).Ok());
    ASSERT_TRUE(AddDestination(repo, BeforeEntry(&taken), CDestination("before", "http://b.test/k")).Ok());
    // An entry that is gone, or none, puts it at the top.
    ASSERT_TRUE(AddDestination(repo, BeforeEntry(&gone), CDestination("top", "http://t.test/k")).Ok());
    ASSERT_TRUE(AddDestination(repo, BeforeEntry(nullptr), CDestination("top2", "http://t2.test/k")).Ok());
    EXPECT_EQ(DestConf(), DestConfOf({{"top2", "http://t2.test/k"},
                                      {"top", "http://t.test/k"},
                                      {"first", "http://a.test/k"},
                                      {"before", "http://b.test/k"},
                                      {"taken", kTakenUrl},
                                      {"other", kOtherUrl},
                                      {"last", "http://c.test/k"}}));
    // Without a key argument no pin is written, and pins.conf holds no bytes at all.
    EXPECT_EQ(StoreBytes("pins.conf"), "") << "no key shown, nothing pinned";
}

// Every refused call must give its reason and leave dest.conf, pins.conf and pinned.conf byte for
// byte as before. An index past the end gives CliNoSuchEntry, while an entry matched by values
// that is not in the list gives EntryGone; the two are kept apart.
TEST_F(DestinationsTest, RefusedChangesLeaveTheStoresAsTheyWere)
{
    const CDestination gone("gone", "http://gone.test/k.key");
    const CDestination fresh("new", "http://new.test/k.key");
    // Once the pinned entry is added the list has three entries, so AtIndex(4) and EntryRef::At(3)
    // lie past the end. The lambdas capture by reference and run only inside the loop, after that
    // entry exists.
    struct Case {
        const char* what;
        std::function<Outcome()> change;
        int message;
    } cases[] = {
        {"add past the end", [&] { return AddDestination(repo, AtIndex(4), fresh, kKeyA); }, Str::CliNoSuchEntry},
        {"add a taken name",
         [&] { return AddDestination(repo, AtIndex(0), CDestination("other", fresh.url), kKeyA); },
         Str::NameExists},
        {"add a taken URL",
         [&] { return AddDestination(repo, AtIndex(0), CDestination("new", "HTTP://TAKEN.test/k.key"), kKeyA); },
         Str::UrlExists},
        {"modify past the end", [&] { return ModifyDestination(repo, EntryRef::At(3), fresh, kKeyA); },
         Str::CliNoSuchEntry},
        {"modify a gone entry", [&] { return ModifyDestination(repo, EntryRef::Of(gone), fresh, kKeyA); },
         Str::EntryGone},
        {"modify to a taken URL",
         [&] { return ModifyDestination(repo, EntryRef::At(0), CDestination("taken", kOtherUrl), kKeyA); },
         Str::UrlExists},
        {"remove past the end", [&] { return RemoveDestination(repo, EntryRef::At(3)); }, Str::CliNoSuchEntry},
        {"remove a gone entry", [&] { return RemoveDestination(repo, EntryRef::Of(gone)); }, Str::EntryGone},
        {"move past the end", [&] { return MoveDestination(repo, EntryRef::At(3), -1); }, Str::CliNoSuchEntry},
        {"move a gone entry", [&] { return MoveDestination(repo, EntryRef::Of(gone), +1); }, Str::EntryGone},
    };
    // A third entry with a pin: a refusal neither adds a pin nor takes one away.
    ASSERT_TRUE(AddDestination(repo, AtIndex(2), CDestination("pinned", "http://pinned.test/k"), kKeyB).Ok());
    // The snapshots are taken after the pinned entry is stored, so each refusal is compared
    // against a state that already holds a pin.
    const std::string dest = DestConf();
    const std::string pins = StoreBytes("pins.conf");
    const std::string pinned = StoreBytes("pinned.conf");
    for (const Case& c : cases) {
        const Outcome outcome = c.change();
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(DestConf(), dest) << c.what;
        EXPECT_EQ(StoreBytes("pins.conf"), pins) << c.what;
        EXPECT_EQ(StoreBytes("pinned.conf"), pinned) << c.what;
    }
}

// other is a second repository on the same data folder; its addition of late goes to disk while
// repo keeps its two-entry list.
TEST_F(DestinationsTest, TheListOnDiskIsCheckedNotTheOneInMemory)
{
    // Another process adds a destination while this one downloads a key.
    CPelsundRepository other;
    ASSERT_TRUE(other.Load());
    ASSERT_TRUE(AddDestination(other, AtIndex(0), CDestination("late", "http://late.test/k")).Ok());
    const std::string dest = DestConf();
    ASSERT_EQ(List().GetCount(), 2) << "this process has not seen it yet";

    // The URL and then the name of late are refused although List() does not hold them, so both
    // checks read dest.conf rather than the loaded list. The refused URL gets no pin.
    EXPECT_EQ(AddDestination(repo, AtIndex(2), CDestination("mine", "http://late.test/k"), kKeyA).message,
              Str::UrlExists);
    EXPECT_EQ(ModifyDestination(repo, EntryRef::At(1), CDestination("late", "http://x.test/k"), kKeyA).message,
              Str::NameExists);
    EXPECT_EQ(DestConf(), dest);
    EXPECT_EQ(PinOf("http://late.test/k"), "");
    // An index names the entry as the list is under the lock: past the end
    // of the list this process read is not past the end of the list now.
    EXPECT_TRUE(MoveDestination(repo, EntryRef::At(2), -1).Ok());
    EXPECT_EQ(DestConf(), DestConfOf({{"late", "http://late.test/k"}, {"other", kOtherUrl}, {"taken", kTakenUrl}}));
}

// Moving the first entry up or the last entry down is accepted and changes nothing in dest.conf.
// Then other, found by its values, swaps places with taken.
TEST_F(DestinationsTest, MovesStopAtTheEnds)
{
    EXPECT_TRUE(MoveDestination(repo, EntryRef::At(0), -1).Ok());
    EXPECT_TRUE(MoveDestination(repo, EntryRef::At(1), +1).Ok());
    EXPECT_EQ(DestConf(), DestConfOf({{"taken", kTakenUrl}, {"other", kOtherUrl}}));
    EXPECT_TRUE(MoveDestination(repo, EntryRef::Of(CDestination("other", kOtherUrl)), -1).Ok());
    EXPECT_EQ(DestConf(), DestConfOf({{"other", kOtherUrl}, {"taken", kTakenUrl}}));
}

TEST_F(DestinationsTest, TheKeyShownIsPinnedOnceTheDestinationIsStored)
{
    const std::string url = "http://alice.test/k.key";
    // With kKeyA shown, pins.conf gets exactly one section with the URL and the key's pin text,
    // and the URL is listed in pinned.conf.
    ASSERT_TRUE(AddDestination(repo, AtIndex(0), CDestination("alice", url), kKeyA).Ok());
    EXPECT_EQ(StoreBytes("pins.conf"), "TOTAL=1\r\n[0]\r\nURL=" + url + "\r\nKEY=" + PinText(kKeyA) + "\r\n");
    EXPECT_TRUE(Listed(url));
    // No key shown (added without a check): nothing pinned.
    ASSERT_TRUE(AddDestination(repo, AtIndex(0), CDestination("bob", "http://bob.test/k.key")).Ok());
    EXPECT_EQ(PinOf("http://bob.test/k.key"), "");
    EXPECT_FALSE(Listed("http://bob.test/k.key"));

    // A pin store that cannot be changed: the destination is stored, and the
    // user is told that its key is not pinned.
    const std::string pins = dir.Folders().data + "pins.conf";
    // Snapshot of pins.conf, so it can be put back after the failure case.
    const std::string pinsBefore = StoreBytes("pins.conf");
    ASSERT_TRUE(DeleteFileForce(pins));
    // pins.conf becomes a link into a folder that does not exist, so the pin store cannot be
    // written while dest.conf still can.
    ASSERT_EQ(::symlink("/nonexistent/varnholt/pins.conf", pins.c_str()), 0);
    const Outcome unpinned = AddDestination(repo, AtIndex(0), CDestination("dave", "http://dave.test/k"), kKeyB);
    EXPECT_EQ(unpinned.message, Str::PinWriteFailed);
    // The new entry is at the top of the loaded list although the outcome carries PinWriteFailed.
    EXPECT_EQ(List().GetAt(0)->name, "dave");
    ASSERT_TRUE(DeleteFileForce(pins));
    // pins.conf is a regular file with its old bytes again, so the next case fails only on
    // dest.conf.
    WriteFileBytes(pins, pinsBefore);

    // A store that cannot be changed: no destination, so no pin either.
    const std::string dest = dir.Folders().data + "dest.conf";
    ASSERT_TRUE(DeleteFileForce(dest));
    // The same link into a missing folder, now on dest.conf; kKeyB is passed, and the checks below
    // show it was neither pinned nor listed.
    ASSERT_EQ(::symlink("/nonexistent/varnholt/dest.conf", dest.c_str()), 0);
    const Outcome failed = AddDestination(repo, AtIndex(0), CDestination("carol", "http://carol.test/k"), kKeyB);
    EXPECT_EQ(failed.message, Str::StoreWriteFailed);
    EXPECT_EQ(PinOf("http://carol.test/k"), "");
    EXPECT_FALSE(Listed("http://carol.test/k"));
}

TEST_F(DestinationsTest, ModifyPinsTheNewUrlAndTakesTheOldPinAway)
{
    const std::string first = "http://alice.test/k.key";
    const std::string second = "http://alice.example/k.key";
    ASSERT_TRUE(AddDestination(repo, AtIndex(0), CDestination("alice", first), kKeyA).Ok());
    // A rename, and another spelling of the same URL, keep the pin.
    ASSERT_TRUE(ModifyDestination(repo, EntryRef::At(0), CDestination("alice2", first)).Ok());
    ASSERT_TRUE(ModifyDestination(repo, EntryRef::At(0), CDestination("alice2", "HTTP://Alice.test/k.key")).Ok());
    EXPECT_EQ(PinOf(first), PinText(kKeyA));
    EXPECT_TRUE(Listed(first));

    // A real change of URL with kKeyB pins the new URL with kKeyB, drops the old URL's pin and
    // moves the listing to the new URL.
    ASSERT_TRUE(ModifyDestination(repo, EntryRef::At(0), CDestination("alice2", second), kKeyB).Ok());
    EXPECT_EQ(PinOf(second), PinText(kKeyB));
    EXPECT_EQ(PinOf(first), "");
    EXPECT_FALSE(Listed(first));
    EXPECT_TRUE(Listed(second));
}

TEST_F(DestinationsTest, APinStaysWhileAnotherDestinationHasTheUrl)
{
    // Two destinations with one URL, in two spellings, as an older copy of
    // the program could leave them.
    const std::string shared = "http://shared.test/k.key";
    // dest.conf is written directly, without the checks that would refuse the second spelling; the
    // operations below work on this file, not on the two entries repo loaded in SetUp, as the
    // final DestConf shows.
    WriteFileBytes(dir.Folders().data + "dest.conf",
                   DestConfOf({{"home", shared}, {"work", "HTTP://SHARED.test/k.key"}, {"other", kOtherUrl}}));
    // PinKey pins a URL on its own, without adding a destination.
    ASSERT_TRUE(PinKey(repo, shared, kKeyA));
    ASSERT_TRUE(PinKey(repo, kOtherUrl, kKeyB));

    // home goes, but work still uses the same address in capitals, so the pin of shared stays.
    ASSERT_TRUE(RemoveDestination(repo, EntryRef::At(0)).Ok());
    EXPECT_EQ(PinOf(shared), PinText(kKeyA));
    // work, now at index 0, moves to a new URL without a key: no entry holds shared any more, so
    // its pin and listing go, and the new URL is not pinned.
    ASSERT_TRUE(ModifyDestination(repo, EntryRef::At(0), CDestination("work", "http://new.test/k.key")).Ok());
    EXPECT_EQ(PinOf(shared), "");
    EXPECT_FALSE(Listed(shared));

    int removedAt = -1;
    // other is found by its values at index 1 of [work, other], and removedAt reports that index.
    ASSERT_TRUE(RemoveDestination(repo, EntryRef::Of(CDestination("other", kOtherUrl)), &removedAt).Ok());
    EXPECT_EQ(removedAt, 1);
    // Both pin stores stay as files holding only a zero TOTAL line rather than being deleted.
    EXPECT_EQ(StoreBytes("pins.conf"), "TOTAL=0\r\n");
    EXPECT_EQ(StoreBytes("pinned.conf"), "TOTAL=0\r\n");
    EXPECT_EQ(DestConf(), DestConfOf({{"work", "http://new.test/k.key"}}));
}
