// keys create with publishing, dest add with the download check, encrypt --to
// and --url: against real FTP, HTTP and HTTPS servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/NetSettings.h"
#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

std::string Trim(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// One web folder is served by FTP, HTTPS and plain HTTP at once, so a key uploaded over FTP can be
// read back through either HTTP server; the users' data folders all lie under dir.
class NetworkCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitNetwork());
        web = dir.Path("www");
        EnsureFolder(web);
        // The FTP server takes user keyupload with password s3cret, the pair the tests send
        // through --password-stdin.
        ASSERT_TRUE(ftp.Start(web, {{"keyupload", "s3cret"}}, true));
        ASSERT_TRUE(https.Start(web, TlsMode::Trusted));
        ASSERT_TRUE(http.Start(web, TlsMode::None));
        // Three-second connect and stall limits keep the cases against unused ports short;
        // TearDown clears them so they do not outlast the test.
        NetTimeouts quick;
        quick.connect = std::chrono::seconds(3);
        quick.stall = std::chrono::seconds(3);
        SetNetTimeouts(quick);
    }
    void TearDown() override { ClearNetTimeouts(); }

    // data names a folder under dir.Root(), so one fixture holds several users; input goes to
    // stdin.
    CliResult Run(const std::string& data, std::vector<std::string> args, const std::string& input = {})
    {
        args.insert(args.begin(), {"--data-dir", dir.Root() + data});
        return RunCliInProcess(args, input);
    }
    // Bob encrypts text for the key at url; Alice, who published it, decrypts it.
    void ExpectEncryptedForUrlAndDecrypted(const std::string& url, const std::string& text)
    {
        // Bob writes n.enj and alice decrypts it to n.txt; both files are overwritten on each
        // call.
        const std::string source = dir.Path("note.txt");
        WriteFileBytes(source, text);
        ASSERT_EQ(Run("bob", {"encrypt", "--url", url, source, "-o", dir.Path("n.enj")}).status, 0);
        CliResult decrypted = Run("alice", {"decrypt", dir.Path("n.enj"), "-o", dir.Path("n.txt")});
        EXPECT_EQ(decrypted.status, 0) << decrypted.err;
        EXPECT_EQ(ReadFileBytes(dir.Path("n.txt")), text);
    }
    // Files in a data folder's keys/ or temp/.
    int FileCount(const std::string& data, const char* folder) const
    {
        return static_cast<int>(FileNamesIn(dir.Root() + data + "/" + folder).size());
    }

    TestDataDir dir;
    // Declared before the servers, so by member order it is constructed before them and destroyed
    // after them.
    CTestCaScope trustTestCa;
    std::string web;
    CFtpTestServer ftp;
    CHttpTestServer https;
    CHttpTestServer http;
};

}  // namespace

TEST_F(NetworkCommandsTest, PublishRegisterEncryptDecrypt)
{
    // Alice keeps her publishing defaults in the internet settings.
    ASSERT_EQ(Run("alice", {"settings", "set", "--ftp", ftp.Url("pub/keys/alice.key"), "--user", "keyupload",
                            "--password-stdin", "--url", https.Url("pub/keys/alice.key")},
                  "s3cret\n")
                  .status,
              0);
    // With --add-destination and no --ftp or --url, the pair is published through alice's settings
    // and registered under "me".
    CliResult created = Run("alice", {"keys", "create", "alice", "--add-destination", "me"});
    ASSERT_EQ(created.status, 0) << created.err;
    std::string identifier = Trim(created.out);
    // Without a terminal or --passphrase-fd the pair is made without a passphrase, and that is said.
    EXPECT_EQ(created.err, LoadString(117) + "\n" + LoadString(118) + "\n" + LoadString(135) + "\n" +
                               LoadString(136) + "\n" + LoadString(137) + "\n" +
                               CliError(Str::CliKeyUnprotected) + LoadString(138) + "\n");
    std::string published = ReadFileBytes(web + "/pub/keys/alice.key");
    // "guid=" is 5 characters, so the 37-character prefix matches only when the identifier is 32
    // characters, as the 32 hex digits of the guid line below are.
    EXPECT_EQ(published.substr(0, 37), "guid=" + identifier);
    EXPECT_EQ(Run("alice", {"dest", "list"}).out, "0\tme\t" + https.Url("pub/keys/alice.key") + "\n");

    // Bob registers the URL and encrypts for it.
    std::string url = https.Url("pub/keys/alice.key");
    ASSERT_EQ(Run("bob", {"dest", "add", "alice", url}).status, 0);
    std::string source = dir.Path("letter.txt");
    WriteFileBytes(source, "for alice's eyes only");
    // Without -o the container lands beside the source as letter.enj, which the loop below opens.
    CliResult encrypted = Run("bob", {"encrypt", "--to", "alice", source});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_EQ(Run("bob", {"encrypt", "--to", "0", source, "-o", dir.Path("by-index.enj")}).status, 0);
    // Plain HTTP reads the same file that FTP wrote and that bob registered through HTTPS.
    EXPECT_EQ(Run("bob", {"encrypt", "--url", http.Url("pub/keys/alice.key"), source, "-o", dir.Path("by-url.enj")})
                  .status,
              0);

    // A container made by destination name, by index or by URL must each open with alice's key and
    // give the text back.
    for (const char* container : {"letter.enj", "by-index.enj", "by-url.enj"}) {
        std::string out = dir.Path(std::string(container) + ".txt");
        CliResult decrypted = Run("alice", {"decrypt", dir.Path(container), "-o", out});
        EXPECT_EQ(decrypted.status, 0) << container << decrypted.err;
        EXPECT_EQ(ReadFileBytes(out), "for alice's eyes only");
    }
    EXPECT_EQ(Run("bob", {"encrypt", "--to", "nobody", source, "-o", dir.Path("x.enj")}).err,
              CliError(Str::CliNoDestination));
}

TEST_F(NetworkCommandsTest, CreationFailuresLeaveNothingBehind)
{
    // A well-formed guid line for another identifier, served to the case whose URL reads this file
    // instead of the uploaded one.
    WriteFileBytes(web + "/other.key", "guid=0123456789ABCDEF0123456789ABCDEF\nnot this key\n");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int message;
        std::string cause;  // after the message, in part; "" when there is none
    } cases[] = {
        {"wrong password", {"--ftp", ftp.Url("k/a.key"), "--user", "keyupload", "--url", ""}, Str::FtpUploadFailed,
         "530"},
        {"unreachable FTP host",
         {"--ftp", "ftp://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.key", "--url", ""},
         Str::FtpUploadFailed, "onnect"},
        {"server without TLS",
         {"--ftp", "ftpes://127.0.0.1:" + std::to_string(ftp.Port()) + "/k/e.key", "--user", "keyupload", "--url", ""},
         Str::FtpUploadFailed, LoadString(Str::TlsRefused)},
        {"scheme not spoken", {"--ftp", "scp://127.0.0.1/k/f.key", "--url", ""}, Str::FtpSettingWrong, ""},
        {"URL that serves another file",
         {"--ftp", ftp.Url("k/b.key"), "--anonymous", "1", "--url", https.Url("other.key")},
         Str::UrlMayBeWrong, ""},
        {"URL that cannot be read",
         {"--ftp", ftp.Url("k/c.key"), "--anonymous", "1", "--url",
          "https://127.0.0.1:" + std::to_string(UnusedPort()) + "/c.key"},
         Str::HttpDownloadFailed, "onnect"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"keys", "create", "k"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("--password-stdin");
        // The stdin password is wrong for keyupload, so the first case fails at login with reply
        // 530; the others fail for the reasons named in their cause.
        CliResult r = Run("carol", args, "wrong\n");
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string message = "varnholt-cli: " + LoadString(c.message);
        // Other lines may come before the message; only the text after it is checked.
        const std::size_t at = r.err.find(message);
        ASSERT_NE(at, std::string::npos) << c.what << ": " << r.err;
        const std::string after = r.err.substr(at + message.size());
        // With no cause the message must end stderr with one newline; otherwise ": " follows it
        // and the cause appears somewhere after, as "onnect" matches both "Connect" and "connect".
        if (c.cause.empty()) {
            EXPECT_EQ(after, "\n") << c.what;
        } else {
            EXPECT_EQ(after.rfind(": ", 0), 0u) << c.what << ": " << after;
            EXPECT_NE(after.find(c.cause), std::string::npos) << c.what << ": " << after;
        }
        // No list entry, key file or temp file may outlast any of the failures.
        EXPECT_EQ(Run("carol", {"keys", "list"}).out, "") << c.what;
        EXPECT_EQ(FileCount("carol", "keys"), 0) << c.what;
        EXPECT_EQ(FileCount("carol", "temp"), 0) << c.what;
    }
    CHttpTestServer rogue;
    // A certificate from an unknown CA makes the read-back fail with a reason, and again no files
    // are left.
    ASSERT_TRUE(rogue.Start(web, TlsMode::UnknownCa));
    CliResult r = Run("carol", {"keys", "create", "k", "--ftp", ftp.Url("k/d.key"), "--anonymous", "1", "--url",
                                rogue.Url("k/d.key")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("varnholt-cli: " + LoadString(Str::HttpDownloadFailed) + ": "), std::string::npos) << r.err;
    EXPECT_EQ(FileCount("carol", "keys"), 0);
    EXPECT_EQ(FileCount("carol", "temp"), 0);
}

TEST_F(NetworkCommandsTest, PublishedOverTlsThenUsedByItsUrl)
{
    // Needs vsftpd; the reason it is missing goes to the skip.
    const std::string why = CVsftpdTestServer::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    CVsftpdTestServer explicitTls;
    CVsftpdTestServer implicitTls;
    ASSERT_TRUE(explicitTls.Start(web, FtpTls::Explicit, TlsMode::Trusted));
    ASSERT_TRUE(implicitTls.Start(web, FtpTls::Implicit, TlsMode::Trusted));
    // The settings hold ftpes://, the command names ftps:// for this one key.
    ASSERT_EQ(Run("alice", {"settings", "set", "--ftp", explicitTls.Url("pub/a.key"), "--anonymous", "1"}).status, 0);
    CliResult created = Run("alice", {"keys", "create", "alice", "--ftp", implicitTls.Url("pub/alice.key"), "--url",
                                      http.Url("pub/alice.key")});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(ReadFileBytes(web + "/pub/alice.key").substr(0, 37), "guid=" + Trim(created.out));
    created = Run("alice", {"keys", "create", "alice2", "--url", https.Url("pub/a.key")});
    ASSERT_EQ(created.status, 0) << created.err;
    // pub/a.key on disk shows the second pair went through the settings' server.
    EXPECT_EQ(ReadFileBytes(web + "/pub/a.key").substr(0, 37), "guid=" + Trim(created.out));

    ExpectEncryptedForUrlAndDecrypted(http.Url("pub/alice.key"), "sent over TLS");

    // A certificate for another name: refused, and the user is told why.
    CVsftpdTestServer impostor;
    // A certificate for another host name: the upload is refused with TlsCertWrongName followed by
    // " (" and details, and nothing reaches the server.
    ASSERT_TRUE(impostor.Start(web, FtpTls::Explicit, TlsMode::WrongHost));
    CliResult r = Run("carol", {"keys", "create", "k", "--ftp", impostor.Url("pub/k.key"), "--anonymous", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("varnholt-cli: " + LoadString(Str::FtpUploadFailed) + ": " +
                         LoadString(Str::TlsCertWrongName) + " ("),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(PathExists(web + "/pub/k.key"));
    EXPECT_EQ(FileCount("carol", "keys"), 0);
}

TEST_F(NetworkCommandsTest, DestinationDownloadCheck)
{
    ASSERT_EQ(Run("alice", {"keys", "create", "a", "--local"}).status, 0);
    ASSERT_EQ(Run("alice", {"keys", "export-public", "0", web + "/alice.key"}).status, 0);
    WriteFileBytes(web + "/page.html", "<html>not a key</html>");
    std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.key";
    const std::string refused = ": Failed to connect to 127.0.0.1 port " +
                                unreachable.substr(17, unreachable.find('/', 17) - 17);
    struct Case {
        std::string url;
        int message;
        std::string cause;  // what follows the message
    } cases[] = {
        {unreachable, Str::UrlUnreadable, refused},
        {http.Url("_empty"), Str::UrlUnreadable, ": Empty response body\n"},
        {http.Url("page.html"), Str::NotPublicKey, ""},
        {http.Url("missing.key"), Str::UrlUnreadable, ": HTTP status 404\n"},
    };
    for (const auto& c : cases) {
        CliResult r = Run("bob", {"dest", "add", "x", c.url});
        // The window's question ("続行しますか") is no part of a command's message.
        const std::string text = LoadString(c.message);
        // Only the message's first line is expected; for a one-line message find gives npos and
        // substr keeps the whole. A case without a cause must end right there with a newline.
        const std::string message =
            "varnholt-cli: " + text.substr(0, text.find('\n')) + (c.cause.empty() ? "\n" : c.cause);
        // A prefix comparison, so text after the expected part is not checked.
        EXPECT_EQ(r.err.substr(0, message.size()), message) << c.url;
        // A refused URL is never registered.
        EXPECT_EQ(Run("bob", {"dest", "list"}).out, "");
    }
    EXPECT_EQ(Run("bob", {"dest", "add", "x", unreachable, "--no-check"}).status, 0);
    // modify checks the new URL even for an entry added with --no-check: a web page is refused, a
    // real key accepted.
    EXPECT_EQ(Run("bob", {"dest", "modify", "0", "x", http.Url("page.html")}).err, CliError(Str::NotPublicKey));
    EXPECT_EQ(Run("bob", {"dest", "modify", "0", "x", http.Url("alice.key")}).status, 0);

    std::string source = dir.Path("s.txt");
    WriteFileBytes(source, "s");
    // The window's question after the message has no place on a command line.
    const std::string& unreadable = LoadString(Str::UrlUnreadable);
    const std::string unreachableErr = Run("bob", {"encrypt", "--url", unreachable, source}).err;
    EXPECT_EQ(unreachableErr.rfind("varnholt-cli: " + unreadable.substr(0, unreadable.find('\n')) + refused, 0), 0u)
        << unreachableErr;
    // The only newline is the last character, so the refusal is one line.
    EXPECT_EQ(unreachableErr.find('\n'), unreachableErr.size() - 1) << unreachableErr;
    // A web page where the key should be: said as what it is.
    EXPECT_EQ(Run("bob", {"encrypt", "--url", http.Url("page.html"), source}).err, CliError(Str::NotPublicKey));
    // Failed encryptions leave no container beside s.txt and no temp file.
    EXPECT_FALSE(PathExists(dir.Path("s.enj")));
    EXPECT_EQ(FileCount("bob", "temp"), 0);
    // Every request carried the cache-defeating parameter.
    for (const auto& line : http.RequestLines())
        EXPECT_NE(line.find("?dummy="), std::string::npos) << line;
}

TEST_F(NetworkCommandsTest, AddDestinationSaysWhenItAddsNothing)
{
    const std::string notAdded = "varnholt-cli: " + LoadString(Str::CliDestinationNotAdded) + ": ";
    // Without both URLs there is nothing to register.
    CliResult local = Run("dave", {"keys", "create", "local", "--local", "--add-destination", "me"});
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.err.find(notAdded + LoadString(Str::CliDestinationNeedsBothUrls) + "\n"), std::string::npos)
        << local.err;

    // --no-check: the URL is registered without a second download.
    http.ClearLog();
    const std::vector<std::string> publish = {"--ftp", ftp.Url("d/k.key"), "--anonymous", "1",
                                              "--url", http.Url("d/k.key")};
    std::vector<std::string> args = {"keys", "create", "one", "--add-destination", "me", "--no-check"};
    args.insert(args.end(), publish.begin(), publish.end());
    CliResult first = Run("dave", args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err.find(notAdded), std::string::npos);
    // --no-check skips the destination's own download, leaving the read-back after the upload.
    EXPECT_EQ(http.RequestLines().size(), 1u);  // the read-back alone
    EXPECT_EQ(Run("dave", {"dest", "list"}).out, "0\tme\t" + http.Url("d/k.key") + "\n");

    // Its URL is registered already: the pair is made, the list stays.
    args = {"keys", "create", "two", "--add-destination", "me again"};
    args.insert(args.end(), publish.begin(), publish.end());
    CliResult second = Run("dave", args);
    ASSERT_EQ(second.status, 0) << second.err;
    // The URL is listed already, so the second pair is made and stderr reports UrlExists.
    EXPECT_NE(second.err.find(notAdded + LoadString(Str::UrlExists) + "\n"), std::string::npos) << second.err;
    EXPECT_EQ(Run("dave", {"dest", "list"}).out, "0\tme\t" + http.Url("d/k.key") + "\n");
    const std::string keys = Run("dave", {"keys", "list"}).out;
    // One line per pair, local, one and two: the second pair exists although its destination was
    // not added.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 3);
}

TEST_F(NetworkCommandsTest, PublishedOverSftpOnceTheHostKeyIsAcceptedThenUsedByItsUrl)
{
    const std::string why = CSshdTestServer::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    CSshTestSite site(dir.Path("ssh"));
    ASSERT_TRUE(site.Started());
    CSshdTestServer& sshd = site.Server();
    const std::string& home = site.Home();
    const std::string hostKey = site.HostKey();
    const std::string place = site.Place();
    const std::string ftpUrl = sshd.Url(web.substr(1) + "/pub/alice.key");
    const std::vector<std::string> create = {"keys", "create", "alice", "--ftp", ftpUrl, "--url",
                                             http.Url("pub/alice.key")};

    // Unknown: refused with the fingerprint ssh-keygen shows, and the way on.
    CliResult refused = Run("alice", create);
    EXPECT_EQ(refused.status, 1);
    const std::string named = FormatStrings(Str::SftpHostNamed, {place, SshKeyFingerprint(hostKey + ".pub")});
    EXPECT_NE(refused.err.find(CliError(Str::SftpHostUnknown, named) + "varnholt-cli: " +
                               LoadString(Str::SftpAcceptHint) + "\n"),
              std::string::npos)
        << refused.err;
    // Nothing uploaded, no known_hosts made, no key file kept.
    EXPECT_FALSE(PathExists(web + "/pub/alice.key"));
    EXPECT_FALSE(PathExists(home + "/.ssh/known_hosts"));
    EXPECT_EQ(FileCount("alice", "keys"), 0);

    std::vector<std::string> accepting = create;
    accepting.push_back("--accept-host-key");
    CliResult created = Run("alice", accepting);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(ReadFileBytes(web + "/pub/alice.key").substr(0, 37), "guid=" + Trim(created.out));
    // --accept-host-key recorded the host: known_hosts begins with place and its ed25519 key.
    EXPECT_EQ(ReadFileBytes(home + "/.ssh/known_hosts").rfind(place + " ssh-ed25519 ", 0), 0u);
    // Known from now on.
    created = Run("alice", {"keys", "create", "alice2", "--ftp", sshd.Url(web.substr(1) + "/pub/a2.key"), "--url", ""});
    ASSERT_EQ(created.status, 0) << created.err;

    ExpectEncryptedForUrlAndDecrypted(http.Url("pub/alice.key"), "sent over SSH");

    // Another key under the same name: refused, the flag notwithstanding.
    CSshdTestServer impostor;
    // A fresh ed25519 host key for a second server that accepts the same user key.
    ASSERT_TRUE(MakeSshKey("ed25519", dir.Path("other_host")));
    ASSERT_TRUE(impostor.Start(dir.Path("other_host"), home + "/.ssh/id_ed25519.pub"));
    const std::string other = "[127.0.0.1]:" + std::to_string(impostor.Port());
    const std::string knownHosts = ReadFileBytes(home + "/.ssh/known_hosts");
    // From the first space on, the recorded line holds the original key type and key; appended
    // after the impostor's address it claims a key that the impostor's own key does not match.
    const std::string recorded = knownHosts.substr(knownHosts.find(' '));
    WriteFileBytes(home + "/.ssh/known_hosts", knownHosts + other + recorded);
    CliResult changed = Run("carol", {"keys", "create", "k", "--ftp", impostor.Url(web.substr(1) + "/pub/k.key"),
                                      "--url", "", "--accept-host-key"});
    // Refused as a changed host despite --accept-host-key, with known_hosts left byte for byte and
    // nothing uploaded.
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find(CliError(Str::SftpHostChanged,
                                        FormatStrings(Str::SftpHostNamed,
                                                      {other, SshKeyFingerprint(dir.Path("other_host.pub"))}))),
              std::string::npos)
        << changed.err;
    EXPECT_EQ(ReadFileBytes(home + "/.ssh/known_hosts"), knownHosts + other + recorded);
    EXPECT_FALSE(PathExists(web + "/pub/k.key"));
    EXPECT_EQ(FileCount("carol", "keys"), 0);
}
