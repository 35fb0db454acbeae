// The CLI's own help, and the manual page and bash completion kept in step
// with the command tables.
#include <gtest/gtest.h>

#include <regex>

#include "cli/Cli.h"
#include "cli/Help.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// The manual pages and the bash completion are read from the dist folder beside the source tree,
// so these tests need that tree, not only the build output.
const std::string kDist = std::string(VARNHOLT_TEST_SOURCE_DIR) + "/../dist/";

// An empty group string marks a top-level command, so the head is the name alone; otherwise group
// and name are joined by one space, as in "keys" and "create" giving "keys create".
std::string Head(const CommandSpec& spec)
{
    return *spec.group ? std::string(spec.group) + " " + spec.name : std::string(spec.name);
}

// Splits on each single space, so a head from Head becomes the words typed on a command line; text
// with no space gives one word, and two spaces in a row would give an empty word.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t space; (space = text.find(' ', start)) != std::string::npos; start = space + 1)
        words.push_back(text.substr(start, space - start));
    words.push_back(text.substr(start));
    return words;
}

// Value options come first, then flags; the checks only test that each one appears, so the order
// does not matter.
std::vector<std::string> OptionsOf(const CommandSpec& spec)
{
    std::vector<std::string> options = spec.valueOptions;
    options.insert(options.end(), spec.flagOptions.begin(), spec.flagOptions.end());
    return options;
}

// A manual page's source as it reads: "\-" as "-", no font changes.
std::string ManualText(const std::string& page)
{
    std::string text = ReadFileBytes(kDist + page);
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    // The "\-" replacement runs first, so "\fB\-\-force\fR" becomes "\fB--force\fR" and then
    // "--force", which is the form the command tables hold.
    return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(CliHelp, VersionAndUsage)
{
    CliResult version = RunCliInProcess({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version, then the licence: the program may be handed on.
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^varnholt-cli [0-9]+(\\.[0-9]+)+\n"))) << version.out;
    EXPECT_TRUE(Contains(version.out, "GPL-3.0-or-later")) << version.out;

    CliResult usage = RunCliInProcess({"--help"});
    EXPECT_EQ(usage.status, 0);
    // Bare "help" must print exactly what "--help" prints.
    EXPECT_EQ(RunCliInProcess({"help"}).out, usage.out);
    for (const CommandSpec* spec : AllCommands())
        EXPECT_TRUE(Contains(usage.out, "  " + Head(*spec))) << Head(*spec);
    EXPECT_TRUE(Contains(usage.out, "--version"));
    EXPECT_TRUE(Contains(usage.out, "help COMMAND"));
}

TEST(CliHelp, EveryCommandExplainsItselfAndEachOption)
{
    for (const CommandSpec* spec : AllCommands()) {
        const std::string head = Head(*spec);
        std::vector<std::string> words = Words(head);
        words.insert(words.begin(), "help");
        CliResult help = RunCliInProcess(words);
        EXPECT_EQ(help.status, 0) << head;
        // rfind with a start position of 0 can only match at the very beginning, so this checks
        // that the help starts with the usage line for this head.
        EXPECT_EQ(help.out.rfind("使い方: varnholt-cli [--data-dir DIR] " + head, 0), 0u) << help.out;
        EXPECT_FALSE(CommandDescription(head).empty()) << head;
        EXPECT_TRUE(Contains(help.out, CommandDescription(head))) << head;
        for (const std::string& option : OptionsOf(*spec)) {
            EXPECT_FALSE(OptionDescription(head, option).empty()) << head << " " << option;
            // Each option must appear indented by two spaces, not merely somewhere in the
            // description text.
            EXPECT_TRUE(Contains(help.out, "  " + option)) << head << " " << option;
        }
        // COMMAND --help says the same, whatever else is on the line.
        words.erase(words.begin());
        words.push_back("--help");
        EXPECT_EQ(RunCliInProcess(words).out, help.out) << head;
    }
}

TEST(CliHelp, GroupsUnknownCommandsAndNothingTouched)
{
    CliResult dest = RunCliInProcess({"help", "dest"});
    EXPECT_EQ(dest.status, 0);
    // Help for a group alone lists the usage line of each of its subcommands.
    for (const char* command : {"dest list", "dest add", "dest modify", "dest remove", "dest up", "dest down"})
        EXPECT_TRUE(Contains(dest.out, "varnholt-cli [--data-dir DIR] " + std::string(command))) << command;
    EXPECT_EQ(RunCliInProcess({"keys", "--help"}).out, RunCliInProcess({"help", "keys"}).out);

    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"help", "nonsense"}, {"help", "dest", "nonsense"}, {"help", "keys", "list", "more"}}) {
        CliResult r = RunCliInProcess(words);
        // An unknown command, an unknown subcommand or an extra word all end with status 2 and the
        // usage text on stderr.
        EXPECT_EQ(r.status, 2) << words[1];
        EXPECT_TRUE(Contains(r.err, "使い方")) << words[1];
    }

    // Help never makes a data folder.
    TestDataDir dir;
    const std::string unmade = dir.Path("unmade");
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--data-dir", unmade, "help", "encrypt"},
             {"--data-dir", unmade, "keys", "create", "--help"},
             {"--data-dir", unmade, "--version"}})
        EXPECT_EQ(RunCliInProcess(words).status, 0);
    // The folder is checked once, after all three runs, so none of them may have created it.
    EXPECT_FALSE(PathExists(unmade));
}

TEST(CliHelp, ManualPagesAndCompletionNameEveryCommandAndOption)
{
    const std::string completion = ReadFileBytes(kDist + "varnholt-cli.bash-completion");
    ASSERT_FALSE(completion.empty());
    for (const CommandSpec* spec : AllCommands()) {
        const std::string head = Head(*spec);
        // The name must be bounded by a quote or a space, so it matches as a whole word of the
        // script and not inside a longer word.
        EXPECT_TRUE(std::regex_search(completion, std::regex("[' ]" + std::string(spec->name) + "[' ]"))) << head;
        for (const std::string& option : OptionsOf(*spec))
            EXPECT_TRUE(std::regex_search(completion, std::regex("[' ]" + option + "[' ]"))) << head << " " << option;
    }
    for (const char* global : {"--data-dir", "--help", "--version"})
        EXPECT_TRUE(Contains(completion, global)) << global;

    // The English page and the Japanese one, each with its own section names.
    const struct {
        const char* page;
        const char* exitStatus;
    } pages[] = {{"varnholt-cli.1", "EXIT STATUS"}, {"ja/varnholt-cli.1", "終了ステータス"}};
    for (const auto& page : pages) {
        const std::string manual = ManualText(page.page);
        ASSERT_FALSE(manual.empty()) << page.page;
        for (const CommandSpec* spec : AllCommands()) {
            const std::string head = Head(*spec);
            EXPECT_TRUE(Contains(manual, head)) << page.page << ": " << head;
            for (const std::string& option : OptionsOf(*spec))
                EXPECT_TRUE(Contains(manual, option)) << page.page << ": " << head << " " << option;
        }
        for (const char* global : {"--data-dir", "--help", "--version"})
            EXPECT_TRUE(Contains(manual, global)) << page.page << ": " << global;
        // The environment variables and the exit status section must be documented in both
        // languages.
        for (const char* variable : {"VARNHOLT_NET_TIMEOUT", "SSL_CERT_FILE", "SSL_CERT_DIR", "XDG_DATA_HOME",
                                     "https_proxy", page.exitStatus})
            EXPECT_TRUE(Contains(manual, variable)) << page.page << ": " << variable;
    }
}

}  // namespace
