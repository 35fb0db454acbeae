// The CLI's own help: --help, help COMMAND, COMMAND --help and --version.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct CommandSpec;

// "varnholt-cli 1.0.0.2".
std::string VersionText();

// Every command with its synopsis, the global options and the help commands.
void PrintUsage(std::ostream& out);

// The usage, what it does and each option of one command.
void PrintCommandHelp(std::ostream& out, const CommandSpec& spec);

// help [GROUP [NAME]]: the usage, the commands of a group, or one command.
// 2 after reporting a word that names no command.
int RunHelp(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// What help says of a command ("dest add"), and of one of its options; empty
// when there is no text for it.
std::string CommandDescription(const std::string& command);
std::string OptionDescription(const std::string& command, const std::string& option);
