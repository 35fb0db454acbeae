// Publishing over FTP with TLS (ftpes://, ftps://) against vsftpd.
#include <gtest/gtest.h>

#include <algorithm>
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

// Skips when vsftpd cannot run; otherwise shortens the network limits and writes a local file
// holding every byte value twice, with mixed line ends between the two copies.
class FtpTlsUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty reason means the server can run.
        const std::string why = CVsftpdTestServer::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        // Short limits keep a hung server from stalling the suite; TearDown clears them again.
        SetNetTimeouts({5s, 5s});
        root = dir.Path("ftproot");
        ASSERT_TRUE(EnsureFolder(root));
        local = dir.Path("local.bin");
        std::string bytes;
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
        WriteFileBytes(local, bytes + "\r\n\n\r" + bytes);
    }
    void TearDown() override { ClearNetTimeouts(); }

    // True when any logged command starts with verb; rfind(verb, 0) == 0 is a prefix test, so
    // "USER" also matches "USER anonymous".
    static bool Sent(const CVsftpdTestServer& server, const std::string& verb)
    {
        const std::vector<std::string> lines = server.Commands();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(verb, 0) == 0; });
    }

    TestDataDir dir;
    std::string root;
    std::string local;
    // Kept as a member so its scope covers every test of the fixture.
    CTestCaScope trustTestCa;
};

}  // namespace

TEST_F(FtpTlsUploadTest, StoresOverEitherKindOfTlsMakingMissingFolders)
{
    // Each TLS kind gets its own freshly started server for this loop pass.
    for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
        SCOPED_TRACE(tls == FtpTls::Explicit ? "ftpes" : "ftps");
        CVsftpdTestServer server;
        ASSERT_TRUE(server.Start(root, tls, TlsMode::Trusted));
        // None of pub/new/deeper exists under root yet, so the upload has to make every folder on
        // the way.
        const std::string url = server.Url("pub/new/deeper/k.key");
        std::string why;
        FtpFailure failure;
        ASSERT_TRUE(FtpUpload(url, "anonymous", "me@example.org", local, why, failure)) << why;
        EXPECT_EQ(ReadFileBytes(root + "/pub/new/deeper/k.key"), ReadFileBytes(local));
        // Only explicit TLS upgrades with AUTH TLS; implicit TLS is encrypted from the first byte,
        // so the command never appears.
        EXPECT_EQ(Sent(server, "AUTH TLS"), tls == FtpTls::Explicit);
        // The data went under TLS too.
        EXPECT_TRUE(Sent(server, "PROT P"));

        // Again over the file now there, the scheme in capitals.
        WriteFileBytes(local, "second");
        std::string upper = url;
        // Upper-cases the scheme only, up to the first colon; the host and path keep their case.
        std::transform(upper.begin(), upper.begin() + upper.find(':'), upper.begin(), ::toupper);
        ASSERT_TRUE(FtpUpload(upper, "anonymous", "", local, why, failure)) << why;
        EXPECT_EQ(ReadFileBytes(root + "/pub/new/deeper/k.key"), "second");
        // Removing the tree lets the next pass make the same folders again.
        DeleteFolderTree(root + "/pub/new");
    }
}

TEST_F(FtpTlsUploadTest, FailuresSayWhyAndLeaveNothing)
{
    struct Case {
        const char* what;
        FtpTls tls;
        TlsMode certificate;
        const char* path;
        const char* user;
        FtpFailure failure;
        const char* words;  // part of errorText
        // Whether USER reached the server. Certificate failures must end the session before any
        // login goes out.
        bool loginSent;
    } cases[] = {
        {"certificate for another name", FtpTls::Explicit, TlsMode::WrongHost, "pub/k.key", "anonymous",
         FtpFailure::Server, "host name", false},
        {"certificate for another name, implicit", FtpTls::Implicit, TlsMode::WrongHost, "pub/k.key",
         "anonymous", FtpFailure::Server, "host name", false},
        {"issuer nobody trusts", FtpTls::Explicit, TlsMode::UnknownCa, "pub/k.key", "anonymous",
         FtpFailure::Server, "certificate", false},
        {"named user refused", FtpTls::Explicit, TlsMode::Trusted, "pub/k.key", "alice", FtpFailure::Login,
         "530", true},
        {"folder that cannot be made", FtpTls::Implicit, TlsMode::Trusted, "locked/k.key", "anonymous",
         FtpFailure::Server, "MKD /locked: 550", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVsftpdTestServer server;
        ASSERT_TRUE(server.Start(root, c.tls, c.certificate));
        std::string why;
        FtpFailure failure;
        // The password "secret" is passed in every case, yet the certificate cases expect no USER
        // line at all.
        EXPECT_FALSE(FtpUpload(server.Url(c.path), c.user, "secret", local, why, failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        EXPECT_EQ(Sent(server, "USER"), c.loginSent);
        // Neither the target file nor the locked folder may appear, whatever the case.
        EXPECT_FALSE(PathExists(root + "/pub/k.key"));
        EXPECT_FALSE(PathExists(root + "/locked"));
    }
}

TEST_F(FtpTlsUploadTest, OnlyTheTrustStoreCounts)
{
    CVsftpdTestServer server;
    ASSERT_TRUE(server.Start(root, FtpTls::Explicit, TlsMode::Trusted));
    // The test CA is no system CA: without SSL_CERT_FILE it is not trusted.
    ::unsetenv("SSL_CERT_FILE");
    std::string why;
    FtpFailure failure;
    EXPECT_FALSE(FtpUpload(server.Url("pub/k.key"), "anonymous", "", local, why, failure));
    EXPECT_NE(why.find("certificate"), std::string::npos) << why;
    EXPECT_FALSE(PathExists(root + "/pub/k.key"));
    // A CA folder works as well as a file.
    ::setenv("SSL_CERT_DIR", TestCaFolder().c_str(), 1);
    EXPECT_TRUE(FtpUpload(server.Url("pub/k.key"), "anonymous", "", local, why, failure)) << why;
}

// A server that speaks plain FTP only: the password never goes out.
TEST(FtpTlsPlainServerTest, NoTlsNoLogin)
{
    // A plain test rather than a fixture test, so it has no vsftpd check and sets and clears its
    // own limits.
    SetNetTimeouts({5s, 5s});
    TestDataDir dir;
    const std::string root = dir.Path("ftproot");
    ASSERT_TRUE(EnsureFolder(root));
    const std::string local = dir.Path("k.key");
    WriteFileBytes(local, "key");
    CFtpTestServer plain;
    ASSERT_TRUE(plain.Start(root, {{"alice", "secret"}}, false));
    const std::string hostPort = "127.0.0.1:" + std::to_string(plain.Port());
    struct Case {
        const char* scheme;
        const char* path;  // at the root or with a folder to walk first
        const char* words;
        // How many AUTH TLS lines the server must log. ftpes asks once and fails on the 500 reply,
        // while ftps opens with a TLS handshake and never sends the command.
        long authSent;
    } cases[] = {
        {"ftpes://", "/k.key", "Requested SSL level failed: 500", 1},
        {"ftpes://", "/a/k.key", "Requested SSL level failed: 500", 1},
        {"ftps://", "/k.key", "SSL", 0},
    };
    for (const Case& c : cases) {
        const std::string url = c.scheme + hostPort + c.path;
        SCOPED_TRACE(url);
        plain.ClearLog();
        std::string why;
        FtpFailure failure;
        EXPECT_FALSE(FtpUpload(url, "alice", "secret", local, why, failure));
        EXPECT_EQ(failure, FtpFailure::Server);
        // libcurl's words, which the services explain to the user.
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
        const std::vector<std::string> lines = plain.Commands();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "AUTH TLS"), c.authSent);
        // No logged line may carry the password or start with USER, so nothing of the login goes
        // out in clear.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
            EXPECT_NE(line.rfind("USER", 0), 0u) << line;
        }
        EXPECT_FALSE(PathExists(root + "/k.key"));
    }
    ClearNetTimeouts();
}
