#include <clocale>
#include <iostream>

#include "cli/Cli.h"
#include "util/TempFiles.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // Ctrl-C or a kill leaves no temporary file behind; exits 128 + signal.
    InstallTempCleanupOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunCli(args, std::cin, std::cout, std::cerr);
}
