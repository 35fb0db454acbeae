/*
 * Exercises FtpUpload against the plain FTP test server. It covers how the remote path is walked
 * with absolute CWD and MKD commands, logins as given, URLs and local files refused before any
 * connection, error text and failure kinds, time bounds on dead servers, and cancelling a stalled
 * store. Each fixture test starts a server with two users over a fresh folder, one of them with an
 * empty password. The tests then read the server's command log to see what went over the wire. The
 * 2 s network limits set in SetUp are cleared in TearDown, and the time checks are built on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include "net/FtpUpload.h"
#include "net/NetSettings.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

using namespace std::chrono_literals;

namespace {

// Every byte value, line ends included: a text-mode transfer would change it.
std::string BinaryContent()
{
    std::string bytes;
    // 20 rounds of 256 byte values plus four line-end bytes give 20 * 260 = 5200 bytes.
    for (int round = 0; round < 20; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
        bytes += "\r\n\n\r";
    }
    return bytes;
}

class FtpUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These 2 s limits set the bound that the dead-server test measures against.
        SetNetTimeouts({2s, 2s});
        root = dir.Path("ftproot");
        ASSERT_TRUE(EnsureFolder(root));
        local = dir.Path("local.bin");
        WriteFileBytes(local, BinaryContent());
        ASSERT_TRUE(ftp.Start(root, {{"alice", "secret"}, {"bob", ""}}, true));
    }
    void TearDown() override { ClearNetTimeouts(); }

    // The commands that walk and store, without login and transfer set-up.
    std::vector<std::string> PathCommands() const
    {
        std::vector<std::string> walk;
        for (const std::string& line : ftp.Commands()) {
            // The verb is everything before the first space; a line with no space yields the whole
            // line, since npos is then the length.
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "CWD" || verb == "MKD" || verb == "STOR")
                walk.push_back(line);
        }
        return walk;
    }

    // Compares the whole verb, not a prefix, so a longer verb that merely begins with the given
    // one is not counted.
    long Count(const std::string& verb) const
    {
        const auto lines = ftp.Commands();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.substr(0, line.find(' ')) == verb;
        });
    }

    TestDataDir dir;
    std::string root;
    std::string local;
    CFtpTestServer ftp;
};

using Commands = std::vector<std::string>;

}  // namespace

TEST_F(FtpUploadTest, FoldersAreWalkedAndMadeByAbsolutePath)
{
    ASSERT_TRUE(EnsureFolder(root + "/pub"));
    struct Case {
        std::string path;
        Commands walk;
    } cases[] = {
        {"k.key", {"STOR /k.key"}},
        {"pub/k.key", {"CWD /pub", "STOR /pub/k.key"}},
        {"a/b/k.key",
         {"CWD /a", "MKD /a", "CWD /a", "CWD /a/b", "MKD /a/b", "CWD /a/b", "STOR /a/b/k.key"}},
        {"pub/new/k.key", {"CWD /pub", "CWD /pub/new", "MKD /pub/new", "CWD /pub/new",
                           "STOR /pub/new/k.key"}},
    };
    for (const Case& c : cases) {
        // Clearing the log makes each case's counts cover that upload alone.
        ftp.ClearLog();
        EXPECT_TRUE(FtpUpload(ftp.Url(c.path), "alice", "secret", local)) << c.path;
        EXPECT_EQ(PathCommands(), c.walk) << c.path;
        EXPECT_EQ(ReadFileBytes(root + "/" + c.path), BinaryContent()) << c.path;
        // One login for the whole walk; active mode, binary.
        EXPECT_EQ(Count("USER"), 1) << c.path;
        // Exactly one active-mode data connection (PORT or EPRT) and no passive one.
        EXPECT_EQ(Count("PORT") + Count("EPRT"), 1) << c.path;
        EXPECT_EQ(Count("PASV") + Count("EPSV"), 0) << c.path;
        EXPECT_EQ(Count("TYPE"), 1) << c.path;
        EXPECT_NE(std::find(ftp.Commands().begin(), ftp.Commands().end(), "TYPE I"),
                  ftp.Commands().end());
    }
}

TEST_F(FtpUploadTest, ExistingFileIsReplaced)
{
    ASSERT_TRUE(EnsureFolder(root + "/keys"));
    // The old file is much longer than the new one, so a partial overwrite would leave its tail
    // behind.
    WriteFileBytes(root + "/keys/k.key", std::string(100000, 'o'));
    WriteFileBytes(local, "new");
    EXPECT_TRUE(FtpUpload(ftp.Url("keys/k.key"), "alice", "secret", local));
    EXPECT_EQ(ReadFileBytes(root + "/keys/k.key"), "new");
}

TEST_F(FtpUploadTest, LoginAsGiven)
{
    struct Case {
        std::string user;
        std::string password;
        bool ok;
    } cases[] = {
        {"alice", "secret", true},
        {"alice", "wrong", false},
        {"alice", "", false},
        {"bob", "", true},           // an empty password is sent empty
        {"anonymous", "", true},
        {"anonymous", "me@example.org", true},
        {"mallory", "secret", false},
    };
    for (const Case& c : cases) {
        ftp.ClearLog();
        // Removing the file first makes PathExists reflect this case only.
        DeleteFileForce(root + "/k.key");
        EXPECT_EQ(FtpUpload(ftp.Url("k.key"), c.user, c.password, local), c.ok) << c.user;
        EXPECT_EQ(PathExists(root + "/k.key"), c.ok) << c.user;
        const Commands lines = ftp.Commands();
        // USER and PASS are the first two commands even when the login is refused.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "USER " + c.user);
        // An empty password gives "PASS " with its trailing space, as the concatenation shows.
        EXPECT_EQ(lines[1], "PASS " + c.password);
    }
}

TEST_F(FtpUploadTest, RefusedBeforeAnyConnection)
{
    const std::string base = "127.0.0.1:" + std::to_string(ftp.Port());
    const std::string longest = "ftp://" + base + "/";
    struct Case {
        std::string url;
        std::string localPath;
    } cases[] = {
        {"ftp:/" + base + "/k.key", local},
        {"http://" + base + "/k.key", local},
        {"ftp://" + base, local},
        {"ftp://" + base + "/", local},
        {"ftp://" + base + "/k.key\r\nDELE x", local},
        {longest + std::string(1024 - longest.size(), 'k'), local},
        {"ftp://" + base + "/k.key", dir.Path("missing.bin")},
        {"ftp://" + base + "/k.key", dir.Root()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(FtpUpload(c.url, "alice", "secret", c.localPath)) << c.url;
    // CR LF in the user name must be refused too.
    EXPECT_FALSE(FtpUpload("ftp://" + base + "/k.key", "alice\r\nDELE x", "secret", local));
    // Not one command reached the server for any of the refused calls.
    EXPECT_TRUE(ftp.Commands().empty());

    // 1023 characters are still taken (in names the file system can hold).
    std::string path;
    // Adds 200-character segments (199 letters and a slash) while another full segment still fits
    // under 1023. The file name then fills the URL to exactly 1023 characters.
    while (longest.size() + path.size() + 200 < 1023)
        path += std::string(199, 'd') + "/";
    path += std::string(1023 - longest.size() - path.size(), 'k');
    EXPECT_TRUE(FtpUpload(longest + path, "alice", "secret", local));
    EXPECT_EQ(ReadFileBytes(root + "/" + path), BinaryContent());
}

TEST_F(FtpUploadTest, SchemeInAnyLetterCase)
{
    // The path goes out as written, its letter case too.
    const std::string base = "127.0.0.1:" + std::to_string(ftp.Port());
    const std::string urls[] = {"FTP://" + base + "/Pub/K.key", "Ftp://" + base + "/Pub/K.key"};
    for (const std::string& url : urls) {
        ftp.ClearLog();
        DeleteFileForce(root + "/Pub/K.key");
        EXPECT_TRUE(FtpUpload(url, "alice", "secret", local)) << url;
        // The last walked command is the STOR, with the path's letter case kept.
        EXPECT_EQ(PathCommands().back(), "STOR /Pub/K.key") << url;
        EXPECT_EQ(ReadFileBytes(root + "/Pub/K.key"), BinaryContent()) << url;
    }
}

TEST_F(FtpUploadTest, TrailingSlashNamesNoFile)
{
    EXPECT_FALSE(FtpUpload(ftp.Url("a/b/"), "alice", "secret", local));
    // The folder before it was made on the way and stays.
    EXPECT_TRUE(IsDirectory(root + "/a"));
    // b, the last segment before the trailing slash, is never made.
    EXPECT_FALSE(PathExists(root + "/a/b"));
}

TEST_F(FtpUploadTest, FolderThatCannotBeMadeFails)
{
    // A plain file named a makes both CWD /a and MKD /a fail.
    WriteFileBytes(root + "/a", "a file where a folder should be");
    EXPECT_FALSE(FtpUpload(ftp.Url("a/b/k.key"), "alice", "secret", local));
    // The walk stops at the failed MKD, so no CWD into b and no STOR follow.
    EXPECT_EQ(PathCommands(), (Commands{"CWD /a", "MKD /a"}));
}

TEST_F(FtpUploadTest, StoreRefusedFails)
{
    // A folder named k.key makes the server refuse the STOR.
    ASSERT_TRUE(EnsureFolder(root + "/k.key"));
    EXPECT_FALSE(FtpUpload(ftp.Url("k.key"), "alice", "secret", local));
    EXPECT_TRUE(IsDirectory(root + "/k.key"));
}

TEST_F(FtpUploadTest, DeadServersFailWithinTheBound)
{
    // silent accepts connections but never replies; full never accepts them; UnusedPort gives a
    // port with nothing listening.
    CSilentServer silent, full;
    ASSERT_TRUE(silent.Start(CSilentServer::Mode::AcceptAndIgnore));
    ASSERT_TRUE(full.Start(CSilentServer::Mode::NeverAccept));
    const std::uint16_t ports[] = {silent.Port(), full.Port(), UnusedPort()};
    for (std::uint16_t port : ports) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(FtpUpload("ftp://127.0.0.1:" + std::to_string(port) + "/k.key", "alice",
                               "secret", local));
        // The bound is the 2 s limit from SetUp plus 3 s of margin.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 3s) << port;
    }
}

TEST_F(FtpUploadTest, PathsStayAbsoluteAsWrittenWhateverTheLoginFolder)
{
    // Logins land in /home/alice: every path must still count from the root.
    ASSERT_TRUE(EnsureFolder(root + "/home"));
    ASSERT_TRUE(EnsureFolder(root + "/home/alice"));
    // The server is started again so that alice's login lands in /home/alice.
    ASSERT_TRUE(ftp.Start(root, {{"alice", "secret"}}, false, "/home/alice"));
    struct Case {
        std::string path;
        std::string stored;  // where the file must land, below root
        Commands walk;
    } cases[] = {
        {"k.key", "k.key", {"STOR /k.key"}},
        {"a/../pub3/k.key", "pub3/k.key",
         {"CWD /a", "MKD /a", "CWD /a", "CWD /a/..", "CWD /a/../pub3", "MKD /a/../pub3",
          "CWD /a/../pub3", "STOR /a/../pub3/k.key"}},
        {"pub3/./k.key", "pub3/k.key", {"CWD /pub3", "CWD /pub3/.", "STOR /pub3/./k.key"}},
    };
    for (const Case& c : cases) {
        ftp.ClearLog();
        EXPECT_TRUE(FtpUpload(ftp.Url(c.path), "alice", "secret", local)) << c.path;
        EXPECT_EQ(PathCommands(), c.walk) << c.path;
        EXPECT_TRUE(ReadFileBytes(root + "/" + c.stored) == BinaryContent()) << c.path;
        DeleteFileForce(root + "/" + c.stored);
    }
    // Nothing landed in the login folder, which shows every path counted from the root.
    EXPECT_TRUE(FileNamesIn(root + "/home/alice").empty());
}

TEST_F(FtpUploadTest, FailureSaysWhyAndWhatItPointsAt)
{
    // The file at /a blocks MKD and the folder at /k.key blocks STOR, giving the two 550 cases
    // below.
    WriteFileBytes(root + "/a", "a file where a folder should be");
    ASSERT_TRUE(EnsureFolder(root + "/k.key"));
    struct Case {
        std::string url;
        std::string user;
        std::string said;  // a part of the error text
        FtpFailure failure;
        std::string localFile;
    } cases[] = {
        {ftp.Url("k2.key"), "mallory", "530", FtpFailure::Login, local},
        {ftp.Url("sub/k2.key"), "mallory", "530", FtpFailure::Login, local},
        {ftp.Url("a/b/k.key"), "alice", "MKD /a: 550", FtpFailure::Server, local},
        {ftp.Url("k.key"), "alice", "STOR /k.key: 550", FtpFailure::Server, local},
        {"ftp://127.0.0.1:" + std::to_string(UnusedPort()) + "/k.key", "alice", "onnect", FtpFailure::Server, local},
        {"scp://127.0.0.1/k.key", "alice", "URL", FtpFailure::BadUrl, local},
        {ftp.Url("k2.key"), "alice", "read", FtpFailure::LocalFile, dir.Path("missing")},
    };
    for (const Case& c : cases) {
        // Starting from "stale" proves the error text is overwritten on failure.
        std::string errorText = "stale";
        FtpFailure failure = FtpFailure::None;
        EXPECT_FALSE(FtpUpload(c.url, c.user, "secret", c.localFile, errorText, failure)) << c.url;
        EXPECT_NE(errorText.find(c.said), std::string::npos) << c.url << ": " << errorText;
        EXPECT_EQ(failure, c.failure) << c.url;
    }
    std::string errorText = "stale";
    // Starting from Server proves success resets the failure kind to None and clears the text.
    FtpFailure failure = FtpFailure::Server;
    EXPECT_TRUE(FtpUpload(ftp.Url("k3.key"), "alice", "secret", local, errorText, failure));
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(failure, FtpFailure::None);
}

TEST_F(FtpUploadTest, AStalledUploadStopsWhenCancelled)
{
    // Long limits: only the cancel can end it.
    SetNetTimeouts({30s, 30s});
    CFtpTestServer stalling;
    ASSERT_TRUE(stalling.Start(root, {{"alice", "secret"}}, false, "/", true));
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point stoppedAt;
    // Polls the log every 50 ms, up to 200 times (10 s), for the STOR. It then waits 300 ms so the
    // upload is surely blocked, stamps the time and raises stop.
    std::thread canceller([&] {
        // Once the server has the STOR it sends nothing more.
        for (int i = 0; i < 200; ++i) {
            const std::vector<std::string> lines = stalling.Commands();
            if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("STOR", 0) == 0; }))
                break;
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(300ms);
        stoppedAt = std::chrono::steady_clock::now();
        stop = true;
    });
    // The upload polls this callback to learn it should stop.
    const auto cancelled = [&] { return stop.load(); };
    std::string errorText;
    FtpFailure failure = FtpFailure::None;
    EXPECT_FALSE(FtpUpload(stalling.Url("k.key"), "alice", "secret", local, errorText, failure, cancelled));
    const auto ended = std::chrono::steady_clock::now();
    // Joined before stoppedAt is read, so the thread's write to it is complete and visible here.
    canceller.join();
    EXPECT_EQ(failure, FtpFailure::Cancelled) << errorText;
    EXPECT_EQ(errorText, "Cancelled");
    // The last logged command is the STOR, so the cancel hit while the store was waiting.
    EXPECT_EQ(stalling.Commands().back().substr(0, 4), "STOR");
    // libcurl asks about once a second while it waits.
    EXPECT_LT(ended - stoppedAt, 3s);
}
