#include "cli/Help.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "cli/Cli.h"
#include "res/CliHelpTexts.h"
#include "res/StringTable.h"

namespace {

constexpr char kProgram[] = "varnholt-cli";

std::string Head(const CommandSpec& spec)
{
    // group is a C string: an empty one, as for paths, gives just the name ("paths"), otherwise
    // group and name joined by a space ("dest add").
    return *spec.group ? std::string(spec.group) + " " + spec.name : std::string(spec.name);
}

const CliOptionText* FindOption(const std::string& command, const std::string& option)
{
    // A general text is only remembered and the loop goes on, so an entry for this exact command
    // wins wherever it stands in the table; of several general entries the last one found is kept.
    const CliOptionText* general = nullptr;
    for (const CliOptionText& entry : CliOptionTexts()) {
        if (option != entry.option)
            continue;
        if (command == entry.command)
            return &entry;
        // An entry whose command is empty applies to any command that has this option.
        if (!*entry.command)
            general = &entry;
    }
    return general;
}

}  // namespace

std::string VersionText()
{
    return std::string(kProgram) + " " + VARNHOLT_VERSION;
}

std::string CommandDescription(const std::string& command)
{
    for (const CliCommandText& entry : CliCommandTexts())
        if (command == entry.command)
            return entry.text;
    return {};
}

std::string OptionDescription(const std::string& command, const std::string& option)
{
    const CliOptionText* entry = FindOption(command, option);
    return entry ? entry->text : std::string();
}

void PrintUsage(std::ostream& out)
{
    // The full usage: a line for each command from AllCommands with its synopsis, then the tail
    // text, which takes the program name three times.
    out << LoadString(Str::CliUsageWord) << kProgram << " [--data-dir DIR] COMMAND ...\n\nCOMMAND:\n";
    for (const CommandSpec* spec : AllCommands())
        out << "  " << Head(*spec) << (*spec->synopsis ? " " : "") << spec->synopsis << "\n";
    out << FormatStrings(Str::CliUsageTail, {kProgram, kProgram, kProgram});
}

void PrintCommandHelp(std::ostream& out, const CommandSpec& spec)
{
    const std::string head = Head(spec);
    out << LoadString(Str::CliUsageWord) << kProgram << " [--data-dir DIR] " << head << (*spec.synopsis ? " " : "") << spec.synopsis
        << "\n";
    const std::string text = CommandDescription(head);
    if (!text.empty())
        out << "\n" << text << "\n";
    std::vector<std::string> options = spec.valueOptions;
    options.insert(options.end(), spec.flagOptions.begin(), spec.flagOptions.end());
    // In the order the synopsis names them.
    std::vector<std::string> words;
    std::string word;
    // Splits the synopsis into words at spaces, brackets, parentheses and bars; "[--at INDEX]
    // [--no-check]" gives "--at", "INDEX", "--no-check". The '\0' test comes first so the last
    // word is still pushed before the loop stops.
    for (const char* c = spec.synopsis;; ++c) {
        if (*c == '\0' || std::strchr(" []()|", *c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    auto position = [&](const std::string& option) {
        // An option the synopsis never names gets words.size(), which puts it after every named
        // one; stable_sort keeps value options ahead of flags among equals.
        return std::find(words.begin(), words.end(), option) - words.begin();
    };
    std::stable_sort(options.begin(), options.end(),
                     [&](const std::string& a, const std::string& b) { return position(a) < position(b); });
    if (!options.empty())
        out << "\n";
    for (const std::string& option : options) {
        const CliOptionText* entry = FindOption(head, option);
        std::string label = entry ? entry->label : option;
        // Pads the label to a 24-column field; a label of 24 characters or more gets a single
        // space. An option with no text entry shows its bare name and nothing after it.
        out << "  " << label << std::string(label.size() < 24 ? 24 - label.size() : 1, ' ')
            << (entry ? entry->text : "") << "\n";
    }
}

int RunHelp(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    if (words.empty()) {
        PrintUsage(out);
        return kExitOk;
    }
    // Only one or two words can name commands; more always fall through to the unknown-command
    // report. One word matches a whole group ("dest" prints every dest command) or a command
    // without a group ("paths"); two words must match group and name.
    if (words.size() <= 2) {
        std::vector<const CommandSpec*> found;
        for (const CommandSpec* spec : AllCommands()) {
            bool match = words.size() == 1 ? (words[0] == spec->group || (!*spec->group && words[0] == spec->name))
                                           : (words[0] == spec->group && words[1] == spec->name);
            if (match)
                found.push_back(spec);
        }
        for (size_t i = 0; i < found.size(); ++i) {
            if (i > 0)
                out << "\n";
            PrintCommandHelp(out, *found[i]);
        }
        if (!found.empty())
            return kExitOk;
    }
    // The words joined by spaces, as the user typed them, for the error; the full usage then
    // follows on err and the usage status is returned.
    std::string command;
    for (const std::string& word : words)
        command += (command.empty() ? "" : " ") + word;
    err << kProgram << ": " << FormatString(Str::CliUnknownCommand, command) << "\n";
    PrintUsage(err);
    return kExitUsage;
}
