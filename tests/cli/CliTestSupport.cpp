#include "tests/cli/CliTestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/Cli.h"
#include "res/StringTable.h"
#include "tests/support/TestDataDir.h"

namespace {

[[noreturn]] void ExecCli(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    for (const auto& assignment : env)
        putenv(const_cast<char*>(assignment.c_str()));
    std::string program = std::string(VARNHOLT_BIN_DIR) + "/varnholt-cli";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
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
    int outFd = mkstemp(outName), errFd = mkstemp(errName), inFd = mkstemp(inName);
    if (write(inFd, input.data(), input.size()) < 0)
        return {};
    lseek(inFd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        ExecCli(args, env);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CliResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileBytes(outName);
    result.err = ReadFileBytes(errName);
    for (int fd : {outFd, errFd, inFd})
        close(fd);
    for (const char* name : {outName, errName, inName})
        unlink(name);
    return result;
}

CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0)
        ExecCli(args, env);
    CliResult result;
    // Reads until the terminal's last holder closes it (EIO); a hung child is killed.
    char buffer[4096];
    for (;;) {
        struct pollfd ready {master, POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string CliError(int stringId)
{
    return "varnholt-cli: " + LoadString(stringId) + "\n";
}
