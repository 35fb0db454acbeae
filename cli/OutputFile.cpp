#include "cli/OutputFile.h"

#include <cstdlib>
#include <sys/stat.h>

#include "cli/Cli.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

std::string RealFolder(const std::string& folder)
{
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    std::string result = real ? std::string(real) + "/" : std::string();
    std::free(real);
    return result;
}

// The program's own files: the key pairs, its temporary files and the three stores.
bool IsInDataFolder(const std::string& out)
{
    std::string folder = RealFolder(FolderOf(out));
    if (folder.empty())
        return false;
    if (folder == RealFolder(GetKeysFolder()) || folder == RealFolder(GetTempFolder()))
        return true;
    std::string name = BaseName(out);
    return folder == RealFolder(GetDataFolder()) && (name == "dest.conf" || name == "inet.conf" || name == "keys.conf");
}

}  // namespace

int CheckOutputPath(CliContext& ctx, const std::string& out, bool force, const std::string& input)
{
    if (!input.empty() && SameFile(input, out))
        return ctx.Fail(Str::CliSameFile);
    if (IsInDataFolder(out))
        return ctx.Fail(Str::CliOutputInDataFolder);
    if (IsDirectory(out))
        return ctx.Fail(Str::CliWriteFailed);
    if (PathExists(out) && !force)
        return ctx.Fail(Str::CliOutputExists);
    return kExitOk;
}
