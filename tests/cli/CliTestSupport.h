// Runs varnholt-cli commands in-process, or the real executable, and collects
// what they print.
#pragma once

#include <string>
#include <vector>

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// In-process, with the standard streams swapped for buffers.
CliResult RunCliInProcess(const std::vector<std::string>& args, const std::string& input = {});
// The built executable, with extra environment assignments ("NAME=value").
CliResult RunCliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        const std::string& input = {});
// The built executable on a pseudo-terminal: standard input, output and error
// are the terminal, so out holds both streams as the terminal got them.
CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// "varnholt-cli: " + the text of a string-table entry + "\n".
std::string CliError(int stringId);
