/*
 * Exercises SplitServerUrl, which accepts only the scheme it is given, in any letter case, and
 * splits the rest into host, port and path, falling back to the default port; it also checks
 * PercentEncode. Each table pairs an input with the expected parts, or with refusal.
 */
#include <gtest/gtest.h>

#include "net/ServerUrl.h"

TEST(ServerUrl, HostPortAndPath)
{
    struct Case {
        const char* url;
        const char* host;
        std::uint16_t port;
        const char* path;
    } cases[] = {
        {"http://example.org/a.key", "example.org", 80, "a.key"},
        {"http://example.org:8080/keys/a.key", "example.org", 8080, "keys/a.key"},
        {"http://10.0.0.1:2121/a/b/", "10.0.0.1", 2121, "a/b/"},
        {"http://h/a.key?v=1#x", "h", 80, "a.key?v=1#x"},
        // The port is read like atoi and kept to 16 bits; 0 means the default.
        {"http://h:8080x/a", "h", 8080, "a"},
        {"http://h:/a", "h", 80, "a"},
        {"http://h:0/a", "h", 80, "a"},
        {"http://h:70000/a", "h", 70000 - 65536, "a"},
        {"http://h:-1/a", "h", 65535, "a"},
        {"http://h:1:2/a", "h", 1, "a"},
    };
    // Worked port cases: 70000 - 65536 gives 4464, -1 wraps to 65535, "8080x" and "1:2" stop at
    // the first non-digit, and an empty or zero port gives the default 80. The path keeps query
    // and fragment, as in "a.key?v=1#x".
    for (const Case& c : cases) {
        ServerUrl out;
        // ASSERT stops at the first URL that fails to split, since its fields would mean nothing.
        ASSERT_TRUE(SplitServerUrl(c.url, "http://", 80, out)) << c.url;
        EXPECT_EQ(out.host, c.host) << c.url;
        EXPECT_EQ(out.port, c.port) << c.url;
        EXPECT_EQ(out.path, c.path) << c.url;
    }
}

TEST(ServerUrl, Refusals)
{
    const std::string longPath(kMaxUrlLength - std::string("http://h/").size(), 'x');
    ServerUrl out;
    EXPECT_TRUE(SplitServerUrl("http://h/" + longPath, "http://", 80, out));
    // A split needs a non-empty host without user info, percent escapes, query marks or brackets,
    // and a non-empty path; CR, LF and NUL are refused anywhere. The NUL case is built with an
    // explicit length of 12 so the string keeps the NUL and the "b" after it.
    const std::string refused[] = {
        "HTTP:/h/a",
        "https://h/a",
        "httpx://h/a",
        "http://h",
        "http://h/",
        "http:///a",
        "http://:80/a",
        "http://user@h/a",
        "http://h%2e/a",
        "http://h?x/a",
        "http://[::1]/a",
        "http://h/a\r\nX: y",
        std::string("http://h/a\0b", 12),
        "http://h/" + longPath + "x",
    };
    for (const std::string& url : refused)
        EXPECT_FALSE(SplitServerUrl(url, "http://", 80, out)) << url;
}

TEST(ServerUrl, SchemeInAnyLetterCase)
{
    struct Case {
        const char* url;
        const char* scheme;
        std::uint16_t defaultPort;
        const char* host;  // nullptr: refused
        std::uint16_t port;
        const char* path;
    } cases[] = {
        {"HTTP://h/a.key", "http://", 80, "h", 80, "a.key"},
        {"Https://Example.ORG:8443/Keys/A.key", "https://", 443, "Example.ORG", 8443, "Keys/A.key"},
        {"hTtPs://h/a", "https://", 443, "h", 443, "a"},
        {"FTP://h:2121/Pub/K.key", "ftp://", 21, "h", 2121, "Pub/K.key"},
        {"Ftp://h/k", "ftp://", 21, "h", 21, "k"},
        // Letter case aside, the scheme must still be the one asked for.
        {"HTTPS://h/a", "http://", 80, nullptr, 0, ""},
        {"HTTP://h/a", "https://", 443, nullptr, 0, ""},
        {"FTPS://h/a", "ftp://", 21, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        ServerUrl out;
        const bool split = SplitServerUrl(c.url, c.scheme, c.defaultPort, out);
        // A null host marks a refusal, so the split result must match that before any field is
        // compared; the host keeps its letter case, as "Example.ORG" shows.
        ASSERT_EQ(split, c.host != nullptr) << c.url;
        if (!split)
            continue;
        EXPECT_EQ(out.host, c.host) << c.url;
        EXPECT_EQ(out.port, c.port) << c.url;
        EXPECT_EQ(out.path, c.path) << c.url;
    }
}

TEST(ServerUrl, PercentEncodeKeepsOnlyWhatItIsTold)
{
    // Space becomes %20, # becomes %23 and byte 0xE9 becomes %E9 with upper-case hex; / and % stay
    // because they are listed, and ~ stays although it is not listed. With an empty list, /
    // becomes %2F.
    EXPECT_EQ(PercentEncode("a b/c#d%e\xe9~", "/%"), "a%20b/c%23d%e%E9~");
    EXPECT_EQ(PercentEncode("a/b", ""), "a%2Fb");
}
