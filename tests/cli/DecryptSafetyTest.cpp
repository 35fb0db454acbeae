// What a container's sender cannot do to the recipient through the real
// executable: leave plaintext behind after a kill -9 on a file system
// without unnamed files, plant or replace a dotfile, drive the terminal with
// its stored name; and why a decryption failed, said plainly.
#include <algorithm>
#include <csignal>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

std::string Trim(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<std::string> SortedNames(const std::string& folder)
{
    std::vector<std::string> names = FileNamesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string RandomText(size_t size)
{
    std::string text(size, '\0');
    unsigned state = 4242;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return text;
}

class DecryptSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CliResult created = RunCliInProcess({"--data-dir", data, "keys", "create", "key", "--local"});
        ASSERT_EQ(created.status, 0) << created.err;
        ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "export-public", "0", publicKey}).status, 0);
        ASSERT_TRUE(EnsureFolder(out));
    }

    std::vector<std::string> WithData(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--data-dir", data});
        return args;
    }

    // A container for our key of a file stored under name.
    std::string Encrypt(const std::string& name, const std::string& content)
    {
        const std::string folder = dir.Path("sources/");
        EnsureFolder(folder);
        const std::string source = folder + name;
        const std::string container = dir.Path("sealed.enj");
        WriteFileBytes(source, content);
        DeleteFileForce(container);
        CliResult r = RunCliInProcess(WithData({"encrypt", "--key", publicKey, source, "-o", container}));
        EXPECT_EQ(r.status, 0) << r.err;
        return container;
    }

    void EmptyOut()
    {
        DeleteFolderTree(out);
        EnsureFolder(out);
    }

    TestDataDir dir;
    std::string data = dir.Root() + "user/";
    std::string publicKey = dir.Path("public.key");
    std::string out = dir.Path("out/");
};

// With the named fallback, SIGKILL leaves a hidden file with plaintext; the
// next run that writes into the folder removes it, and nothing else there.
TEST_F(DecryptSafetyTest, AKilledDecryptionsFileGoesWithTheNextRunIntoItsFolder)
{
    const std::string plain = RandomText(1 << 20);
    const std::string container = Encrypt("big.bin", plain);
    const std::string running = ".tmp" + std::to_string(::getpid()) + "-abcdef.tmp";
    struct Next {
        const char* what;
        std::vector<std::string> args;
        const char* writes;
    };
    const Next nexts[] = {
        {"decrypt", WithData({"decrypt", container, "-o", out + "again.bin"}), "again.bin"},
        {"encrypt", WithData({"encrypt", "--key", publicKey, dir.Path("sources/big.bin"), "-o", out + "big.enj"}),
         "big.enj"},
    };
    for (const Next& next : nexts) {
        EmptyOut();
        StoppedRun killed(WithData({"decrypt", container, "-o", out + "plain.bin"}), "decrypt-data",
                          {"VARNHOLT_TEST_NAMED_TEMP=1"});
        ASSERT_TRUE(killed.Stopped()) << next.what;
        EXPECT_TRUE(WIFSIGNALED(killed.End(SIGKILL))) << next.what;
        const std::vector<std::string> left = FileNamesIn(out);
        ASSERT_EQ(left.size(), 1u) << next.what;
        EXPECT_TRUE(std::regex_match(left[0], std::regex("\\.tmp" + std::to_string(killed.Pid()) + "-[0-9a-f]{6}\\.tmp")))
            << left[0];
        const std::string partial = ReadFileBytes(out + left[0]);
        EXPECT_FALSE(partial.empty());
        EXPECT_EQ(plain.compare(0, partial.size(), partial), 0) << "the killed run's plaintext";

        WriteFileBytes(out + running, "still being written");
        WriteFileBytes(out + ".tmpfoo", "the user's");
        CliResult r = RunCliProcess(next.args, {"VARNHOLT_TEST_NAMED_TEMP=1"});
        ASSERT_EQ(r.status, 0) << next.what << ": " << r.err;
        std::vector<std::string> expected{running, ".tmpfoo", next.writes};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedNames(out), expected) << next.what;
        EXPECT_EQ(ReadFileBytes(out + running), "still being written");
        EXPECT_EQ(ReadFileBytes(out + ".tmpfoo"), "the user's");
    }
}

// Without -o the stored name is written with a leading dot and control
// characters made "_", and the path written is printed: a dotfile is
// neither planted nor replaced (--force included), the terminal gets no
// escape sequence, and a line break cannot split the printed line.
TEST_F(DecryptSafetyTest, AStoredNameNeitherHidesNorReachesTheTerminal)
{
    const std::string bashrc = out + ".bashrc";
    struct Case {
        const char* what;
        std::string stored;
        std::string written;
    };
    const Case cases[] = {
        {"dotfile", ".bashrc", "_bashrc"},
        {"escape sequence", "a\x1b[31mb", "a_[31mb"},
        {"line break", "two\nlines.txt", "two_lines.txt"},
        {"delete and tab", "x\x7f\ty.txt", "x__y.txt"},
        {"plain name", "報告書.docx", "報告書.docx"},
    };
    for (const Case& c : cases) {
        EmptyOut();
        WriteFileBytes(bashrc, "the user's own");
        const std::string container = Encrypt(c.stored, "from " + std::string(c.what));
        CliResult r = RunCliProcess(WithData({"decrypt", container, "-d", out, "--force"}));
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, out + c.written + "\n") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(ReadFileBytes(out + c.written), "from " + std::string(c.what)) << c.what;
        EXPECT_EQ(ReadFileBytes(bashrc), "the user's own") << c.what;
        std::vector<std::string> expected{".bashrc", c.written};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedNames(out), expected) << c.what;
    }

    // A name the user gave is taken as it is, and nothing is printed.
    EmptyOut();
    const std::string container = Encrypt(".bashrc", "chosen");
    CliResult chosen = RunCliProcess(WithData({"decrypt", container, "-o", out + ".chosen"}));
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "");
    EXPECT_EQ(ReadFileBytes(out + ".chosen"), "chosen");
}

// Every failure names its cause after "復号化できません", ends with status 1
// and writes nothing.
TEST_F(DecryptSafetyTest, AFailedDecryptionSaysWhy)
{
    const std::string other = dir.Root() + "other/";
    CliResult created = RunCliInProcess({"--data-dir", other, "keys", "create", "theirs", "--local"});
    ASSERT_EQ(created.status, 0) << created.err;
    const std::string otherIdentifier = Trim(created.out);
    ASSERT_EQ(RunCliInProcess({"--data-dir", other, "keys", "export-public", "0", dir.Path("theirs.key")}).status, 0);
    const std::string source = dir.Path("letter.txt");
    WriteFileBytes(source, RandomText(20000));
    const std::string forThem = dir.Path("theirs.enj");
    ASSERT_EQ(RunCliInProcess(WithData({"encrypt", "--key", dir.Path("theirs.key"), source, "-o", forThem})).status, 0);
    const std::string ours = ReadFileBytes(Encrypt("letter.txt", RandomText(20000)));

    struct Case {
        const char* what;
        std::string bytes;
        std::string cause;
    };
    const Case cases[] = {
        {"for a key pair we lack", ReadFileBytes(forThem),
         FormatString(Str::DecryptCauseNoKeyPair, otherIdentifier)},
        {"cut short", ours.substr(0, ours.size() - 100), LoadString(Str::DecryptCauseDamaged)},
        {"random bytes", RandomText(4096), LoadString(Str::DecryptCauseNotContainer)},
        {"a text file", "これはただのテキストです\n", LoadString(Str::DecryptCauseNotContainer)},
    };
    const std::string bad = dir.Path("bad.enj");
    for (const Case& c : cases) {
        EmptyOut();
        WriteFileBytes(bad, c.bytes);
        CliResult r = RunCliProcess(WithData({"decrypt", bad, "-d", out}));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "varnholt-cli: " + LoadString(Str::DecryptFailed) + ": " + c.cause + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_TRUE(FileNamesIn(out).empty()) << c.what;
    }
    EXPECT_TRUE(FileNamesIn(data + "temp").empty());
}

}  // namespace
