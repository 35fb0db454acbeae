/*
 * Checks that NormalUrl gives every spelling of one address a single form and that SameUrl agrees
 * with it. It also checks that addresses differing in scheme, port, path case, trailing slash,
 * query or host never compare equal, and that the scheme tests ignore case.
 */
#include <gtest/gtest.h>

#include "util/UrlText.h"

namespace {

// One case: a URL as it might be written, and the exact form NormalUrl must return for it. A case
// whose two texts match checks that a form already normal is left alone.
struct Spelling {
    const char* written;
    const char* normal;
};

class UrlSpellingTest : public ::testing::TestWithParam<Spelling> {};

TEST_P(UrlSpellingTest, EverySpellingOfOneAddressHasOneForm)
{
    EXPECT_EQ(NormalUrl(GetParam().written), GetParam().normal);
    EXPECT_TRUE(SameUrl(GetParam().written, GetParam().normal));
}

// Together these cases require the following. Scheme and host are lowercased. A default port is
// dropped, even written "080". Empty and "." segments go, and ".." is resolved but never climbs
// above the root. A trailing slash stays, and the query is untouched, double slashes included.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSpellingTest,
    ::testing::Values(Spelling{"https://example.org/keys/a.key", "https://example.org/keys/a.key"},
                      Spelling{"HTTPS://Example.ORG/keys/a.key", "https://example.org/keys/a.key"},
                      Spelling{"https://example.org:443/keys/a.key", "https://example.org/keys/a.key"},
                      Spelling{"http://example.org:080/keys/a.key", "http://example.org/keys/a.key"},
                      Spelling{"http://example.org:8080/keys/a.key", "http://example.org:8080/keys/a.key"},
                      Spelling{"https://example.org//keys///a.key", "https://example.org/keys/a.key"},
                      Spelling{"https://example.org/./keys/./a.key", "https://example.org/keys/a.key"},
                      Spelling{"https://example.org/x/../keys/a.key", "https://example.org/keys/a.key"},
                      Spelling{"https://example.org/../keys/a.key", "https://example.org/keys/a.key"},
                      Spelling{"https://example.org/keys/", "https://example.org/keys/"},
                      Spelling{"https://example.org/keys/.", "https://example.org/keys/"},
                      Spelling{"https://example.org/k.key?v=A//B", "https://example.org/k.key?v=A//B"}));

// Host case is folded, but path case counts: "A.key" stays apart from "a.key", as does the same
// path with a trailing slash or a query.
TEST(UrlText, DifferentAddressesStayDifferent)
{
    const char* base = "https://example.org/keys/a.key";
    for (const char* other : {"http://example.org/keys/a.key", "https://example.org:8443/keys/a.key",
                              "https://example.org/keys/A.key", "https://example.org/keys/a.key/",
                              "https://example.org/keys/a.key?x", "https://other.example.org/keys/a.key"})
        EXPECT_FALSE(SameUrl(base, other)) << other;
}

TEST(UrlText, SchemesInAnyCase)
{
    EXPECT_TRUE(IsHttpUrl("http://a/k"));
    EXPECT_TRUE(IsHttpUrl("HTTP://a/k"));
    EXPECT_TRUE(IsHttpUrl("Https://a/k"));
    EXPECT_FALSE(IsHttpUrl("ftp://a/k"));
    // A single slash after the colon is not enough for IsHttpUrl. NormalUrl hands text that is no
    // URL back unchanged.
    EXPECT_FALSE(IsHttpUrl("http:/a/k"));
    EXPECT_TRUE(HasScheme("FTP://a/k", "ftp://"));
    EXPECT_EQ(NormalUrl("not a url"), "not a url");
}

}  // namespace
