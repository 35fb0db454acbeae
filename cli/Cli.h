// varnholt-cli: the command-line companion, one small handler per command
// over the same repository as the desktop program.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CConfFile;
class CListConfFile;
class CPelsundRepository;

// kExitPartly: a run over several files wrote some and failed at others.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitPartly = 3 };

struct CliContext {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;

    // Prints "varnholt-cli: " and the text of a string-table entry; returns 1.
    int Fail(int stringId) const;
    int FailText(const std::string& text) const;
    // Fail with the cause after the message when there is one:
    // "varnholt-cli: <message>: <cause>", the cause escaped (a server or a
    // container may have chosen it).
    int FailWithCause(int stringId, const std::string& cause) const;
    // What a use case reported: 0 on success, else the message with its
    // cause and 1.
    int Report(const struct Outcome& outcome) const;
    // The loaded repository, or nullptr after reporting message 105.
    CPelsundRepository* Repository() const;
    // Says where a damaged pins.conf was kept aside, once.
    void TellSetAside() const;
    // Says where the FTP password is kept when that needs saying (the file
    // form for want of a keyring, ...), once per run.
    void TellPasswordPlace(const class CInternetSetting& settings) const;

    mutable bool passwordPlaceTold = false;
};

// Positional arguments and options of one command line.
class Args {
public:
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // --opt VALUE, the last one given
    std::vector<std::pair<std::string, std::string>> given;  // every --opt VALUE in order
    std::set<std::string> flags;                // --flag

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> Value(const std::string& option) const;
};

struct CommandSpec {
    const char* group;  // "dest", "keys", ... or "" for a top-level command
    const char* name;
    const char* synopsis;                   // arguments, for the usage text
    std::vector<std::string> valueOptions;  // options that take a value
    std::vector<std::string> flagOptions;
    size_t minPositional;
    size_t maxPositional;
    int (*run)(const Args& args, CliContext& ctx);
    // Arguments that name files, which may hold any byte but NUL. Every other
    // value may go into a store, whose lines a line break would split.
    std::vector<size_t> pathPositionals = {};
    std::vector<std::string> pathOptions = {};
    // Every positional names a file (commands that take several).
    bool pathsOnly = false;
};

// The commands each source file contributes.
const std::vector<CommandSpec>& CommonCommands();
const std::vector<CommandSpec>& KeyCommands();
const std::vector<CommandSpec>& CryptCommands();

// Every command, in the order of the usage text.
std::vector<const CommandSpec*> AllCommands();

// Runs one command line (argv without the program name). Standard streams are
// parameters so that tests run commands in-process.
int RunCli(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& err);

// A list index argument: decimal digits only.
std::optional<int> ParseIndex(const std::string& text);
// The entry of a list of count entries that an INDEX argument names; nullopt
// after reporting that there is none.
std::optional<int> EntryIndex(const std::string& text, const CliContext& ctx, int count);
// Where --at INDEX inserts into a list of count entries (0 without it, as the
// window's Add with no selection); nullopt after reporting a bad index.
std::optional<int> InsertionPoint(const Args& args, const CliContext& ctx, int count);

// Applies --anonymous 0|1 to value; false after reporting another value.
bool TakeAnonymousOption(const Args& args, const CliContext& ctx, int& value);
// Reads the first line of in as a password; false when nothing can be read.
// A terminal on standard input does not echo it.
bool ReadPasswordLine(std::istream& in, std::string& password);
// The same with another prompt (a string-table id), shown only on a terminal.
bool ReadSecretLine(std::istream& in, int prompt, std::string& text);
// True when in is standard input and that is a terminal.
bool InputIsTerminal(const std::istream& in);

// Text someone else may have chosen (a stored name, a container's file name,
// a server's reply) made safe for one field of a line: tabs, line breaks and
// other control characters, which would split fields or drive the terminal,
// are shown as \xNN.
std::string Printable(const std::string& text);
