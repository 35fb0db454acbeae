/*
 * Runs the CLI in-process for two users, alice and bob, each with a data folder of its own inside
 * one scratch folder. The fixture gives alice a local key and writes its public key to a file,
 * which the encryptions take through --key. The tests then drive the key list, encryption and
 * decryption round trips, refusals and failures that must leave existing files untouched, and the
 * export and import of key pairs between the two users. Other tests cover files in the data folder
 * that may never serve as outputs, values with line breaks, escaped names, and the modes of the
 * files written.
 */
#include <unistd.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "res/StringTable.h"
#include "services/Repository.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// One user's data folder inside a shared scratch folder.
class User {
public:
    // The data path ends in "/", so callers append "keys/…" or a store file name directly.
    User(const TestDataDir& dir, const std::string& name) : m_data(dir.Root() + name + "/") {}
    CliResult Run(std::vector<std::string> args, const std::string& input = {}) const
    {
        // Prepended so that --data-dir comes before the command, where the global option is read.
        args.insert(args.begin(), {"--data-dir", m_data});
        return RunCliInProcess(args, input);
    }
    std::string Data() const { return m_data; }

private:
    std::string m_data;
};

// Removes only trailing newlines, which turns the single line printed by keys create into the bare
// identifier.
std::string Trim(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Sets both the access time and the modification time; the result is ignored, so a failure only
// shows up later as a time mismatch.
void SetTime(const std::string& path, long long seconds, long nanoseconds)
{
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// If stat fails, st stays zeroed and the returned time is zero.
struct timespec ModifiedTime(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

class KeyAndCryptCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CliResult created = alice.Run({"keys", "create", "alice key", "--local"});
        ASSERT_EQ(created.status, 0) << created.err;
        identifier = Trim(created.out);
        ASSERT_EQ(identifier.size(), 32u);
        publicKey = dir.Path("alice.key");
        // "0" is the index of alice's only key in the list.
        ASSERT_EQ(alice.Run({"keys", "export-public", "0", publicKey}).status, 0);
    }

    TestDataDir dir;
    // Members are built in declaration order, and dir comes first, so dir.Root() already exists
    // when both users are built.
    User alice{dir, "alice"};
    User bob{dir, "bob"};
    std::string identifier;
    std::string publicKey;
};

}  // namespace

TEST_F(KeyAndCryptCommandsTest, KeyListIsManaged)
{
    // --at 1 inserts the new key at index 1, after alice's key.
    CliResult second = alice.Run({"keys", "create", "second", "--local", "--at", "1"});
    ASSERT_EQ(second.status, 0);
    std::string secondId = Trim(second.out);
    CliResult listed = alice.Run({"keys", "list"});
    ASSERT_EQ(listed.status, 0);
    // The prefix length is "0\t" (2), "alice key" (9), a tab (1) and the 32-character identifier,
    // which stops just before the creation time column.
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n')).substr(0, 2 + 9 + 1 + 32), "0\talice key\t" + identifier);
    EXPECT_NE(listed.out.find("1\tsecond\t" + secondId + "\t"), std::string::npos);

    EXPECT_EQ(alice.Run({"keys", "create", "second", "--local"}).err, CliError(Str::NameExists));
    EXPECT_EQ(alice.Run({"keys", "create", "", "--local"}).err, CliError(Str::NameRequired));
    // A destination name that cannot be registered is refused before a key is made.
    EXPECT_EQ(alice.Run({"keys", "create", "third", "--add-destination", ""}).err, CliError(Str::NameRequired));
    // up moves "second" to index 0, so alice's key becomes index 1, and that is the entry renamed
    // next.
    EXPECT_EQ(alice.Run({"keys", "up", "1"}).status, 0);
    EXPECT_EQ(alice.Run({"keys", "rename", "1", "renamed"}).status, 0);
    listed = alice.Run({"keys", "list"});
    EXPECT_EQ(listed.out.find("0\tsecond\t"), 0u);
    EXPECT_NE(listed.out.find("1\trenamed\t" + identifier), std::string::npos);

    std::string keyFile = alice.Data() + "keys/" + secondId + ".key";
    EXPECT_TRUE(PathExists(keyFile));
    EXPECT_EQ(alice.Run({"keys", "remove", "0"}).status, 0);
    EXPECT_FALSE(PathExists(keyFile));
    // After the removal only one entry is left, at index 0, so index 1 no longer exists.
    EXPECT_EQ(alice.Run({"keys", "remove", "1"}).err, CliError(Str::CliNoSuchEntry));

    // A key file removed by hand still lists, with no creation time.
    DeleteFileForce(alice.Data() + "keys/" + identifier + ".key");
    // With the key file gone the entry stays, and its creation time field is empty after the last
    // tab.
    EXPECT_EQ(alice.Run({"keys", "list"}).out, "0\trenamed\t" + identifier + "\t\n");
}

TEST_F(KeyAndCryptCommandsTest, EncryptAndDecryptRestoreBytesNameAndTime)
{
    std::string source = dir.Path("報告書.docx");
    std::string content;
    // The char cast wraps, so the 20000 bytes cover all byte values in a pattern that does not
    // repeat with a short period.
    for (int i = 0; i < 20000; ++i)
        content += static_cast<char>(i * 7 + i / 300);
    WriteFileBytes(source, content);
    // 123456789 nanoseconds are stored to the millisecond; inspect shows .123 and the decrypted
    // file gets 123000000.
    SetTime(source, 1620284889, 123456789);

    CliResult encrypted = alice.Run({"encrypt", "--key", publicKey, source});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    std::string container = dir.Path("報告書.enj");
    ASSERT_TRUE(PathExists(container));
    EXPECT_EQ(ReadFileBytes(container).size(), 64u + 2 * 8 + 4 * 260 + 4 + 4 + 20792 + 4);

    CliResult inspected = alice.Run({"inspect", container});
    EXPECT_EQ(inspected.out, "IDENTIFIER=" + identifier + "\nNAME=報告書.docx\nTIME=2021-05-06 07:08:09.123 UTC\n"
                             "KEY_ENTRIES=256,256,256,256\nDATA_BLOCKS=1\nRECORDS=3\nCIPHERTEXT=20048\n"
                             "PLAINTEXT=20000..20015\n");

    std::string outFolder = dir.Path("out");
    EnsureFolder(outFolder);
    CliResult decrypted = alice.Run({"decrypt", container, "-d", outFolder});
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    std::string output = outFolder + "/報告書.docx";
    EXPECT_EQ(decrypted.out, output + "\n");
    EXPECT_EQ(ReadFileBytes(output), content);
    EXPECT_EQ(ModifiedTime(output).tv_sec, 1620284889);
    EXPECT_EQ(ModifiedTime(output).tv_nsec, 123000000);

    // An existing output stays unless --force.
    WriteFileBytes(output, "mine");
    EXPECT_EQ(alice.Run({"decrypt", container, "-d", outFolder}).err, CliError(Str::CliOutputExists));
    EXPECT_EQ(ReadFileBytes(output), "mine");
    EXPECT_EQ(alice.Run({"decrypt", container, "-d", outFolder, "--force"}).status, 0);
    EXPECT_EQ(ReadFileBytes(output), content);
    // An output path that names the input itself is refused even with --force.
    EXPECT_EQ(alice.Run({"decrypt", container, "-o", container, "--force"}).err, CliError(Str::CliSameFile));
    // Neither the successful runs nor the refused ones may leave a temporary file behind.
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(KeyAndCryptCommandsTest, ProposedContainerNames)
{
    struct Case {
        const char* source;
        const char* proposed;
    } cases[] = {{"report.docx", "report.enj"}, {"archive.tar.gz", "archive.tar.enj"}, {"README", "README.enj"},
                 {".profile", ".enj"}};
    for (const auto& c : cases) {
        // One folder per case, named after the expected output, keeps the cases from seeing each
        // other's containers.
        std::string folder = dir.Path(std::string("names-") + c.proposed);
        EnsureFolder(folder);
        WriteFileBytes(folder + "/" + c.source, "x");
        CliResult r = alice.Run({"encrypt", "--key", publicKey, folder + "/" + c.source});
        EXPECT_EQ(r.status, 0) << c.source << r.err;
        EXPECT_TRUE(PathExists(folder + "/" + c.proposed)) << c.source;
    }
}

TEST_F(KeyAndCryptCommandsTest, EncryptRefusals)
{
    std::string source = dir.Path("plain.txt");
    WriteFileBytes(source, "hello");
    std::string out = dir.Path("plain.enj");
    WriteFileBytes(out, "keep");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"encrypt", "--key", publicKey, source}, CliError(Str::CliOutputExists)},
        {{"encrypt", "--key", publicKey, source, "-o", source, "--force"}, CliError(Str::CliSameFile)},
        {{"encrypt", "--key", publicKey, dir.Path("missing.txt")}, CliError(Str::CliReadFailed)},
        {{"encrypt", "--key", source, source, "-o", dir.Path("x.enj")}, CliError(Str::PublicKeyDownloadFailed)},
    };
    for (const auto& c : cases) {
        CliResult r = alice.Run(c.args);
        EXPECT_EQ(r.status, 1);
        // The last argument tells the cases apart in a failure message.
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    // The refusals left plain.enj as it was and never created x.enj.
    EXPECT_EQ(ReadFileBytes(out), "keep");
    EXPECT_FALSE(PathExists(dir.Path("x.enj")));
    // Encryption without --key fails.
    EXPECT_EQ(alice.Run({"encrypt", source}).status, 1);
    // With --force the same encryption replaces the existing plain.enj.
    EXPECT_EQ(alice.Run({"encrypt", "--key", publicKey, source, "--force"}).status, 0);
    EXPECT_NE(ReadFileBytes(out), "keep");
}

TEST_F(KeyAndCryptCommandsTest, DecryptFailuresWriteNothing)
{
    std::string source = dir.Path("data.bin");
    WriteFileBytes(source, std::string(10000, 'd'));
    std::string container = dir.Path("data.enj");
    ASSERT_EQ(alice.Run({"encrypt", "--key", publicKey, source}).status, 0);
    std::string out = dir.Path("result.bin");

    // Bob has no matching key pair; a text file is no container.
    const std::string failed = "varnholt-cli: " + LoadString(Str::DecryptFailed) + ": ";
    EXPECT_EQ(bob.Run({"decrypt", container, "-o", out}).err,
              failed + FormatString(Str::DecryptCauseNoKeyPair, identifier) + "\n");
    EXPECT_EQ(alice.Run({"decrypt", source, "-o", out}).err, failed + LoadString(Str::DecryptCauseNotContainer) + "\n");
    // A container cut short fails after the output path was given.
    std::string bytes = ReadFileBytes(container);
    std::string cut = dir.Path("cut.enj");
    WriteFileBytes(cut, bytes.substr(0, bytes.size() - 100));
    // out exists and --force is given, so the run gets as far as writing; the damaged container
    // must still leave "previous" in place.
    WriteFileBytes(out, "previous");
    EXPECT_EQ(alice.Run({"decrypt", cut, "-o", out, "--force"}).err,
              failed + LoadString(Str::DecryptCauseDamaged) + "\n");
    EXPECT_EQ(ReadFileBytes(out), "previous");
    CliResult inspected = alice.Run({"inspect", cut});
    EXPECT_EQ(inspected.status, 1);
    EXPECT_NE(inspected.err.find(LoadString(Str::CliContainerDamaged)), std::string::npos);

    // A container without a stored name needs -o.
    std::string unnamed = bytes.substr(0, 60) + std::string(4, '\0') + bytes.substr(64 + 2 * 8);
    std::string unnamedPath = dir.Path("unnamed.enj");
    WriteFileBytes(unnamedPath, unnamed);
    // -d supplies only a folder, and with no stored name there is no file name to put in it.
    EXPECT_EQ(alice.Run({"decrypt", unnamedPath, "-d", dir.Root()}).err, CliError(Str::CliNeedOutput));
    EXPECT_EQ(alice.Run({"decrypt", unnamedPath, "-o", dir.Path("named.bin")}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("named.bin")), std::string(10000, 'd'));
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(KeyAndCryptCommandsTest, ExportedPairImportsElsewhereAndDecrypts)
{
    std::string exported = dir.Path("alice.exp");
    ASSERT_EQ(alice.Run({"keys", "export-pair", "0", exported}).status, 0);
    struct stat st {};
    ::stat(exported.c_str(), &st);
    // The exported pair is written with mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(alice.Run({"keys", "export-pair", "0", exported}).err, CliError(Str::CliOutputExists));

    std::string notAPair = dir.Path("not-a-pair.exp");
    WriteFileBytes(notAPair, "WQKS but nothing more");
    std::string badIdentifier = dir.Path("bad-id.exp");
    std::string pairBytes = ReadFileBytes(exported);
    // The spliced text is 31 bytes, the same as the range it replaces (bytes 8 to 38), so the file
    // keeps its size and only those bytes change; import must reject it and create nothing outside
    // keys/.
    WriteFileBytes(badIdentifier, pairBytes.substr(0, 8) + "../../../../../../../tmp/evil.k" + pairBytes.substr(39));
    struct Case {
        std::vector<std::string> args;
        int message;
    } cases[] = {
        {{"keys", "import", "", ""}, Str::NameRequired},
        {{"keys", "import", "", "name"}, Str::FileNameRequired},
        {{"keys", "import", dir.Path("missing.exp"), "name"}, Str::ExportFileMissing},
        {{"keys", "import", dir.Root(), "name"}, Str::NotKeyPairExport},
        {{"keys", "import", notAPair, "name"}, Str::NotKeyPairExport},
        {{"keys", "import", badIdentifier, "name"}, Str::NotKeyPairExport},
    };
    for (const auto& c : cases) {
        CliResult r = bob.Run(c.args);
        // args[2] is the path being imported, which tells the cases apart.
        EXPECT_EQ(r.err, CliError(c.message)) << c.args[2];
    }
    EXPECT_FALSE(PathExists("/tmp/evil.k.key"));

    ASSERT_EQ(bob.Run({"keys", "import", exported, "from alice"}).status, 0);
    // The same pair is refused a second time whatever name is given.
    EXPECT_EQ(bob.Run({"keys", "import", exported, "another name"}).err, CliError(Str::KeyPairExists));
    // The imported key file is a byte-for-byte copy of the export.
    EXPECT_EQ(ReadFileBytes(bob.Data() + "keys/" + identifier + ".key"), pairBytes);
    // The prefix is 46 characters: "0\t" (2), "from alice" (10), a tab, the 32-character
    // identifier and a tab. Below, offsets 13 and 12 skip index and name in bob's and alice's
    // lists.
    EXPECT_EQ(bob.Run({"keys", "list"}).out.substr(0, 46), "0\tfrom alice\t" + identifier + "\t");
    // The creation time travels with the pair.
    EXPECT_EQ(bob.Run({"keys", "list"}).out.substr(13), alice.Run({"keys", "list"}).out.substr(12));

    std::string source = dir.Path("for-bob.txt");
    WriteFileBytes(source, "only bob and alice can read this");
    ASSERT_EQ(alice.Run({"encrypt", "--key", publicKey, source}).status, 0);
    // Bob decrypts through the imported pair, without any key of his own.
    ASSERT_EQ(bob.Run({"decrypt", dir.Path("for-bob.enj"), "-o", dir.Path("bob.txt")}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("bob.txt")), "only bob and alice can read this");
}

TEST_F(KeyAndCryptCommandsTest, TheProgramsOwnFilesAreNeverOutputs)
{
    std::string source = dir.Path("s.txt");
    WriteFileBytes(source, "s");
    ASSERT_EQ(alice.Run({"encrypt", "--key", publicKey, source, "-o", dir.Path("s.enj")}).status, 0);
    // The dest add creates dest.conf in the data folder, which a link outside the folder points to
    // below.
    ASSERT_EQ(alice.Run({"dest", "add", "d", "http://127.0.0.1/d.key", "--no-check"}).status, 0);
    // Every file the stores and their lock keep, from the store classes, and
    // anything in keys/ and temp/; a link to a store is that store.
    std::vector<std::string> targets;
    for (const std::string& name : StoreFileNames())
        targets.push_back(alice.Data() + name);
    targets.push_back(alice.Data() + "keys/" + identifier + ".key");
    targets.push_back(alice.Data() + "keys/other.key");
    targets.push_back(alice.Data() + "temp/x.enj");
    ASSERT_EQ(::symlink((alice.Data() + "dest.conf").c_str(), dir.Path("linked.conf").c_str()), 0);
    targets.push_back(dir.Path("linked.conf"));
    // Records each target's contents, or "(none)" when it is missing, so a newly created file also
    // counts as a change.
    auto snapshot = [&] {
        std::vector<std::string> contents;
        for (const std::string& target : targets)
            contents.push_back(PathExists(target) ? ReadFileBytes(target) : std::string("(none)"));
        return contents;
    };
    const auto before = snapshot();
    for (const std::string& target : targets) {
        // Each command that writes an output gets --force, so the refusal can only come from the
        // data folder rule and not from an existing file.
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"encrypt", "--key", publicKey, source, "-o", target, "--force"},
                 {"decrypt", dir.Path("s.enj"), "-o", target, "--force"},
                 {"keys", "export-public", "0", target, "--force"},
                 {"keys", "export-pair", "0", target, "--force"},
             }) {
            CliResult r = alice.Run(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << target;
            EXPECT_EQ(r.err, CliError(Str::CliOutputInDataFolder)) << args[0] << " " << target;
        }
    }
    // None of the refused runs changed, created or removed any target.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(KeyAndCryptCommandsTest, LineBreaksInValuesAreRefusedBeforeAnyWork)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"keys", "create", "two\nlines", "--local"},
             {"keys", "rename", "0", "a\rb"},
             {"dest", "add", "n", "http://x/k\nNAME=forged", "--no-check"},
             {"settings", "set", "--user", "a\nb"},
         }) {
        CliResult r = alice.Run(args);
        EXPECT_EQ(r.err, CliError(Str::CliLineBreak)) << args[1];
    }
    // Nothing was stored: alice's key keeps its name, no destination was added, and keys.conf
    // never took the refused name.
    EXPECT_EQ(alice.Run({"keys", "list"}).out.find("0\talice key\t"), 0u);
    EXPECT_EQ(alice.Run({"dest", "list"}).out, "");
    EXPECT_EQ(ReadFileBytes(alice.Data() + "keys.conf").find("two"), std::string::npos);
}

TEST_F(KeyAndCryptCommandsTest, InspectShowsControlCharactersEscaped)
{
    std::string source = dir.Path("evil\033]0;title\007.txt");
    WriteFileBytes(source, "x");
    ASSERT_EQ(alice.Run({"encrypt", "--key", publicKey, source, "-o", dir.Path("evil.enj")}).status, 0);
    CliResult r = alice.Run({"inspect", dir.Path("evil.enj")});
    // ESC and BEL in the stored name are printed as \x1B and \x07, so they reach the terminal as
    // text.
    EXPECT_NE(r.out.find("NAME=evil\\x1B]0;title\\x07.txt\n"), std::string::npos) << r.out;
}

TEST_F(KeyAndCryptCommandsTest, LineBreaksInFileNamesAreFileNames)
{
    // Only values that go into a store are refused; a file may be named so.
    const std::string source = dir.Path("a\nb.txt");
    WriteFileBytes(source, "two-line name");
    CliResult encrypted = alice.Run({"encrypt", "--key", publicKey, source});
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    ASSERT_TRUE(PathExists(dir.Path("a\nb.enj")));
    // The newline in the stored name is shown as \x0A, keeping NAME= on a single line.
    EXPECT_NE(alice.Run({"inspect", dir.Path("a\nb.enj")}).out.find("NAME=a\\x0Ab.txt\n"), std::string::npos);
    CliResult decrypted = alice.Run({"decrypt", dir.Path("a\nb.enj"), "-o", dir.Path("c\nd.txt")});
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("c\nd.txt")), "two-line name");

    // A public key may be exported to a path that contains a newline.
    EXPECT_EQ(alice.Run({"keys", "export-public", "0", dir.Path("p\nq.key")}).status, 0);
    EXPECT_TRUE(PathExists(dir.Path("p\nq.key")));
    // ... while a stored value next to a path still is.
    EXPECT_EQ(alice.Run({"keys", "import", dir.Path("p\nq.key"), "x\ny"}).err, CliError(Str::CliLineBreak));
}

TEST_F(KeyAndCryptCommandsTest, FilesHandedOnGetTheUsualModeSecretsStayPrivate)
{
    // The CLI runs in this process, so the umask applies to it; the umask is put back before any
    // assertion, because a failed ASSERT would return early and leave it set.
    const mode_t oldMask = ::umask(027);
    const std::string source = dir.Path("m.txt");
    WriteFileBytes(source, "mode");
    const bool encrypted = alice.Run({"encrypt", "--key", publicKey, source}).status == 0;
    const bool decrypted = alice.Run({"decrypt", dir.Path("m.enj"), "-o", dir.Path("m2.txt")}).status == 0;
    const bool exported = alice.Run({"keys", "export-public", "0", dir.Path("pub.key")}).status == 0;
    ::umask(oldMask);
    ASSERT_TRUE(encrypted && decrypted && exported);
    auto mode = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(dir.Path("m.enj")), 0640u);  // 0666 less the umask
    EXPECT_EQ(mode(dir.Path("pub.key")), 0640u);
    // The decrypted plaintext and the key file stay at 0600 whatever the umask allows.
    EXPECT_EQ(mode(dir.Path("m2.txt")), 0600u);
    EXPECT_EQ(mode(alice.Data() + "keys/" + identifier + ".key"), 0600u);
}
