// Runs varnholt-cli commands in-process, or the real executable, and collects
// what they print.
#pragma once

#include <string>
#include <sys/types.h>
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
// The built executable on a terminal of its own: once it has written
// waitFor, typed is typed. What the terminal showed is returned as out
// (standard output and error together, with the terminal's line ends).
// Without waitFor, it reads until the program ends.
CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::string& waitFor = {},
                           const std::string& typed = {});
// The built executable started with VARNHOLT_TEST_STOP_AT=stage: it stops
// itself (SIGSTOP) the first time it gets there, so a test can act at that point.
// Its standard output goes to outputFile ("" for nowhere).
class StoppedRun {
public:
    StoppedRun(const std::vector<std::string>& args, const std::string& stage,
               const std::vector<std::string>& env = {}, const std::string& outputFile = {});
    ~StoppedRun();
    StoppedRun(const StoppedRun&) = delete;
    StoppedRun& operator=(const StoppedRun&) = delete;

    bool Stopped() const { return m_stopped; }
    int Pid() const { return m_pid; }
    // Sends the signal, lets the process go on, and returns its wait status.
    int End(int signal);
    // Lets the process go on to its end; its wait status.
    int Resume();

private:
    int m_pid = -1;
    bool m_stopped = false;
    bool m_ended = false;
};

// "varnholt-cli: " + the text of a string-table entry + "\n".
std::string CliError(int stringId);
// The same with the cause after the message: "varnholt-cli: <text>: <cause>\n".
std::string CliError(int stringId, const std::string& cause);
