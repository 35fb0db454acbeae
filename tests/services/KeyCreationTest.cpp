/*
 * Tests key creation end to end against local FTP, HTTP and HTTPS servers that all serve one
 * folder, so a public key uploaded over FTP can be read back over HTTP(S). The fixture holds a
 * key-pair list with only "Alice", a creation object built on the shared generator and that list,
 * and a recorder that turns each progress call into a (status text, percent) pair. Tests check the
 * order of those pairs, the bytes that reach the server, and that every failure leaves the keys
 * folder, the temp folder and the list as they were. PublishPublicKey and FilesEqual are tested on
 * the same servers and folders.
 */
#include <gtest/gtest.h>


#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "services/KeyCreation.h"
#include "crypto/KeyGenerator.h"
#include "config/KeyPairList.h"
#include "net/NetSettings.h"
#include "res/StringTable.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

using namespace std::chrono_literals;

namespace {

using Events = std::vector<std::pair<int, int>>;  // (status text, progress)

// The bytes expected on the server: the pair's public key file built in memory.
std::string PublicKeyFileOf(const CKeyPair& pair)
{
    std::string bytes;
    EXPECT_TRUE(pair.BuildPublicKeyFile(bytes));
    return bytes;
}

class KeyCreationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test key size and 2-second timeouts apply to every test here; TearDown clears the
        // timeouts and passes 0 for the key size.
        SetKeyBitsForTesting(1024);
        SetNetTimeouts({2s, 2s});
        ftpRoot = dir.Path("ftproot");
        ASSERT_TRUE(EnsureFolder(ftpRoot));
        ASSERT_TRUE(keyPairs.Load(dir.Folders().data));
        // "Alice" gives the name checks an entry to collide with; ExpectNothingLeft counts on this
        // single entry.
        ASSERT_TRUE(keyPairs.Insert(0, std::make_unique<CKeyPairOfConf>("Alice", "X.key")));
        // One FTP account, carol with pw; all three servers share ftpRoot, so a file uploaded by
        // FTP is what HTTP and HTTPS return.
        ASSERT_TRUE(ftp.Start(ftpRoot, {{"carol", "pw"}}, true));
        ASSERT_TRUE(http.Start(ftpRoot));
        ASSERT_TRUE(https.Start(ftpRoot, TlsMode::Trusted));
        // Every status change and percent step is appended to events; tests clear it before each
        // run.
        creation.SetProgressCallback([this](int text, int percent) {
            events.emplace_back(text, percent);
        });
    }
    void TearDown() override
    {
        ClearNetTimeouts();
        SetKeyBitsForTesting(0);
    }

    // An empty ftpPath leaves ftpUrl empty, which means no publishing; user and password match the
    // FTP account.
    KeyCreationInput Input(const std::string& ftpPath, const std::string& url) const
    {
        KeyCreationInput input;
        input.name = "Bob";
        input.ftpUrl = ftpPath.empty() ? "" : ftp.Url(ftpPath);
        input.url = url;
        input.user = "carol";
        input.password = "pw";
        return input;
    }

    // After a failure: nothing of the run is left anywhere on this machine.
    void ExpectNothingLeft(const char* what)
    {
        // Checks the keys folder, the temp files and the list, and that the creation object holds
        // neither a pair nor a file name.
        EXPECT_TRUE(FileNamesIn(dir.Folders().keys).empty()) << what;
        EXPECT_EQ(dir.TempFileCount(), 0) << what;
        EXPECT_EQ(keyPairs.GetCount(), 1) << what;
        EXPECT_EQ(creation.GetCreatedKeyPair(), nullptr) << what;
        EXPECT_EQ(creation.GetKeyFileName(), "") << what;
    }

    TestDataDir dir;
    CTestCaScope trustTestCa;
    std::string ftpRoot;
    CKeyPairList keyPairs;
    CKeyGenerator generator;
    CKeyCreation creation{generator, keyPairs};
    CFtpTestServer ftp;
    CHttpTestServer http;
    CHttpTestServer https;
    Events events;
};

}  // namespace

// Percent moves in equal shares of the steps taken, with integer division: two steps give 50 and
// 100, three give 33, 66 and 100, four give 25, 50, 75 and 100. A URL without an FTP address adds
// no step and is never fetched.
TEST_F(KeyCreationTest, StagesAndMarksFollowTheUrls)
{
    struct Case {
        const char* what;
        std::string ftpPath;
        std::string url;
        Events events;
    } cases[] = {
        {"no publishing", "", "",
         {{0, 0}, {117, 0}, {118, 0}, {118, 50}, {135, 50}, {135, 100}, {138, 100}}},
        {"URL without FTP is ignored", "", https.Url("pub/k1.key"),
         {{0, 0}, {117, 0}, {118, 0}, {118, 50}, {135, 50}, {135, 100}, {138, 100}}},
        {"upload only", "pub/k2.key", "",
         {{0, 0}, {117, 0}, {118, 0}, {118, 33}, {135, 33}, {135, 66}, {136, 66}, {136, 100},
          {138, 100}}},
        {"upload and read back", "pub/keys/k3.key", https.Url("pub/keys/k3.key"),
         {{0, 0}, {117, 0}, {118, 0}, {118, 25}, {135, 25}, {135, 50}, {136, 50}, {136, 75},
          {137, 75}, {138, 75}, {138, 100}}},
    };
    for (const Case& c : cases) {
        events.clear();
        ftp.ClearLog();
        https.ClearLog();
        // The same creation object runs every case in turn.
        const KeyCreationResult result = creation.Run(Input(c.ftpPath, c.url));
        EXPECT_TRUE(result.ok) << c.what;
        EXPECT_EQ(result.message, 0) << c.what;
        EXPECT_EQ(events, c.events) << c.what;

        // The key file is in the keys folder; entering it is the caller's.
        CKeyPair* pair = creation.GetCreatedKeyPair();
        ASSERT_NE(pair, nullptr) << c.what;
        // The created pair is the generator's own object.
        EXPECT_EQ(pair, generator.GetKeyPair());
        EXPECT_EQ(creation.GetKeyFileName(), pair->GetIdentifier() + ".key");
        auto saved = CKeyPair::ReadFromFile(dir.Folders().keys + creation.GetKeyFileName());
        ASSERT_NE(saved, nullptr) << c.what;
        EXPECT_EQ(saved->GetIdentifier(), pair->GetIdentifier());
        // Run writes the key file but does not enter the pair in keyPairs; deleting the file lets
        // the next case start with an empty keys folder.
        EXPECT_TRUE(DeleteFileForce(dir.Folders().keys + creation.GetKeyFileName()));
        EXPECT_EQ(keyPairs.GetCount(), 1);
        EXPECT_EQ(dir.TempFileCount(), 0) << c.what;

        if (c.ftpPath.empty()) {
            EXPECT_TRUE(ftp.Commands().empty()) << c.what;
        } else {
            EXPECT_EQ(ReadFileBytes(ftpRoot + "/" + c.ftpPath), PublicKeyFileOf(*pair)) << c.what;
        }
        // The read-back happens only when both an FTP address and a URL are given.
        const bool readBack = !c.ftpPath.empty() && !c.url.empty();
        ASSERT_EQ(https.RequestLines().size(), readBack ? 1u : 0u) << c.what;
        if (readBack) {
            // The read-back request is a GET of the uploaded path with a ?dummy= query appended.
            EXPECT_EQ(https.RequestLines()[0].rfind("GET /" + c.ftpPath + "?dummy=", 0), 0u);
        }
    }
}

TEST_F(KeyCreationTest, AnonymousLoginSendsThePasswordField)
{
    KeyCreationInput input = Input("k.key", http.Url("k.key"));
    // With anonymous set, the user field is replaced by anonymous while the password field is sent
    // as given.
    input.anonymous = true;
    input.user = "ignored";
    input.password = "me@example.org";
    ASSERT_TRUE(creation.Run(input).ok);
    const auto commands = ftp.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "USER anonymous");
    EXPECT_EQ(commands[1], "PASS me@example.org");
}

TEST_F(KeyCreationTest, NameIsCheckedExactly)
{
    KeyCreationInput input = Input("", "");
    input.name = "Alice";
    // An existing name is refused after the first progress event but before a key is generated; an
    // empty name is refused before any event.
    KeyCreationResult result = creation.Run(input);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, Str::NameExists);
    EXPECT_EQ(result.focus, KeyCreationField::Name);
    EXPECT_EQ(events, (Events{{0, 0}}));
    EXPECT_EQ(generator.GetKeyPair(), nullptr);  // nothing was generated
    ExpectNothingLeft("existing name");

    input.name = "";
    events.clear();
    result = creation.Run(input);
    EXPECT_EQ(result.message, Str::NameRequired);
    EXPECT_EQ(result.focus, KeyCreationField::Name);
    EXPECT_TRUE(events.empty());

    input.name = "alice";  // another name: letter case counts
    EXPECT_TRUE(creation.Run(input).ok);
}

TEST_F(KeyCreationTest, FailuresCleanUpAfterThemselves)
{
    // old.key is another file already on the server, so reading it back gives a real but different
    // public key.
    WriteFileBytes(ftpRoot + "/old.key", "an older public key");
    CSilentServer silent;
    ASSERT_TRUE(silent.Start(CSilentServer::Mode::AcceptAndIgnore));
    // This server accepts connections and never answers, so the fetch runs into the 2-second
    // timeout.
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/k.key";
    struct Case {
        const char* what;
        KeyCreationInput input;
        int message;
        std::pair<int, int> lastEvent;
        KeyCreationField focus;  // the input to correct
    } cases[] = {
        {"wrong FTP password", [&] { auto i = Input("k.key", ""); i.password = "bad"; return i; }(),
         Str::FtpUploadFailed, {136, 66}, KeyCreationField::User},
        {"not an FTP URL", [&] { auto i = Input("", ""); i.ftpUrl = "FTP://127.0.0.1/k.key"; return i; }(),
         Str::FtpUploadFailed, {136, 66}, KeyCreationField::FtpUrl},
        {"FTP server not answering", [&] { auto i = Input("", ""); i.ftpUrl = "ftp://127.0.0.1:" + std::to_string(UnusedPort()) + "/k.key"; return i; }(),
         Str::FtpUploadFailed, {136, 66}, KeyCreationField::FtpUrl},
        {"URL of another file", Input("k.key", https.Url("old.key")), Str::UrlMayBeWrong, {137, 75},
         KeyCreationField::Url},
        {"URL of a missing file (404 page)", Input("k.key", https.Url("missing.key")),
         Str::HttpDownloadFailed, {137, 75}, KeyCreationField::Url},
        {"URL not answering", Input("k.key", silentUrl), Str::HttpDownloadFailed, {137, 75}, KeyCreationField::Url},
        {"URL of an empty body", Input("k.key", http.Url("_empty")), Str::HttpDownloadFailed,
         {137, 75}, KeyCreationField::Url},
    };
    for (Case& c : cases) {
        events.clear();
        // k.key is removed before each case, so the check after the loop sees only the last case's
        // upload.
        DeleteFileForce(ftpRoot + "/k.key");
        const KeyCreationResult result = creation.Run(c.input);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_EQ(result.focus, c.focus) << c.what;
        EXPECT_FALSE(result.cancelled) << c.what;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.lastEvent) << c.what;
        ExpectNothingLeft(c.what);
    }
    // What was published before the read-back failed stays on the server.
    EXPECT_TRUE(IsRegularFile(ftpRoot + "/k.key"));
}

TEST_F(KeyCreationTest, LocalFailures)
{
    // No key file can be written without the keys folder.
    const std::string keys = dir.Folders().keys;
    // substr drops the trailing slash of the folder path before the folder is deleted.
    ASSERT_TRUE(DeleteFolderTree(keys.substr(0, keys.size() - 1)));
    KeyCreationResult result = creation.Run(Input("k.key", ""));
    // Writing the key file fails at (135, 33), before any FTP command is sent.
    EXPECT_EQ(result.message, Str::KeyCreateFailed);
    EXPECT_EQ(events.back(), (std::pair<int, int>{135, 33}));
    EXPECT_TRUE(ftp.Commands().empty());
    ASSERT_TRUE(EnsureFolder(keys));
    ExpectNothingLeft("no keys folder");

    // The temporary file of the public key cannot be made: the temp folder
    // goes away just as the upload stage begins.
    const std::string temp = dir.Folders().temp;
    // This callback replaces the recorder for the rest of the test, so events no longer grows; it
    // deletes the temp folder when the upload status appears.
    creation.SetProgressCallback([&](int text, int) {
        if (text == Str::StageFtpSend)
            DeleteFolderTree(temp.substr(0, temp.size() - 1));
    });
    result = creation.Run(Input("k.key", ""));
    EXPECT_EQ(result.message, Str::PublicKeyTempFailed);
    // The temporary file is needed before connecting: no FTP command reaches the server.
    EXPECT_TRUE(ftp.Commands().empty());
    ASSERT_TRUE(EnsureFolder(temp));
    ExpectNothingLeft("no temp folder");

    // A generator that cannot make a key.
    CKeyGenerator broken(16);
    // A creation object on a generator built with 16 and the same list; it yields no key, and
    // nothing is left.
    CKeyCreation failing(broken, keyPairs);
    result = failing.Run(Input("", ""));
    EXPECT_EQ(result.message, Str::KeyCreateFailed);
    ExpectNothingLeft("no key");
}

TEST_F(KeyCreationTest, NewAttemptMakesNewPair)
{
    // The first run fails at read-back because the URL points elsewhere, but its upload stays on
    // the server.
    ASSERT_FALSE(creation.Run(Input("k.key", https.Url("elsewhere.key"))).ok);
    ASSERT_TRUE(IsRegularFile(ftpRoot + "/k.key"));
    const std::string first = ReadFileBytes(ftpRoot + "/k.key");

    ASSERT_TRUE(creation.Run(Input("k.key", https.Url("k.key"))).ok);
    const std::string second = ReadFileBytes(ftpRoot + "/k.key");
    EXPECT_NE(first.substr(0, 38), second.substr(0, 38));  // another identifier
    // Until the pair is entered, its file is marked as this run's.
    const std::string marker = ".pending-" + std::to_string(::getpid()) + "-" + creation.GetKeyFileName();
    // Besides the key file the keys folder holds the marker; InsertWithFile enters the pair and
    // takes the marker away, leaving only the key file.
    std::vector<std::string> names = FileNamesIn(dir.Folders().keys);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{marker, creation.GetKeyFileName()}));
    ASSERT_TRUE(keyPairs.InsertWithFile(0, std::make_unique<CKeyPairOfConf>("k", creation.GetKeyFileName())));
    EXPECT_EQ(FileNamesIn(dir.Folders().keys), std::vector<std::string>{creation.GetKeyFileName()});
}

TEST_F(KeyCreationTest, RunsOffTheCallingThread)
{
    // Run goes on another thread; get() waits for it, so events is read only after every callback
    // there has run.
    auto run = std::async(std::launch::async, [&] {
        return creation.Run(Input("t/k.key", https.Url("t/k.key")));
    });
    const KeyCreationResult result = run.get();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(events.back(), (std::pair<int, int>{138, 100}));
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(KeyCreationTest, CancelStopsAStalledUploadAndLeavesNothing)
{
    // With 30-second timeouts, only cancellation can end the stalled upload inside the 10-second
    // bound checked below.
    SetNetTimeouts({30s, 30s});
    CFtpTestServer stalling;
    ASSERT_TRUE(stalling.Start(ftpRoot, {{"carol", "pw"}}, false, "/", true));
    KeyCreationInput input = Input("", "");
    input.ftpUrl = stalling.Url("k.key");
    std::atomic<bool> stop{false};
    creation.SetCancelPoll([&] {
        // Stops once the server sits on the STOR.
        for (const std::string& line : stalling.Commands())
            if (line.rfind("STOR", 0) == 0)
                stop = true;
        return stop.load();
    });
    const auto start = std::chrono::steady_clock::now();
    const KeyCreationResult result = creation.Run(input);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(stop);
    EXPECT_FALSE(result.ok);
    // A cancel gives cancelled with message 0, and still leaves nothing behind.
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, 0);
    ExpectNothingLeft("cancelled upload");
}

TEST_F(KeyCreationTest, APairIsPublishedAgainAsANewOneIs)
{
    // A pair is created without publishing, then published on its own to a new path.
    ASSERT_TRUE(creation.Run(Input("", "")).ok);
    CKeyPair& pair = *creation.GetCreatedKeyPair();
    std::vector<int> stages;
    const PublishTarget target{ftp.Url("again/k.key"), https.Url("again/k.key"), "carol", "pw", false};
    // The stage callback receives the upload and read-back stage texts in that order.
    const KeyCreationResult result = PublishPublicKey(pair, target, [&](int stage) { stages.push_back(stage); });
    EXPECT_TRUE(result.ok) << result.detail;
    EXPECT_EQ(stages, (std::vector<int>{Str::StageFtpSend, Str::StageHttpReceive}));
    EXPECT_EQ(ReadFileBytes(ftpRoot + "/again/k.key"), PublicKeyFileOf(pair));
    EXPECT_EQ(dir.TempFileCount(), 0);

    // A URL that serves something else is said, and nothing is left here.
    const PublishTarget wrong{ftp.Url("again/k.key"), https.Url("elsewhere.key"), "carol", "pw", false};
    // elsewhere.key was never placed on the server, so the read-back download fails.
    EXPECT_EQ(PublishPublicKey(pair, wrong).message, Str::HttpDownloadFailed);
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST(FilesEqual, ComparesEveryByte)
{
    TestDataDir dir;
    const std::string block(1023, 'a');
    struct Case {
        std::string first;
        std::string second;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"x", "x", true},
        {block, block, true},
        {block + block, block + block, true},
        {block + block + "z", block + block + "z", true},
        {"", "x", false},
        {block, block + "a", false},  // one chunk full, the other goes on
        {block + block, block + block.substr(1) + "b", false},
        {"b" + block, "c" + block, false},
    };
    // Each pair of contents is compared in both argument orders; a missing file never counts as
    // equal, not even to another missing file.
    for (const Case& c : cases) {
        WriteFileBytes(dir.Path("1"), c.first);
        WriteFileBytes(dir.Path("2"), c.second);
        EXPECT_EQ(FilesEqual(dir.Path("1"), dir.Path("2")), c.equal) << c.first.size();
        EXPECT_EQ(FilesEqual(dir.Path("2"), dir.Path("1")), c.equal) << c.first.size();
    }
    EXPECT_FALSE(FilesEqual(dir.Path("1"), dir.Path("missing")));
    EXPECT_FALSE(FilesEqual(dir.Path("missing"), dir.Path("missing")));
    // A folder opens but cannot be read: no proof that it equals an empty file.
    WriteFileBytes(dir.Path("1"), "");
    EXPECT_FALSE(FilesEqual(dir.Path("1"), dir.Root()));
}

TEST_F(KeyCreationTest, AnotherSchemeIsRefusedBeforeAKeyIsMade)
{
    // Schemes other than ftp, http and a bare host included, are refused before any progress event
    // and before a key is made.
    for (const char* url : {"scp://127.0.0.1/k.key", "http://127.0.0.1/k.key", "127.0.0.1/k.key"}) {
        events.clear();
        KeyCreationInput input = Input("", "");
        input.ftpUrl = url;
        const KeyCreationResult result = creation.Run(input);
        EXPECT_EQ(result.message, Str::FtpSettingWrong) << url;
        EXPECT_EQ(result.focus, KeyCreationField::FtpUrl) << url;
        EXPECT_TRUE(events.empty()) << url;
        ExpectNothingLeft(url);
    }
}

TEST_F(KeyCreationTest, PublishedOverTlsAndReadBack)
{
    const std::string why = CVsftpdTestServer::Unavailable();
    // Skipped when Unavailable returns a reason.
    if (!why.empty())
        GTEST_SKIP() << why;
    // Explicit and implicit TLS are each tried on a fresh server with an anonymous login.
    for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
        CVsftpdTestServer server;
        ASSERT_TRUE(server.Start(ftpRoot, tls, TlsMode::Trusted));
        KeyCreationInput input = Input("", https.Url("pub/k.key"));
        input.ftpUrl = server.Url("pub/k.key");
        input.anonymous = true;
        input.name = tls == FtpTls::Explicit ? "Explicit" : "Implicit";
        const KeyCreationResult result = creation.Run(input);
        ASSERT_TRUE(result.ok) << input.ftpUrl << ": " << result.detail;
        ASSERT_NE(creation.GetCreatedKeyPair(), nullptr);
        EXPECT_EQ(ReadFileBytes(ftpRoot + "/pub/k.key"), PublicKeyFileOf(*creation.GetCreatedKeyPair()))
            << input.ftpUrl;
    }
}

TEST_F(KeyCreationTest, ACertificateFaultIsExplained)
{
    const std::string why = CVsftpdTestServer::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    CVsftpdTestServer server;
    // The server's certificate does not match the host name; the detail must begin with the
    // wrong-name text followed by " (" and mention "host name".
    ASSERT_TRUE(server.Start(ftpRoot, FtpTls::Explicit, TlsMode::WrongHost));
    KeyCreationInput input = Input("", "");
    input.ftpUrl = server.Url("pub/k.key");
    input.anonymous = true;
    const KeyCreationResult result = creation.Run(input);
    EXPECT_EQ(result.message, Str::FtpUploadFailed);
    EXPECT_EQ(result.focus, KeyCreationField::FtpUrl);
    EXPECT_EQ(result.detail.rfind(LoadString(Str::TlsCertWrongName) + " (", 0), 0u) << result.detail;
    EXPECT_NE(result.detail.find("host name"), std::string::npos) << result.detail;
    ExpectNothingLeft("wrong name");
}
