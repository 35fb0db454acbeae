/*
 * Checks an output path through CheckOutput; ctx.Report prints any refusal and returns the exit
 * status.
 */
#include "cli/OutputFile.h"

#include "cli/Cli.h"
#include "services/OutputRules.h"

int CheckOutputPath(CliContext& ctx, const std::string& out, bool force, const std::string& input)
{
    return ctx.Report(CheckOutput(out, force, input));
}
