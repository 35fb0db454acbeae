/*
 * Checks the settings store in inet.conf: FTP address, user, password, anonymous flag and URL,
 * written as KEY=value lines in that order. The password is kept only as base64 of a salted
 * Blowfish blob in the openssl enc layout, with the machine address as the passphrase. SetUp
 * therefore fixes that address before each test, and one test proves the openssl command can both
 * open and make the same text. Loading keeps the last usable value of each key and skips lines it
 * cannot use, and the Base64 helpers are checked on their own.
 */
#include <cstdio>
#include <gtest/gtest.h>

#include "config/InternetSetting.h"
#include "config/PasswordProtect.h"
#include "tests/support/TestDataDir.h"
#include "util/MachineAddress.h"

namespace {

// A fixed address gives every run the same passphrase; the openssl test passes it as -pass.
constexpr char kAddress[] = "525400123456" "0000";

// Returns line number index without its CRLF. For "A\r\nB\r\n" and index 1, start moves past the
// first CRLF to 3 and "B" is returned. Only CRLF separates lines here.
std::string Lines(const std::string& content, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i)
        start = content.find("\r\n", start) + 2;
    return content.substr(start, content.find("\r\n", start) - start);
}

// Runs a shell command and returns everything it wrote on stdout. A popen failure returns an empty
// string, which the callers' checks then reject.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class InternetSettingTest : public ::testing::Test {
protected:
    void SetUp() override { SetMachineAddressForTesting(kAddress); }
    std::string ConfPath() const { return dir.Folders().data + "inet.conf"; }
    TestDataDir dir;
};

}  // namespace

// Loading a fresh folder creates the file but leaves it empty, and the fields start empty or zero.
TEST_F(InternetSettingTest, FreshStoreIsEmptyAndFileStaysEmpty)
{
    CInternetSetting settings;
    ASSERT_TRUE(settings.Load(dir.Folders().data));
    EXPECT_EQ(settings.ftp, "");
    EXPECT_EQ(settings.password, "");
    EXPECT_EQ(settings.anonymous, 0);
    EXPECT_EQ(ReadFileBytes(ConfPath()), "");
}

TEST_F(InternetSettingTest, SavesFiveLinesInOrderAndLoadsThemBack)
{
    {
        CInternetSetting settings;
        ASSERT_TRUE(settings.Load(dir.Folders().data));
        settings.ftp = "ftp://192.0.2.10/public_html/keys/mine.key";
        settings.user = "keyupload";
        settings.password = "secret pass";
        settings.anonymous = 0;
        settings.url = "https://192.0.2.10/keys/mine.key";
        ASSERT_TRUE(settings.Save());
    }
    std::string content = ReadFileBytes(ConfPath());
    EXPECT_EQ(Lines(content, 0), "FTP=ftp://192.0.2.10/public_html/keys/mine.key");
    EXPECT_EQ(Lines(content, 1), "USER=keyupload");
    EXPECT_EQ(Lines(content, 2).substr(0, 9), "PASSWORD=");
    // The 32 protected bytes make 11 base64 groups of four characters, which is 44 characters.
    EXPECT_EQ(Lines(content, 2).size(), 9u + 44u);  // 11 bytes: 16 + 16 bytes protected
    EXPECT_EQ(Lines(content, 3), "ANONYMOUS=0");
    EXPECT_EQ(Lines(content, 4), "URL=https://192.0.2.10/keys/mine.key");
    // Every line, including the last, ends in CRLF.
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    EXPECT_EQ(content.find("secret"), std::string::npos);
    EXPECT_EQ(dir.TempFileCount(), 0);

    CInternetSetting loaded;
    ASSERT_TRUE(loaded.Load(dir.Folders().data));
    EXPECT_EQ(loaded.ftp, "ftp://192.0.2.10/public_html/keys/mine.key");
    EXPECT_EQ(loaded.user, "keyupload");
    EXPECT_EQ(loaded.password, "secret pass");
    EXPECT_EQ(loaded.url, "https://192.0.2.10/keys/mine.key");
}

// Blowfish works on 8-byte blocks, padding always adds 1 to 8 bytes, and a 16-byte header of
// Salted__ and the salt comes first. An empty or 7-byte password becomes 8 + 16 = 24 bytes, or 32
// base64 characters. Passwords of 8 to 15 bytes become 16 + 16 = 32 bytes, or 44 characters. 800
// bytes become 808 + 16 = 824 bytes, which is 275 groups or 1100 characters.
TEST_F(InternetSettingTest, PasswordLineLengthAndFreshSaltEverySave)
{
    struct Case {
        std::string password;
        size_t base64;
    } cases[] = {{"", 32}, {"1234567", 32}, {"12345678", 44}, {"123456789012345", 44}, {std::string(800, 'p'), 1100}};
    for (const auto& c : cases) {
        CInternetSetting settings;
        ASSERT_TRUE(settings.Load(dir.Folders().data));
        settings.password = c.password;
        ASSERT_TRUE(settings.Save());
        std::string first = Lines(ReadFileBytes(ConfPath()), 2);
        ASSERT_TRUE(settings.Save());
        std::string second = Lines(ReadFileBytes(ConfPath()), 2);
        EXPECT_EQ(first.size() - 9, c.base64);
        // Two saves of the same password differ because each save takes a fresh salt, yet the last
        // one still loads back.
        EXPECT_NE(first, second);
        std::string bytes = DecodeBase64(first.substr(9));
        EXPECT_EQ(bytes.substr(0, 8), "Salted__");
        CInternetSetting loaded;
        ASSERT_TRUE(loaded.Load(dir.Folders().data));
        EXPECT_EQ(loaded.password, c.password);
    }
}

// The address changes after saving, so the passphrase no longer matches: the password loads empty
// while the other fields keep their values.
TEST_F(InternetSettingTest, AnotherMachineLoadsWithEmptyPassword)
{
    CInternetSetting settings;
    ASSERT_TRUE(settings.Load(dir.Folders().data));
    settings.user = "u";
    settings.password = "pw";
    ASSERT_TRUE(settings.Save());
    SetMachineAddressForTesting("0016" "3E0000070000");
    CInternetSetting loaded;
    ASSERT_TRUE(loaded.Load(dir.Folders().data));
    EXPECT_EQ(loaded.password, "");
    EXPECT_EQ(loaded.user, "u");
}

// ANONYMOUS is 1 only for the exact text 1. LF-only lines, unknown keys and any order are
// accepted, and a key given twice keeps its later value.
TEST_F(InternetSettingTest, ParseRules)
{
    struct Case {
        const char* what;
        std::string content;
        int anonymous;
        std::string url;
    } cases[] = {
        {"1 is anonymous", "ANONYMOUS=1\r\n", 1, ""},
        {"true is not", "ANONYMOUS=true\r\n", 0, ""},
        {"01 is not", "ANONYMOUS=01\r\n", 0, ""},
        {"1 with blank is not", "ANONYMOUS=1 \r\n", 0, ""},
        {"any order, unknown lines", "X=1\nURL=http://u/k\nANONYMOUS=1\nFTP=\n", 1, "http://u/k"},
        {"later line wins", "URL=http://a\r\nURL=http://b\r\n", 0, "http://b"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(ConfPath(), c.content);
        CInternetSetting settings;
        ASSERT_TRUE(settings.Load(dir.Folders().data));
        EXPECT_EQ(settings.anonymous, c.anonymous) << c.what;
        EXPECT_EQ(settings.url, c.url) << c.what;
    }
}

TEST_F(InternetSettingTest, UnreadablePasswordLinesLeaveTheEarlierPassword)
{
    std::string good;
    // ProtectPassword gives raw bytes, so the file line holds their base64.
    ASSERT_TRUE(ProtectPassword("kept", kAddress, good));
    // A good password line comes first; each bad value after it fails to yield a password and is
    // skipped, so the earlier password stands.
    for (const char* bad : {"", "!!!!", "abc", "U2FsdGVkX1", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"}) {
        WriteFileBytes(ConfPath(), "PASSWORD=" + EncodeBase64(good) + "\r\nPASSWORD=" + bad + "\r\n");
        CInternetSetting settings;
        ASSERT_TRUE(settings.Load(dir.Folders().data));
        EXPECT_EQ(settings.password, "kept") << bad;
    }
}

// The round trips cover lengths 0 to 4, which end with two, one or no padding characters, and
// bytes that include NUL and 0xff.
TEST(Base64, RoundTripAndMalformedText)
{
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("foob"), std::string("\0\xff\x10", 3)})
        EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
    EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(EncodeBase64("fooba"), "Zm9vYmE=");
    // Malformed text decodes to an empty string. The cases are a length that is not a multiple of
    // four, a character outside the alphabet, padding before data, data after padding, and a whole
    // group of padding.
    for (const char* bad : {"Zm9", "Zm9v!mFy", "Z=9v", "Zm==Zm9v", "Zm9v===="})
        EXPECT_EQ(DecodeBase64(bad), "") << bad;
}

// The password holds non-ASCII text, so its UTF-8 bytes must pass through unchanged. -md md5 sets
// the key derivation, -a -A reads and writes base64 on one line, and the legacy provider is what
// supplies Blowfish in OpenSSL 3. stderr is dropped so that only the plaintext is compared.
TEST_F(InternetSettingTest, InteroperatesWithTheOpensslCommand)
{
    // Ours opens with `openssl enc -d`.
    CInternetSetting settings;
    ASSERT_TRUE(settings.Load(dir.Folders().data));
    settings.password = "パスワード pw";
    ASSERT_TRUE(settings.Save());
    std::string base64 = Lines(ReadFileBytes(ConfPath()), 2).substr(9);
    std::string decrypted = RunCommand("echo '" + base64 +
                                       "' | openssl enc -d -bf-cbc -md md5 -a -A -provider legacy -provider default"
                                       " -pass pass:" + kAddress + " 2>/dev/null");
    EXPECT_EQ(decrypted, "パスワード pw");

    // And one made by `openssl enc` loads.
    std::string made = RunCommand("printf '%s' 'from openssl' | openssl enc -e -bf-cbc -md md5 -a -A -provider legacy"
                                  " -provider default -pass pass:" + std::string(kAddress) + " 2>/dev/null");
    // An empty result means the openssl command failed or is missing, and the test stops here.
    ASSERT_FALSE(made.empty());
    WriteFileBytes(ConfPath(), "PASSWORD=" + made + "\r\n");
    CInternetSetting loaded;
    ASSERT_TRUE(loaded.Load(dir.Folders().data));
    EXPECT_EQ(loaded.password, "from openssl");
}
