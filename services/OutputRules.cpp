/*
 * Decides whether the program may write to a path the user gave. SameFile compares device and
 * inode. IsProgramFile resolves folders with realpath and matches them against the keys, temp and
 * data folders and the store file names. CheckOutput runs these checks in a fixed order before it
 * tests whether the path already exists.
 */
#include "services/OutputRules.h"

#include <cstdlib>
#include <sys/stat.h>

#include "res/StringTable.h"
#include "services/Repository.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

bool SameFile(const std::string& a, const std::string& b)
{
    // Both stats must succeed, so an empty or missing path never matches. Equal device and inode
    // also catch hard links and other spellings of one file.
    struct stat sa {}, sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

std::string RealFolder(const std::string& folder)
{
    // A bare file name has an empty folder and resolves as the current folder. A folder that
    // cannot be resolved gives "", which never equals a resolved folder.
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    std::string result = real ? std::string(real) + "/" : std::string();
    std::free(real);
    return result;
}

}  // namespace

bool IsProgramFile(const std::string& path)
{
    const std::string folder = RealFolder(FolderOf(path));
    // Without a published data folder, nothing counts as the program's.
    if (folder.empty() || GetDataFolder().empty())
        return false;
    if (folder == RealFolder(GetKeysFolder()) || folder == RealFolder(GetTempFolder()))
        return true;
    // A link in the way leads to the file it names. The data folder is
    // resolved once: a run checks every output of many.
    const bool inDataFolder = folder == RealFolder(GetDataFolder());
    for (const std::string& name : StoreFileNames()) {
        const std::string own = GetDataFolder() + name;
        // In the data folder a store name matches even before the file exists. Elsewhere only an
        // existing file reached through a link or hard link to a store matches, via SameFile.
        if ((inDataFolder && BaseName(path) == name) || SameFile(path, own))
            return true;
    }
    return false;
}

Outcome CheckOutput(const std::string& path, bool replace, const std::string& input)
{
    // This check comes first, so writing over the input is reported as such even when another rule
    // would also refuse the path.
    if (!input.empty() && SameFile(input, path))
        return Outcome::Fail(Str::CliSameFile);
    if (IsProgramFile(path))
        return Outcome::Fail(Str::CliOutputInDataFolder);
    if (IsDirectory(path))
        return Outcome::Fail(Str::CliWriteFailed);
    // An existing file fails only without replace; a folder was refused above whatever replace
    // says.
    if (PathExists(path) && !replace)
        return Outcome::Fail(Str::CliOutputExists);
    return Outcome::Success();
}
