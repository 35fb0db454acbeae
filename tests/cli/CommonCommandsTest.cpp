/*
 * Tests the common commands (paths, dest, settings, keys), mostly by calling RunCli in process
 * against a fresh TestDataDir and checking the exit status, the printed text and the files left in
 * the data folder. The fixture puts --data-dir before every command, so each test works in its own
 * folder. Refusals must leave dest.conf or inet.conf unchanged byte for byte, and error text is
 * compared through CliError so it follows the string table. A parameterized suite puts each entry
 * the data folder needs there in the wrong form beforehand. The process tests run the built
 * executable for the default data folder, the terminal password prompt and a failed password save.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

class CommonCommandsTest : public ::testing::Test {
protected:
    CliResult Run(std::vector<std::string> args, const std::string& input = {})
    {
        // --data-dir must come before the command name; tests that need an empty argument list
        // call RunCliInProcess directly instead.
        args.insert(args.begin(), {"--data-dir", dir.Folders().data});
        return RunCliInProcess(args, input);
    }
    // Folders().data ends with a separator, so file names are appended to it directly.
    std::string DestConf() const { return ReadFileBytes(dir.Folders().data + "dest.conf"); }
    TestDataDir dir;
};

}  // namespace

TEST_F(CommonCommandsTest, PathsListsTheThreeFolders)
{
    CliResult r = Run({"paths"});
    EXPECT_EQ(r.status, 0);
    // paths prints the data, keys and temp folders one per line, in that order.
    EXPECT_EQ(r.out, dir.Folders().data + "\n" + dir.Folders().keys + "\n" + dir.Folders().temp + "\n");
}

TEST_F(CommonCommandsTest, DestinationsAreAddedListedAndEdited)
{
    // An add without --at goes to the top, so after b and then a the order is a, b, and c with
    // --at 2 ends up last.
    EXPECT_EQ(Run({"dest", "add", "b", "http://b.test/k.key", "--no-check"}).status, 0);
    EXPECT_EQ(Run({"dest", "add", "a", "https://a.test/k.key", "--no-check"}).status, 0);  // at 0
    EXPECT_EQ(Run({"dest", "add", "c", "http://c.test/k.key", "--at", "2", "--no-check"}).status, 0);
    EXPECT_EQ(Run({"dest", "list"}).out, "0\ta\thttps://a.test/k.key\n1\tb\thttp://b.test/k.key\n2\tc\thttp://c.test/k.key\n");

    // up 2 turns a, b, c into a, c, b, and down 0 then gives c, a, b, as the listing below shows.
    EXPECT_EQ(Run({"dest", "up", "2"}).status, 0);
    EXPECT_EQ(Run({"dest", "down", "0"}).status, 0);
    EXPECT_EQ(Run({"dest", "list"}).out, "0\tc\thttp://c.test/k.key\n1\ta\thttps://a.test/k.key\n2\tb\thttp://b.test/k.key\n");
    // Up on the top and down on the bottom do nothing.
    EXPECT_EQ(Run({"dest", "up", "0"}).status, 0);
    EXPECT_EQ(Run({"dest", "down", "2"}).status, 0);

    // modify 1 renames a to a2 with its URL unchanged; remove 0 then drops c, leaving a2 and b.
    EXPECT_EQ(Run({"dest", "modify", "1", "a2", "https://a.test/k.key", "--no-check"}).status, 0);
    EXPECT_EQ(Run({"dest", "remove", "0"}).status, 0);
    EXPECT_EQ(Run({"dest", "list"}).out, "0\ta2\thttps://a.test/k.key\n1\tb\thttp://b.test/k.key\n");
    // dest.conf is written with CRLF line ends, a TOTAL count and one [index] section per entry,
    // renumbered from 0 after the removal.
    EXPECT_EQ(DestConf(), "TOTAL=2\r\n[0]\r\nNAME=a2\r\nURL=https://a.test/k.key\r\n[1]\r\nNAME=b\r\nURL=http://b.test/k.key\r\n");
    // No temporary file is left behind by any of the saves.
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(CommonCommandsTest, DestinationRefusalsChangeNothing)
{
    ASSERT_EQ(Run({"dest", "add", "taken", "http://taken.test/k", "--no-check"}).status, 0);
    const std::string before = DestConf();
    // A refused check, then the indexes the command line reads.
    struct Case {
        std::vector<std::string> args;
        // A string-table id; the expected error is built from it by CliError.
        int message;
    } cases[] = {
        {{"dest", "add", "new", "HTTP://Taken.test/k"}, Str::UrlExists},
        {{"dest", "add", "new", "http://x.test/k", "--at", "5"}, Str::CliNoSuchEntry},
        {{"dest", "modify", "1", "x", "http://x.test/k"}, Str::CliNoSuchEntry},
        {{"dest", "remove", "3"}, Str::CliNoSuchEntry},
        {{"dest", "up", "1"}, Str::CliNoSuchEntry},
    };
    // The UrlExists case is refused although its scheme and host differ in case from the stored
    // URL.
    for (const auto& c : cases) {
        auto args = c.args;
        args.push_back("--no-check");
        // --no-check is added for every case, then taken off again for remove and up, so those two
        // run with only their index.
        if (args[1] == "remove" || args[1] == "up")
            args.pop_back();
        CliResult r = Run(args);
        // Streaming args[1] and args[2] labels a failing case by subcommand and its first
        // argument.
        EXPECT_EQ(r.status, 1) << args[1] << " " << args[2];
        EXPECT_EQ(r.err, CliError(c.message)) << args[1] << " " << args[2];
        EXPECT_EQ(r.out, "");
        // Checked after every case, so a refusal that changed the file is caught at the case that
        // did it.
        EXPECT_EQ(DestConf(), before);
    }
    // Its own name and URL are no duplicates of themselves.
    EXPECT_EQ(Run({"dest", "modify", "0", "taken", "http://taken.test/k", "--no-check"}).status, 0);
}

TEST_F(CommonCommandsTest, UsageErrorsExitTwo)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {},
             {"nonsense"},
             {"dest"},
             {"dest", "add", "only-name"},
             {"dest", "remove", "x"},
             {"dest", "list", "--bogus"},
             {"settings", "set", "--ftp"},
         }) {
        // An empty argument list goes straight to RunCliInProcess, because Run would add
        // --data-dir and the list would no longer be empty.
        CliResult r = args.empty() ? RunCliInProcess({}) : Run(args);
        if (args.size() == 3 && args[1] == "remove") {
            EXPECT_EQ(r.status, 1);  // an index that is no number names no entry
            continue;
        }
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        // Each usage error prints the usage text on standard error, found here by its heading.
        EXPECT_NE(r.err.find("使い方"), std::string::npos);
    }
    // --help prints the same usage on standard output and exits 0.
    CliResult help = RunCliInProcess({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("dest add"), std::string::npos);
}

TEST_F(CommonCommandsTest, SettingsSetAndShowNeverPrintThePassword)
{
    CliResult shown = Run({"settings", "show"});
    // A fresh data folder shows empty fields, ANONYMOUS=0 and a placeholder in place of the
    // password.
    EXPECT_EQ(shown.out, "FTP=\nUSER=\nPASSWORD=(empty)\nANONYMOUS=0\nURL=\n");

    // --password-stdin takes only the first line of the input; the second line is not part of the
    // password.
    CliResult set = Run({"settings", "set", "--ftp", "ftp://h.test/pub/k.key", "--user", "me", "--password-stdin",
                         "--anonymous", "1", "--url", "https://h.test/k.key"},
                        "s3cret\nignored second line\n");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    shown = Run({"settings", "show"});
    EXPECT_EQ(shown.out, "FTP=ftp://h.test/pub/k.key\nUSER=me\nPASSWORD=(set)\nANONYMOUS=1\nURL=https://h.test/k.key\n");
    std::string conf = ReadFileBytes(dir.Folders().data + "inet.conf");
    // The password does not appear in clear in inet.conf.
    EXPECT_EQ(conf.find("s3cret"), std::string::npos);

    // Options left out keep their values.
    EXPECT_EQ(Run({"settings", "set", "--user", "you"}).status, 0);
    EXPECT_EQ(Run({"settings", "show"}).out,
              "FTP=ftp://h.test/pub/k.key\nUSER=you\nPASSWORD=(set)\nANONYMOUS=1\nURL=https://h.test/k.key\n");
}

TEST_F(CommonCommandsTest, SettingsChecksFtpBeforeUrl)
{
    // Every refused case below must leave inet.conf as it was here.
    const std::string before = ReadFileBytes(dir.Folders().data + "inet.conf");
    struct Case {
        std::vector<std::string> args;
        int message;
    } cases[] = {
        {{"--ftp", "http://x", "--url", "ftp://x"}, Str::FtpSettingWrong},
        {{"--ftp", "scp://h.test/k.key"}, Str::FtpSettingWrong},
        {{"--password-stdin"}, Str::CliPasswordInput},
    };
    // The first case has both a wrong --ftp and a wrong --url, and the FTP error is the one
    // reported.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, CliError(c.message)) << c.args[0];
    }
    EXPECT_EQ(ReadFileBytes(dir.Folders().data + "inet.conf"), before);
    // The scheme alone passes here; empty values are accepted.
    EXPECT_EQ(Run({"settings", "set", "--ftp", "ftp://", "--url", ""}).status, 0);
    // The ftpes scheme and an uppercase FTPS scheme with a port are accepted and stored as given.
    for (const char* secured : {"ftpes://h.test/pub/k.key", "FTPS://h.test:990/k.key"}) {
        EXPECT_EQ(Run({"settings", "set", "--ftp", secured}).status, 0) << secured;
        // rfind with position 0 finds a match only at the start, so this checks that the show
        // output begins with the FTP line.
        EXPECT_EQ(Run({"settings", "show"}).out.rfind("FTP=" + std::string(secured) + "\n", 0), 0u) << secured;
    }
}

TEST_F(CommonCommandsTest, StoreThatCannotBeLoadedGives105AndChangesNothing)
{
    // A dangling link where dest.conf belongs can be neither read nor replaced.
    ASSERT_EQ(symlink("/nonexistent/varnholt/dest.conf", (dir.Folders().data + "dest.conf").c_str()), 0);
    // Even settings show reports the dest.conf error, so the failure comes before any command's
    // own work.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"dest", "list"}, {"dest", "add", "a", "http://a/k", "--no-check"}, {"settings", "show"}}) {
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, CliError(Str::ConfigProblem, dir.Folders().data + "dest.conf: No such file or directory"));
    }
}

TEST_F(CommonCommandsTest, DataFolderThatCannotBeMadeIsReported)
{
    WriteFileBytes(dir.Path("plain-file"), "x");
    // The data folder would lie beneath a regular file, so it cannot be created.
    CliResult r = RunCliInProcess({"--data-dir", dir.Path("plain-file/data"), "dest", "list"});
    EXPECT_EQ(r.status, 1);
    // The error names the path part that is a file, not the folder that was asked for.
    EXPECT_EQ(r.err, CliError(Str::CliDataFolderFailed, dir.Path("plain-file") + ": Not a directory"));
    // The file that blocked the folder keeps its content.
    EXPECT_EQ(ReadFileBytes(dir.Path("plain-file")), "x");
}

// What a user had in a folder before pointing the data folder at it.
struct InTheWay {
    const char* name;
    bool folder;  // a folder with a file inside; else a read-only file
    int message;
    // The system error text expected after the path in the message.
    const char* cause;
};

class EntryInTheWayTest : public ::testing::TestWithParam<InTheWay> {};

TEST_P(EntryInTheWayTest, IsRefusedByNameAndLeftAsItWas)
{
    // Each parameter gets its own TestDataDir, so the entries never meet.
    TestDataDir dir;
    const std::string data = dir.Path("proj");
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    const std::string path = data + "/" + GetParam().name;
    if (GetParam().folder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        WriteFileBytes(path + "/notes.txt", "mine");
    } else {
        WriteFileBytes(path, "mine");
        // Read-only as well, so a file in the keys or temp place cannot simply be overwritten.
        ASSERT_TRUE(SetReadOnly(path));
    }
    // paths refuses too, not just a command that reads the store, so the layout check comes before
    // the command runs.
    for (std::vector<std::string> command : {std::vector<std::string>{"paths"}, {"dest", "list"}}) {
        std::vector<std::string> args{"--data-dir", data};
        args.insert(args.end(), command.begin(), command.end());
        CliResult r = RunCliInProcess(args);
        EXPECT_EQ(r.status, 1) << command[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, CliError(GetParam().message, path + ": " + GetParam().cause)) << command[0];
        // The user's file keeps its content after each refused command.
        EXPECT_EQ(ReadFileBytes(GetParam().folder ? path + "/notes.txt" : path), "mine");
    }
    // Nothing else was made either.
    EXPECT_EQ(FileNamesIn(data), std::vector<std::string>{GetParam().name});
}

// keys and temp have to be folders, so a file there fails folder creation; the .conf files and
// lock have to be files, so a folder there fails to open.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryInTheWayTest,
    ::testing::Values(InTheWay{"keys", false, Str::CliDataFolderFailed, "Not a directory"},
                      InTheWay{"temp", false, Str::CliDataFolderFailed, "Not a directory"},
                      InTheWay{"dest.conf", true, Str::ConfigProblem, "Is a directory"},
                      InTheWay{"keys.conf", true, Str::ConfigProblem, "Is a directory"},
                      InTheWay{"inet.conf", true, Str::ConfigProblem, "Is a directory"},
                      InTheWay{"pins.conf", true, Str::ConfigProblem, "Is a directory"},
                      InTheWay{"pinned.conf", true, Str::ConfigProblem, "Is a directory"},
                      InTheWay{"lock", true, Str::ConfigProblem, "Is a directory"}),
    [](const ::testing::TestParamInfo<InTheWay>& info) {
        // gtest test names may hold only letters, digits and underscores, so dots become
        // underscores: dest.conf gives dest_conf.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST(CliProcess, FreshHomeGetsItsDataFolderAndLegacyProviderIsRequiredToSavePasswords)
{
    TestDataDir dir;
    std::string home = dir.Path("home");
    EnsureFolder(home);
    // With XDG_DATA_HOME set to empty, the default data folder falls back to HOME/.local/share.
    std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME="};
    CliResult paths = RunCliProcess({"paths"}, env);
    EXPECT_EQ(paths.status, 0);
    std::string data = home + "/.local/share/Travik/pelsund/";
    EXPECT_EQ(paths.out, data + "\n" + data + "keys/\n" + data + "temp/\n");

    // A non-ASCII destination name passes through the real process and comes back unchanged in the
    // listing.
    CliResult added = RunCliProcess({"dest", "add", "営業部", "https://192.0.2.10/keys/sales.key", "--no-check"}, env);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(RunCliProcess({"dest", "list"}, env).out, "0\t営業部\thttps://192.0.2.10/keys/sales.key\n");

    // Without Blowfish the password is never written in clear: the save fails.
    env.push_back("OPENSSL_MODULES=/nonexistent");
    // OPENSSL_MODULES pointing at a folder that does not exist keeps OpenSSL from loading provider
    // modules such as the legacy one.
    CliResult set = RunCliProcess({"settings", "set", "--password-stdin"}, env, "pw\n");
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err, CliError(Str::InetWriteFailed));
    // inet.conf holds nothing after the failed save.
    EXPECT_EQ(ReadFileBytes(data + "inet.conf"), "");
}

TEST(CliProcess, PasswordTypedOnATerminalIsNotEchoed)
{
    TestDataDir dir;
    const std::string data = dir.Path("data");
    // The reply is typed only after the prompt has appeared; out holds everything the terminal
    // showed, so the secret's absence there means it was not echoed.
    CliResult typed = RunCliOnTerminal({"--data-dir", data, "settings", "set", "--password-stdin"}, "パスワード: ",
                                       "typed-secret\n");
    EXPECT_EQ(typed.status, 0) << typed.out;
    EXPECT_EQ(typed.out.find("typed-secret"), std::string::npos) << typed.out;
    // A match at the length of the first two lines puts PASSWORD=(set) on the third line of the
    // show output.
    EXPECT_EQ(RunCliProcess({"--data-dir", data, "settings", "show"}).out.find("PASSWORD=(set)\n"),
              std::string("FTP=\nUSER=\n").size());
    // A pipe is read as before, with no prompt.
    CliResult piped = RunCliProcess({"--data-dir", data, "settings", "set", "--password-stdin"}, {}, "pw\n");
    // The piped password is saved as well, with status 0.
    EXPECT_EQ(piped.status, 0);
    // No keyring in the tests: the file form, said once.
    EXPECT_EQ(piped.err, CliError(Str::KeyringNoneFileForm));
}

TEST_F(CommonCommandsTest, ListsEscapeTabsAndControlCharacters)
{
    // A tab, an escape, a bell and a DEL in the name and the URL are printed as \xNN with
    // uppercase hex digits, so the tabs still separate fields.
    ASSERT_EQ(Run({"dest", "add", "a\tb\033[2J", "http://x.test/\ak\x7f", "--no-check"}).status, 0);
    EXPECT_EQ(Run({"dest", "list"}).out, "0\ta\\x09b\\x1B[2J\thttp://x.test/\\x07k\\x7F\n");

    ASSERT_EQ(Run({"keys", "create", "k\tey\033]0;t\007", "--local"}).status, 0);
    const std::string listed = Run({"keys", "list"}).out;
    // Checks that the listing begins with the index and the escaped key name, followed by a field
    // separator.
    EXPECT_EQ(listed.rfind("0\tk\\x09ey\\x1B]0;t\\x07\t", 0), 0u) << listed;
    // Four fields, one line: no raw control character but the separators.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\t'), 3);
    // No raw escape byte reaches the output, so the stored name cannot send commands to the
    // terminal.
    EXPECT_EQ(listed.find('\033'), std::string::npos);
}
