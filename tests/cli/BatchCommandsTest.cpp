// encrypt and decrypt over several files and destinations in one run: what
// each run writes (and nothing more), what it prints and its exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// Each source holds text made from its base name, so a decrypted file can be checked against the
// name of its source alone.
std::string Content(const std::string& name)
{
    return "the content of " + name;
}

// Each line ends with a newline, the form standard output is compared in.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class BatchCommandsTest : public ::testing::Test {
protected:
    // The pub/ folder exists before any key is exported into it. alice, bob and mallory each get a
    // separate data folder holding one local key pair, and each public key is exported to pub/.
    void SetUp() override
    {
        ASSERT_TRUE(EnsureFolder(dir.Path("pub")));
        for (const char* who : {"alice", "bob", "mallory"}) {
            CliResult created = Run(who, {"keys", "create", who, "--local"});
            ASSERT_EQ(created.status, 0) << created.err;
            // Index 0 is the pair just created, the only one in a fresh data folder.
            ASSERT_EQ(Run(who, {"keys", "export-public", "0", PublicKey(who)}).status, 0);
        }
        work = dir.Path("work/");
        ASSERT_TRUE(EnsureFolder(work));
    }

    CliResult Run(const std::string& data, std::vector<std::string> args)
    {
        // Every run gets its own data folder under the test root, so each person's keys and pins
        // stay apart.
        args.insert(args.begin(), {"--data-dir", dir.Root() + data});
        return RunCliInProcess(args);
    }
    std::string PublicKey(const std::string& who) const { return dir.Path("pub/" + who + ".key"); }
    // "@x" is x in the work folder, "$who" the public key file of who.
    std::vector<std::string> Expand(const std::vector<std::string>& words) const
    {
        std::vector<std::string> expanded;
        for (const std::string& word : words) {
            // Only the first character is looked at: "@sub/b.txt" becomes work + "sub/b.txt" and
            // "$bob" becomes pub/bob.key.
            if (!word.empty() && word[0] == '@')
                expanded.push_back(work + word.substr(1));
            else if (!word.empty() && word[0] == '$')
                expanded.push_back(PublicKey(word.substr(1)));
            else
                expanded.push_back(word);
        }
        return expanded;
    }
    // Whether who decrypts the container to the content of source.
    bool Opens(const std::string& who, const std::string& container, const std::string& source)
    {
        const std::string plain = dir.Path("opened");
        // The last output is removed first, so a failed decrypt cannot pass with an old file.
        DeleteFileForce(plain);
        // Both the status and the content must match. A source of "none" never matches Content, so
        // a container that must stay closed yields false.
        return Run(who, {"decrypt", container, "-o", plain}).status == 0 && ReadFileBytes(plain) == Content(source);
    }
    // The status, standard output ("@" for the work folder) and parts of standard error of a run.
    void ExpectRun(const std::string& what, const CliResult& r, int status, const std::vector<std::string>& out,
                   const std::vector<std::string>& errHas) const
    {
        EXPECT_EQ(r.status, status) << what << "\n" << r.err;
        std::vector<std::string> lines;
        // Each expected line loses its leading "@" and gets the work folder in front, so "@a.enj"
        // becomes work + "a.enj".
        for (const std::string& line : out)
            lines.push_back(work + line.substr(1));
        EXPECT_EQ(r.out, Lines(lines)) << what;
        // Standard error is only searched for each part, so other lines in it are allowed.
        for (const std::string& part : errHas)
            EXPECT_NE(r.err.find(part), std::string::npos) << what << ": " << part << "\n" << r.err;
    }
    void Write(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            // A trailing slash makes a folder; any other name gets the Content of its base name,
            // so "sub/b.txt" holds the content of b.txt.
            if (name.back() == '/')
                EnsureFolder(work + name);
            else
                WriteFileBytes(work + name, Content(BaseName(name)));
        }
    }

    // Each test gets a fresh root, and work is the work/ folder under it.
    TestDataDir dir;
    std::string work;
};

}  // namespace

TEST_F(BatchCommandsTest, EncryptSeveralFilesAndDestinations)
{
    // One container to decrypt, whom it is opened by, and the source whose content should come
    // out.
    struct Opened {
        std::string container;  // in the work folder
        std::string who;
        std::string source;     // its name, for its content
    };
    struct Case {
        const char* what;
        std::vector<std::string> files;  // made first; "x/" is a folder
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;    // the lines of standard output, "@" for the work folder
        std::vector<std::string> errHas;
        std::set<std::string> after;     // the work folder's listing afterwards
        // Empty by default, for cases that open nothing.
        std::vector<Opened> opened = {};
    };
    const std::string exists = LoadString(Str::CliOutputExists);
    const std::string unreadable = LoadString(Str::CliReadFailed);
    // Status 0 is expected when every output is written, 3 when some are written and some fail,
    // and 1 when nothing is written. For example, one missing source out of four gives 3, with "1"
    // and "4" in the summary. A bad --key for one destination still leaves alice's container
    // written.
    const Case cases[] = {
        {"several files, each beside itself",
         {"a.txt", "sub/", "sub/b.txt"},
         {"encrypt", "--key", "$alice", "@a.txt", "@sub/b.txt"},
         0,
         {"@a.enj", "@sub/b.enj"},
         {},
         {"a.txt", "a.enj", "sub/", "sub/b.txt", "sub/b.enj"},
         {{"a.enj", "alice", "a.txt"}, {"sub/b.enj", "alice", "b.txt"}}},
        {"several files into one folder",
         {"a.txt", "b.txt", "out/"},
         {"encrypt", "--key", "$alice", "@a.txt", "@b.txt", "-d", "@out"},
         0,
         {"@out/a.enj", "@out/b.enj"},
         {},
         {"a.txt", "b.txt", "out/", "out/a.enj", "out/b.enj"}},
        {"one name proposed twice",
         {"report.docx", "report.pdf"},
         {"encrypt", "--key", "$alice", "@report.docx", "@report.pdf"},
         0,
         {"@report.enj", "@report (pdf).enj"},
         {FormatStrings(Str::CliRenamedInRun, {work + "report.pdf", work + "report (pdf).enj"})},
         {"report.docx", "report.pdf", "report.enj", "report (pdf).enj"},
         {{"report.enj", "alice", "report.docx"}, {"report (pdf).enj", "alice", "report.pdf"}}},
        {"two destinations: a subfolder each",
         {"a.txt", "b.txt", "out/"},
         {"encrypt", "--key", "$alice", "--key", "$bob", "@a.txt", "@b.txt", "-d", "@out"},
         0,
         {"@out/alice/a.enj", "@out/bob/a.enj", "@out/alice/b.enj", "@out/bob/b.enj"},
         {},
         {"a.txt", "b.txt", "out/", "out/alice/", "out/bob/", "out/alice/a.enj", "out/alice/b.enj", "out/bob/a.enj",
          "out/bob/b.enj"},
         {{"out/alice/a.enj", "alice", "a.txt"},
          {"out/bob/b.enj", "bob", "b.txt"},
          {"out/bob/a.enj", "alice", "none"},
          {"out/alice/a.enj", "bob", "none"}}},
        {"two destinations beside the source",
         {"a.txt"},
         {"encrypt", "--key", "$alice", "--key", "$bob", "@a.txt"},
         0,
         {"@alice/a.enj", "@bob/a.enj"},
         {},
         {"a.txt", "alice/", "bob/", "alice/a.enj", "bob/a.enj"}},
        // A folder is no unreadable source: it goes as one container.
        {"an unreadable source among good ones and a folder",
         {"a.txt", "folder/", "c.txt"},
         {"encrypt", "--key", "$alice", "@a.txt", "@missing.txt", "@folder", "@c.txt"},
         3,
         {"@a.enj", "@folder.enj", "@c.enj"},
         {work + "missing.txt: " + unreadable, FormatStrings(Str::CliSomeFailed, {"1", "4"})},
         {"a.txt", "folder/", "c.txt", "a.enj", "folder.enj", "c.enj"}},
        {"nothing readable",
         {},
         {"encrypt", "--key", "$alice", "--key", "$bob", "@missing.txt", "@gone.txt"},
         1,
         {},
         {work + "gone.txt: " + unreadable},
         {}},
        {"an existing output stays without --force",
         {"a.txt", "b.txt", "a.enj"},
         {"encrypt", "--key", "$alice", "@a.txt", "@b.txt"},
         3,
         {"@b.enj"},
         {work + "a.enj: " + exists},
         {"a.txt", "b.txt", "a.enj", "b.enj"}},
        {"an existing output is replaced with --force",
         {"a.txt", "b.txt", "a.enj"},
         {"encrypt", "--key", "$alice", "@a.txt", "@b.txt", "--force"},
         0,
         {"@a.enj", "@b.enj"},
         {},
         {"a.txt", "b.txt", "a.enj", "b.enj"},
         {{"a.enj", "alice", "a.txt"}}},
        {"a bad key stops only its destination",
         {"a.txt"},
         {"encrypt", "--key", "$alice", "--key", "@a.txt", "@a.txt"},
         3,
         {"@alice/a.enj"},
         {work + "a.txt: " + LoadString(Str::PublicKeyDownloadFailed)},
         {"a.txt", "alice/", "alice/a.enj"}},
        {"-o with several files",
         {"a.txt", "b.txt"},
         {"encrypt", "--key", "$alice", "@a.txt", "@b.txt", "-o", "@x.enj"},
         1,
         {},
         {LoadString(Str::CliOneOutputOnly)},
         {"a.txt", "b.txt"}},
        {"-o with several destinations",
         {"a.txt"},
         {"encrypt", "--key", "$alice", "--key", "$bob", "@a.txt", "-o", "@x.enj"},
         1,
         {},
         {LoadString(Str::CliOneOutputOnly)},
         {"a.txt"}},
        {"-d that is no folder",
         {"a.txt"},
         {"encrypt", "--key", "$alice", "@a.txt", "-d", "@none"},
         1,
         {},
         {FormatString(Str::CliNoSuchFolder, work + "none")},
         {"a.txt"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty work folder, so no case sees another's output.
        DeleteFolderTree(work);
        ASSERT_TRUE(EnsureFolder(work));
        Write(c.files);
        // An a.enj that a case makes is overwritten with "keep", so the check after the run can
        // tell whether it was replaced.
        const bool hadOutput = PathExists(work + "a.enj");
        if (hadOutput)
            WriteFileBytes(work + "a.enj", "keep");

        // Every case encrypts from the sender's data folder, which holds no key of the recipients;
        // the keys come from pub/ or the work folder.
        ExpectRun(c.what, Run("sender", Expand(c.args)), c.status, c.out, c.errHas);
        EXPECT_EQ(TreeListing(work), c.after) << c.what;
        // A source of "none" means the decryption must fail, for example bob opening a container
        // made for alice.
        for (const Opened& o : c.opened)
            EXPECT_EQ(Opens(o.who, work + o.container, o.source), o.source != "none")
                << c.what << ": " << o.container << " by " << o.who;
        // Only failing runs keep "keep": with --force and status 0 the file is replaced.
        if (hadOutput && c.status != 0) {
            EXPECT_EQ(ReadFileBytes(work + "a.enj"), "keep") << c.what;
        }
    }
}

TEST_F(BatchCommandsTest, ADownloadedKeyIsCheckedOnceAndPinnedForItsDestinationOnly)
{
    // An HTTP server serves files from www/, so a destination can name its key by URL.
    CHttpTestServer http;
    const std::string web = dir.Path("www");
    ASSERT_TRUE(EnsureFolder(web));
    ASSERT_TRUE(http.Start(web));
    WriteFileBytes(web + "/alice.key", ReadFileBytes(PublicKey("alice")));
    // dest add downloads the key once itself, and the request count below includes that download.
    ASSERT_EQ(Run("sender", {"dest", "add", "alice", http.Url("alice.key")}).status, 0);
    Write({"a.txt", "b.txt", "out/"});

    CliResult first = Run("sender", Expand({"encrypt", "--to", "alice", "--key", "$bob", "@a.txt", "@b.txt", "-d",
                                            "@out"}));
    // With a destination and a key file and -d, each gets its own subfolder under out/, named
    // alice and bob.
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, Lines({work + "out/alice/a.enj", work + "out/bob/a.enj", work + "out/alice/b.enj",
                                work + "out/bob/b.enj"}));
    EXPECT_TRUE(Opens("alice", work + "out/alice/b.enj", "b.txt"));
    // Folders of files to hand on get the usual mode of a new folder.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat folder {};
    // The umask is read by setting it and putting it back. The new folder's mode must be 0777
    // without the masked bits, for example 0755 under a umask of 022.
    ASSERT_EQ(::stat((work + "out/bob").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0777 & ~mask);
    EXPECT_TRUE(Opens("bob", work + "out/bob/a.enj", "a.txt"));
    // Once per run, not once per file.
    size_t downloads = 0;
    // A line counts once when it names alice.key; the bool adds as 0 or 1.
    for (const std::string& line : http.RequestLines())
        downloads += line.find("alice.key") != std::string::npos;
    EXPECT_EQ(downloads, 2u);  // the one of dest add, then this run's

    // Another key appears at Alice's URL: her containers stay as they were, Bob's are made.
    WriteFileBytes(web + "/alice.key", ReadFileBytes(PublicKey("mallory")));
    // Alice's container is read before the run, so it can be shown unchanged after her changed key
    // is refused.
    const std::string before = ReadFileBytes(work + "out/alice/a.enj");
    CliResult swapped = Run("sender", Expand({"encrypt", "--to", "alice", "--key", "$bob", "@a.txt", "@b.txt",
                                              "-d", "@out", "--force"}));
    // Status 3: bob's containers are written while alice's destination fails on the changed key,
    // even with --force.
    EXPECT_EQ(swapped.status, 3);
    EXPECT_EQ(swapped.out, Lines({work + "out/bob/a.enj", work + "out/bob/b.enj"}));
    EXPECT_NE(swapped.err.find("varnholt-cli: alice: " + LoadString(Str::CliKeyChanged)), std::string::npos)
        << swapped.err;
    EXPECT_EQ(ReadFileBytes(work + "out/alice/a.enj"), before);
    EXPECT_EQ(TreeListing(work + "out/"),
              (std::set<std::string>{"alice/", "bob/", "alice/a.enj", "alice/b.enj", "bob/a.enj", "bob/b.enj"}));

    // With --accept-new-key: written, and the new key pinned from then on.
    CliResult accepted = Run("sender", Expand({"encrypt", "--to", "alice", "@a.txt", "-d", "@out", "--force",
                                               "--accept-new-key"}));
    // With one destination and -d, the container goes straight into out/ rather than into
    // out/alice/, and mallory's key opens it.
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(Opens("mallory", work + "out/a.enj", "a.txt"));
    // The same run without the flag now succeeds, so the accepted key is the one pinned.
    EXPECT_EQ(Run("sender", Expand({"encrypt", "--to", "alice", "@b.txt", "-d", "@out"})).status, 0);
}

TEST_F(BatchCommandsTest, DecryptSeveralContainers)
{
    // Both a.txt sources are encrypted, one as again.enj, so they decrypt to the same stored name.
    // bob.enj is made for bob's key, which alice's data folder does not hold.
    Write({"a.txt", "b.txt", "other/", "other/a.txt", "enc/", "out/"});
    ASSERT_EQ(Run("sender", Expand({"encrypt", "--key", "$alice", "@a.txt", "@b.txt", "-d", "@enc"})).status, 0);
    ASSERT_EQ(Run("sender", Expand({"encrypt", "--key", "$alice", "@other/a.txt", "-o", "@enc/again.enj"})).status,
              0);
    ASSERT_EQ(Run("sender", Expand({"encrypt", "--key", "$bob", "@b.txt", "-o", "@enc/bob.enj"})).status, 0);
    const std::string cannot = LoadString(Str::DecryptFailed);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;
        std::vector<std::string> errHas;
        std::set<std::string> written;  // in out/
    };
    // The runs use alice's data folder. In the second case bob.enj and missing.enj fail among
    // three inputs, so the summary carries "2" and "3".
    const Case cases[] = {
        {"each to its stored name", {"decrypt", "@enc/a.enj", "@enc/b.enj", "-d", "@out"}, 0,
         {"@out/a.txt", "@out/b.txt"}, {}, {"a.txt", "b.txt"}},
        {"one that fails does not stop the others",
         {"decrypt", "@enc/bob.enj", "@enc/a.enj", "@enc/missing.enj", "-d", "@out"}, 3, {"@out/a.txt"},
         {work + "enc/bob.enj: " + cannot, FormatStrings(Str::CliSomeFailed, {"2", "3"})}, {"a.txt"}},
        {"one stored name twice: the first file stays, even with --force",
         {"decrypt", "@enc/a.enj", "@enc/again.enj", "-d", "@out", "--force"}, 3, {"@out/a.txt"},
         {work + "enc/again.enj: " + LoadString(Str::CliWrittenInRun)}, {"a.txt"}},
        {"-o with several", {"decrypt", "@enc/a.enj", "@enc/b.enj", "-o", "@out/x"}, 1, {},
         {LoadString(Str::CliOneOutputOnly)}, {}},
        {"none decrypts", {"decrypt", "@enc/bob.enj", "@a.txt", "-d", "@out"}, 1, {}, {cannot}, {}},
    };
    // out/ is emptied for each case, and every written file must hold the Content of its name, so
    // out/a.txt holds the content of a.txt.
    for (const Case& c : cases) {
        DeleteFolderTree(work + "out");
        ASSERT_TRUE(EnsureFolder(work + "out"));
        ExpectRun(c.what, Run("alice", Expand(c.args)), c.status, c.out, c.errHas);
        EXPECT_EQ(TreeListing(work + "out/"), c.written) << c.what;
        for (const std::string& name : c.written)
            EXPECT_EQ(ReadFileBytes(work + "out/" + name), Content(name)) << c.what;
    }
}

TEST_F(BatchCommandsTest, TheProgressLineCountsTheFiles)
{
    Write({"a.txt", "b.txt", "enc/"});
    // Unlike Run, the data-folder option is put in front by hand, because RunCliProcess takes the
    // whole argument list.
    const std::vector<std::string> data = {"--data-dir", dir.Root() + "alice"};
    std::vector<std::string> encrypt = data;
    for (const std::string& word :
         Expand({"encrypt", "--key", "$alice", "@a.txt", "@b.txt", "-d", "@enc", "--progress"}))
        encrypt.push_back(word);
    CliResult encrypted = RunCliProcess(encrypt);
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    // With two files the progress line carries the file's number and the count: "1/2   0%" at the
    // start and "2/2 100%" at the end.
    EXPECT_NE(encrypted.err.find("1/2   0%"), std::string::npos) << encrypted.err;
    EXPECT_NE(encrypted.err.find("2/2 100%"), std::string::npos) << encrypted.err;

    std::vector<std::string> decrypt = data;
    for (const std::string& word : Expand({"decrypt", "@enc/a.enj", "@enc/b.enj", "-d", "@enc", "--progress"}))
        decrypt.push_back(word);
    CliResult decrypted = RunCliProcess(decrypt);
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    // The decrypted files go back into enc/ beside their containers.
    EXPECT_NE(decrypted.err.find("2/2 100%"), std::string::npos) << decrypted.err;

    // One file: the line as it always was.
    encrypt = data;
    for (const std::string& word : Expand({"encrypt", "--key", "$alice", "@a.txt", "-o", "@one.enj", "--progress"}))
        encrypt.push_back(word);
    CliResult one = RunCliProcess(encrypt);
    ASSERT_EQ(one.status, 0) << one.err;
    // With a single file no "/1 " count appears, only the percentage.
    EXPECT_EQ(one.err.find("/1 "), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("100%"), std::string::npos) << one.err;
}

namespace {

// A folder goes out as one container and comes back, with --extract, as a
// folder beside the decrypted archive; a second extraction never writes into
// the first.
TEST_F(BatchCommandsTest, AFolderTravelsAsOneContainerAndIsExtractedAgain)
{
    const std::string photos = work + "Fotos/";
    // The folder holds a nested file with a non-ASCII name, an empty folder, a relative link to a
    // file inside it and a link to /etc/passwd outside it.
    ASSERT_TRUE(EnsureFolder(photos) && EnsureFolder(photos + "sub") && EnsureFolder(photos + "empty"));
    WriteFileBytes(photos + "a.txt", Content("a"));
    WriteFileBytes(photos + "sub/写真.txt", Content("写真"));
    ASSERT_EQ(symlink("a.txt", (photos + "inside").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (photos + "outside").c_str()), 0);

    CliResult sent = Run("bob", Expand({"encrypt", "--key", "$alice", "@Fotos/"}));
    ASSERT_EQ(sent.status, 0) << sent.err;
    // A folder given with a trailing slash still becomes Fotos.enj beside it.
    EXPECT_EQ(sent.out, work + "Fotos.enj\n");
    // The user hears of the link that stayed home, and only of it.
    EXPECT_NE(sent.err.find("含めませんでした"), std::string::npos) << sent.err;
    // The link that was left out is named on a line of its own, indented by two spaces.
    EXPECT_NE(sent.err.find("\n  outside\n"), std::string::npos) << sent.err;
    EXPECT_EQ(sent.err.find("inside"), std::string::npos) << sent.err;
    // Nothing but the container was added: no archive with a name, anywhere.
    EXPECT_EQ(TreeListing(work), (std::set<std::string>{"Fotos.enj", "Fotos/", "Fotos/a.txt", "Fotos/empty/", "Fotos/inside",
                                                    "Fotos/outside", "Fotos/sub/", "Fotos/sub/写真.txt"}));

    const std::string received = dir.Path("received/");
    ASSERT_TRUE(EnsureFolder(received));
    // --extract prints the decrypted archive first and then the extracted folder.
    CliResult opened = Run("alice", {"decrypt", "--extract", work + "Fotos.enj", "-d", received});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, received + "Fotos.zip\n" + received + "Fotos\n");
    // The link inside the folder travels as a link; the one out of it stays home.
    EXPECT_EQ(TreeListing(received), (std::set<std::string>{"Fotos.zip", "Fotos/", "Fotos/a.txt", "Fotos/empty/",
                                                        "Fotos/inside", "Fotos/sub/", "Fotos/sub/写真.txt"}));
    EXPECT_EQ(ReadFileBytes(received + "Fotos/sub/写真.txt"), Content("写真"));
    char target[16] = {};
    // readlink writes no terminating zero. The zero-filled buffer and the size minus one supply
    // it, and 5 is the length of "a.txt".
    ASSERT_EQ(readlink((received + "Fotos/inside").c_str(), target, sizeof target - 1), 5);
    EXPECT_STREQ(target, "a.txt");

    CliResult again = Run("alice", {"decrypt", "--extract", "--force", work + "Fotos.enj", "-d", received});
    ASSERT_EQ(again.status, 0) << again.err;
    // With --force the archive is written again, but the extraction goes to the new folder "Fotos
    // (2)".
    EXPECT_EQ(again.out, received + "Fotos.zip\n" + received + "Fotos (2)\n");
    // The first extraction's files keep their content after the second run.
    EXPECT_EQ(ReadFileBytes(received + "Fotos/a.txt"), Content("a"));
}

}  // namespace
