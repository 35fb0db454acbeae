/*
 * Runs the command-line tool for tests and returns its exit status and printed text, in one of
 * four ways. RunCliInProcess calls RunCli with string streams. RunCliProcess forks and execs the
 * built binary with its standard streams on temporary files. RunCliOnTerminal runs it on a
 * pseudo-terminal, waits for a prompt, types a reply and collects everything shown. StoppedRun
 * starts it with a stop stage in its environment and waits until it stops or ends. Every child
 * goes through ExecCli, and CliError builds the expected one-line error text from a string-table
 * entry.
 */
#include "tests/cli/CliTestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "cli/Cli.h"
#include "res/StringTable.h"
#include "tests/support/TestDataDir.h"

namespace {

// Becomes the built executable with these arguments and environment
// assignments (in a child process).
[[noreturn]] void ExecCli(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    // putenv keeps the string itself rather than a copy, which holds only because execv follows in
    // the same child while the vector is still alive.
    for (const auto& assignment : env)
        putenv(const_cast<char*>(assignment.c_str()));
    std::string program = std::string(VARNHOLT_BIN_DIR) + "/varnholt-cli";
    // argv[0] is the full program path, and the array must end with a null pointer for execv.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the stdio flushing and exit handlers copied from
    // the test process, and 127 is the shell's code for a command that could not run.
    _exit(127);
}

}  // namespace

CliResult RunCliInProcess(const std::vector<std::string>& args, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    CliResult result;
    result.status = RunCli(args, in, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

CliResult RunCliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& input)
{
    char outName[] = "/tmp/varnholt-cli-outXXXXXX";
    char errName[] = "/tmp/varnholt-cli-errXXXXXX";
    char inName[] = "/tmp/varnholt-cli-inXXXXXX";
    // mkstemp fills in the XXXXXX in place, so these arrays later name the created files for
    // reading back and unlinking.
    int outFd = mkstemp(outName), errFd = mkstemp(errName), inFd = mkstemp(inName);
    if (write(inFd, input.data(), input.size()) < 0)
        return {};
    // The child inherits this descriptor's offset, so without the rewind the program would find
    // its standard input already at end of file.
    lseek(inFd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        ExecCli(args, env);
    }
    int status = 0;
    // Waiting first means the output files are complete before they are read.
    waitpid(pid, &status, 0);
    CliResult result;
    // A child killed by a signal reports -1, the same as the default CliResult status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read back by name, because the shared descriptors' offsets were moved to the end by the
    // child.
    result.out = ReadFileBytes(outName);
    result.err = ReadFileBytes(errName);
    for (int fd : {outFd, errFd, inFd})
        close(fd);
    for (const char* name : {outName, errName, inName})
        unlink(name);
    return result;
}

namespace {

// Reads what the terminal shows until want appears (or, with want empty,
// until the other side is gone), for at most the time left.
bool ReadTerminal(int master, std::string& shown, const std::string& want,
                  std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Searching everything shown so far still finds want when it arrives split across two
        // reads.
        if (!want.empty() && shown.find(want) != std::string::npos)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{master, POLLIN, 0};
        // A timeout or an interrupted poll loops back to the deadline check, which then ends the
        // wait.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // The end of output counts as success only when the caller asked to read to the end; a
        // program that ends before showing want is a failure.
        if (n <= 0)
            return want.empty();  // EIO once the program has ended
        shown.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::string& waitFor,
                           const std::string& typed)
{
    int master = -1;
    // forkpty makes the pseudo-terminal the child's controlling terminal and standard streams, so
    // the program sees a terminal rather than a pipe.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0)
        ExecCli(args, {});
    // One 20-second deadline covers both the wait for the prompt and the read to the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    CliResult result;
    // If the prompt never came or the reply was not fully written, the child is killed so that
    // waitpid below cannot block.
    if (ReadTerminal(master, result.out, waitFor, deadline) &&
        ::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()))
        ReadTerminal(master, result.out, {}, deadline);
    else
        ::kill(pid, SIGKILL);
    ::close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// A command says the first line of a message; a window's question after it is left out.
std::string FirstLine(int stringId)
{
    const std::string& text = LoadString(stringId);
    // Without a newline, find returns npos and substr keeps the whole text; "A\nB?" gives "A".
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::string CliError(int stringId)
{
    return "varnholt-cli: " + FirstLine(stringId) + "\n";
}

std::string CliError(int stringId, const std::string& cause)
{
    return "varnholt-cli: " + FirstLine(stringId) + ": " + cause + "\n";
}

StoppedRun::StoppedRun(const std::vector<std::string>& args, const std::string& stage,
                       const std::vector<std::string>& env, const std::string& outputFile)
{
    m_pid = fork();
    if (m_pid == 0) {
        int null = open("/dev/null", O_RDWR);
        // Standard input and error go to /dev/null; only standard output can be kept, in a file
        // created with mode 0600.
        int out = outputFile.empty() ? null : open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(null, 2);
        // Set in the child only, so the test process's environment is untouched; an assignment of
        // the same name in env would replace it.
        setenv("VARNHOLT_TEST_STOP_AT", stage.c_str(), 1);
        ExecCli(args, env);
    }
    int status = 0;
    // WUNTRACED makes waitpid return on a stop as well as on an exit; a child that never reaches
    // the stage has ended and been reaped, and m_ended keeps the destructor from signalling it.
    waitpid(m_pid, &status, WUNTRACED);
    m_stopped = WIFSTOPPED(status);
    m_ended = !m_stopped;
}

StoppedRun::~StoppedRun()
{
    // A child still stopped is killed here, so no stopped process outlives the object.
    if (!m_ended)
        End(SIGKILL);
}

int StoppedRun::End(int signal)
{
    // SIGKILL ends even a stopped process; other signals stay pending until SIGCONT lets it run.
    kill(m_pid, signal);
    return Resume();
}

int StoppedRun::Resume()
{
    kill(m_pid, SIGCONT);
    int status = 0;
    // Without WUNTRACED this waits for the process to end, not for another stop.
    waitpid(m_pid, &status, 0);
    m_ended = true;
    return status;
}
