// The real executable killed at several stages leaves nothing anywhere; a
// failure of the system says its cause; imports take only whole pairs.
#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

std::set<std::string>* g_listing = nullptr;

int AddEntry(const char* path, const struct stat*, int, struct FTW*)
{
    g_listing->insert(path);
    return 0;
}

// Every path below root, folders included.
std::set<std::string> Listing(const std::string& root)
{
    std::set<std::string> listing;
    g_listing = &listing;
    ::nftw(root.c_str(), AddEntry, 16, FTW_PHYS);
    g_listing = nullptr;
    return listing;
}

std::string Trim(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class OutputSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CliResult created = Run({"keys", "create", "key", "--local"});
        ASSERT_EQ(created.status, 0) << created.err;
        identifier = Trim(created.out);
        ASSERT_EQ(Run({"keys", "export-public", "0", publicKey}).status, 0);
        WriteFileBytes(source, RandomText(2 << 20));
        ASSERT_EQ(Run({"encrypt", "--key", publicKey, source, "-o", container}).status, 0);
    }

    CliResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--data-dir", data});
        return RunCliInProcess(args);
    }

    std::vector<std::string> WithData(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--data-dir", data});
        return args;
    }

    static std::string RandomText(size_t size)
    {
        std::string text(size, '\0');
        unsigned state = 12345;
        for (char& c : text) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 16);
        }
        return text;
    }

    TestDataDir dir;
    std::string data = dir.Root() + "user/";
    std::string identifier;
    std::string publicKey = dir.Path("public.key");
    std::string source = dir.Path("big.bin");
    std::string container = dir.Path("big.enj");
};

TEST_F(OutputSafetyTest, AKillAtAnyStageLeavesNothing)
{
    std::string exported = dir.Path("pair.exp");
    ASSERT_EQ(Run({"keys", "export-pair", "0", exported}).status, 0);
    // A second user to import into, whose keys/ must stay empty.
    std::string other = dir.Root() + "other/";
    ASSERT_EQ(RunCliInProcess({"--data-dir", other, "keys", "list"}).status, 0);
    // The next run after a cut-short import takes the lock (an empty file) to settle it.
    WriteFileBytes(other + "lock", "");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* stage;
    };
    const Case cases[] = {
        {"decrypt, data", WithData({"decrypt", container, "-o", dir.Path("out.bin")}), "decrypt-data"},
        {"decrypt, commit", WithData({"decrypt", container, "-o", dir.Path("out.bin")}), "commit"},
        {"encrypt, data", WithData({"encrypt", "--key", publicKey, source, "-o", dir.Path("new.enj")}), "encrypt-data"},
        {"encrypt, commit", WithData({"encrypt", "--key", publicKey, source, "-o", dir.Path("new.enj")}), "commit"},
        {"import, commit", {"--data-dir", other, "keys", "import", exported, "imported"}, "commit"},
    };
    const std::set<std::string> before = Listing(dir.Root());
    for (const Case& c : cases) {
        for (bool named : {false, true}) {
            // The fallback's named file is left by SIGKILL and swept by the next run.
            std::vector<std::string> env;
            if (named)
                env.push_back("VARNHOLT_TEST_NAMED_TEMP=1");
            {
                StoppedRun run(c.args, c.stage, env);
                ASSERT_TRUE(run.Stopped()) << c.what;
                int status = run.End(named ? SIGTERM : SIGKILL);
                if (named) {
                    ASSERT_TRUE(WIFEXITED(status)) << c.what;
                    EXPECT_EQ(WEXITSTATUS(status), 143) << c.what;
                } else {
                    EXPECT_TRUE(WIFSIGNALED(status)) << c.what;
                }
            }
            // A cut-short import leaves its marker, which the next run settles.
            if (c.args[2] == "keys")
                ASSERT_EQ(RunCliInProcess({"--data-dir", other, "keys", "list"}).status, 0);
            EXPECT_EQ(Listing(dir.Root()), before) << c.what << (named ? " (named, SIGTERM)" : " (SIGKILL)");
        }
    }
    // Ctrl-C ends with 130, as a shell expects.
    StoppedRun interrupted(WithData({"decrypt", container, "-o", dir.Path("out.bin")}), "decrypt-data",
                           {"VARNHOLT_TEST_NAMED_TEMP=1"});
    ASSERT_TRUE(interrupted.Stopped());
    int status = interrupted.End(SIGINT);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(Listing(dir.Root()), before);
}

// A tmpfs of a few pages (root only): the disk fills up during the work.
class MountedFolder {
public:
    MountedFolder(const std::string& path, const char* options) : m_path(path)
    {
        EnsureFolder(path);
        m_mounted = ::getuid() == 0 && ::mount("none", path.c_str(), "tmpfs", 0, options) == 0;
    }
    MountedFolder(const std::string& path, unsigned long flags) : m_path(path)
    {
        EnsureFolder(path);
        m_mounted = ::getuid() == 0 && ::mount("none", path.c_str(), "tmpfs", flags, "size=64k") == 0;
    }
    ~MountedFolder()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

TEST_F(OutputSafetyTest, AFullDiskSaysSoAndLeavesNothing)
{
    const std::string small = dir.Path("small");
    MountedFolder disk(small, "size=128k");
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string out = small + "/out.bin";
    CliResult decrypted = Run({"decrypt", container, "-o", out});
    EXPECT_EQ(decrypted.status, 1);
    EXPECT_EQ(decrypted.err, "varnholt-cli: " + LoadString(Str::DecryptFailed) + ": " + out +
                                 ": No space left on device\n");
    const std::string enj = small + "/new.enj";
    CliResult encrypted = Run({"encrypt", "--key", publicKey, source, "-o", enj});
    EXPECT_EQ(encrypted.status, 1);
    EXPECT_EQ(encrypted.err, "varnholt-cli: " + LoadString(Str::EncryptFailed) + ": " + enj +
                                 ": No space left on device\n");
    EXPECT_TRUE(FileNamesIn(small).empty());
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(OutputSafetyTest, AStoreChangeOnAFullDiskSaysWhy)
{
    const std::string small = dir.Path("small");
    MountedFolder disk(small, "size=128k");
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string data = small + "/data/";
    std::string exported = dir.Path("pair.exp");
    ASSERT_EQ(Run({"keys", "export-pair", "0", exported}).status, 0);
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "list"}).status, 0);
    // Every block taken.
    {
        FILE* filler = std::fopen((small + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const std::string full = ": No space left on device\n";
    CliResult added = RunCliInProcess({"--data-dir", data, "dest", "add", "d", "http://127.0.0.1/d.key", "--no-check"});
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err, CliError(Str::StoreWriteFailed, data + "dest.conf: No space left on device"));
    CliResult imported = RunCliInProcess({"--data-dir", data, "keys", "import", exported, "imported"});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, CliError(Str::CliKeyImportFailed, data + "keys/" + identifier + ".key: No space left on device"));
    // No word of success before the failure.
    CliResult created = RunCliInProcess({"--data-dir", data, "keys", "create", "new", "--local"});
    EXPECT_EQ(created.status, 1);
    EXPECT_EQ(created.err.find(LoadString(Str::StageKeyDone)), std::string::npos) << created.err;
    EXPECT_EQ(created.out, "");
    EXPECT_TRUE(FileNamesIn(data + "keys").empty());
    EXPECT_EQ(ReadFileBytes(data + "keys.conf"), "");
    EXPECT_EQ(ReadFileBytes(data + "dest.conf"), "");
}

TEST_F(OutputSafetyTest, AReadOnlyFolderSaysSo)
{
    const std::string folder = dir.Path("readonly");
    // Root writes through permission bits: a read-only mount stands in for them.
    MountedFolder mount(folder, MS_RDONLY);
    std::string reason = "Read-only file system";
    if (!mount.Mounted()) {
        if (::getuid() == 0)
            GTEST_SKIP() << "no read-only mount";
        ::chmod(folder.c_str(), 0500);
        reason = "Permission denied";
    }
    const std::string out = folder + "/out.bin";
    CliResult r = Run({"decrypt", container, "-o", out});
    EXPECT_EQ(r.err, "varnholt-cli: " + LoadString(Str::DecryptFailed) + ": " + out + ": " + reason + "\n");
    r = Run({"keys", "export-pair", "0", folder + "/pair.exp"});
    EXPECT_EQ(r.err, "varnholt-cli: " + LoadString(Str::KeyPairExportFailed) + ": " + folder + "/pair.exp: " +
                         reason + "\n");
    ::chmod(folder.c_str(), 0700);
}

TEST_F(OutputSafetyTest, ImportTakesOnlyAWholePair)
{
    std::string exported = dir.Path("pair.exp");
    ASSERT_EQ(Run({"keys", "export-pair", "0", exported}).status, 0);
    const std::string bytes = ReadFileBytes(exported);
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) << 24 |
                                     static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                     static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                     static_cast<unsigned char>(bytes[at + 3]));
    };
    const uint32_t publicLength = be32(60);
    std::string missing = bytes.substr(0, 64) + std::string(4, '\0') + bytes.substr(68, publicLength);

    // The private half of another pair under this pair's header and public key.
    std::string another = dir.Root() + "another/";
    ASSERT_EQ(RunCliInProcess({"--data-dir", another, "keys", "create", "b", "--local"}).status, 0);
    ASSERT_EQ(RunCliInProcess({"--data-dir", another, "keys", "export-pair", "0", dir.Path("b.exp")}).status, 0);
    const std::string b = ReadFileBytes(dir.Path("b.exp"));
    auto be32b = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(b[at]) << 24 | static_cast<unsigned char>(b[at + 1]) << 16 |
                                     static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]));
    };
    const std::string foreignPrivate = b.substr(68 + be32b(60), be32b(64));
    std::string lengthBytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        lengthBytes[i] = static_cast<char>(foreignPrivate.size() >> (24 - 8 * i));
    std::string foreign = bytes.substr(0, 64) + lengthBytes + bytes.substr(68, publicLength) + foreignPrivate;

    const std::string importer = dir.Root() + "importer/";
    for (const std::string& file : {missing, foreign}) {
        WriteFileBytes(dir.Path("bad.exp"), file);
        CliResult r = RunCliInProcess({"--data-dir", importer, "keys", "import", dir.Path("bad.exp"), "name"});
        EXPECT_EQ(r.err, CliError(Str::NotKeyPairExport));
        EXPECT_TRUE(FileNamesIn(importer + "keys").empty());
    }
    EXPECT_EQ(RunCliInProcess({"--data-dir", importer, "keys", "import", exported, "name"}).status, 0);
}

}  // namespace
