/*
 * Runs one varnholt-cli command line. RunCli first takes the global options, then finds the
 * command spec by its name or by its group and name words. It splits the remaining words with
 * ParseArgs and refuses any value that would be stored with a line break. It then prepares the
 * data folders and calls the spec's handler. CliContext prints messages to err prefixed with the
 * program name and returns the exit code. The other helpers parse indexes and --anonymous, and
 * read passwords with the terminal's echo off.
 */
#include "cli/Cli.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <iostream>

#include "services/Outcome.h"
#include "services/Repository.h"
#include "services/Settings.h"
#include "cli/Help.h"
#include "config/ConfFile.h"
#include "res/StringTable.h"
#include "util/FolderPaths.h"

// The tables are gathered in a fixed order, and RunCli takes the first spec that matches, so an
// earlier table's command wins over a later one with the same words.
std::vector<const CommandSpec*> AllCommands()
{
    std::vector<const CommandSpec*> all;
    for (const auto* table : {&CommonCommands(), &KeyCommands(), &CryptCommands()})
        for (const auto& spec : *table)
            all.push_back(&spec);
    return all;
}

namespace {

constexpr char kProgram[] = "varnholt-cli";

// True when --help comes among a command's words before "--".
bool AsksForHelp(const std::vector<std::string>& words, size_t first)
{
    // A "--help" after "--" is an ordinary argument, so "cmd -- --help" runs cmd instead of
    // printing its help.
    for (size_t i = first; i < words.size() && words[i] != "--"; ++i)
        if (words[i] == "--help" || words[i] == "-h")
            return true;
    return false;
}

// Prints the reason and then the whole usage text, and gives exit code 2 where other failures give
// 1.
int UsageError(std::ostream& err, const std::string& why)
{
    err << kProgram << ": " << why << "\n";
    PrintUsage(err);
    return kExitUsage;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    for (const auto& entry : list)
        if (entry == item)
            return true;
    return false;
}

// Splits the words after the command name into options and positionals.
bool ParseArgs(const CommandSpec& spec, const std::vector<std::string>& words, size_t first, Args& args,
               std::string& why)
{
    bool optionsDone = false;
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsDone && word == "--") {
            optionsDone = true;
        } else if (!optionsDone && word.size() > 1 && word[0] == '-') {
            // A value option takes the next word even if it starts with '-'. When the option
            // repeats, values keeps the last value while given keeps each one. For "--at 3 --at
            // x", values["--at"] is "x" and given holds both.
            if (Contains(spec.valueOptions, word)) {
                if (i + 1 >= words.size()) {
                    why = FormatString(Str::CliNeedsValue, word);
                    return false;
                }
                args.values[word] = words[++i];
                args.given.emplace_back(word, words[i]);
            } else if (Contains(spec.flagOptions, word)) {
                args.flags.insert(word);
            } else {
                why = FormatString(Str::CliUnknownOption, word);
                return false;
            }
        } else {
            args.positional.push_back(word);
        }
    }
    // The count is checked only after every word is seen, so words after "--" also count as
    // positionals.
    if (args.positional.size() < spec.minPositional || args.positional.size() > spec.maxPositional) {
        why = LoadString(Str::CliWrongArgCount);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The window's messages may end in a question ("続行しますか") that a
// command, which asks nothing, leaves out: its first line is the message.
std::string MessageText(int stringId)
{
    // When there is no line break, find returns npos and substr keeps the whole text. For "A\nB"
    // the result is "A".
    const std::string& text = LoadString(stringId);
    return text.substr(0, text.find('\n'));
}

}  // namespace

int CliContext::Fail(int stringId) const
{
    return FailText(MessageText(stringId));
}

int CliContext::Report(const Outcome& outcome) const
{
    // On failure the outcome's message id and cause go through FailWithCause.
    return outcome.Ok() ? kExitOk : FailWithCause(outcome.message, outcome.cause);
}

void CliContext::TellSetAside() const
{
    if (CPelsundRepository* repository = LoadedRepository()) {
        // Prints only when the pin list hands back a non-empty set-aside path.
        const std::string aside = repository->GetKeyPinList().TakeSetAside();
        if (!aside.empty())
            err << kProgram << ": " << FormatString(Str::PinsSetAside, Printable(aside)) << "\n";
    }
}

void CliContext::TellPasswordPlace(const CInternetSetting& settings) const
{
    const int notice = PasswordPlaceNotice(settings);
    // A notice of 0 means there is nothing to say. passwordPlaceTold is mutable, so this const
    // method can remember that the notice was already printed.
    if (notice == 0 || passwordPlaceTold)
        return;
    passwordPlaceTold = true;
    err << kProgram << ": " << LoadString(notice) << "\n";
}

int CliContext::FailText(const std::string& text) const
{
    err << kProgram << ": " << text << "\n";
    return kExitFailure;
}

int CliContext::FailWithCause(int stringId, const std::string& cause) const
{
    // Only the cause goes through Printable; the message comes from the string table.
    return FailText(cause.empty() ? MessageText(stringId) : MessageText(stringId) + ": " + Printable(cause));
}

std::string Printable(const std::string& text)
{
    std::string shown;
    for (unsigned char c : text) {
        // Only control bytes and DEL are escaped, so a tab becomes "\x09". Bytes of 0x80 and above
        // pass unchanged, which keeps UTF-8 text readable. A buffer of five fits the four
        // characters and the NUL.
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

CPelsundRepository* CliContext::Repository() const
{
    // Callers must stop on nullptr, because the failure has already been printed. On success, any
    // set-aside pins file is announced first.
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        FailWithCause(Str::ConfigProblem, RepositoryFailure().Text());
    else
        TellSetAside();
    return repository;
}

std::optional<std::string> Args::Value(const std::string& option) const
{
    auto it = values.find(option);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

std::optional<int> ParseIndex(const std::string& text)
{
    // At most nine digits keeps std::stoi within int range (999,999,999), so it cannot throw.
    // Leading zeros are accepted, so "007" gives 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

std::optional<int> EntryIndex(const std::string& text, const CliContext& ctx, int count)
{
    auto index = ParseIndex(text);
    // Valid entries are 0 through count-1, so with count 0 every index is refused.
    if (!index || *index >= count) {
        ctx.Fail(Str::CliNoSuchEntry);
        return std::nullopt;
    }
    return index;
}

std::optional<int> InsertionPoint(const Args& args, const CliContext& ctx, int count)
{
    auto text = args.Value("--at");
    if (!text)
        return 0;
    auto index = ParseIndex(*text);
    // Unlike EntryIndex, count itself is allowed and means after the last entry. With count 3, the
    // values 0 to 3 are valid.
    if (!index || *index > count) {
        ctx.Fail(Str::CliNoSuchEntry);
        return std::nullopt;
    }
    return index;
}

bool TakeAnonymousOption(const Args& args, const CliContext& ctx, int& value)
{
    auto text = args.Value("--anonymous");
    if (!text)
        return true;
    // Only the exact words "0" and "1" are accepted. Without the option, value keeps what the
    // caller put there.
    if (*text != "0" && *text != "1") {
        ctx.FailText(LoadString(Str::CliAnonymousValue));
        return false;
    }
    value = *text == "1" ? 1 : 0;
    return true;
}

namespace {

// Turns the terminal's echo off while it lives, when in is a terminal.
class CNoEcho {
public:
    explicit CNoEcho(std::istream& in)
    {
        // Echo is changed only for std::cin on a terminal whose settings could be read. Otherwise
        // m_active stays false and the destructor restores nothing.
        if (&in != &std::cin || ::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter still ends the line on the screen
        m_active = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~CNoEcho()
    {
        if (m_active)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    CNoEcho(const CNoEcho&) = delete;
    CNoEcho& operator=(const CNoEcho&) = delete;

    bool Active() const { return m_active; }

private:
    termios m_saved {};
    bool m_active = false;
};

}  // namespace

bool ReadPasswordLine(std::istream& in, std::string& password)
{
    return ReadSecretLine(in, Str::CliPasswordPrompt, password);
}

bool InputIsTerminal(const std::istream& in)
{
    return &in == &std::cin && ::isatty(STDIN_FILENO) == 1;
}

bool ReadSecretLine(std::istream& in, int prompt, std::string& password)
{
    CNoEcho noEcho(in);
    // The prompt appears only while echo is off, so piped input gets no prompt text on stderr.
    if (noEcho.Active())
        std::cerr << LoadString(prompt) << std::flush;
    if (!std::getline(in, password))
        return false;
    // A trailing carriage return is dropped, so input with CRLF line ends gives the same password
    // as input with LF.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

int RunCli(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& err)
{
    size_t i = 0;
    std::string dataDir;
    // Global options are read only before the command word. A "--data-dir" with no following word
    // falls through to the unknown-option error.
    while (i < argv.size() && argv[i].size() > 1 && argv[i][0] == '-') {
        if (argv[i] == "--help" || argv[i] == "-h") {
            PrintUsage(out);
            return kExitOk;
        }
        if (argv[i] == "--version") {
            out << VersionText() << "\n" << LoadString(Str::VersionNotice);
            return kExitOk;
        }
        if (argv[i] == "--data-dir" && i + 1 < argv.size()) {
            dataDir = argv[i + 1];
            if (dataDir.empty())
                return UsageError(err, LoadString(Str::CliDataDirEmpty));
            i += 2;
            continue;
        }
        return UsageError(err, FormatString(Str::CliUnknownOption, argv[i]));
    }
    if (i >= argv.size())
        return UsageError(err, LoadString(Str::CliNeedCommand));
    if (argv[i] == "help")
        return RunHelp(std::vector<std::string>(argv.begin() + static_cast<long>(i) + 1, argv.end()), out, err);

    const CommandSpec* found = nullptr;
    size_t next = i + 1;
    for (const CommandSpec* spec : AllCommands()) {
        // A top-level command matches one word, and a grouped one needs its group word and then
        // its name. next points just past the words that matched.
        if (*spec->group == '\0' ? argv[i] == spec->name
                                 : (argv[i] == spec->group && i + 1 < argv.size() && argv[i + 1] == spec->name)) {
            found = spec;
            next = *spec->group == '\0' ? i + 1 : i + 2;
            break;
        }
    }
    // An unknown word followed by --help is passed to RunHelp, which lets "GROUP --help" describe
    // a group.
    if (!found && AsksForHelp(argv, i + 1))
        return RunHelp({argv[i]}, out, err);
    if (!found)
        return UsageError(err, FormatString(Str::CliUnknownCommand, argv[i]));
    if (AsksForHelp(argv, next)) {
        PrintCommandHelp(out, *found);
        return kExitOk;
    }

    Args args;
    std::string why;
    if (!ParseArgs(*found, argv, next, args, why))
        return UsageError(err, why);

    CliContext ctx{in, out, err};
    // Names and URLs end up as lines of the configuration files; file names
    // go nowhere but to the file system.
    for (size_t p = 0; p < args.positional.size(); ++p) {
        const auto& listed = found->pathPositionals;
        const bool isPath = found->pathsOnly || std::find(listed.begin(), listed.end(), p) != listed.end();
        if (!isPath && !IsStorableText(args.positional[p]))
            return ctx.Fail(Str::CliLineBreak);
    }
    for (const auto& [option, value] : args.given)
        if (!Contains(found->pathOptions, option) && !IsStorableText(value))
            return ctx.Fail(Str::CliLineBreak);
    DataFolders folders;
    // The folders are prepared only after every argument has passed its checks, so bad input never
    // creates or tightens a folder.
    if (!PrepareDataFolders(dataDir, folders, StoreFileNames())) {
        // A folder where a store belongs is a problem of the stores, not of the folder.
        const int message = folders.failure.error == EISDIR ? Str::ConfigProblem : Str::CliDataFolderFailed;
        return ctx.FailWithCause(message, folders.failure.Text());
    }
    // Each folder made private is reported on err, but the return value is ignored, so the command
    // still runs.
    for (const std::string& folder : folders.tightened)
        ctx.FailWithCause(Str::FolderMadePrivate, folder);
    SetFolderPaths(folders);
    int status = found->run(args, ctx);
    // This call comes before DestroyRepository because it reads the loaded repository's pin list.
    ctx.TellSetAside();
    DestroyRepository();
    out.flush();
    return status;
}
