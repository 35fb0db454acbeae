// Fingerprints and pinned destination keys on the command line, against a
// real HTTP server whose key file is swapped between two encryptions.
#include <gtest/gtest.h>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// The value of a "KEY=value" line of the output; "" when there is none.
std::string Field(const std::string& out, const std::string& key)
{
    const std::string head = key + "=";
    size_t at = out.rfind("\n" + head);
    at = out.compare(0, head.size(), head) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
    if (at == std::string::npos)
        return {};
    const size_t end = out.find('\n', at);
    return out.substr(at + head.size(), end - at - head.size());
}

std::string Trim(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class KeyPinCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        web = dir.Path("www");
        ASSERT_TRUE(EnsureFolder(web));
        ASSERT_TRUE(http.Start(web));
        // Alice's real key, and the one an intruder puts in its place.
        for (const char* who : {"alice", "mallory"}) {
            CliResult created = Run(who, {"keys", "create", who, "--local"});
            ASSERT_EQ(created.status, 0) << created.err;
            ASSERT_EQ(Run(who, {"keys", "export-public", "0", dir.Path(std::string(who) + ".key")}).status, 0);
        }
        Serve("alice");
        url = http.Url("alice.key");
        source = dir.Path("letter.txt");
        WriteFileBytes(source, "for alice's eyes only");
    }

    CliResult Run(const std::string& data, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--data-dir", dir.Root() + data});
        return RunCliInProcess(args);
    }
    void Serve(const std::string& who)
    {
        WriteFileBytes(web + "/alice.key", ReadFileBytes(dir.Path(who + ".key")));
    }
    std::string OwnFingerprint(const std::string& who)
    {
        CliResult printed = Run(who, {"keys", "fingerprint", "0"});
        EXPECT_EQ(printed.status, 0) << printed.err;
        return Field(printed.out, "FINGERPRINT");
    }
    std::string Pins() const { return ReadFileBytes(dir.Root() + "bob/pins.conf"); }
    // Whether who can open the container.
    bool Opens(const std::string& who, const std::string& container)
    {
        const std::string out = container + "." + who + ".txt";
        return Run(who, {"decrypt", container, "-o", out}).status == 0 &&
               ReadFileBytes(out) == "for alice's eyes only";
    }

    TestDataDir dir;
    CHttpTestServer http;
    std::string web;
    std::string url;
    std::string source;
};

}  // namespace

TEST_F(KeyPinCommandsTest, ASwappedKeyIsRefusedUntilAccepted)
{
    const std::string alice = OwnFingerprint("alice");
    const std::string mallory = OwnFingerprint("mallory");
    ASSERT_EQ(alice.size(), 79u);
    ASSERT_NE(alice, mallory);

    // Bob adds Alice: the key is checked and pinned; both sides show the same fingerprint.
    ASSERT_EQ(Run("bob", {"dest", "add", "alice", url}).status, 0);
    CliResult shown = Run("bob", {"dest", "fingerprint", "alice"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(Field(shown.out, "FINGERPRINT"), alice);
    EXPECT_EQ(Field(shown.out, "PINNED_FINGERPRINT"), alice);
    ASSERT_EQ(Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("first.enj")}).status, 0);
    EXPECT_TRUE(Opens("alice", dir.Path("first.enj")));

    // The server now hands out another key: refused, nothing written, pin kept.
    Serve("mallory");
    const std::string pinsBefore = Pins();
    CliResult refused = Run("bob", {"encrypt", "--to", "0", source, "-o", dir.Path("second.enj")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.find(CliError(Str::CliKeyChanged)), 0u) << refused.err;
    EXPECT_NE(refused.err.find(LoadString(Str::PinnedFingerprint) + ": " + alice + "\n"), std::string::npos);
    EXPECT_NE(refused.err.find(LoadString(Str::CurrentFingerprint) + ": " + mallory + "\n"), std::string::npos);
    EXPECT_NE(refused.err.find("--accept-new-key"), std::string::npos);
    EXPECT_FALSE(PathExists(dir.Path("second.enj")));
    EXPECT_EQ(Pins(), pinsBefore);
    shown = Run("bob", {"dest", "fingerprint", "0"});
    EXPECT_EQ(Field(shown.out, "FINGERPRINT"), mallory);
    EXPECT_EQ(Field(shown.out, "PINNED_FINGERPRINT"), alice);
    // Renaming the destination does not slip the new key in either.
    EXPECT_EQ(Run("bob", {"dest", "modify", "0", "alice2", url}).status, 1);
    EXPECT_EQ(Trim(Run("bob", {"dest", "list"}).out), "0\talice\t" + url);
    EXPECT_EQ(Pins(), pinsBefore);

    // Accepted for an encryption that fails: the pin stays until a container is written.
    CliResult failed = Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("no/such/folder/x.enj"),
                                   "--accept-new-key"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(Pins(), pinsBefore);

    // Accepted: the container is for the new key, which is pinned from now on.
    CliResult accepted =
        Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("second.enj"), "--accept-new-key"});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(Opens("mallory", dir.Path("second.enj")));
    EXPECT_EQ(Field(Run("bob", {"dest", "fingerprint", "0"}).out, "PINNED_FINGERPRINT"), mallory);
    EXPECT_EQ(Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("third.enj")}).status, 0);
}

TEST_F(KeyPinCommandsTest, FirstEncryptionPinsAndTheLastDestinationOfTheUrlTakesThePinAway)
{
    // Two destinations with one URL (as an older copy of the program could
    // leave them), added without a key check: nothing pinned yet.
    ASSERT_EQ(Run("bob", {"dest", "add", "alice", url, "--no-check"}).status, 0);
    WriteFileBytes(dir.Root() + "bob/dest.conf", "TOTAL=2\r\n[0]\r\nNAME=alice\r\nURL=" + url +
                                                   "\r\n[1]\r\nNAME=alice at work\r\nURL=" + url + "\r\n");
    EXPECT_EQ(Pins().find(url), std::string::npos);
    // A URL that is no destination's is never pinned.
    WriteFileBytes(web + "/copy.key", ReadFileBytes(dir.Path("alice.key")));
    ASSERT_EQ(Run("bob", {"encrypt", "--url", http.Url("copy.key"), source, "-o", dir.Path("a.enj")}).status, 0);
    EXPECT_EQ(Pins().find("URL="), std::string::npos);

    ASSERT_EQ(Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("b.enj")}).status, 0);
    EXPECT_NE(Pins().find("URL=" + url + "\r\n"), std::string::npos);
    EXPECT_EQ(Field(Run("bob", {"dest", "fingerprint", "1"}).out, "PINNED_FINGERPRINT"), OwnFingerprint("alice"));

    ASSERT_EQ(Run("bob", {"dest", "remove", "0"}).status, 0);
    EXPECT_NE(Pins().find("URL=" + url + "\r\n"), std::string::npos);
    ASSERT_EQ(Run("bob", {"dest", "remove", "0"}).status, 0);
    EXPECT_EQ(Pins().find("URL="), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.Root() + "bob/dest.conf"), "TOTAL=0\r\n");
}

TEST_F(KeyPinCommandsTest, ALostOrDamagedPinIsNoFirstUse)
{
    const std::string pins = dir.Root() + "bob/pins.conf";
    struct Case {
        const char* what;
        std::string content;  // "" deletes pins.conf
        bool keptAside;
    } cases[] = {
        {"deleted", "", false},
        {"garbage", "\x01\x02 not a list at all\r\n", true},
        {"emptied", "TOTAL=0\r\n", false},
        {"count too low", "TOTAL=0\r\n[0]\r\nURL=" + url + "\r\nKEY=00\r\n", true},
        {"key cut", "TOTAL=1\r\n[0]\r\nURL=" + url + "\r\nKEY=ABC:123\r\n", true},
    };
    for (const Case& c : cases) {
        Serve("alice");
        ASSERT_EQ(Run("bob", {"dest", "add", "alice", url}).status, 0) << c.what;
        if (c.content.empty())
            ASSERT_TRUE(DeleteFileForce(pins));
        else
            WriteFileBytes(pins, c.content);
        Serve("mallory");
        CliResult refused = Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("x.enj")});
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.err.find(CliError(Str::CliPinMissing)), std::string::npos) << c.what << refused.err;
        EXPECT_NE(refused.err.find(LoadString(Str::CurrentFingerprint) + ": " + OwnFingerprint("mallory")),
                  std::string::npos)
            << c.what;
        EXPECT_FALSE(PathExists(dir.Path("x.enj"))) << c.what;
        // A damaged file is kept for the user, and said so once.
        std::vector<std::string> aside;
        for (const std::string& name : FileNamesIn(dir.Root() + "bob"))
            if (name.rfind("pins.conf.damaged-", 0) == 0)
                aside.push_back(name);
        EXPECT_EQ(aside.size(), c.keptAside ? 1u : 0u) << c.what;
        if (c.keptAside) {
            EXPECT_EQ(ReadFileBytes(dir.Root() + "bob/" + aside[0]), c.content) << c.what;
            EXPECT_NE(refused.err.find(aside[0]), std::string::npos) << c.what;
            ASSERT_TRUE(DeleteFileForce(dir.Root() + "bob/" + aside[0]));
        }

        // Once vouched for, the key is pinned again.
        ASSERT_EQ(Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("x.enj"), "--accept-new-key"})
                      .status,
                  0)
            << c.what;
        EXPECT_TRUE(Opens("mallory", dir.Path("x.enj")));
        EXPECT_EQ(Run("bob", {"encrypt", "--to", "alice", source, "-o", dir.Path("y.enj")}).status, 0) << c.what;
        for (const char* file : {"x.enj", "y.enj", "x.enj.mallory.txt"})
            ASSERT_TRUE(DeleteFileForce(dir.Path(file)));
        ASSERT_EQ(Run("bob", {"dest", "remove", "0"}).status, 0);
        EXPECT_EQ(ReadFileBytes(dir.Root() + "bob/pinned.conf"), "TOTAL=0\r\n") << c.what;
    }
}

TEST_F(KeyPinCommandsTest, EverySpellingOfAPinnedUrlIsChecked)
{
    // The destination as the user typed it, by host name.
    const std::string port = url.substr(url.rfind(':') + 1, url.find('/', 7) - url.rfind(':') - 1);
    const std::string named = "http://localhost:" + port + "/alice.key";
    ASSERT_EQ(Run("bob", {"dest", "add", "alice", named}).status, 0);
    Serve("mallory");
    for (const std::string& spelling :
         {named, "HTTP://LocalHost:" + port + "/alice.key", "http://localhost:" + port + "//alice.key",
          "http://localhost:" + port + "/./alice.key", "http://localhost:" + port + "/keys/../alice.key",
          "http://localhost:0" + port + "/alice.key"}) {
        CliResult refused = Run("bob", {"encrypt", "--url", spelling, source, "-o", dir.Path("x.enj")});
        EXPECT_EQ(refused.status, 1) << spelling;
        EXPECT_EQ(refused.err.find(CliError(Str::CliKeyChanged)), 0u) << spelling << refused.err;
        EXPECT_FALSE(PathExists(dir.Path("x.enj")));
        // The same address is one destination, however it is written.
        EXPECT_EQ(Run("bob", {"dest", "add", "again", spelling, "--no-check"}).err, CliError(Str::UrlExists));
    }
    // Another name for the same server is no destination's: used, and said to be unpinned.
    CliResult other = Run("bob", {"encrypt", "--url", url, source, "-o", dir.Path("x.enj")});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, CliError(Str::CliUrlNotPinned));
}
