// Publishing over SFTP against OpenSSH's sshd: the host-key rule with a real
// known_hosts, the logins ssh would make, and the upload itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "net/FtpUpload.h"
#include "net/NetSettings.h"
#include "res/StringTable.h"
#include "services/HostKeys.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

using namespace std::chrono_literals;

// libssh2 loses a little memory in an RSA key-file login (a suppression
// names it). libcrypto, where it is allocated, has no frame pointers: the
// slow unwinder lets the leak report reach libssh2's frames.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif
#endif

namespace {

// The "type base64" part of an OpenSSH public key file.
std::string KeyField(const std::string& publicKeyFile)
{
    const std::string line = ReadFileBytes(publicKeyFile);
    const std::size_t end = line.find(' ', line.find(' ') + 1);
    return line.substr(0, end);
}

int ModeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

class SftpPublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = CSshdTestServer::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        SetNetTimeouts({10s, 10s});
        ASSERT_TRUE(EnsureFolder(remote));
        ASSERT_TRUE(EnsureFolder(home));
        hostKey = dir.Path("host_ed25519");
        ASSERT_TRUE(MakeSshKey("ed25519", hostKey));
        WriteFileBytes(local, "public key bytes\r\n and more");
    }
    void TearDown() override { ClearNetTimeouts(); }

    // A user key of type in ~/.ssh under its ssh name, which the server lets in.
    void GiveUserKey(const std::string& type, const std::string& name)
    {
        ASSERT_TRUE(EnsureFolder(home + "/.ssh"));
        ASSERT_TRUE(MakeSshKey(type, home + "/.ssh/" + name));
        WriteFileBytes(authorized, ReadFileBytes(home + "/.ssh/" + name + ".pub"));
    }

    bool Upload(const std::string& url, CHostKeyRule& rule, const std::string& password = "")
    {
        why.clear();
        failure = FtpFailure::None;
        return FtpUpload(url, "", password, local, why, failure, {}, rule.Check());
    }

    std::string KnownHosts() const { return home + "/.ssh/known_hosts"; }
    std::string Place() const { return "[127.0.0.1]:" + std::to_string(server.Port()); }

    TestDataDir dir;
    std::string home = dir.Path("home");
    CSshHomeScope homeScope{home};
    std::string remote = dir.Path("remote");
    std::string local = dir.Path("local.key");
    std::string authorized = dir.Path("authorized_keys");
    std::string hostKey;
    CSshdTestServer server;
    std::string why;
    FtpFailure failure = FtpFailure::None;
};

}  // namespace

TEST_F(SftpPublishTest, UnknownHostIsRefusedUntilAcceptedThenKnownAlsoWhenHashed)
{
    GiveUserKey("ed25519", "id_ed25519");
    ASSERT_TRUE(server.Start(hostKey, authorized));
    const std::string url = server.Url(remote.substr(1) + "/new/deeper/k.key");
    const std::string fingerprint = SshKeyFingerprint(hostKey + ".pub");
    ASSERT_FALSE(fingerprint.empty());

    CHostKeyRule refuse(false);
    EXPECT_FALSE(Upload(url, refuse));
    EXPECT_EQ(failure, FtpFailure::HostKey);
    EXPECT_EQ(refuse.Message(), Str::SftpHostUnknown);
    EXPECT_EQ(refuse.Detail(), FormatStrings(Str::SftpHostNamed, {Place(), fingerprint}));
    ASSERT_TRUE(refuse.Unknown());
    EXPECT_EQ(HostKeyFingerprint(refuse.Unknown()->blob), fingerprint);
    EXPECT_FALSE(PathExists(KnownHosts()));
    EXPECT_FALSE(PathExists(remote + "/new"));

    // Accepted: recorded as ssh writes it, after a last line without its newline.
    WriteFileBytes(KnownHosts(), "other.test ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA");
    CHostKeyRule accept(true);
    ASSERT_TRUE(Upload(url, accept)) << why;
    EXPECT_EQ(ReadFileBytes(remote + "/new/deeper/k.key"), ReadFileBytes(local));
    EXPECT_EQ(ReadFileBytes(KnownHosts()), "other.test ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA\n" + Place() + " " +
                                               KeyField(hostKey + ".pub") + "\n");

    // Known now, also once ssh-keygen has hashed the names; the file is replaced.
    ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + KnownHosts() + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(ReadFileBytes(KnownHosts()).find("127.0.0.1"), std::string::npos);
    WriteFileBytes(local, "second");
    CHostKeyRule knownOnly(false);
    ASSERT_TRUE(Upload(url, knownOnly)) << why;
    EXPECT_EQ(ReadFileBytes(remote + "/new/deeper/k.key"), "second");
    EXPECT_EQ(knownOnly.Message(), 0);
}

TEST_F(SftpPublishTest, ChangedHostKeyIsRefusedEvenWhenAcceptingAndKnownHostsStays)
{
    GiveUserKey("ed25519", "id_ed25519");
    ASSERT_TRUE(server.Start(hostKey, authorized));
    const std::string earlier = dir.Path("earlier_ed25519");
    ASSERT_TRUE(MakeSshKey("ed25519", earlier));
    const std::string recorded = Place() + " " + KeyField(earlier + ".pub") + "\n";
    WriteFileBytes(KnownHosts(), recorded);

    CHostKeyRule accept(true);
    EXPECT_FALSE(Upload(server.Url(remote.substr(1) + "/k.key"), accept));
    EXPECT_EQ(failure, FtpFailure::HostKey);
    EXPECT_EQ(accept.Message(), Str::SftpHostChanged);
    EXPECT_EQ(accept.Detail(), FormatStrings(Str::SftpHostNamed, {Place(), SshKeyFingerprint(hostKey + ".pub")}));
    EXPECT_FALSE(accept.Unknown());
    EXPECT_EQ(ReadFileBytes(KnownHosts()), recorded);
    EXPECT_FALSE(PathExists(remote + "/k.key"));
}

TEST_F(SftpPublishTest, KeyTypesLogInAsLibssh2AllowsAndRsaAloneIsExplained)
{
    struct Case {
        const char* type;
        const char* file;
        bool logsIn;
    } cases[] = {
        {"ed25519", "id_ed25519", true},
        {"ecdsa", "id_ecdsa", true},
        // libssh2 1.10 signs with ssh-rsa (SHA-1), which OpenSSH 8.8 and later refuse.
        {"rsa", "id_rsa", false},
    };
    ASSERT_TRUE(server.Start(hostKey, authorized));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DeleteFolderTree(home + "/.ssh");
        GiveUserKey(c.type, c.file);
        CHostKeyRule accept(true);
        const std::string target = remote + "/" + c.type + ".key";
        EXPECT_EQ(Upload(server.Url(target.substr(1)), accept), c.logsIn) << why;
        EXPECT_EQ(PathExists(target), c.logsIn);
        if (c.logsIn)
            continue;
        EXPECT_EQ(failure, FtpFailure::Login);
        EXPECT_EQ(ExplainSftpLogin(why), LoadString(Str::SftpRsaKeyOnly) + " (" + why + ")");
    }
}

TEST_F(SftpPublishTest, WrongPasswordWithoutKeysMakesSshFolderPrivate)
{
    ASSERT_TRUE(server.Start(hostKey, authorized));
    CHostKeyRule accept(true);
    EXPECT_FALSE(Upload(server.Url(remote.substr(1) + "/k.key"), accept, "not the password"));
    EXPECT_EQ(failure, FtpFailure::Login);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ExplainSftpLogin(why), why);
    EXPECT_NE(server.Log().find("Failed password"), std::string::npos) << server.Log();
    // The key was accepted before the login and stays, private.
    EXPECT_EQ(ModeOf(home + "/.ssh"), 0700);
    EXPECT_EQ(ModeOf(KnownHosts()), 0600);
    EXPECT_EQ(FileNamesIn(remote).size(), 0u);
}

TEST_F(SftpPublishTest, ServerRefusalIsToldInItsWords)
{
    GiveUserKey("ed25519", "id_ed25519");
    ASSERT_TRUE(server.Start(hostKey, authorized));
    WriteFileBytes(remote + "/file", "a file, not a folder");
    CHostKeyRule accept(true);
    EXPECT_FALSE(Upload(server.Url(remote.substr(1) + "/file/k.key"), accept));
    EXPECT_EQ(failure, FtpFailure::Server);
    // libcurl names the step, then the SFTP status the server gave.
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    EXPECT_EQ(ReadFileBytes(remote + "/file"), "a file, not a folder");
}
