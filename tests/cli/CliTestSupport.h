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
// "varnholt-cli: " + the text of a string-table entry + "\n".
std::string CliError(int stringId);

// The built executable started with VARNHOLT_TEST_STOP_AT=stage (and the
// environment assignments), its standard streams on /dev/null: it stops
// itself there.
class StoppedRun {
public:
    StoppedRun(const std::vector<std::string>& args, const std::string& stage, const std::vector<std::string>& env);
    // A run never ended is killed.
    ~StoppedRun();
    StoppedRun(const StoppedRun&) = delete;
    StoppedRun& operator=(const StoppedRun&) = delete;

    bool Stopped() const { return m_stopped; }
    pid_t Pid() const { return m_pid; }
    // Sends the signal, lets the process go on, and returns its wait status.
    int End(int signal);

private:
    pid_t m_pid = -1;
    bool m_stopped = false;
    bool m_ended = false;
};
