/*
 * Tests HttpDownload against the HTTP and HTTPS test server, whose special paths (such as _size,
 * _stream, _cut, _stall, _hops, _redirect and _status) shape its replies. The fixture's Download
 * helper checks that each successful body lands in a tmp-prefixed file in the data folder's temp
 * folder, deletes it, and checks that no temp file is left on any outcome. The tests cover the
 * request line with its ?dummy= seconds, URLs refused before any request, size limits, redirects
 * and downgrades, certificate and trust-store handling, proxies from the environment, time-outs
 * and cancelling, failed writes, and the error text of each failure.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "net/HttpDownload.h"
#include "net/NetSettings.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

using namespace std::chrono_literals;

namespace {

const std::string kKey = "-----BEGIN RSA PUBLIC KEY-----\r\nsample\r\n";

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 2 s limits bound the dead-server checks and are cleared in TearDown.
        SetNetTimeouts({2s, 2s});
        dir = std::make_unique<TestDataDir>();
        root = dir->Path("www");
        ASSERT_TRUE(EnsureFolder(root));
        ASSERT_TRUE(EnsureFolder(root + "/keys"));
        // The same key sits at two paths, so cases can reach it with or without a folder.
        WriteFileBytes(root + "/keys/a.key", kKey);
        WriteFileBytes(root + "/a.key", kKey);
        ASSERT_TRUE(http.Start(root));
    }
    void TearDown() override { ClearNetTimeouts(); }

    // Downloads and, on success, reads the file back and deletes it.
    bool Download(const std::string& url, std::string* body = nullptr)
    {
        // Cleared so a path seen after a failure must have come from this call.
        path.clear();
        bool ok = HttpDownload(url, path);
        if (ok) {
            EXPECT_EQ(FolderOf(path), dir->Folders().temp);
            // The temp file's name must start with "tmp".
            EXPECT_EQ(BaseName(path).rfind("tmp", 0), 0u) << path;
            if (body)
                *body = ReadFileBytes(path);
            EXPECT_TRUE(DeleteFileForce(path));
        } else if (!path.empty()) {
            // A failed download may report its path, but the file must already be gone.
            EXPECT_FALSE(PathExists(path)) << "left behind: " << path;
        }
        EXPECT_EQ(dir->TempFileCount(), 0) << url;
        return ok;
    }

    std::unique_ptr<TestDataDir> dir;
    std::string root;
    std::string path;
    CHttpTestServer http;
};

// The seconds a request line's "?dummy=" carries must lie within the call.
void ExpectRequest(const std::vector<std::string>& lines, const std::string& object,
                   std::time_t before, std::time_t after)
{
    // Exactly one request reached the server.
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "GET " + object + "?dummy=";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    const std::string rest = lines[0].substr(prefix.size());
    const std::size_t space = rest.find(' ');
    ASSERT_NE(space, std::string::npos);
    // std::stoll throws if no digits follow "?dummy=", which fails the test.
    const long long seconds = std::stoll(rest.substr(0, space));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // Everything after the seconds must be exactly " HTTP/1.1".
    EXPECT_EQ(rest.substr(space), " HTTP/1.1");
}

}  // namespace

TEST_F(HttpDownloadTest, ObjectNameCarriesPathQueryAndDummySeconds)
{
    WriteFileBytes(root + "/a b#1.key", "odd name");
    struct Case {
        std::string path;
        std::string object;  // as the server must see it before "?dummy="
        std::string body;
    } cases[] = {
        {"keys/a.key", "/keys/a.key", kKey},
        {"a.key?v=1", "/a.key?v=1", kKey},
        // Blank and "#" would break the request line or be cut off as a fragment.
        {"a b#1.key", "/a%20b%231.key", "odd name"},
    };
    for (const Case& c : cases) {
        http.ClearLog();
        std::string body;
        // The seconds in the request must fall between this time and the time read after the
        // download.
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(Download(http.Url(c.path), &body)) << c.path;
        ExpectRequest(http.RequestLines(), c.object, before, std::time(nullptr));
        EXPECT_EQ(body, c.body);
    }
}

TEST_F(HttpDownloadTest, MalformedUrlsFailWithoutRequest)
{
    const std::string base = "127.0.0.1:" + std::to_string(http.Port());
    const std::string tooLong = "http://" + base + "/";
    const std::string urls[] = {
        "HTTP:/" + base + "/a.key",
        "httpx://" + base + "/a.key",
        "ftp://" + base + "/a.key",
        "http://" + base,
        "http://" + base + "/",
        "http://" + base + "/a.key\r\nX-Injected: 1",
        "http://user@" + base + "/a.key",
        tooLong + std::string(1024 - tooLong.size(), 'x'),
    };
    for (const std::string& url : urls) {
        // A refused URL must leave the output path as it was.
        path = "untouched";
        EXPECT_FALSE(HttpDownload(url, path)) << url;
        EXPECT_EQ(path, "untouched");
    }
    EXPECT_TRUE(http.RequestLines().empty());
    EXPECT_EQ(dir->TempFileCount(), 0);

    // 1023 characters are still taken (the server ignores the long query).
    const std::string longest = tooLong + "a.key?" + std::string(1023 - tooLong.size() - 6, 'x');
    std::string body;
    EXPECT_TRUE(Download(longest, &body));
    EXPECT_EQ(body, kKey);
}

TEST_F(HttpDownloadTest, BodyDecidesTheResult)
{
    // The length is passed explicitly because the body holds a NUL byte.
    WriteFileBytes(root + "/bin.key", std::string("\0\r\n\x1a\xff", 5));
    struct Case {
        const char* path;
        bool ok;
        // A bare "~" leaves an empty substring, which find always locates, so those sizes are
        // checked after the loop.
        std::string body;  // expected body, or a part of it after "~"
    } cases[] = {
        {"bin.key", true, std::string("\0\r\n\x1a\xff", 5)},
        {"missing.key", false, ""},  // the 404 page is no body to use
        {"_empty", false, ""},
        {"_size/1048576", true, "~"},
        {"_size/1048577", false, ""},  // announced too big
        {"_stream/1048577", false, ""},  // no length given: counted as it comes
        {"_stream/3000", true, "~"},
        {"_cut/100", false, ""},  // the connection broke before the announced end
        {"_hops/10/a.key", true, kKey},
        {"_hops/11/a.key", false, ""},
        {"_loop", false, ""},
    };
    for (const Case& c : cases) {
        std::string body;
        EXPECT_EQ(Download(http.Url(c.path), &body), c.ok) << c.path;
        if (!c.ok)
            continue;
        if (c.body.rfind("~", 0) == 0) {
            EXPECT_NE(body.find(c.body.substr(1)), std::string::npos) << c.path;
        } else {
            EXPECT_EQ(body, c.body) << c.path;
        }
    }
    std::string body;
    ASSERT_TRUE(Download(http.Url("_stream/3000"), &body));
    EXPECT_EQ(body.size(), 3000u);
    ASSERT_TRUE(Download(http.Url("_size/1048576"), &body));
    EXPECT_EQ(body.size(), 1048576u);
}

TEST_F(HttpDownloadTest, RedirectsOnlyToHttpOrHttps)
{
    CTestCaScope trustTestCa;
    CHttpTestServer https;
    ASSERT_TRUE(https.Start(root, TlsMode::Trusted));
    CFtpTestServer ftp;
    ASSERT_TRUE(ftp.Start(root, {}, true));

    std::string body;
    // An HTTP page redirecting to HTTPS is followed.
    EXPECT_TRUE(Download(http.Url("_redirect?to=" + https.Url("keys/a.key")), &body));
    EXPECT_EQ(body, kKey);
    ASSERT_EQ(https.RequestLines().size(), 1u);
    EXPECT_EQ(https.RequestLines()[0].rfind("GET /keys/a.key?dummy=", 0), 0u);

    // Redirects to ftp or file are refused without touching the FTP server.
    EXPECT_FALSE(Download(http.Url("_redirect?to=" + ftp.Url("a.key"))));
    EXPECT_FALSE(Download(http.Url("_redirect?to=file:///etc/hostname")));
    EXPECT_TRUE(ftp.Commands().empty());
}

TEST_F(HttpDownloadTest, CertificateIsVerified)
{
    CTestCaScope trustTestCa;
    struct Case {
        TlsMode tls;
        bool ok;
    } cases[] = {
        {TlsMode::Trusted, true},
        {TlsMode::UnknownCa, false},
        {TlsMode::WrongHost, false},
    };
    for (const Case& c : cases) {
        CHttpTestServer https;
        ASSERT_TRUE(https.Start(root, c.tls));
        std::string body;
        EXPECT_EQ(Download(https.Url("a.key"), &body), c.ok) << static_cast<int>(c.tls);
        // A rejected certificate ends the connection before any GET is sent.
        EXPECT_EQ(https.RequestLines().size(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_EQ(body, kKey);
        }
    }
}

TEST_F(HttpDownloadTest, CertificateStoreFromEnvironment)
{
    CTestCaScope trustTestCa;
    CHttpTestServer https;
    ASSERT_TRUE(https.Start(root, TlsMode::Trusted));

    // A CA folder alone (the system bundle stays the file store).
    ::unsetenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_DIR", TestCaFolder().c_str(), 1);
    EXPECT_TRUE(Download(https.Url("a.key")));

    // Without the test CA the server is a stranger.
    ::unsetenv("SSL_CERT_DIR");
    EXPECT_FALSE(Download(https.Url("a.key")));
    ::setenv("SSL_CERT_FILE", (root + "/a.key").c_str(), 1);
    EXPECT_FALSE(Download(https.Url("a.key")));
    // Only the first download, trusted through the CA folder, sent a request.
    EXPECT_EQ(https.RequestLines().size(), 1u);
}

TEST_F(HttpDownloadTest, ProxyFromEnvironmentShowsHostAndPort)
{
    // The test server stands in for a proxy: it is asked for the full URL,
    // or to tunnel to host and port for HTTPS (which it refuses).
    const std::string proxy = "http://127.0.0.1:" + std::to_string(http.Port());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("https_proxy", proxy.c_str(), 1);
    struct Case {
        const char* url;
        bool ok;
        const char* request;  // start of the request line
    } cases[] = {
        {"http://varnholt.invalid/keys/a.key", true, "GET http://varnholt.invalid/keys/a.key?dummy="},
        {"http://varnholt.invalid:8080/a.key", true, "GET http://varnholt.invalid:8080/a.key?dummy="},
        {"https://varnholt.invalid/a.key", false, "CONNECT varnholt.invalid:443 "},
        {"https://varnholt.invalid:8443/a.key", false, "CONNECT varnholt.invalid:8443 "},
    };
    for (const Case& c : cases) {
        http.ClearLog();
        EXPECT_EQ(Download(c.url), c.ok) << c.url;
        const auto lines = http.RequestLines();
        ASSERT_EQ(lines.size(), 1u) << c.url;
        EXPECT_EQ(lines[0].rfind(c.request, 0), 0u) << lines[0];
    }
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
}

TEST_F(HttpDownloadTest, DeadOrStalledServersFailWithinTheBound)
{
    CTestCaScope trustTestCa;
    CSilentServer silent, full;
    ASSERT_TRUE(silent.Start(CSilentServer::Mode::AcceptAndIgnore));
    ASSERT_TRUE(full.Start(CSilentServer::Mode::NeverAccept));
    const std::string urls[] = {
        http.Url("_stall/10"),  // part of the body, then nothing
        "http://127.0.0.1:" + std::to_string(silent.Port()) + "/a.key",
        "https://127.0.0.1:" + std::to_string(silent.Port()) + "/a.key",
        "http://127.0.0.1:" + std::to_string(full.Port()) + "/a.key",
    };
    for (const std::string& url : urls) {
        const auto start = std::chrono::steady_clock::now();
        path.clear();
        EXPECT_FALSE(Download(url)) << url;
        const auto took = std::chrono::steady_clock::now() - start;
        // The bound is the 2 s limit from SetUp plus 3 s of margin.
        EXPECT_LT(took, 2s + 3s) << url;
    }
}

TEST_F(HttpDownloadTest, AWatchedDownloadReportsItsBytesAndStopsWhenCancelled)
{
    // Followed to the end: the last report is the whole body, of a known size.
    uint64_t lastDone = 0, lastTotal = 0;
    DownloadWatch watch;
    watch.progress = [&](uint64_t done, uint64_t total) {
        // Reported progress must never go backwards.
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    };
    std::string error;
    path.clear();
    ASSERT_TRUE(HttpDownload(http.Url("_size/5000"), path, error, watch));
    EXPECT_EQ(lastDone, 5000u);
    EXPECT_EQ(lastTotal, 5000u);
    EXPECT_TRUE(DeleteFileForce(path));

    // Stopped part way (after some body), and while waiting for a server
    // that never answers: it ends well before the 2 s time-out, with nothing
    // left behind.
    CSilentServer silent;
    ASSERT_TRUE(silent.Start(CSilentServer::Mode::AcceptAndIgnore));
    const std::string urls[] = {http.Url("_stall/10"),
                                "http://127.0.0.1:" + std::to_string(silent.Port()) + "/a.key"};
    for (const std::string& url : urls) {
        const auto start = std::chrono::steady_clock::now();
        DownloadWatch stop;
        // Asks to stop once 200 ms have passed since this URL's start.
        stop.cancelled = [&] { return std::chrono::steady_clock::now() - start > 200ms; };
        path.clear();
        EXPECT_FALSE(HttpDownload(url, path, error, stop)) << url;
        // 1500 ms is below the 2 s limit, so the cancel, not a time-out, ended the download.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << url;
        EXPECT_FALSE(error.empty()) << url;
        if (!path.empty()) {
            EXPECT_FALSE(PathExists(path)) << url;
        }
        EXPECT_EQ(dir->TempFileCount(), 0) << url;
    }
}

TEST_F(HttpDownloadTest, FailedWriteLeavesNoFile)
{
    // A file size limit stands in for a full disk. The small body fails only
    // when the buffered bytes are flushed at the close.
    struct Case {
        rlim_t limit;
        const char* path;
    } cases[] = {{100, "_size/1000"}, {4096, "_size/100000"}};
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // test process.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        rlimit small = old;
        // Only the soft limit is lowered, so setrlimit can raise it back to old.
        small.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        path.clear();
        const bool ok = HttpDownload(http.Url(c.path), path);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(ok) << c.path;
        // A path was reported, so the file was made and then removed.
        EXPECT_FALSE(path.empty()) << c.path;
        EXPECT_FALSE(PathExists(path)) << c.path;
        EXPECT_EQ(dir->TempFileCount(), 0) << c.path;
    }
    ::signal(SIGXFSZ, oldHandler);
}

TEST_F(HttpDownloadTest, RefusedConnectionAndMissingTempFolder)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.key";
    // A refused connection leaves the output path untouched.
    path = "untouched";
    EXPECT_FALSE(HttpDownload(url, path));
    EXPECT_EQ(path, "untouched");

    // No temp folder: the body has nowhere to go.
    const std::string temp = dir->Folders().temp;
    // The temp folder path ends in a separator; dropping that last character names the folder
    // itself for deletion.
    ASSERT_TRUE(DeleteFolderTree(temp.substr(0, temp.size() - 1)));
    path = "untouched";
    EXPECT_FALSE(HttpDownload(http.Url("a.key"), path));
    EXPECT_EQ(path, "untouched");
}

TEST_F(HttpDownloadTest, HttpsIsNeverDowngraded)
{
    CTestCaScope trustTestCa;
    CHttpTestServer https;
    ASSERT_TRUE(https.Start(root, TlsMode::Trusted));
    CHttpTestServer other;
    ASSERT_TRUE(other.Start(root, TlsMode::Trusted));

    // Within HTTPS a redirect is followed as before.
    std::string body;
    EXPECT_TRUE(Download(https.Url("_redirect?to=" + other.Url("keys/a.key")), &body));
    EXPECT_EQ(body, kKey);

    // To plain HTTP it is refused before anything is asked in clear.
    http.ClearLog();
    std::string errorText;
    path.clear();
    EXPECT_FALSE(HttpDownload(https.Url("_redirect?to=" + http.Url("keys/a.key")), path, errorText));
    // Either no path was reported or its file is gone.
    EXPECT_TRUE(path.empty() || !PathExists(path));
    // The plain-HTTP server never got a request, so nothing was asked in clear.
    EXPECT_TRUE(http.RequestLines().empty());
    EXPECT_NE(errorText.find("https"), std::string::npos) << errorText;
    EXPECT_EQ(dir->TempFileCount(), 0);
}

TEST_F(HttpDownloadTest, FailureSaysWhy)
{
    CTestCaScope trustTestCa;
    CHttpTestServer stranger;
    ASSERT_TRUE(stranger.Start(root, TlsMode::UnknownCa));
    struct Case {
        std::string url;
        std::string said;  // a part of the error text, case as libcurl writes it
    } cases[] = {
        {stranger.Url("a.key"), "certificate"},
        {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/a.key", "onnect"},
        {http.Url("_size/1048577"), "Maximum file size exceeded"},
        {http.Url("_stream/1048577"), "Maximum file size exceeded"},
        {http.Url("_empty"), "Empty"},
        {http.Url("_cut/100"), "transfer closed"},
        {http.Url("_stall/10"), "timed out"},
        {"ftp://127.0.0.1/a.key", "URL"},
        {http.Url("missing.key"), "HTTP status 404"},
    };
    for (const Case& c : cases) {
        std::string errorText = "stale";
        path.clear();
        EXPECT_FALSE(HttpDownload(c.url, path, errorText)) << c.url;
        EXPECT_NE(errorText.find(c.said), std::string::npos) << c.url << ": " << errorText;
    }
    std::string errorText = "stale";
    path.clear();
    ASSERT_TRUE(HttpDownload(http.Url("a.key"), path, errorText));
    // Success clears the stale error text.
    EXPECT_EQ(errorText, "");
    DeleteFileForce(path);
    EXPECT_EQ(dir->TempFileCount(), 0);
}

TEST_F(HttpDownloadTest, OnlyASuccessStatusCounts)
{
    // 2 << 20 is 2097152 bytes, over the 1048576-byte limit, so the case below shows the 404 is
    // reported rather than the size.
    WriteFileBytes(root + "/big.html", std::string(2 << 20, 'x'));
    struct Case {
        std::string path;
        std::string said;  // the error text; "" when the key must come
    } cases[] = {
        {"_status/200/a.key", ""},
        {"_status/203/a.key", ""},
        {"_status/404/a.key", "HTTP status 404"},
        {"_status/500/a.key", "HTTP status 500"},
        {"_status/404", "HTTP status 404"},  // no body at all
        {"_status/302/a.key", "HTTP status 302"},  // a redirect without a Location
        {"_moved?to=/a.key", ""},  // the redirect's own page is passed over
        {"_hops/2/missing.key", "HTTP status 404"},  // the end of the redirects counts
        {"_status/404/big.html", "HTTP status 404"},  // and not that it is too big
    };
    for (const Case& c : cases) {
        std::string errorText = "stale";
        path.clear();
        const bool ok = HttpDownload(http.Url(c.path), path, errorText);
        EXPECT_EQ(ok, c.said.empty()) << c.path;
        // The whole error text must equal the expected one, not merely contain it.
        EXPECT_EQ(errorText, c.said) << c.path;
        if (ok) {
            EXPECT_EQ(ReadFileBytes(path), kKey) << c.path;
            EXPECT_TRUE(DeleteFileForce(path));
        } else if (!path.empty()) {
            EXPECT_FALSE(PathExists(path)) << c.path;
        }
        EXPECT_EQ(dir->TempFileCount(), 0) << c.path;
    }
}

TEST_F(HttpDownloadTest, SchemeAndHostInAnyLetterCase)
{
    CTestCaScope trustTestCa;
    CHttpTestServer https;
    ASSERT_TRUE(https.Start(root, TlsMode::Trusted));
    ASSERT_TRUE(EnsureFolder(root + "/Keys"));
    WriteFileBytes(root + "/Keys/A.Key", kKey);
    struct Case {
        std::string url;
        const CHttpTestServer* server;
    } cases[] = {
        {"HTTP://127.0.0.1:" + std::to_string(http.Port()) + "/Keys/A.Key", &http},
        {"Http://LocalHost:" + std::to_string(http.Port()) + "/Keys/A.Key", &http},
        {"hTTPS://127.0.0.1:" + std::to_string(https.Port()) + "/Keys/A.Key", &https},
    };
    for (const Case& c : cases) {
        c.server->ClearLog();
        std::string body;
        EXPECT_TRUE(Download(c.url, &body)) << c.url;
        EXPECT_EQ(body, kKey) << c.url;
        // The path goes out as written.
        const auto lines = c.server->RequestLines();
        ASSERT_EQ(lines.size(), 1u) << c.url;
        EXPECT_EQ(lines[0].rfind("GET /Keys/A.Key?dummy=", 0), 0u) << lines[0];
    }
}

TEST_F(HttpDownloadTest, ATimeOutNamesItsLimit)
{
    CTestCaScope trustTestCa;
    CSilentServer silent, full;
    ASSERT_TRUE(silent.Start(CSilentServer::Mode::AcceptAndIgnore));
    ASSERT_TRUE(full.Start(CSilentServer::Mode::NeverAccept));
    struct Case {
        std::string url;
        NetTimeouts limits;  // connect, stall, total
        std::string said;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(full.Port()) + "/a.key", {1s, 5s, 10s},
         "connecting took longer than 1 s"},
        // The TLS handshake is part of connecting.
        {"https://127.0.0.1:" + std::to_string(silent.Port()) + "/a.key", {1s, 5s, 10s},
         "connecting took longer than 1 s"},
        {http.Url("_stall/10"), {5s, 1500ms, 10s}, "no byte moved for 1.5 s"},
        // A byte now and then keeps the stall limit away, not the total one.
        {http.Url("_trickle"), {5s, 1s, 2s}, "the whole transfer took longer than 2 s"},
        // A total shorter than the connect limit ends the wait for a connection.
        {"http://127.0.0.1:" + std::to_string(full.Port()) + "/a.key", {5s, 5s, 1s},
         "the whole transfer took longer than 1 s"},
    };
    for (const Case& c : cases) {
        // Each case sets its own limits; TearDown clears whatever was set last.
        SetNetTimeouts(c.limits);
        std::string errorText;
        path.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(HttpDownload(c.url, path, errorText)) << c.url;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 3s) << c.url;
        EXPECT_NE(errorText.find(c.said), std::string::npos) << c.url << ": " << errorText;
        // Every time-out message also says "timed out", besides naming its limit.
        EXPECT_NE(errorText.find("timed out"), std::string::npos) << c.url << ": " << errorText;
        if (!path.empty()) {
            EXPECT_FALSE(PathExists(path)) << c.url;
        }
        EXPECT_EQ(dir->TempFileCount(), 0) << c.url;
    }
}
