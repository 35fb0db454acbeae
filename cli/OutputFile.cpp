#include "cli/OutputFile.h"

#include <sys/stat.h>

#include "cli/Cli.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int CheckOutputPath(CliContext& ctx, const std::string& out, bool force, const std::string& input)
{
    if (!input.empty() && SameFile(input, out))
        return ctx.Fail(Str::CliSameFile);
    if (IsDirectory(out))
        return ctx.Fail(Str::CliWriteFailed);
    if (PathExists(out) && !force)
        return ctx.Fail(Str::CliOutputExists);
    return kExitOk;
}
